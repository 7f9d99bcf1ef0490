// RZ_ZoomBands scales a whole image on several threads and gives exactly the rows one RZ_Zoom run
// over it gives: the scaler's horizontal pass is made on bands of source rows, its vertical pass on
// strips of destination columns, each by a scaler of its own. A page the preview shows at once is
// ready sooner than a row-by-row stream would let it be.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

// Beside RZ_Zoom's results: the row reader gave up.
enum : int32_t { RZ_ZoomBands_ReadErr = 4 };

// Fills rows with rowCount source rows from firstRow on, each of the source row length, one after
// the other. Called from several threads at once, each with a buffer of its own; false stops the run.
using RZ_ZoomBands_RowReader = std::function<bool(int32_t firstRow, int32_t rowCount, uint8_t *rows)>;

// Rows as RZ_Zoom takes them (bitsPerPixel 1, 8, 16, 24, 32, 48 or 64); dst holds dstHeight rows of
// dstBytesPerRow bytes each. threads 0 takes the machine's cores; the rows never depend on it.
// Returns RZ_Zoom_NoErr, RZ_Zoom_ParamErr, RZ_Zoom_MemErr or RZ_ZoomBands_ReadErr; on an error the
// rows of dst are undefined.
int32_t RZ_ZoomBands_Scale(int32_t dstWidth, int32_t dstHeight, int32_t srcWidth, int32_t srcHeight,
                           int32_t bitsPerPixel, const RZ_ZoomBands_RowReader &readRows, uint8_t *dst,
                           size_t dstBytesPerRow, int32_t threads = 0);
