#include "BlankPageJudge.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kUnknownDpi = 200.0;
// A patch: a sixth of an inch a side, about one letter of body text.
constexpr double kPatchInches = 1.0 / 6.0;
// The edges left out: an eighth of an inch, never more than a quarter of the page.
constexpr double kEdgeInches = 1.0 / 8.0;

int pixels(double inches, double dpi)
{
    return std::max(1, int(std::lround(inches * (dpi > 0.0 ? dpi : kUnknownDpi))));
}

}  // namespace

BlankPageJudge::BlankPageJudge(const PageFormat& format, double xDpi, double yDpi)
    : mFormat(format)
{
    const int width = std::max(0, format.width);
    const int height = std::max(0, format.height);
    const int edgeX = std::min(pixels(kEdgeInches, xDpi), width / 4);
    const int edgeY = std::min(pixels(kEdgeInches, yDpi), height / 4);
    mLeft = edgeX;
    mRight = width - edgeX;
    mTop = edgeY;
    mBottom = height - edgeY;
    mCellWidth = std::max(4, pixels(kPatchInches, xDpi));
    mBandHeight = std::max(4, pixels(kPatchInches, yDpi));
    // The last patch of a band takes the columns left over.
    mCells = mRight > mLeft ? std::max(1, (mRight - mLeft) / mCellWidth) : 0;
    mInk.assign(std::size_t(mCells), 0);
    mMinInk = std::max(1, int(std::ceil(kInkShare * mCellWidth * mBandHeight)));
}

int BlankPageJudge::inkIn(const unsigned char* row, int x0, int x1) const
{
    int n = 0;
    switch (mFormat.bitsPerPixel) {
    case 24:
        for (const unsigned char* p = row + 3 * x0; p < row + 3 * x1; p += 3)
            n += std::min({p[0], p[1], p[2]}) < kInkLevel;
        break;
    case 8:
        for (int x = x0; x < x1; ++x)
            n += row[x] < kInkLevel;
        break;
    default:  // one bit, 1 = white
        for (int x = x0; x < x1; ++x)
            n += ((row[x >> 3] >> (7 - (x & 7))) & 1) == 0;
        break;
    }
    return n;
}

void BlankPageJudge::addRow(const unsigned char* row)
{
    const int y = mRow++;
    if (mHasInk || mCells == 0 || y < mTop || y >= mBottom)
        return;
    for (int c = 0; c < mCells; ++c) {
        const int x0 = mLeft + c * mCellWidth;
        const int x1 = c == mCells - 1 ? mRight : x0 + mCellWidth;
        mInk[std::size_t(c)] += inkIn(row, x0, x1);
    }
    if (++mBandRows >= mBandHeight || y + 1 >= mBottom)
        endBand();
}

void BlankPageJudge::endBand()
{
    for (int& ink : mInk) {
        if (ink >= mMinInk)
            mHasInk = true;
        ink = 0;
    }
    mBandRows = 0;
}

bool BlankPageJudge::isBlank()
{
    if (mBandRows > 0)
        endBand();
    return !mHasInk;
}
