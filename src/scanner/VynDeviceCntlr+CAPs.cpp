// The capability exchange: an input preset's values written to the open source before it
// is enabled, and read back after the driver's own settings dialog closed with OK.

#include "VynDeviceCntlr.h"

#include "DeviceType.h"
#include "QV_TWAINCommon.h"
#include "VynDeviceCntlrDelegate.h"

#include <cstring>
#include <vector>

namespace {

// One value between a preset property and a one-value item.
struct CapValue {
    quint32 word = 0;  // numbers and booleans, FIX32 as its 4 bytes
    // Used by the string rows only, which leave word at 0; the number rows leave this one unset.
    // The item type of the row tells which of the two counts.
    std::optional<QByteArray> data;
};

// One capability tied to one preset property. The item type decides how the value travels, get
// takes it out of a preset and set puts it back. Both are plain function pointers, so the lambdas
// in the tables must not capture anything. They may be null in a row that is built only to be
// sent.
struct CapRow {
    TW_UINT16 cap;
    TW_UINT16 itemType;
    bool onlyWhenSupported;
    CapValue (*get)(const InputModel&);
    void (*set)(InputModel&, const CapValue&);
};

// Packs the four bytes of a FIX32 into a word without changing them, so that fractions can use the
// same path as whole numbers. The word is a bit pattern and not a rounded number: 1.5 is whole
// part 1 and fraction 32768, which on a little-endian machine reads 0x80000001.
quint32 fix32Word(float value)
{
    TW_FIX32 f;
    QV_TWAINCommon::floatToFix32(&f, value);
    quint32 w = 0;
    std::memcpy(&w, &f, sizeof f);
    return w;
}

// The exact reverse of fix32Word: the bytes are copied back into the structure before the
// conversion, so no arithmetic may be done on the word in between.
float floatOfFix32Word(quint32 w)
{
    TW_FIX32 f;
    std::memcpy(&f, &w, sizeof f);
    return QV_TWAINCommon::fix32ToFloat(f);
}

// The value is widened with its sign and cut back to 16 bits on the way in. A count of -1 is sent
// as 0xFFFFFFFF, and an answer of 0x0000FFFF or 0xFFFFFFFF is stored as -1 again.
#define VYN_ROW_INT16(code, type, name, setter, gated) \
    {code, type, gated, [](const InputModel& m) { CapValue v; v.word = quint32(qint32(m.name())); return v; }, \
     [](InputModel& m, const CapValue& v) { m.setter(qint16(quint16(v.word & 0xFFFFu))); }}
// Only the low 16 bits of an answer are stored, so whatever stands in the upper half of the word
// cannot reach the preset: 0x12340001 is stored as 1.
#define VYN_ROW_UINT16(code, type, name, setter, gated) \
    {code, type, gated, [](const InputModel& m) { CapValue v; v.word = quint32(m.name()); return v; }, \
     [](InputModel& m, const CapValue& v) { m.setter(quint16(v.word & 0xFFFFu)); }}
#define VYN_ROW_INT32(code, type, name, setter, gated) \
    {code, type, gated, [](const InputModel& m) { CapValue v; v.word = quint32(m.name()); return v; }, \
     [](InputModel& m, const CapValue& v) { m.setter(qint32(v.word)); }}
#define VYN_ROW_UINT32(code, type, name, setter, gated) \
    {code, type, gated, [](const InputModel& m) { CapValue v; v.word = m.name(); return v; }, \
     [](InputModel& m, const CapValue& v) { m.setter(v.word); }}
// There is no gated argument: a FIX32 row is sent whether or not the device lists the capability.
// The same holds for the string rows below.
#define VYN_ROW_FIX32(code, name, setter) \
    {code, TWTY_FIX32, false, [](const InputModel& m) { CapValue v; v.word = fix32Word(m.name()); return v; }, \
     [](InputModel& m, const CapValue& v) { m.setter(floatOfFix32Word(v.word)); }}
// The property is passed on as an optional, so a text the preset does not have arrives at the
// string conversion as missing, not as some made-up value.
#define VYN_ROW_DATA(code, type, name, setter) \
    {code, type, false, [](const InputModel& m) { CapValue v; v.data = m.name(); return v; }, \
     [](InputModel& m, const CapValue& v) { m.setter(v.data); }}

// Short forms for the two commonest ungated rows. BOOL16 goes through the 16-bit macro because a
// TWAIN boolean is a 16-bit item. Both names are undefined again after the tables, so they cannot
// clash with later code.
#define I32(code, name, setter) VYN_ROW_INT32(code, TWTY_INT32, name, setter, false)
#define BOOL16(code, name, setter) VYN_ROW_UINT16(code, TWTY_BOOL, name, setter, false)

// Front side, in the order of the write: rows 1 to 57.
const std::vector<CapRow>& frontRows()
{
    // Built on the first call and unchanged from then on. frontRowsInReadOrder hands out pointers
    // to these elements, which stay valid only because the vector is static and constant.
    static const std::vector<CapRow> rows = {
        VYN_ROW_INT16(CAP_XFERCOUNT, TWTY_INT16, cap_XFERCOUNT, setCap_XFERCOUNT, false),
        BOOL16(CAP_AUTOFEED, cap_AUTOFEED, setCap_AUTOFEED),
        I32(CCAP_QVIM_PAPERSIZE, ccap_QVIM_PAPERSIZE, setCcap_QVIM_PAPERSIZE),
        I32(CCAP_QVIM_CUSTOM_SCANAREA, ccap_QVIM_CUSTOM_SCANAREA, setCcap_QVIM_CUSTOM_SCANAREA),
        I32(CCAP_QVIM_SCANAREA_X, ccap_QVIM_SCANAREA_X, setCcap_QVIM_SCANAREA_X),
        I32(CCAP_QVIM_SCANAREA_Y, ccap_QVIM_SCANAREA_Y, setCcap_QVIM_SCANAREA_Y),
        I32(CCAP_QVIM_SCANAREA_WIDTH, ccap_QVIM_SCANAREA_WIDTH, setCcap_QVIM_SCANAREA_WIDTH),
        I32(CCAP_QVIM_SCANAREA_HEIGHT, ccap_QVIM_SCANAREA_HEIGHT, setCcap_QVIM_SCANAREA_HEIGHT),
        I32(CCAP_QVIM_UNIT, ccap_QVIM_UNIT, setCcap_QVIM_UNIT),
        I32(CCAP_QVI_MARGINLENGTH, ccap_QVI_MARGINLENGTH, setCcap_QVI_MARGINLENGTH),
        VYN_ROW_UINT16(ICAP_PIXELTYPE, TWTY_UINT16, icap_PIXELTYPE, setIcap_PIXELTYPE, false),
        I32(CCAP_QVI_TEXTENHANCE, ccap_QVI_TEXTENHANCE, setCcap_QVI_TEXTENHANCE),
        I32(CCAP_QVI_TEXTENHANCE_BRIGHTNESS, ccap_QVI_TEXTENHANCE_BRIGHTNESS, setCcap_QVI_TEXTENHANCE_BRIGHTNESS),
        I32(CCAP_QVI_TEXTENHANCE_CONTRAST, ccap_QVI_TEXTENHANCE_CONTRAST, setCcap_QVI_TEXTENHANCE_CONTRAST),
        VYN_ROW_DATA(ICAP_HALFTONES, TWTY_STR32, icap_HALFTONES, setIcap_HALFTONES),
        I32(CCAP_QVI_DETECTPAGETYPE, ccap_QVI_DETECTPAGETYPE, setCcap_QVI_DETECTPAGETYPE),
        I32(CCAP_QVI_DETECTPAGETYPE_THRESHOLD, ccap_QVI_DETECTPAGETYPE_THRESHOLD, setCcap_QVI_DETECTPAGETYPE_THRESHOLD),
        I32(CCAP_QVI_DETECTPAGETYPE_AMOUNT, ccap_QVI_DETECTPAGETYPE_AMOUNT, setCcap_QVI_DETECTPAGETYPE_AMOUNT),
        I32(CCAP_QVI_DETECTPAGETYPE_GRAY_AMOUNT, ccap_QVI_DETECTPAGETYPE_GRAY_AMOUNT,
            setCcap_QVI_DETECTPAGETYPE_GRAY_AMOUNT),
        I32(CCAP_QVI_DETECTPAGETYPE_GRAY_THRESHOLD, ccap_QVI_DETECTPAGETYPE_GRAY_THRESHOLD,
            setCcap_QVI_DETECTPAGETYPE_GRAY_THRESHOLD),
        I32(CCAP_QVIM_DETECTPAGETYPE_BWMODE, ccap_QVIM_DETECTPAGETYPE_BWMODE, setCcap_QVIM_DETECTPAGETYPE_BWMODE),
        VYN_ROW_FIX32(ICAP_XRESOLUTION, icap_XRESOLUTION, setIcap_XRESOLUTION),
        VYN_ROW_FIX32(ICAP_YRESOLUTION, icap_YRESOLUTION, setIcap_YRESOLUTION),
        BOOL16(CAP_DUPLEXENABLED, cap_DUPLEXENABLED, setCap_DUPLEXENABLED),
        I32(CCAP_QVI_BLANKSKIP, ccap_QVI_BLANKSKIP, setCcap_QVI_BLANKSKIP),
        I32(CCAP_QVI_FOLDLARGESIZE, ccap_QVI_FOLDLARGESIZE, setCcap_QVI_FOLDLARGESIZE),
        I32(CCAP_QVI_BLANKSKIPSLICE3, ccap_QVI_BLANKSKIPSLICE3, setCcap_QVI_BLANKSKIPSLICE3),
        I32(CCAP_QVI_DETECTPAGESIZE, ccap_QVI_DETECTPAGESIZE, setCcap_QVI_DETECTPAGESIZE),
        VYN_ROW_DATA(CCAP_QVIM_CUSTOMPAGESIZENAME, TWTY_STR64, ccap_QVIM_CUSTOMPAGESIZENAME,
                     setCcap_QVIM_CUSTOMPAGESIZENAME),
        I32(CCAP_QVI_DESKEW, ccap_QVI_DESKEW, setCcap_QVI_DESKEW),
        I32(CCAP_QVI_REDUCE_MOIRE, ccap_QVI_REDUCE_MOIRE, setCcap_QVI_REDUCE_MOIRE),
        VYN_ROW_FIX32(ICAP_BRIGHTNESS, icap_BRIGHTNESS, setIcap_BRIGHTNESS),
        BOOL16(CCAP_QVIM_BACKBRIGHTNESSENABLED, ccap_QVIM_BACKBRIGHTNESSENABLED, setCcap_QVIM_BACKBRIGHTNESSENABLED),
        VYN_ROW_FIX32(ICAP_CONTRAST, icap_CONTRAST, setIcap_CONTRAST),
        BOOL16(CCAP_QVIM_BACKCONTRASTENABLED, ccap_QVIM_BACKCONTRASTENABLED, setCcap_QVIM_BACKCONTRASTENABLED),
        I32(CCAP_QVI_EDGEEMPHASIS, ccap_QVI_EDGEEMPHASIS, setCcap_QVI_EDGEEMPHASIS),
        I32(CCAP_QVI_DATAORIENTATION, ccap_QVI_DATAORIENTATION, setCcap_QVI_DATAORIENTATION),
        I32(CCAP_QVI_REVERSESCANTYPE, ccap_QVI_REVERSESCANTYPE, setCcap_QVI_REVERSESCANTYPE),
        I32(CCAP_QVI_RECOGNIZE_DIRECTION, ccap_QVI_RECOGNIZE_DIRECTION, setCcap_QVI_RECOGNIZE_DIRECTION),
        I32(CCAP_QVI_BLEEDTHROUGH, ccap_QVI_BLEEDTHROUGH, setCcap_QVI_BLEEDTHROUGH),
        I32(CCAP_QVI_BLEEDTHROUGH_THRESHOLD, ccap_QVI_BLEEDTHROUGH_THRESHOLD, setCcap_QVI_BLEEDTHROUGH_THRESHOLD),
        I32(CCAP_QVI_DROPOUT, ccap_QVI_DROPOUT, setCcap_QVI_DROPOUT),
        I32(CCAP_QVI_COLORENHANCE, ccap_QVI_COLORENHANCE, setCcap_QVI_COLORENHANCE),
        I32(CCAP_QVI_FEEDER_JAMLESS, ccap_QVI_FEEDER_JAMLESS, setCcap_QVI_FEEDER_JAMLESS),
        I32(CCAP_QVI_DETECTDBLFEED_LENGTH, ccap_QVI_DETECTDBLFEED_LENGTH, setCcap_QVI_DETECTDBLFEED_LENGTH),
        I32(CCAP_QVI_DETECTDBLFEED_ULTRASONIC, ccap_QVI_DETECTDBLFEED_ULTRASONIC, setCcap_QVI_DETECTDBLFEED_ULTRASONIC),
        I32(CCAP_QVI_MANUALFEED, ccap_QVI_MANUALFEED, setCcap_QVI_MANUALFEED),
        I32(CCAP_QVI_AUTOSTARTDELAY, ccap_QVI_AUTOSTARTDELAY, setCcap_QVI_AUTOSTARTDELAY),
        I32(CCAP_QVI_PRESCAN, ccap_QVI_PRESCAN, setCcap_QVI_PRESCAN),
        VYN_ROW_DATA(CCAP_QVIM_GRAYCURVE, TWTY_STR255, ccap_QVIM_GRAYCURVE, setCcap_QVIM_GRAYCURVE),
        VYN_ROW_DATA(CCAP_QVIM_REDCURVE, TWTY_STR255, ccap_QVIM_REDCURVE, setCcap_QVIM_REDCURVE),
        VYN_ROW_DATA(CCAP_QVIM_GREENCURVE, TWTY_STR255, ccap_QVIM_GREENCURVE, setCcap_QVIM_GREENCURVE),
        VYN_ROW_DATA(CCAP_QVIM_BLUECURVE, TWTY_STR255, ccap_QVIM_BLUECURVE, setCcap_QVIM_BLUECURVE),
        VYN_ROW_FIX32(CCAP_QVIM_GRAYGAMMA, ccap_QVIM_GRAYGAMMA, setCcap_QVIM_GRAYGAMMA),
        VYN_ROW_FIX32(CCAP_QVIM_REDGAMMA, ccap_QVIM_REDGAMMA, setCcap_QVIM_REDGAMMA),
        VYN_ROW_FIX32(CCAP_QVIM_GREENGAMMA, ccap_QVIM_GREENGAMMA, setCcap_QVIM_GREENGAMMA),
        VYN_ROW_FIX32(CCAP_QVIM_BLUEGAMMA, ccap_QVIM_BLUEGAMMA, setCcap_QVIM_BLUEGAMMA),
    };
    return rows;
}

// Reverse side: rows 58 to 69, sent between the two side selections.
const std::vector<CapRow>& backRows()
{
    // These capability codes also occur in the front table; only the properties differ. What makes
    // a row mean the reverse side is the side selection sent before it, so this table must not be
    // sent or read while the front is selected.
    static const std::vector<CapRow> rows = {
        VYN_ROW_DATA(CCAP_QVIM_GRAYCURVE, TWTY_STR255, ccap_QVIM_GRAYCURVE_Back, setCcap_QVIM_GRAYCURVE_Back),
        VYN_ROW_DATA(CCAP_QVIM_REDCURVE, TWTY_STR255, ccap_QVIM_REDCURVE_Back, setCcap_QVIM_REDCURVE_Back),
        VYN_ROW_DATA(CCAP_QVIM_GREENCURVE, TWTY_STR255, ccap_QVIM_GREENCURVE_Back, setCcap_QVIM_GREENCURVE_Back),
        VYN_ROW_DATA(CCAP_QVIM_BLUECURVE, TWTY_STR255, ccap_QVIM_BLUECURVE_Back, setCcap_QVIM_BLUECURVE_Back),
        VYN_ROW_FIX32(CCAP_QVIM_GRAYGAMMA, ccap_QVIM_GRAYGAMMA_Back, setCcap_QVIM_GRAYGAMMA_Back),
        VYN_ROW_FIX32(CCAP_QVIM_REDGAMMA, ccap_QVIM_REDGAMMA_Back, setCcap_QVIM_REDGAMMA_Back),
        VYN_ROW_FIX32(CCAP_QVIM_GREENGAMMA, ccap_QVIM_GREENGAMMA_Back, setCcap_QVIM_GREENGAMMA_Back),
        VYN_ROW_FIX32(CCAP_QVIM_BLUEGAMMA, ccap_QVIM_BLUEGAMMA_Back, setCcap_QVIM_BLUEGAMMA_Back),
        VYN_ROW_FIX32(ICAP_BRIGHTNESS, icap_BRIGHTNESS_Back, setIcap_BRIGHTNESS_Back),
        VYN_ROW_FIX32(ICAP_CONTRAST, icap_CONTRAST_Back, setIcap_CONTRAST_Back),
        I32(CCAP_QVI_DROPOUT, ccap_QVI_DROPOUT_Back, setCcap_QVI_DROPOUT_Back),
        I32(CCAP_QVI_COLORENHANCE, ccap_QVI_COLORENHANCE_Back, setCcap_QVI_COLORENHANCE_Back),
    };
    return rows;
}

// Front side again: rows 70 to 91, the family's own capabilities only when supported.
const std::vector<CapRow>& tailRows()
{
    // Rows whose last argument is true are left out on a device that does not list the capability.
    // The loops over this table are the only ones that call isSent, so a gated row belongs here;
    // in the front or back table its mark would have no effect.
    static const std::vector<CapRow> rows = {
        I32(CCAP_QVIM_GAMMAMODE, ccap_QVIM_GAMMAMODE, setCcap_QVIM_GAMMAMODE),
        VYN_ROW_UINT32(CCAP_QVIM_GAMMAMETHOD, TWTY_UINT32, ccap_QVIM_GAMMAMETHOD, setCcap_QVIM_GAMMAMETHOD, false),
        VYN_ROW_DATA(CCAP_QVIM_CUSTOMGAMMANAME, TWTY_STR64, ccap_QVIM_CUSTOMGAMMANAME, setCcap_QVIM_CUSTOMGAMMANAME),
        VYN_ROW_DATA(CCAP_QVIM_FAVORITENAME, TWTY_STR64, ccap_QVIM_FAVORITENAME, setCcap_QVIM_FAVORITENAME),
        I32(CCAP_QVI_DETECTPAGETYPE_MODE, ccap_QVI_DETECTPAGETYPE_MODE, setCcap_QVI_DETECTPAGETYPE_MODE),
        BOOL16(CCAP_QVI_AUTORESOLUTION, ccap_QVI_AUTORESOLUTION, setCcap_QVI_AUTORESOLUTION),
        BOOL16(CCAP_QVI_REMOVESHADOW, ccap_QVI_REMOVESHADOW, setCcap_QVI_REMOVESHADOW),
        BOOL16(CCAP_QVI_COLORSATURATION, ccap_QVI_COLORSATURATION, setCcap_QVI_COLORSATURATION),
        VYN_ROW_UINT16(CCAP_QVI_ROTATEFEEDINGDIRECTION, TWTY_BOOL, ccap_QVI_ROTATEFEEDINGDIRECTION,
                       setCcap_QVI_ROTATEFEEDINGDIRECTION, true),
        I32(CCAP_QVI_EPUBFILTER, ccap_QVI_EPUBFILTER, setCcap_QVI_EPUBFILTER),
        I32(CCAP_QVI_SKEWMETHOD, ccap_QVI_SKEWMETHOD, setCcap_QVI_SKEWMETHOD),
        VYN_ROW_UINT16(CCAP_QVI_PHOTOMODE, TWTY_BOOL, ccap_QVI_PHOTOMODE, setCcap_QVI_PHOTOMODE, true),
        VYN_ROW_UINT16(CCAP_QVIM_MANUALFEED_AUTOBATCH, TWTY_BOOL, ccap_QVIM_MANUALFEED_AUTOBATCH,
                       setCcap_QVIM_MANUALFEED_AUTOBATCH, true),
        VYN_ROW_UINT16(CCAP_QVIM_TRIMMING, TWTY_BOOL, ccap_QVIM_TRIMMING, setCcap_QVIM_TRIMMING, true),
        VYN_ROW_UINT16(CCAP_QVIM_REMOVESHADOW_ACTION, TWTY_BOOL, ccap_QVIM_REMOVESHADOW_ACTION,
                       setCcap_QVIM_REMOVESHADOW_ACTION, true),
        VYN_ROW_INT32(CCAP_QVI_DFDINDIFFERENT_START_POSOFY, TWTY_INT32, ccap_QVI_DFDINDIFFERENT_START_POSOFY,
                      setCcap_QVI_DFDINDIFFERENT_START_POSOFY, true),
        VYN_ROW_INT32(CCAP_QVI_DFDINDIFFERENT_END_POSOFY, TWTY_INT32, ccap_QVI_DFDINDIFFERENT_END_POSOFY,
                      setCcap_QVI_DFDINDIFFERENT_END_POSOFY, true),
        VYN_ROW_UINT16(CCAP_QVI_SEPARATIONRETRY, TWTY_BOOL, ccap_QVI_SEPARATIONRETRY, setCcap_QVI_SEPARATIONRETRY,
                       true),
        VYN_ROW_UINT16(CCAP_QVI_SKEWDETECT, TWTY_BOOL, ccap_QVI_SKEWDETECT, setCcap_QVI_SKEWDETECT, true),
        VYN_ROW_UINT16(CCAP_QVI_THINPAPER, TWTY_BOOL, ccap_QVI_THINPAPER, setCcap_QVI_THINPAPER, true),
        VYN_ROW_UINT16(CCAP_QVI_NONSEPARATIONFEED, TWTY_BOOL, ccap_QVI_NONSEPARATIONFEED,
                       setCcap_QVI_NONSEPARATIONFEED, true),
        VYN_ROW_INT32(CCAP_QVI_BINIPFILTER, TWTY_INT32, ccap_QVI_BINIPFILTER, setCcap_QVI_BINIPFILTER, true),
    };
    return rows;
}

#undef I32
#undef BOOL16

// Used for both directions, so a capability that is skipped in the write is skipped in the read
// too, and the preset keeps its value for it. A row without the mark passes without asking the
// device type.
bool isSent(const CapRow& row)
{
    return !row.onlyWhenSupported || DeviceType::isSupportedCAP(row.cap);
}

// The front rows in the order of the read: the custom scan area after the unit, the
// paper size just before the page-size detection.
std::vector<const CapRow*> frontRowsInReadOrder()
{
    // The two moved rows are held back when the loop meets them and inserted at their new places.
    // With the present table the order starts with transfer count, autofeed, the four scan area
    // values, unit, custom scan area, margin length. The paper size follows much later, between
    // BLANKSKIPSLICE3 and DETECTPAGESIZE.
    const std::vector<CapRow>& rows = frontRows();
    std::vector<const CapRow*> order;
    const CapRow* paperSize = nullptr;
    const CapRow* customArea = nullptr;
    for (const CapRow& r : rows) {
        // This works only while the paper size stands before DETECTPAGESIZE in the table, and the
        // custom area before the unit. If either came after its anchor row, it would be held back
        // and never inserted, and so would not be read.
        if (r.cap == CCAP_QVIM_PAPERSIZE) {
            paperSize = &r;
            continue;
        }
        if (r.cap == CCAP_QVIM_CUSTOM_SCANAREA) {
            customArea = &r;
            continue;
        }
        if (r.cap == CCAP_QVI_DETECTPAGESIZE && paperSize)
            order.push_back(paperSize);
        order.push_back(&r);
        if (r.cap == CCAP_QVIM_UNIT && customArea)
            order.push_back(customArea);
    }
    return order;
}

}  // namespace

// The requests of one exchange with their accumulated result.
class VynDeviceCntlr::Exchange {
public:
    // The handler is borrowed, so an Exchange must not outlive it; both users keep it as a local
    // variable for the length of one call.
    Exchange(QV_TWAINHandler* handler, qint16* pResult) : mHandler(handler), mResult(pResult) {}

    bool isSuccess() const { return mIsSuccess; }

    // The number is taken by value so that there is a full 32-bit word to point to, which is what
    // setDSCapability expects even for 16-bit items.
    void sendWord(TW_UINT16 cap, TW_UINT16 itemType, quint32 word)
    {
        note(mHandler->setDSCapability(cap, itemType, &word));
    }
    void sendInt(TW_UINT16 cap, qint32 value) { sendWord(cap, TWTY_INT32, quint32(value)); }
    void sendBool(TW_UINT16 cap, bool value) { sendWord(cap, TWTY_BOOL, value ? 1u : 0u); }
    void sendFix32(TW_UINT16 cap, float value) { sendWord(cap, TWTY_FIX32, fix32Word(value)); }
    void selectSide(TW_INT32 side) { sendInt(CCAP_QVI_SIDESELECT, side); }

    void send(const CapRow& row, const CapValue& v)
    {
        // A string capability needs its whole fixed buffer, 34, 66 or 256 bytes, so each length
        // has its own local of the matching type. Any other item type falls to the default and is
        // sent as a word; a new string type without a case of its own would go out as the number
        // 0.
        switch (row.itemType) {
        case TWTY_STR32: {
            TW_STR32 s;
            QV_TWAINCommon::str32FromNSData(s, v.data);
            note(mHandler->setDSCapability(row.cap, row.itemType, s));
            break;
        }
        case TWTY_STR64: {
            TW_STR64 s;
            QV_TWAINCommon::str64FromNSData(s, v.data);
            note(mHandler->setDSCapability(row.cap, row.itemType, s));
            break;
        }
        case TWTY_STR255: {
            TW_STR255 s;
            QV_TWAINCommon::str255FromNSData(s, v.data);
            note(mHandler->setDSCapability(row.cap, row.itemType, s));
            break;
        }
        default:
            sendWord(row.cap, row.itemType, v.word);
            break;
        }
    }

    // Every value starts cleared; a failed read leaves it so.
    CapValue read(const CapRow& row)
    {
        CapValue v;
        // Mirrors send: the buffer size passed along must match the item type, since an item that
        // does not fit is refused. The buffers are cleared first because a failed read leaves them
        // as they were.
        switch (row.itemType) {
        case TWTY_STR32: {
            TW_STR32 s{};
            note(mHandler->getDSCapability(MSG_GETCURRENT, row.cap, row.itemType, s, sizeof s));
            v.data = QV_TWAINCommon::nsDataFromStr32(s);
            break;
        }
        case TWTY_STR64: {
            TW_STR64 s{};
            note(mHandler->getDSCapability(MSG_GETCURRENT, row.cap, row.itemType, s, sizeof s));
            v.data = QV_TWAINCommon::nsDataFromStr64(s);
            break;
        }
        case TWTY_STR255: {
            TW_STR255 s{};
            note(mHandler->getDSCapability(MSG_GETCURRENT, row.cap, row.itemType, s, sizeof s));
            v.data = QV_TWAINCommon::nsDataFromStr255(s);
            break;
        }
        default: {
            quint32 w = 0;
            note(mHandler->getDSCapability(MSG_GETCURRENT, row.cap, row.itemType, &w, sizeof w));
            v.word = w;
            break;
        }
        }
        return v;
    }

private:
    // Every request of the exchange reports here, and a failure does not stop the ones that
    // follow. The flag starts true and is handed to setResult together with the caller's code, so
    // isSuccess has its full meaning only after the last request.
    void note(qint32 code) { QV_TWAINCommon::setResult(code, mResult, &mIsSuccess); }

    QV_TWAINHandler* mHandler;
    qint16* mResult;
    bool mIsSuccess = true;
};

// Sends the preset in layers: first the stored values for front, back and front again, then, in
// the simple mode, a second set derived from the simple codes. Later values replace earlier ones
// for the same capability, so the order of the blocks matters. The source has to be open and not
// yet enabled.
bool VynDeviceCntlr::setCCAPsValues(qint16* pResult)
{
    Exchange x(mTWAINHandler.get(), pResult);
    const InputModelPtr m = curInputModel();
    // While the settings panel is open this is not a scan: the whole preset is sent even if pages
    // already exist, and the prescan value stays as stored.
    const bool isScan = !isOpenScnPanel();
    VynDeviceCntlrDelegate* d = delegate();
    // Without a delegate there is no page count to ask for, and the call is treated as the start
    // of a new batch.
    const bool isContinuedBatch = isScan && d && d->countOfImgInfoDict() != 0;

    // No progress indicator of the driver's own, in every case.
    x.sendBool(CAP_INDICATORS, false);
    // More pages for the same job keep the settings the driver already has.
    if (isContinuedBatch || !m)
        return x.isSuccess();

    // True means the driver's own values apply and the stored lists are the whole story. False is
    // the simple mode, where the codes handled further down have the last word.
    const bool isUseDriverSetting = m->isUseDriverSetting();
    const qint32 colorType = m->scnStColorType();

    // The side is chosen explicitly, because the source may still be set to the other one from an
    // earlier exchange.
    x.selectSide(QVSide_Front);
    for (const CapRow& row : frontRows()) {
        CapValue v = row.get(*m);
        // Automatic colour detection in the simple mode scans without a prescan.
        if (row.cap == CCAP_QVI_PRESCAN && isScan && !isUseDriverSetting && colorType == 0)
            v.word = 0;
        // The simple mode asks for its sides by its own code: the stored driver value is
        // the driver mode's, and a scanner of both sides only refuses one even for a moment.
        if (row.cap == CAP_DUPLEXENABLED && !isUseDriverSetting)
            v.word = m->scnStReaderSideType() != 1 ? 1 : 0;
        x.send(row, v);
    }
    x.selectSide(QVSide_Back);
    for (const CapRow& row : backRows())
        x.send(row, row.get(*m));
    // Returning to the front matters beyond the tail rows: the simple codes below send PIXELTYPE,
    // resolution and more without choosing a side again.
    x.selectSide(QVSide_Front);
    for (const CapRow& row : tailRows())
        if (isSent(row))
            x.send(row, row.get(*m));

    if (isUseDriverSetting)
        return x.isSuccess();

    // The simple codes, which overwrite what the list sent for the same capabilities.
    const bool photoSupported = DeviceType::isSupportedCAP(CCAP_QVI_PHOTOMODE);
    {
        quint16 pixelType = TWPT_RGB;
        qint32 detectPageType = 0;
        bool photo = false;
        // Code 0 is colour with page type detection, 1 plain colour, 2 colour with photo mode, 3
        // gray, 4 gray with photo mode, 5 black and white. An unknown code keeps the starting
        // values and so acts like 1.
        switch (colorType) {
        case 0: detectPageType = 1; break;
        case 1: break;
        case 2: photo = true; break;
        case 3: pixelType = TWPT_GRAY; break;
        case 4: pixelType = TWPT_GRAY; photo = true; break;
        case 5: {
            pixelType = TWPT_BW;
            // A row made up on the spot: send reads only the capability and item type, so the two
            // null functions are never called. The 0 is the unused word, as a string row takes its
            // value from data.
            x.send(CapRow{ICAP_HALFTONES, TWTY_STR32, false, nullptr, nullptr}, CapValue{0, QByteArray("None")});
            x.sendInt(CCAP_QVI_TEXTENHANCE, 0);
            break;
        }
        default: break;
        }
        x.sendWord(ICAP_PIXELTYPE, TWTY_UINT16, pixelType);
        x.sendInt(CCAP_QVI_DETECTPAGETYPE, detectPageType);
        x.sendInt(CCAP_QVI_DETECTPAGETYPE_MODE, 1);
        // The value is sent when it is false as well, since the tail rows may just have switched
        // photo mode on from the stored preset.
        if (photoSupported)
            x.sendBool(CCAP_QVI_PHOTOMODE, photo);
    }
    {
        // The front rows may have sent a custom area from the stored preset. It is switched off
        // and zeroed before the paper size is sent, so that the simple paper code alone decides.
        x.sendInt(CCAP_QVIM_CUSTOM_SCANAREA, 0);
        x.sendInt(CCAP_QVIM_SCANAREA_X, 0);
        x.sendInt(CCAP_QVIM_SCANAREA_Y, 0);
        x.sendInt(CCAP_QVIM_SCANAREA_WIDTH, 0);
        x.sendInt(CCAP_QVIM_SCANAREA_HEIGHT, 0);
        qint32 paper = 0;
        // Codes 0 and 1 both reach the default and send A4. They differ in the detection sent
        // afterwards: 0 gives A4 with detection on, 1 gives A4 with detection off.
        switch (m->scnStPaperSizeType()) {
        case 2: paper = QVPaper_A5; break;
        case 3: paper = QVPaper_A6; break;
        case 4: paper = QVPaper_B5; break;
        case 5: paper = QVPaper_B6; break;
        case 6: paper = QVPaper_Legal; break;
        case 7: paper = QVPaper_Letter; break;
        default: paper = QVPaper_A4; break;
        }
        x.sendInt(CCAP_QVIM_PAPERSIZE, paper);
        x.sendInt(CCAP_QVI_DETECTPAGESIZE, m->scnStPaperSizeType() == 0 ? 1 : 0);
    }
    {
        const qint32 r = m->scnStResolutionType();
        float dpi = 200.0f;
        // Codes 0 and 3 both send 300 dpi, but only 0 also turns on the automatic resolution, for
        // which 300 is the value set alongside. An unknown code falls back to 200.
        switch (r) {
        case 0: dpi = 300.0f; break;
        case 1: dpi = 150.0f; break;
        case 2: dpi = 200.0f; break;
        case 3: dpi = 300.0f; break;
        case 4: dpi = 400.0f; break;
        case 5: dpi = 600.0f; break;
        default: break;
        }
        x.sendFix32(ICAP_XRESOLUTION, dpi);
        x.sendFix32(ICAP_YRESOLUTION, dpi);
        x.sendBool(CCAP_QVI_AUTORESOLUTION, r == 0);
    }
    {
        // Code 1 is the single-sided one and must agree with the test in the front loop above, or
        // the source would be switched between the two settings within one exchange. Blank pages
        // are skipped for code 0 only.
        const qint32 s = m->scnStReaderSideType();
        x.sendBool(CAP_DUPLEXENABLED, s != 1);
        x.sendInt(CCAP_QVI_BLANKSKIP, s == 0 ? 1 : 0);
        x.sendInt(CCAP_QVI_FOLDLARGESIZE, 0);
    }
    {
        // Codes 1 and 2 both straighten the page, 2 with the other method: 1 sends DESKEW 1 and
        // SKEWMETHOD 0, 2 sends 1 and 1, and any other code sends 0 and 0.
        const qint32 k = m->scnStSkewType();
        x.sendInt(CCAP_QVI_DESKEW, k == 1 || k == 2 ? 1 : 0);
        x.sendInt(CCAP_QVI_SKEWMETHOD, k == 2 ? 1 : 0);
    }
    if (m->isRecCharDir()) {
        x.sendInt(CCAP_QVI_DATAORIENTATION, 1);
        x.sendInt(CCAP_QVI_RECOGNIZE_DIRECTION, 1);
    } else {
        // DATAORIENTATION is not sent on this path, so it keeps the value the front rows took from
        // the preset.
        x.sendInt(CCAP_QVI_RECOGNIZE_DIRECTION, 0);
    }
    return x.isSuccess();
}

// Reads the rows back into the current preset, all or nothing. The source must still be open. A
// missing preset gives false with the result code at 0, so a caller cannot tell that case from the
// code alone.
bool VynDeviceCntlr::getCCAPsValues(qint16* pResult)
{
    if (pResult)
        *pResult = 0;
    const InputModelPtr m = curInputModel();
    if (!m)
        return false;
    // Read into a copy: a failed read must not leave the preset half overwritten.
    const std::shared_ptr<InputModel> read = m->copy();
    Exchange x(mTWAINHandler.get(), pResult);

    x.selectSide(QVSide_Front);
    for (const CapRow* row : frontRowsInReadOrder())
        row->set(*read, x.read(*row));
    x.selectSide(QVSide_Back);
    for (const CapRow& row : backRows())
        row.set(*read, x.read(row));
    // The front is selected again before the tail, as in the write, and so stays selected when the
    // read is over.
    x.selectSide(QVSide_Front);
    for (const CapRow& row : tailRows())
        if (isSent(row))
            row.set(*read, x.read(row));

    // By now every read has been tried, so one failure anywhere discards the copy and leaves the
    // preset as it was.
    if (!x.isSuccess())
        return false;
// Copies field by field into the existing preset object, so other holders of the pointer see the
// new values. A field that was not read, such as a gated one the device lacks, gets its own old
// value back, because the copy started from the preset. A new capability has to be in the field
// list as well as in a table, or its value is read and then lost.
#define VYN_COMMIT_FIELD(name, setter, kind, def, key) m->setter(read->name());
    VYN_INPUT_CAPABILITY_FIELDS(VYN_COMMIT_FIELD)
#undef VYN_COMMIT_FIELD
    return true;
}

// Turns three capabilities back into one reader side code: 1 for a single side, 0 for both sides
// with blank pages skipped, 3 for a folded large page, 2 for plain both sides. The result is -1
// when the duplex setting cannot be read. It asks the handler directly, without an Exchange, so
// failures here leave no result code behind.
qint32 VynDeviceCntlr::readBackReaderSide()
{
    const auto read = [this](TW_UINT16 cap, TW_UINT16 itemType, quint32* value) {
        *value = 0;
        const bool ok = mTWAINHandler->getDSCapability(MSG_GETCURRENT, cap, itemType, value, sizeof *value)
                        == TWRC_SUCCESS;
        // A boolean fills only the low 16 bits. Without the mask, a word such as 0x00050000 would
        // count as true although its boolean is 0.
        if (itemType == TWTY_BOOL)
            *value &= 0xFFFFu;
        return ok;
    };
    quint32 duplex = 0, blankSkip = 0, fold = 0;
    if (!read(CAP_DUPLEXENABLED, TWTY_BOOL, &duplex))
        return -1;
    // One side is one side, whatever blank pages the scanner leaves out of it.
    if (duplex == 0)
        return 1;
    // Blank skipping is tested before folding, so 0 wins when both are on. A read that fails
    // counts as switched off, and the next test decides.
    if (read(CCAP_QVI_BLANKSKIP, TWTY_INT32, &blankSkip) && blankSkip != 0)
        return 0;
    if (read(CCAP_QVI_FOLDLARGESIZE, TWTY_INT32, &fold) && fold != 0)
        return 3;
    return 2;
}
