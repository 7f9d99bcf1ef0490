/*
 * Turns the description and command texts into a checked layout and an ordered list of steps, then
 * works out the layout those steps leave. A text passes through parseJson into a JsonValue tree,
 * from which Members picks the expected keys; a missing, repeated or unknown key rejects the text.
 * planSteps takes the list that readCommand filled and calculates sizes and depths without
 * touching pixels. Faults come back as result codes, with malformed texts kept apart from sizes
 * beyond the limits.
 */
#include "MorvexCommand.h"

#include "MorvexJson.h"

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <string>

namespace morvex {

namespace {

// The members of one JSON object, each key to be taken exactly once; what is left over is unknown.
class Members {
public:
    explicit Members(const JsonValue& object) : mObject(object), mTaken(object.members.size(), false) {}

    // Scans to the end even after a match, so that a second one is noticed. The second copy also
    // stays unmarked, which makes allTaken fail as well.
    const JsonValue* take(const char* key)
    {
        const JsonValue* found = nullptr;
        for (size_t i = 0; i < mObject.members.size(); ++i) {
            if (mObject.members[i].first != key)
                continue;
            if (found)
                return nullptr; // a key given twice has no single meaning
            found = &mObject.members[i].second;
            mTaken[i] = true;
        }
        return found;
    }

    bool takeInteger(const char* key, int64_t low, int64_t high, int64_t& value)
    {
        const JsonValue* v = take(key);
        // The type is checked before the number is looked at. A whole value may be written in
        // another form: 1e2 passes as 100, while 1.5 fails. The range check must come before the
        // cast below, since converting a double that does not fit is undefined.
        if (!v || v->type != JsonValue::Type::Number || std::trunc(v->number) != v->number
            || v->number < double(low) || v->number > double(high))
            return false;
        value = int64_t(v->number);
        return true;
    }

    bool takeInteger(const char* key, int32_t low, int32_t high, int32_t& value)
    {
        // Goes through the 64-bit overload, so the narrowing below works on a value already known
        // to lie within int32_t bounds. The caller's value stays unchanged on failure.
        int64_t wide;
        if (!takeInteger(key, int64_t(low), int64_t(high), wide))
            return false;
        value = int32_t(wide);
        return true;
    }

    bool allTaken() const
    {
        for (bool taken : mTaken)
            if (!taken)
                return false;
        return true;
    }

private:
    // Held by reference: the JSON object must outlive this reader, and so must the pointers that
    // take() hands out.
    const JsonValue& mObject;
    std::vector<bool> mTaken;
};

bool readObjectText(const char* text, JsonValue& value)
{
    if (!text)
        return false;
    // The scan stops one byte past the limit, so a huge text is not walked to its end. A length of
    // 65536 passes; 65537 means too long.
    const size_t length = strnlen(text, kMaxTextLength + 1);
    return length <= kMaxTextLength && parseJson(text, length, value)
           && value.type == JsonValue::Type::Object;
}

// Straighten turns the page a little; more than a half turn either way is no straightening.
constexpr double kMaxDegree = 180.0;

// False for an unknown name, a bad value or a leftover key. The step may then be partly filled,
// and readCommand drops it.
bool readStep(const std::string& name, const JsonValue& body, Step& step)
{
    if (body.type != JsonValue::Type::Object)
        return false;
    Members m(body);
    // Takes values that must be present and in range but do not affect the step, such as xdpi and
    // ydpi.
    int32_t ignored;
    bool ok = false;
    if (name == "ResCon") {
        step.kind = Step::Kind::ResCon;
        ok = m.takeInteger("width", 1, kMaxSide, step.width)
             && m.takeInteger("height", 1, kMaxSide, step.height)
             && m.takeInteger("xdpi", 1, kMaxSide, ignored)
             && m.takeInteger("ydpi", 1, kMaxSide, ignored);
    } else if (name == "Brightness") {
        step.kind = Step::Kind::Brightness;
        ok = m.takeInteger("brightness", -100, 100, step.brightness)
             && m.takeInteger("contrast", -100, 100, step.contrast);
    } else if (name == "CvtColor") {
        step.kind = Step::Kind::CvtColor;
        ok = m.takeInteger("type", 1, 1, ignored);
    } else if (name == "Binarize") {
        // Our bilevel rows always have 1 for white; a white-is-zero result is not a layout we have.
        step.kind = Step::Kind::Binarize;
        const JsonValue* whiteZero = m.take("whitezero");
        ok = whiteZero && whiteZero->type == JsonValue::Type::Bool && !whiteZero->boolean;
    } else if (name == "Straighten") {
        step.kind = Step::Kind::Straighten;
        // The angle may be a fraction, unlike the trims, so it is taken as a plain number and its
        // bounds are checked here.
        const JsonValue* degree = m.take("degree");
        ok = degree && degree->type == JsonValue::Type::Number && std::isfinite(degree->number)
             && std::fabs(degree->number) <= kMaxDegree
             && m.takeInteger("trim_top", 0, kMaxSide, step.trimTop)
             && m.takeInteger("trim_bottom", 0, kMaxSide, step.trimBottom)
             && m.takeInteger("trim_left", 0, kMaxSide, step.trimLeft)
             && m.takeInteger("trim_right", 0, kMaxSide, step.trimRight);
        if (ok)
            step.degree = degree->number;
    } else if (name == "Rotate") {
        step.kind = Step::Kind::Rotate;
        // The range and the remainder together leave 90, 180 and 270: 100 fails on its remainder
        // of 10, and 0 and 360 fail on the range.
        ok = m.takeInteger("rotate", 90, 270, step.rotate) && step.rotate % 90 == 0;
    }
    return ok && m.allTaken();
}

uint64_t totalBytes(const Layout& layout)
{
    // Multiplied in 64 bits: 65535 x 65535 colour pixels take 12,884,508,675 bytes, which would
    // wrap in 32 bits and could slip under the limit.
    return uint64_t(layout.bytesPerRow) * uint64_t(layout.height);
}

} // namespace

int32_t readImageDescription(const char* text, Layout& layout)
{
    JsonValue value;
    if (!readObjectText(text, value))
        return Morvex_DescErr;
    Members m(value);
    int64_t width, height, sync, bpp, dpi;
    const JsonValue* metric = nullptr;
    // Sides and row bytes are read wide so that an oversized image is told apart from a bad text.
    const bool ok = m.takeInteger("width", 1, INT64_C(1) << 52, width)
                    && m.takeInteger("height", 1, INT64_C(1) << 52, height)
                    && m.takeInteger("sync", 1, INT64_C(1) << 52, sync)
                    && m.takeInteger("bpp", 1, 64, bpp)
                    && m.takeInteger("xdpi", 1, kMaxSide, dpi)
                    && m.takeInteger("ydpi", 1, kMaxSide, dpi)
                    && (metric = m.take("metric")) && metric->type == JsonValue::Type::String
                    && metric->string == "minblack" && m.allTaken();
    if (!ok)
        return Morvex_DescErr;
    if (!isKnownDepth(int32_t(bpp)))
        return Morvex_DescErr;
    // Must come before the casts below, because a side can be as large as 2^52 here. A width of
    // 70000 answers Morvex_SizeErr, while a width of 0 has already failed as Morvex_DescErr.
    if (width > kMaxSide || height > kMaxSide)
        return Morvex_SizeErr;
    // The caller's layout is set before the last check, so it counts only when the result is
    // Morvex_NoErr. The row bytes are taken from sync and may exceed the packed size.
    layout = Layout{int32_t(width), int32_t(height), int32_t(bpp), size_t(sync)};
    return checkLayout(layout);
}

int32_t readCommand(const char* text, std::vector<Step>& steps)
{
    // Earlier contents go first, and a failure clears the list again, so a caller does not see
    // half a command.
    steps.clear();
    JsonValue value;
    if (!readObjectText(text, value) || value.members.empty())
        return Morvex_CommandErr;
    // A step name may occur more than once, unlike the keys inside a step: two Rotate members give
    // two steps, run in text order.
    for (const auto& [name, body] : value.members) {
        Step step;
        if (!readStep(name, body, step)) {
            steps.clear();
            return Morvex_CommandErr;
        }
        steps.push_back(step);
    }
    return Morvex_NoErr;
}

// Follows the layout from step to step, so each check sees what the step before it leaves. The
// output is written on success alone.
int32_t planSteps(const Layout& input, const std::vector<Step>& steps, Layout& output)
{
    Layout current = input;
    for (const Step& step : steps) {
        Layout next;
        switch (step.kind) {
        case Step::Kind::ResCon:
            next = packedLayout(step.width, step.height, current.bitsPerPixel);
            break;
        case Step::Kind::Brightness:
            // Brightness maps 8-bit samples through a table, which packed bits do not have. A
            // command may still put CvtColor before it.
            if (current.bitsPerPixel == 1)
                return Morvex_LayoutErr;
            next = packedLayout(current.width, current.height, current.bitsPerPixel);
            break;
        case Step::Kind::CvtColor:
            next = packedLayout(current.width, current.height, 8);
            break;
        case Step::Kind::Binarize:
            next = packedLayout(current.width, current.height, 1);
            break;
        case Step::Kind::Straighten: {
            // The trims come off the incoming size, and the angle does not alter it. With a width
            // of 100, trims of 60 and 40 leave 0 and fail; 60 and 39 leave one column.
            const int64_t width = int64_t(current.width) - step.trimLeft - step.trimRight;
            const int64_t height = int64_t(current.height) - step.trimTop - step.trimBottom;
            if (width < 1 || height < 1)
                return Morvex_CommandErr;
            next = packedLayout(int32_t(width), int32_t(height), current.bitsPerPixel);
            break;
        }
        case Step::Kind::Rotate:
            // Quarter turns swap the sides, which can change the byte count of bilevel images: 100
            // x 10 takes 13 x 10 = 130 bytes, turned it takes 2 x 100 = 200.
            next = step.rotate == 180 ? packedLayout(current.width, current.height, current.bitsPerPixel)
                                      : packedLayout(current.height, current.width, current.bitsPerPixel);
            break;
        }
        // Checked after each step, so an intermediate image over the limit fails even if a later
        // step would shrink it.
        if (totalBytes(next) > kMaxBytes)
            return Morvex_SizeErr;
        current = next;
    }
    output = current;
    return Morvex_NoErr;
}

} // namespace morvex
