// Pages as SANE sends them, turned into the rows the application takes: one-bit line-art
// with SANE's 1 = black turned into 1 = white, 16-bit samples brought to 8 bits, padding
// past the pixels of a line dropped, three single-colour frames woven into RGB rows.
#pragma once

#include <sane/sane.h>

#include <QByteArray>
#include <QString>

#include <chrono>
#include <functional>

struct PageFormat {
    int width = 0;
    int height = -1;     // -1 until a frame of unknown height has been read to its end
    int pixelType = 0;   // TWPT_BW, TWPT_GRAY or TWPT_RGB
    int bitsPerPixel = 0;
    int samplesPerPixel = 0;
    int bitsPerSample = 0;
    int bytesPerRow = 0;  // R of the raw page file
};

namespace saneframes {

bool isSinglePlane(SANE_Frame f);
// The page a frame (the first of three for three-pass colour) gives; false with the
// reason for a frame this source cannot turn into rows.
bool formatOf(const SANE_Parameters& p, PageFormat* f, QString* why);
// One SANE line of a GRAY or RGB frame to one row of the page.
void convertLine(const SANE_Parameters& p, const PageFormat& f, const unsigned char* in, unsigned char* out);
// One SANE line of a RED, GREEN or BLUE frame to f.width samples of 8 bits.
void convertPlaneLine(const SANE_Parameters& p, const PageFormat& f, const unsigned char* in, unsigned char* out);
// Offset of a single-colour frame's samples in an RGB pixel, -1 for other frames.
int channelOf(SANE_Frame frame);

using ReadFunction = std::function<SANE_Status(SANE_Byte* data, SANE_Int maxLength, SANE_Int* length)>;

struct ReadLimits {
    // A backend that gives no byte for this long is cut off: the frame ends in an I/O error.
    std::chrono::milliseconds stall{60000};
    // Pause between two answers without bytes.
    std::chrono::milliseconds idlePause{5};
};

// Reads one frame to its end: whole lines of bytesPerLine bytes go to onLine (which
// answers false to stop); bytes that come in any split are gathered first. The first
// status other than SANE_STATUS_GOOD ends the loop: SANE_STATUS_EOF is the normal end,
// any other status is the frame's error. cancelled() is asked between reads.
SANE_Status readFrame(const ReadFunction& read, int bytesPerLine, const std::function<bool(const unsigned char*)>& onLine,
                      const std::function<bool()>& cancelled, const ReadLimits& limits = ReadLimits());

}  // namespace saneframes
