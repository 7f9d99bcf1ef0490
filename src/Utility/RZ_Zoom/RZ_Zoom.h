// RZ_Zoom scales a bitmap as a stream of rows: the caller sends source rows top to bottom
// and reads each destination row as soon as it is ready, so a page of any height fits in a few rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

// Results of every operation.
enum : int32_t {
    RZ_Zoom_NoErr = 0,
    RZ_Zoom_MemErr = 1,   // memory exhausted
    RZ_Zoom_ParamErr = 2, // bad argument
    RZ_Zoom_StateErr = 3, // wrong state
};

// The one scaling method there is: area averaging when reducing, linear interpolation when enlarging.
enum : int32_t { RZ_Zoom_Method_Bilinear = 2 };

struct RZ_Zoom_MemDeleter {
    void operator()(void *block) const noexcept;
};
using RZ_Zoom_MemSlot = std::unique_ptr<void, RZ_Zoom_MemDeleter>;

// Allocates size zeroed bytes into the slot (freeing what it held): 0, or 1 when memory is exhausted.
int32_t RZ_Zoom_MemAlloc(RZ_Zoom_MemSlot &slot, size_t size);
// Frees the block in the slot, if any, and empties the slot.
void RZ_Zoom_MemFree(RZ_Zoom_MemSlot &slot);
// Samples per pixel and bits per sample of a pixel layout; 0 for a layout the scaler does not take.
int32_t RZ_Zoom_SamplePerPixel(int32_t bitsPerPixel);
int32_t RZ_Zoom_BitsPerSample(int32_t bitsPerPixel);

// One destination column (horizontal table) or row (vertical table).
struct RZ_Zoom2_Param {
    int32_t srcIndex;      // first source sample covered / left or upper sample of the pair
    int32_t firstWeight;   // weight of srcIndex
    int32_t lastFullIndex; // last source sample covered in full (reducing), 0 (enlarging)
    int32_t lastWeight;    // shaped weight of the partly covered sample after lastFullIndex / weight of srcIndex + 1
    int32_t lastRemainder; // coverage of that partly covered sample before shaping (reducing), 0 (enlarging)
    int32_t divisor;       // sum of the weights used
    int32_t completion;    // last contributing source sample (reducing) / length of the run of equal srcIndex (enlarging)
};

class RZ_ZoomBilinear;

// The scaler callers create. Open, then for each source row: Send, then Read while readyLines() > 0.
// After every source row is sent and every ready row read, exactly dstHeight rows have been read.
class RZ_Zoom {
public:
    RZ_Zoom();
    virtual ~RZ_Zoom();
    RZ_Zoom(const RZ_Zoom &) = delete;
    RZ_Zoom &operator=(const RZ_Zoom &) = delete;

    // Rows of bitsPerPixel 1 (8 pixels a byte, first pixel in the most significant bit), 8 or 16 (grey),
    // 24 or 48 (3 samples), 32 or 64 (4 samples); 16-bit samples in host byte order.
    virtual int32_t Open(int32_t dstWidth, int32_t dstHeight, int32_t srcWidth, int32_t srcHeight,
                         int32_t bitsPerPixel, int32_t method);
    virtual int32_t Close();
    // Consumes the next source row of srcWidth pixels.
    virtual int32_t Send(const void *srcRow);
    // Writes the next destination row of dstWidth pixels.
    virtual int32_t Read(void *dstRow);

    // Destination rows that can be read now (0 while closed).
    int32_t readyLines() const;

protected:
    std::unique_ptr<RZ_ZoomBilinear> mImplementation;
    int32_t mReadyLines = 0;
    int32_t mMethod = 0;
    int32_t mDstWidth = 0;
    int32_t mDstHeight = 0;
    int32_t mSrcWidth = 0;
    int32_t mSrcHeight = 0;
    int32_t mBitsPerPixel = 0;
};

// The implementation behind the facade; its own implementation reference stays empty.
class RZ_ZoomBilinear : public RZ_Zoom {
public:
    RZ_ZoomBilinear();
    ~RZ_ZoomBilinear() override;

    int32_t Open(int32_t dstWidth, int32_t dstHeight, int32_t srcWidth, int32_t srcHeight,
                 int32_t bitsPerPixel, int32_t method) override;
    int32_t Close() override;
    int32_t Send(const void *srcRow) override;
    int32_t Read(void *dstRow) override;

private:
    bool isOpen() const { return mVertParam != nullptr; }
    void scaleHorz(uint32_t *out, const uint8_t *in) const;
    void addReduceVert(int32_t weight);
    void storeRow(void *dstRow, const RZ_Zoom2_Param &e);

    int32_t mWorkBitsPerPixel = 0;
    size_t mLineBufferSize = 0;
    int32_t mLineIndex = 0;
    int32_t mBufferToggle = 0;
    bool mRepeatPending = false;
    bool mHorzDouble = false;
    bool mVertDouble = false;
    int32_t mSamplesPerPixel = 0;
    int32_t mBitsPerSample = 0;
    RZ_Zoom_MemSlot mLineBufferA;
    RZ_Zoom_MemSlot mLineBufferB;
    RZ_Zoom_MemSlot mBilevelBuffer;
    RZ_Zoom_MemSlot mHorzTable;
    RZ_Zoom_MemSlot mHorzDividers; // the horizontal divisors as multipliers, one per destination column
    RZ_Zoom_MemSlot mPrefixBuffer; // running sums of the source row, when the width is reduced
    RZ_Zoom_MemSlot mVertTable;
    RZ_Zoom2_Param *mHorzParam = nullptr;
    RZ_Zoom2_Param *mVertParam = nullptr;
    const RZ_Zoom2_Param *mCurVertParam = nullptr;
};
