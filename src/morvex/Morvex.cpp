/*
 * Implements the two library calls: wrapping described pixels as an image, and running a command
 * text over one. Processing checks the input layout, parses the command and plans the steps before
 * pixels are worked on, then feeds each step the previous step's output. Result codes are returned
 * directly or thrown as MorvexFailure, and guarded() turns both into the return value.
 */
#include "Morvex.h"

#include "MorvexBitmap.h"
#include "MorvexCommand.h"
#include "MorvexFailure.h"
#include "MorvexPointOps.h"
#include "MorvexQuarterTurn.h"
#include "MorvexScale.h"
#include "MorvexStraighten.h"

#include <algorithm>
#include <new>
#include <optional>

using namespace morvex;

namespace {

// Nothing may leave the calls as an exception.
template <typename Call>
int32_t guarded(Call&& call) noexcept
{
    // Codes returned by the call pass through unchanged. The handlers matter because the function
    // is noexcept: an exception that escaped would end the program.
    try {
        return call();
    } catch (const MorvexFailure& failure) {
        return failure.code();
    } catch (const std::bad_alloc&) {
        return Morvex_MemErr;
    } catch (...) {
        return Morvex_MemErr;
    }
}

Pixels runStep(const PixelsView& in, const Step& step)
{
    switch (step.kind) {
    case Step::Kind::ResCon: return scaleImage(in, step.width, step.height);
    case Step::Kind::Brightness: return applyBrightness(in, step.brightness, step.contrast);
    case Step::Kind::CvtColor: return convertToGrey(in);
    case Step::Kind::Binarize: return binarize(in);
    case Step::Kind::Straighten:
        return straightenImage(in, step.degree, step.trimTop, step.trimBottom, step.trimLeft, step.trimRight);
    case Step::Kind::Rotate: return turnImage(in, step.rotate);
    }
    // Reached when the kind matches no case; guarded() in the caller turns the throw into a result
    // code.
    throw MorvexFailure(Morvex_CommandErr);
}

} // namespace

int32_t MorvexImage::newMorvexImage(MorvexImage** image, unsigned char* pixels, const char* description)
{
    // Cleared before the argument check, so the caller finds a null image even when another
    // argument is refused.
    if (image)
        *image = nullptr;
    if (!image || !pixels || !description)
        return Morvex_ParamErr;
    return guarded([&]() -> int32_t {
        Layout layout;
        if (const int32_t result = readImageDescription(description, layout))
            return result;
        *image = new MorvexBitmap(layout, pixels);
        return Morvex_NoErr;
    });
}

int32_t Morvex_ImageProcess(MorvexImage* image, MorvexImage** result, const char* command, unsigned long flags)
{
    if (result)
        *result = nullptr;
    if (!image || !result || !command || flags != 0)
        return Morvex_ParamErr;
    return guarded([&]() -> int32_t {
        // Read through the accessors, so an image is checked however it was made.
        const Layout input{image->width(), image->height(), image->bitsPerPixel(),
                           size_t(std::max(0, image->bytesPerRow()))};
        // A negative bytesPerRow has been raised to 0 above: converted directly to size_t, -4
        // would become a huge row length.
        if (const int32_t bad = checkLayout(input))
            return bad;
        if (!image->pixelData())
            return Morvex_ParamErr;
        std::vector<Step> steps;
        if (const int32_t bad = readCommand(command, steps))
            return bad;
        Layout planned;
        if (const int32_t bad = planSteps(input, steps, planned))
            return bad;

        // The first step reads the caller's pixels in place; later steps read the buffer held in
        // made.
        PixelsView current{image->pixelData(), input};
        std::optional<Pixels> made;
        for (const Step& step : steps) {
            // The new pixels must be complete before made is reset, because from the second step
            // on current points into made. Input and output therefore exist together for a moment,
            // but older results do not pile up.
            Pixels next = runStep(current, step);
            made.reset(); // the previous step's pixels are read no more
            made.emplace(std::move(next));
            current = made->view();
        }
        // The layout is copied before take() hands the pixels over. The result pointer is set
        // last, so an exception up to here leaves it null.
        const Layout layout = made->layout();
        *result = new MorvexBitmap(layout, made->take());
        return Morvex_NoErr;
    });
}
