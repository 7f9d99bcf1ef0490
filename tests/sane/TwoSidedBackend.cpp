// A SANE backend for the tests: a sheet feeder that scans both sides of every sheet and
// nothing else (its only source is "ADF Duplex"), which SANE's own test backend cannot be.
// Three sheets a batch, grey or colour pages with ink on them; the feeder fills again once it has
// said it is empty. SANE's dll backend finds it by its name in dll.conf on LD_LIBRARY_PATH.
// Its vyntwosided.conf in SANE's configuration folder may name the status every start
// answers ("start-status-code SANE_STATUS_DEVICE_BUSY"), as test.conf does for the reads of
// SANE's test backend; with "start-status-after N" the first N sides of a batch still scan
// well. "open-status-code" names the status the device answers when it is opened;
// "frame-end-after-lines N" ends every frame after N lines, short of what it announced.
#include <sane/sane.h>
#include <sane/saneopts.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Two sides a sheet make six sides a batch.
constexpr int kSheets = 3;
// The page size is kept in tenths of an inch so that the geometry stays in whole numbers: at 150
// dpi a page is 300 pixels by 225 lines.
constexpr SANE_Int kWidthInches10 = 20;   // 2 inches wide
constexpr SANE_Int kHeightInches10 = 15;  // 1.5 inches long

// The values are the option numbers SANE callers use, and SANE wants the option count at number 0.
// OptEnd is both the size of the descriptor array and the count reported, so a new option goes
// before it.
enum Option { OptCount, OptSource, OptMode, OptResolution, OptEnd };

// SANE string lists end with a null pointer. The descriptors point straight at these arrays, which
// therefore have to live as long as the program.
SANE_String_Const kSources[] = {"ADF Duplex", nullptr};
SANE_String_Const kModes[] = {SANE_VALUE_SCAN_MODE_GRAY, SANE_VALUE_SCAN_MODE_COLOR, nullptr};
const SANE_Range kResolutions = {75, 300, 0};

SANE_Device kDevice = {"0", "Vynalis", "two-sided feeder", "sheetfed scanner"};
const SANE_Device* kDevices[] = {&kDevice, nullptr};

// The state behind the one handle. sidesFed outlasts a single scan, while row and column are the
// place in the current frame and go back to zero at each start.
struct Scanner {
    SANE_Option_Descriptor options[OptEnd];
    SANE_Int resolution = 150;
    int mode = 0;  // in kModes
    int sidesFed = 0;  // of this batch's sheets
    bool scanning = false;
    SANE_Int row = 0;
    SANE_Int column = 0;
};

Scanner gScanner;
bool gOpen = false;
SANE_Status gStartStatus = SANE_STATUS_GOOD;
int gStartStatusAfter = 0;  // sides of a batch that scan before the start status comes
SANE_Status gOpenStatus = SANE_STATUS_GOOD;
SANE_Int gFrameEndAfterLines = 0;  // 0: every frame is whole

// A name that is not in the table gives SANE_STATUS_GOOD, which the rest of the backend takes as
// no fault set.
SANE_Status statusNamed(const std::string& name)
{
    static const struct {
        const char* name;
        SANE_Status status;
    } kStatuses[] = {
        {"SANE_STATUS_UNSUPPORTED", SANE_STATUS_UNSUPPORTED}, {"SANE_STATUS_CANCELLED", SANE_STATUS_CANCELLED},
        {"SANE_STATUS_DEVICE_BUSY", SANE_STATUS_DEVICE_BUSY}, {"SANE_STATUS_INVAL", SANE_STATUS_INVAL},
        {"SANE_STATUS_JAMMED", SANE_STATUS_JAMMED},           {"SANE_STATUS_NO_DOCS", SANE_STATUS_NO_DOCS},
        {"SANE_STATUS_COVER_OPEN", SANE_STATUS_COVER_OPEN},   {"SANE_STATUS_IO_ERROR", SANE_STATUS_IO_ERROR},
        {"SANE_STATUS_NO_MEM", SANE_STATUS_NO_MEM},           {"SANE_STATUS_ACCESS_DENIED", SANE_STATUS_ACCESS_DENIED},
    };
    for (const auto& s : kStatuses)
        if (name == s.name)
            return s.status;
    return SANE_STATUS_GOOD;
}

// Read at SANE's start, as backends read their configuration.
void readConfiguration()
{
    // Everything goes back to its default first, so a key or a file that has gone since the last
    // start of SANE leaves no old fault behind.
    gStartStatus = SANE_STATUS_GOOD;
    gStartStatusAfter = 0;
    gOpenStatus = SANE_STATUS_GOOD;
    gFrameEndAfterLines = 0;
    const char* dir = std::getenv("SANE_CONFIG_DIR");
    if (!dir)
        return;
    std::FILE* f = std::fopen((std::string(dir) + "/vyntwosided.conf").c_str(), "r");
    if (!f)
        return;
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
        std::string l(line);
        // The key ends at the first space and the rest is the value, without its quotes, spaces
        // and newline. A line with no space is skipped. A count that is not a number becomes 0
        // through atoi, which is the default.
        const std::size_t space = l.find(' ');
        if (space == std::string::npos)
            continue;
        const std::string key = l.substr(0, space);
        std::string value;
        for (char c : l.substr(space + 1))
            if (c != '"' && c != '\n' && c != ' ')
                value += c;
        if (key == "start-status-code")
            gStartStatus = statusNamed(value);
        else if (key == "start-status-after")
            gStartStatusAfter = std::atoi(value.c_str());
        else if (key == "open-status-code")
            gOpenStatus = statusNamed(value);
        else if (key == "frame-end-after-lines")
            gFrameEndAfterLines = std::atoi(value.c_str());
    }
    std::fclose(f);
}

void describe(Scanner& s)
{
    // Zeroing leaves the fields not set below, such as the description, the unit and the
    // constraint, at null or at SANE's "none" values.
    std::memset(s.options, 0, sizeof s.options);
    SANE_Option_Descriptor& count = s.options[OptCount];
    count.name = SANE_NAME_NUM_OPTIONS;
    count.title = SANE_TITLE_NUM_OPTIONS;
    count.type = SANE_TYPE_INT;
    count.size = sizeof(SANE_Word);
    // Detect without select makes the count readable but not settable, as control_option also
    // treats it.
    count.cap = SANE_CAP_SOFT_DETECT;

    SANE_Option_Descriptor& source = s.options[OptSource];
    source.name = SANE_NAME_SCAN_SOURCE;
    source.title = SANE_TITLE_SCAN_SOURCE;
    source.type = SANE_TYPE_STRING;
    // The size includes the closing null, and setString fills exactly this many bytes: the two
    // have to change together.
    source.size = 32;
    source.cap = SANE_CAP_SOFT_SELECT | SANE_CAP_SOFT_DETECT;
    source.constraint_type = SANE_CONSTRAINT_STRING_LIST;
    source.constraint.string_list = kSources;

    SANE_Option_Descriptor& mode = s.options[OptMode];
    mode.name = SANE_NAME_SCAN_MODE;
    mode.title = SANE_TITLE_SCAN_MODE;
    mode.type = SANE_TYPE_STRING;
    mode.size = 32;
    mode.cap = SANE_CAP_SOFT_SELECT | SANE_CAP_SOFT_DETECT;
    mode.constraint_type = SANE_CONSTRAINT_STRING_LIST;
    mode.constraint.string_list = kModes;

    SANE_Option_Descriptor& resolution = s.options[OptResolution];
    resolution.name = SANE_NAME_SCAN_RESOLUTION;
    resolution.title = SANE_TITLE_SCAN_RESOLUTION;
    resolution.type = SANE_TYPE_INT;
    resolution.unit = SANE_UNIT_DPI;
    resolution.size = sizeof(SANE_Word);
    resolution.cap = SANE_CAP_SOFT_SELECT | SANE_CAP_SOFT_DETECT;
    resolution.constraint_type = SANE_CONSTRAINT_RANGE;
    resolution.constraint.range = &kResolutions;
}

SANE_Int pixelsPerLine(const Scanner& s)
{
    return s.resolution * kWidthInches10 / 10;
}

SANE_Int bytesPerLine(const Scanner& s)
{
    return pixelsPerLine(s) * (s.mode == 0 ? 1 : 3);
}

SANE_Int lines(const Scanner& s)
{
    // The division rounds down: at 75 dpi 75 * 15 / 10 gives 112 lines, not 112.5.
    return s.resolution * kHeightInches10 / 10;
}

void setString(void* value, const char* text)
{
    // The caller's whole 32-byte buffer is cleared and at most 31 characters are copied, so the
    // text always ends in a null.
    std::memset(value, 0, 32);
    std::strncpy(static_cast<char*>(value), text, 31);
}

}  // namespace

extern "C" {

SANE_Status sane_vyntwosided_init(SANE_Int* version, SANE_Auth_Callback)
{
    if (version)
        *version = SANE_VERSION_CODE(SANE_CURRENT_MAJOR, SANE_CURRENT_MINOR, 0);
    readConfiguration();
    return SANE_STATUS_GOOD;
}

void sane_vyntwosided_exit()
{
    gOpen = false;
}

SANE_Status sane_vyntwosided_get_devices(const SANE_Device*** list, SANE_Bool)
{
    *list = kDevices;
    return SANE_STATUS_GOOD;
}

SANE_Status sane_vyntwosided_open(SANE_String_Const name, SANE_Handle* handle)
{
    // There is one gScanner for all handles, so a second open has to be refused until the first is
    // closed. This comes before the configured status, which an already open device therefore does
    // not answer.
    if (gOpen)
        return SANE_STATUS_DEVICE_BUSY;
    if (gOpenStatus != SANE_STATUS_GOOD)
        return gOpenStatus;
    // A null or empty name means the first device, as is usual in SANE.
    if (name && name[0] && std::strcmp(name, kDevice.name) != 0)
        return SANE_STATUS_INVAL;
    // Each open begins with the default mode and resolution and a full feeder. The descriptors are
    // part of the object just replaced, so describe has to follow.
    gScanner = Scanner();
    describe(gScanner);
    gOpen = true;
    *handle = &gScanner;
    return SANE_STATUS_GOOD;
}

void sane_vyntwosided_close(SANE_Handle)
{
    gOpen = false;
}

const SANE_Option_Descriptor* sane_vyntwosided_get_option_descriptor(SANE_Handle h, SANE_Int option)
{
    if (option < 0 || option >= OptEnd)
        return nullptr;
    return &static_cast<Scanner*>(h)->options[option];
}

SANE_Status sane_vyntwosided_control_option(SANE_Handle h, SANE_Int option, SANE_Action action, void* value,
                                            SANE_Int* info)
{
    Scanner& s = *static_cast<Scanner*>(h);
    if (info)
        *info = 0;
    // No option can be read or set while a frame is being scanned, so its width and length cannot
    // change between two reads.
    if (option < 0 || option >= OptEnd || !value || s.scanning)
        return SANE_STATUS_INVAL;
    if (action == SANE_ACTION_GET_VALUE) {
        switch (option) {
        case OptCount: *static_cast<SANE_Word*>(value) = OptEnd; break;
        case OptSource: setString(value, kSources[0]); break;
        case OptMode: setString(value, kModes[s.mode]); break;
        case OptResolution: *static_cast<SANE_Word*>(value) = s.resolution; break;
        default: break;
        }
        return SANE_STATUS_GOOD;
    }
    if (action != SANE_ACTION_SET_VALUE || option == OptCount)
        return SANE_STATUS_INVAL;
    switch (option) {
    case OptSource:
        // The only source there is can be chosen again, which changes nothing; any other is
        // refused.
        return std::strcmp(static_cast<const char*>(value), kSources[0]) == 0 ? SANE_STATUS_GOOD : SANE_STATUS_INVAL;
    case OptMode:
        for (int m = 0; kModes[m]; ++m)
            if (std::strcmp(static_cast<const char*>(value), kModes[m]) == 0) {
                s.mode = m;
                // A new mode changes the bytes in a line but no descriptor, so the caller is told
                // to ask for the parameters again, not for the options.
                if (info)
                    *info = SANE_INFO_RELOAD_PARAMS;
                return SANE_STATUS_GOOD;
            }
        return SANE_STATUS_INVAL;
    case OptResolution: {
        const SANE_Word dpi = *static_cast<const SANE_Word*>(value);
        // A value outside the range is refused, not moved to the nearest end: 301 leaves the
        // resolution as it was.
        if (dpi < kResolutions.min || dpi > kResolutions.max)
            return SANE_STATUS_INVAL;
        s.resolution = dpi;
        if (info)
            *info = SANE_INFO_RELOAD_PARAMS;
        return SANE_STATUS_GOOD;
    }
    default:
        return SANE_STATUS_INVAL;
    }
}

SANE_Status sane_vyntwosided_get_parameters(SANE_Handle h, SANE_Parameters* p)
{
    const Scanner& s = *static_cast<Scanner*>(h);
    p->format = s.mode == 0 ? SANE_FRAME_GRAY : SANE_FRAME_RGB;
    // Colour comes as one frame with its three channels interleaved, so no further frame belongs
    // to the side. The back of a sheet needs a start of its own.
    p->last_frame = SANE_TRUE;
    p->depth = 8;
    p->pixels_per_line = pixelsPerLine(s);
    p->bytes_per_line = bytesPerLine(s);
    // The full length is announced even when gFrameEndAfterLines will end the frame early; only
    // the read cuts it.
    p->lines = lines(s);
    return SANE_STATUS_GOOD;
}

SANE_Status sane_vyntwosided_start(SANE_Handle h)
{
    Scanner& s = *static_cast<Scanner*>(h);
    if (s.scanning)
        return SANE_STATUS_DEVICE_BUSY;
    // With "start-status-after 2" two sides scan and the third start answers the fault. At 6 the
    // fault takes the place of the empty feeder's answer; at 7 it never comes, as the batch ends
    // at six sides.
    if (gStartStatus != SANE_STATUS_GOOD && s.sidesFed >= gStartStatusAfter) {
        s.sidesFed = 0;  // the fault ends the batch: the next one starts afresh
        return gStartStatus;
    }
    // The seventh start says the feeder is empty, and the eighth scans side one of a new batch.
    if (s.sidesFed >= 2 * kSheets) {
        s.sidesFed = 0;  // the next batch finds the feeder full again
        return SANE_STATUS_NO_DOCS;
    }
    // A side counts from its start, so one cancelled halfway is used up all the same.
    ++s.sidesFed;
    s.scanning = true;
    s.row = 0;
    s.column = 0;
    return SANE_STATUS_GOOD;
}

SANE_Status sane_vyntwosided_read(SANE_Handle h, SANE_Byte* data, SANE_Int maxLength, SANE_Int* length)
{
    Scanner& s = *static_cast<Scanner*>(h);
    *length = 0;
    if (!s.scanning)
        return SANE_STATUS_CANCELLED;
    const SANE_Int width = bytesPerLine(s);
    // A limit above the page's own length changes nothing: 500 lines at 150 dpi still end at 225.
    const SANE_Int sent = gFrameEndAfterLines > 0 ? std::min(gFrameEndAfterLines, lines(s)) : lines(s);
    // The end is told in a read of its own after the last data, and only then is scanning cleared.
    // A caller that starts the next side without that read or a cancel gets a busy device.
    if (s.row >= sent) {
        s.scanning = false;
        return SANE_STATUS_EOF;
    }
    // Diagonal stripes, the side's number in their spacing: ink on every page.
    const SANE_Int spacing = 8 + s.sidesFed;
    // row and column carry the place over to the next call, so a frame may be read in pieces of
    // any size: 500 bytes of a 300-byte line stop at row 1, column 200.
    while (*length < maxLength && s.row < sent) {
        data[(*length)++] = SANE_Byte((s.column + s.row) % spacing < spacing / 2 ? 0x20 : 0xE0);
        if (++s.column == width) {
            s.column = 0;
            ++s.row;
        }
    }
    return SANE_STATUS_GOOD;
}

void sane_vyntwosided_cancel(SANE_Handle h)
{
    // sidesFed stays as it is, so the next start goes on with the next side and not with a new
    // batch. A read after this answers SANE_STATUS_CANCELLED.
    static_cast<Scanner*>(h)->scanning = false;
}

SANE_Status sane_vyntwosided_set_io_mode(SANE_Handle, SANE_Bool nonBlocking)
{
    return nonBlocking ? SANE_STATUS_UNSUPPORTED : SANE_STATUS_GOOD;
}

SANE_Status sane_vyntwosided_get_select_fd(SANE_Handle, SANE_Int*)
{
    return SANE_STATUS_UNSUPPORTED;
}

}  // extern "C"
