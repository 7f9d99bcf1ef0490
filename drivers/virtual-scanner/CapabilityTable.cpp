/*
 * Keeps the values that can be negotiated with the virtual scanner as raw container bytes, not as
 * numbers. A static list gives each capability its type, its default and whether it has a reverse
 * side; the constructor fills the front map from it, and the back map for the per-side ones. After
 * that, values change through set(), which finds, measures and checks before it stores, or through
 * reset(). Calls without a side take it from the stored CCAP_QVI_SIDESELECT, so setting that
 * capability changes where later requests land. The typed readers and describe() decode the bytes
 * again.
 */
#include "CapabilityTable.h"

#include "ScannerDriverCodes.h"
#include "TwainContainer.h"

#include <cstring>

namespace {

// One line of the static list. Which of number and text counts depends on the item type:
// makeDefault() reads text for the string types and number for the rest.
struct Row {
    CapabilityInfo info;
    double number;       // numbers, booleans and TW_FIX32 values
    const char* text;    // TWTY_STR32 default text, else null
};

// The name comes from #c, which takes the argument as it is written, so a capability that is
// itself a macro still yields its symbol and not its number.
#define CAP(c, t, side, n, txt) Row{{c, t, side, #c}, n, txt}

// Built on the first call and kept until the program ends, so the pointers that findRow() and
// find() hand out stay valid.
const std::vector<Row>& rows()
{
    // List each capability once: with two rows for one number, findRow() would answer the first
    // while the constructor would keep the default of the last. CCAP_QVI_SIDESELECT must stay in
    // the list and must not be per-side, because side() reads it from the front map.
    static const std::vector<Row> r = {
        CAP(CAP_XFERCOUNT, TWTY_INT16, false, -1, nullptr),
        CAP(CAP_AUTOFEED, TWTY_BOOL, false, 1, nullptr),
        CAP(CAP_INDICATORS, TWTY_BOOL, false, 1, nullptr),
        CAP(CAP_DUPLEXENABLED, TWTY_BOOL, false, 1, nullptr),
        CAP(ICAP_PIXELTYPE, TWTY_UINT16, false, TWPT_RGB, nullptr),
        CAP(ICAP_HALFTONES, TWTY_STR32, false, 0, "None"),
        CAP(ICAP_XRESOLUTION, TWTY_FIX32, false, 300, nullptr),
        CAP(ICAP_YRESOLUTION, TWTY_FIX32, false, 300, nullptr),
        CAP(ICAP_BRIGHTNESS, TWTY_FIX32, true, 0, nullptr),
        CAP(ICAP_CONTRAST, TWTY_FIX32, true, 0, nullptr),
        CAP(CCAP_QVI_SIDESELECT, TWTY_INT32, false, QVSide_Front, nullptr),
        CAP(CCAP_QVIM_PAPERSIZE, TWTY_INT32, false, QVPaper_A4, nullptr),
        CAP(CCAP_QVIM_CUSTOM_SCANAREA, TWTY_INT32, false, 0, nullptr),
        CAP(CCAP_QVIM_SCANAREA_X, TWTY_INT32, false, 0, nullptr),
        CAP(CCAP_QVIM_SCANAREA_Y, TWTY_INT32, false, 0, nullptr),
        CAP(CCAP_QVIM_SCANAREA_WIDTH, TWTY_INT32, false, 0, nullptr),
        CAP(CCAP_QVIM_SCANAREA_HEIGHT, TWTY_INT32, false, 0, nullptr),
        CAP(CCAP_QVIM_UNIT, TWTY_INT32, false, 0, nullptr),
        CAP(CCAP_QVI_MARGINLENGTH, TWTY_INT32, false, 0, nullptr),
        CAP(CCAP_QVI_TEXTENHANCE, TWTY_INT32, false, 0, nullptr),
        CAP(CCAP_QVI_TEXTENHANCE_BRIGHTNESS, TWTY_INT32, false, 0, nullptr),
        CAP(CCAP_QVI_TEXTENHANCE_CONTRAST, TWTY_INT32, false, 0, nullptr),
        CAP(CCAP_QVI_DETECTPAGETYPE, TWTY_INT32, false, 0, nullptr),
        CAP(CCAP_QVI_DETECTPAGETYPE_THRESHOLD, TWTY_INT32, false, 0, nullptr),
        CAP(CCAP_QVI_DETECTPAGETYPE_AMOUNT, TWTY_INT32, false, 0, nullptr),
        CAP(CCAP_QVI_DETECTPAGETYPE_GRAY_AMOUNT, TWTY_INT32, false, 0, nullptr),
        CAP(CCAP_QVI_DETECTPAGETYPE_GRAY_THRESHOLD, TWTY_INT32, false, 0, nullptr),
        CAP(CCAP_QVIM_DETECTPAGETYPE_BWMODE, TWTY_INT32, false, 0, nullptr),
        CAP(CCAP_QVI_BLANKSKIP, TWTY_INT32, false, 0, nullptr),
        CAP(CCAP_QVI_FOLDLARGESIZE, TWTY_INT32, false, 0, nullptr),
        CAP(CCAP_QVI_BLANKSKIPSLICE3, TWTY_INT32, false, 0, nullptr),
        CAP(CCAP_QVI_DETECTPAGESIZE, TWTY_INT32, false, 1, nullptr),
        CAP(CCAP_QVIM_CUSTOMPAGESIZENAME, TWTY_STR64, false, 0, nullptr),
        CAP(CCAP_QVI_DESKEW, TWTY_INT32, false, 0, nullptr),
        CAP(CCAP_QVI_REDUCE_MOIRE, TWTY_INT32, false, 0, nullptr),
        CAP(CCAP_QVIM_BACKBRIGHTNESSENABLED, TWTY_BOOL, false, 0, nullptr),
        CAP(CCAP_QVIM_BACKCONTRASTENABLED, TWTY_BOOL, false, 0, nullptr),
        CAP(CCAP_QVI_EDGEEMPHASIS, TWTY_INT32, false, 0, nullptr),
        CAP(CCAP_QVI_DATAORIENTATION, TWTY_INT32, false, 0, nullptr),
        CAP(CCAP_QVI_REVERSESCANTYPE, TWTY_INT32, false, 0, nullptr),
        CAP(CCAP_QVI_RECOGNIZE_DIRECTION, TWTY_INT32, false, 0, nullptr),
        CAP(CCAP_QVI_BLEEDTHROUGH, TWTY_INT32, false, 0, nullptr),
        CAP(CCAP_QVI_BLEEDTHROUGH_THRESHOLD, TWTY_INT32, false, 0, nullptr),
        CAP(CCAP_QVI_DROPOUT, TWTY_INT32, true, 0, nullptr),
        CAP(CCAP_QVI_COLORENHANCE, TWTY_INT32, true, 0, nullptr),
        CAP(CCAP_QVI_FEEDER_JAMLESS, TWTY_INT32, false, 0, nullptr),
        CAP(CCAP_QVI_DETECTDBLFEED_LENGTH, TWTY_INT32, false, 0, nullptr),
        CAP(CCAP_QVI_DETECTDBLFEED_ULTRASONIC, TWTY_INT32, false, 0, nullptr),
        CAP(CCAP_QVI_MANUALFEED, TWTY_INT32, false, 0, nullptr),
        CAP(CCAP_QVI_AUTOSTARTDELAY, TWTY_INT32, false, 0, nullptr),
        CAP(CCAP_QVI_PRESCAN, TWTY_INT32, false, 0, nullptr),
        CAP(CCAP_QVIM_GRAYCURVE, TWTY_STR255, true, 0, nullptr),
        CAP(CCAP_QVIM_REDCURVE, TWTY_STR255, true, 0, nullptr),
        CAP(CCAP_QVIM_GREENCURVE, TWTY_STR255, true, 0, nullptr),
        CAP(CCAP_QVIM_BLUECURVE, TWTY_STR255, true, 0, nullptr),
        CAP(CCAP_QVIM_GRAYGAMMA, TWTY_FIX32, true, 1, nullptr),
        CAP(CCAP_QVIM_REDGAMMA, TWTY_FIX32, true, 1, nullptr),
        CAP(CCAP_QVIM_GREENGAMMA, TWTY_FIX32, true, 1, nullptr),
        CAP(CCAP_QVIM_BLUEGAMMA, TWTY_FIX32, true, 1, nullptr),
        CAP(CCAP_QVIM_GAMMAMODE, TWTY_INT32, false, 0, nullptr),
        CAP(CCAP_QVIM_GAMMAMETHOD, TWTY_UINT32, false, 0, nullptr),
        CAP(CCAP_QVIM_CUSTOMGAMMANAME, TWTY_STR64, false, 0, nullptr),
        CAP(CCAP_QVIM_FAVORITENAME, TWTY_STR64, false, 0, nullptr),
        CAP(CCAP_QVI_DETECTPAGETYPE_MODE, TWTY_INT32, false, 1, nullptr),
        CAP(CCAP_QVI_AUTORESOLUTION, TWTY_BOOL, false, 0, nullptr),
        CAP(CCAP_QVI_REMOVESHADOW, TWTY_BOOL, false, 0, nullptr),
        CAP(CCAP_QVI_COLORSATURATION, TWTY_BOOL, false, 0, nullptr),
        CAP(CCAP_QVI_ROTATEFEEDINGDIRECTION, TWTY_BOOL, false, 0, nullptr),
        CAP(CCAP_QVI_EPUBFILTER, TWTY_INT32, false, 0, nullptr),
        CAP(CCAP_QVI_SKEWMETHOD, TWTY_INT32, false, 0, nullptr),
        CAP(CCAP_QVI_PHOTOMODE, TWTY_BOOL, false, 0, nullptr),
        CAP(CCAP_QVIM_MANUALFEED_AUTOBATCH, TWTY_BOOL, false, 0, nullptr),
        CAP(CCAP_QVIM_TRIMMING, TWTY_BOOL, false, 0, nullptr),
        CAP(CCAP_QVIM_REMOVESHADOW_ACTION, TWTY_BOOL, false, 0, nullptr),
        CAP(CCAP_QVI_DFDINDIFFERENT_START_POSOFY, TWTY_INT32, false, 0, nullptr),
        CAP(CCAP_QVI_DFDINDIFFERENT_END_POSOFY, TWTY_INT32, false, 0, nullptr),
        CAP(CCAP_QVI_SEPARATIONRETRY, TWTY_BOOL, false, 0, nullptr),
        CAP(CCAP_QVI_SKEWDETECT, TWTY_BOOL, false, 0, nullptr),
        CAP(CCAP_QVI_THINPAPER, TWTY_BOOL, false, 0, nullptr),
        CAP(CCAP_QVI_NONSEPARATIONFEED, TWTY_BOOL, false, 0, nullptr),
        CAP(CCAP_QVI_BINIPFILTER, TWTY_INT32, false, 0, nullptr),
    };
    return r;
}
#undef CAP

// A linear search; null for a number that is not listed, which the callers turn into an empty
// value, a zero or TWCC_CAPUNSUPPORTED.
const Row* findRow(TW_UINT16 cap)
{
    for (const Row& r : rows())
        if (r.info.cap == cap)
            return &r;
    return nullptr;
}

// Builds the default in the same byte form that set() stores, so a value after reset() cannot be
// told from a fresh one.
QByteArray makeDefault(const Row& r)
{
    const TW_UINT16 t = r.info.itemType;
    // Zero-filled, so a string capability without a default text starts as a buffer of zeros, with
    // a length byte of 0.
    QByteArray item(int(twain::oneValueItemBytes(t)), '\0');
    switch (t) {
    case TWTY_FIX32:
        return CapabilityTable::fix32(r.number);
    case TWTY_STR32:
    case TWTY_STR64:
    case TWTY_STR128:
    case TWTY_STR255:
        if (r.text)
            twain::setString(reinterpret_cast<TW_UINT8*>(item.data()), std::size_t(item.size()), r.text);
        return item;
    case TWTY_INT16:
        // The sign is carried into the whole word: the -1 of CAP_XFERCOUNT becomes 0xFFFFFFFF, and
        // readers that take the low 16 bits still get -1.
        return CapabilityTable::word(TW_UINT32(TW_INT32(TW_INT16(r.number))));
    default:
        return CapabilityTable::word(TW_UINT32(TW_INT32(r.number)));
    }
}

// Reads up to four bytes in the machine's own byte order. A shorter item leaves the other bytes
// zero, and an empty one gives 0.
TW_UINT32 wordOf(const QByteArray& item)
{
    TW_UINT32 w = 0;
    std::memcpy(&w, item.constData(), qMin<std::size_t>(sizeof w, std::size_t(item.size())));
    return w;
}

// Only the values that change the pages are checked beyond their type.
TW_UINT16 check(TW_UINT16 cap, TW_UINT16 type, const QByteArray& item)
{
    // set() has compared the item's length with its type before it calls this, and the copy into a
    // TW_FIX32 below relies on that.
    const TW_UINT32 w = wordOf(item);
    // A TW_BOOL is 16 bits wide, so the upper half of the word is ignored: 0x00010001 passes as
    // true, 2 is refused.
    if (type == TWTY_BOOL && (w & 0xFFFF) > 1)
        return TWCC_BADVALUE;
    switch (cap) {
    case CAP_XFERCOUNT: {
        // Read as signed, 0xFFFF is -1, which in TWAIN asks for all pages there are. 0 and the
        // values below -1 are refused.
        const auto n = TW_INT16(w & 0xFFFF);
        return n == -1 || n >= 1 ? TWCC_SUCCESS : TWCC_BADVALUE;
    }
    case ICAP_PIXELTYPE:
        // An unsigned comparison, so a negative number sent as 16 bits turns into a large one and
        // is refused as well.
        return (w & 0xFFFF) <= TW_UINT32(TWPT_RGB) ? TWCC_SUCCESS : TWCC_BADVALUE;
    case ICAP_XRESOLUTION:
    case ICAP_YRESOLUTION: {
        TW_FIX32 f;
        std::memcpy(&f, item.constData(), sizeof f);
        const double dpi = twain::fix32ToDouble(f);
        // Both ends are allowed: 50 and 1200 pass, 49.9 does not. The two resolutions are checked
        // apart and may differ.
        return dpi >= 50.0 && dpi <= 1200.0 ? TWCC_SUCCESS : TWCC_BADVALUE;
    }
    case CCAP_QVI_SIDESELECT: {
        const auto s = TW_INT32(w);
        return s == QVSide_Front || s == QVSide_Back ? TWCC_SUCCESS : TWCC_BADVALUE;
    }
    default:
        return TWCC_SUCCESS;
    }
}

}  // namespace

CapabilityTable::CapabilityTable()
{
    // Each listed capability gets a front value, and a back value exactly when it is per-side. The
    // at() calls in side() and current() depend on this, since they would throw on a missing
    // entry.
    for (const Row& r : rows()) {
        mFront[r.info.cap] = makeDefault(r);
        if (r.info.perSide)
            mBack[r.info.cap] = makeDefault(r);
    }
}

const std::vector<CapabilityInfo>& CapabilityTable::all()
{
    // Copied from the rows once, on the first call, in the order of the list.
    static const std::vector<CapabilityInfo> infos = [] {
        std::vector<CapabilityInfo> v;
        for (const Row& r : rows())
            v.push_back(r.info);
        return v;
    }();
    return infos;
}

const CapabilityInfo* CapabilityTable::find(TW_UINT16 cap)
{
    const Row* r = findRow(cap);
    return r ? &r->info : nullptr;
}

TW_INT32 CapabilityTable::side() const
{
    // Reads mFront directly: going through current(cap) would call side() again without end.
    return TW_INT32(wordOf(mFront.at(CCAP_QVI_SIDESELECT)));
}

// Answers the place to write to. The index operator would add an empty entry for an unknown
// capability, so set() and reset() look it up with find() first. For a capability that is not
// per-side the side is ignored and the front value is used.
QByteArray& CapabilityTable::slot(TW_UINT16 cap, TW_INT32 side)
{
    const CapabilityInfo* info = find(cap);
    return info && info->perSide && side == QVSide_Back ? mBack[cap] : mFront[cap];
}

QByteArray CapabilityTable::current(TW_UINT16 cap) const
{
    return current(cap, side());
}

QByteArray CapabilityTable::current(TW_UINT16 cap, TW_INT32 side) const
{
    // An unknown capability answers an empty array, which fix32Value() and describe() recognise by
    // its size.
    const CapabilityInfo* info = find(cap);
    if (!info)
        return QByteArray();
    const auto& m = info->perSide && side == QVSide_Back ? mBack : mFront;
    return m.at(cap);
}

QByteArray CapabilityTable::defaultValue(TW_UINT16 cap)
{
    const Row* r = findRow(cap);
    return r ? makeDefault(*r) : QByteArray();
}

TW_UINT16 CapabilityTable::set(TW_UINT16 cap, const QByteArray& item)
{
    return set(cap, side(), item);
}

TW_UINT16 CapabilityTable::set(TW_UINT16 cap, TW_INT32 side, const QByteArray& item)
{
    // The order matters: the type found here gives the expected length, and the length must be
    // right before check() looks into the bytes. A refusal at any step leaves the stored value as
    // it was.
    const CapabilityInfo* info = find(cap);
    if (!info)
        return TWCC_CAPUNSUPPORTED;
    const std::size_t n = twain::oneValueItemBytes(info->itemType);
    // The length must match exactly; an item that is too long is refused, not cut.
    if (std::size_t(item.size()) != n)
        return TWCC_BADVALUE;
    const TW_UINT16 cc = check(cap, info->itemType, item);
    if (cc != TWCC_SUCCESS)
        return cc;
    // The length byte is corrected in a copy, so the caller's array stays as it was passed.
    QByteArray stored = item;
    // The TWAIN string types have consecutive numbers from TWTY_STR32 to TWTY_STR255, so this
    // range takes in the four of them.
    if (info->itemType >= TWTY_STR32 && info->itemType <= TWTY_STR255) {
        auto* b = reinterpret_cast<TW_UINT8*>(stored.data());
        // Within this block cap is the string's capacity and hides the capability number; slot()
        // after the block gets the number again. A length byte above the capacity is lowered to
        // it, so a later reader that trusts the byte stays inside the buffer.
        const std::size_t cap = twain::stringCapacity(n);
        if (b[0] > cap)
            b[0] = TW_UINT8(cap);
    }
    slot(cap, side) = stored;
    return TWCC_SUCCESS;
}

void CapabilityTable::reset(TW_UINT16 cap)
{
    // Restores the selected side alone; the other side of a per-side capability keeps its value.
    // Resetting CCAP_QVI_SIDESELECT selects the front again. An unknown capability is passed over.
    const CapabilityInfo* info = find(cap);
    if (info)
        slot(cap, side()) = defaultValue(cap);
}

TW_INT32 CapabilityTable::intValue(TW_UINT16 cap, TW_INT32 side) const
{
    const CapabilityInfo* info = find(cap);
    if (!info)
        return 0;
    const TW_UINT32 w = wordOf(current(cap, side));
    // The type decides how much of the word counts: stored bytes FF FF 00 00 give -1 for
    // TWTY_INT16 but 65535 for TWTY_UINT16. A TWTY_FIX32 would come back as its raw bits, so those
    // are read with fix32Value().
    switch (info->itemType) {
    case TWTY_INT16:
        return TW_INT16(w & 0xFFFF);
    case TWTY_UINT16:
    case TWTY_BOOL:
        return TW_INT32(w & 0xFFFF);
    default:
        return TW_INT32(w);
    }
}

double CapabilityTable::fix32Value(TW_UINT16 cap, TW_INT32 side) const
{
    const QByteArray item = current(cap, side);
    // Catches the empty array of an unknown capability before the copy reads from it.
    if (item.size() < int(sizeof(TW_FIX32)))
        return 0.0;
    TW_FIX32 f;
    std::memcpy(&f, item.constData(), sizeof f);
    return twain::fix32ToDouble(f);
}

QByteArray CapabilityTable::word(TW_UINT32 w)
{
    // Four bytes in the machine's byte order, the form wordOf() reads back.
    return QByteArray(reinterpret_cast<const char*>(&w), sizeof w);
}

QByteArray CapabilityTable::fix32(double v)
{
    const TW_FIX32 f = twain::doubleToFix32(v);
    return QByteArray(reinterpret_cast<const char*>(&f), sizeof f);
}

QString CapabilityTable::describe(TW_UINT16 itemType, const QByteArray& item)
{
    // An item shorter than its type gives an empty text, so the copies below do not read past its
    // end. A longer one is accepted.
    if (std::size_t(item.size()) < twain::oneValueItemBytes(itemType) || item.isEmpty())
        return QString();
    const TW_UINT32 w = wordOf(item);
    switch (itemType) {
    case TWTY_INT8:
        return QString::number(qint8(w & 0xFF));
    case TWTY_UINT8:
        return QString::number(w & 0xFF);
    case TWTY_INT16:
        return QString::number(TW_INT16(w & 0xFFFF));
    case TWTY_UINT16:
    case TWTY_BOOL:
        return QString::number(w & 0xFFFF);
    case TWTY_INT32:
        return QString::number(TW_INT32(w));
    case TWTY_UINT32:
        return QString::number(w);
    case TWTY_FIX32: {
        TW_FIX32 f;
        std::memcpy(&f, item.constData(), sizeof f);
        // Up to ten significant digits without trailing zeros: 300 is shown as "300", 1.5 as
        // "1.5".
        return QString::number(twain::fix32ToDouble(f), 'g', 10);
    }
    case TWTY_STR32:
        return QString::fromUtf8(
            twain::stringOf(reinterpret_cast<const TW_UINT8*>(item.constData()), std::size_t(item.size())));
    default: {
        // Curves and names of the driver are whole buffers: show the bytes up to the last
        // non-zero one.
        int end = item.size();
        // Zeros inside the data stay: 02 41 00 42 00 00 becomes "02410042". A buffer of zeros
        // gives an empty text.
        while (end > 0 && item.at(end - 1) == '\0')
            --end;
        return QString::fromLatin1(item.left(end).toHex());
    }
    }
}
