/*
 * Resamples an image by pushing source rows into the scaler one at a time and pulling out the
 * scaled rows as they become ready.
 */
#include "MorvexScale.h"

#include "MorvexFailure.h"

#include "RZ_Zoom.h"

namespace morvex {

Pixels scaleImage(const PixelsView& in, int32_t width, int32_t height)
{
    const Layout& l = in.layout;
    Pixels out(packedLayout(width, height, l.bitsPerPixel));
    RZ_Zoom zoom;
    if (zoom.Open(width, height, l.width, l.height, l.bitsPerPixel, RZ_Zoom_Method_Bilinear) != RZ_Zoom_NoErr)
        throw MorvexFailure(Morvex_MemErr);
    int32_t rowsRead = 0;
    for (int32_t y = 0; y < l.height; ++y) {
        if (zoom.Send(in.row(y)) != RZ_Zoom_NoErr)
            throw MorvexFailure(Morvex_MemErr);
        // A source row may complete no output row, one or several, so the ready ones are drained
        // before the next Send.
        while (zoom.readyLines() > 0) {
            if (rowsRead >= height || zoom.Read(out.row(rowsRead)) != RZ_Zoom_NoErr)
                throw MorvexFailure(Morvex_MemErr);
            ++rowsRead;
        }
    }
    if (rowsRead != height)
        throw MorvexFailure(Morvex_MemErr);
    return out;
}

} // namespace morvex
