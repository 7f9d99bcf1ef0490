// Whether a scanned page is blank, judged on its own rows as they are read: a page is blank
// when no patch of it about a letter's size, its edges aside, holds more ink than a speck.
#pragma once

#include "SaneFrames.h"

#include <vector>

class BlankPageJudge {
public:
    // A sample darker than this (of 255) is ink: paper, tinted paper and the other side's
    // print showing through stay above it, pencil and print fall below.
    static constexpr int kInkLevel = 160;
    // A patch with at least this share of ink holds a mark, not a speck of dust.
    static constexpr double kInkShare = 0.02;

    // format: the page's rows as the application takes them, its height known; the
    // resolution sizes the patches and the edges left out (shadows, holes, borders).
    BlankPageJudge(const PageFormat& format, double xDpi, double yDpi);

    // The page's next row, from the top; rows past the height are not looked at.
    void addRow(const unsigned char* row);
    // Ink found: the page is not blank, whatever its other rows hold.
    bool hasInk() const { return mHasInk; }
    // After the page's last row (rows that never came count as white).
    bool isBlank();

private:
    // Ink pixels of row in [x0, x1).
    int inkIn(const unsigned char* row, int x0, int x1) const;
    void endBand();

    PageFormat mFormat;
    int mLeft = 0, mRight = 0, mTop = 0, mBottom = 0;  // the judged area: [left, right) x [top, bottom)
    int mCellWidth = 1, mBandHeight = 1;
    int mCells = 0;
    int mMinInk = 1;        // ink pixels that make a patch a mark
    std::vector<int> mInk;  // per patch of the band being read
    int mRow = 0;
    int mBandRows = 0;
    bool mHasInk = false;
};
