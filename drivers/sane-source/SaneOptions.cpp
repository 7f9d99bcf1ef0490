/*
 * Copies SANE option descriptors into plain values and picks, for a TWAIN request, the entry or
 * number a device accepts. fromDescriptor brings a descriptor into a form in which a constraint
 * without usable data reads as none; nearest, bounds and count then work on that copy without
 * asking SANE. SaneOptionSet finds options by name, and the functions in saneoptions match mode
 * and source texts by the words in them, scale brightness and contrast, and number the buttons. No
 * call here changes a device.
 */
#include "SaneOptions.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Backend texts longer than this are cut: titles and descriptions are shown, never parsed.
constexpr int kMaxTextBytes = 4096;

QString textOf(const char* s)
{
    if (!s)
        return QString();
    // The length is bounded before conversion, so a text without an end is not followed further. A
    // character cut in two at the bound shows as a replacement character.
    const std::size_t n = strnlen(s, kMaxTextBytes);
    return QString::fromUtf8(s, int(n));
}

double valueOf(SANE_Value_Type type, SANE_Word w)
{
    // SANE's fixed-point words carry 16 bits of fraction: 0x00018000 is 1.5.
    return type == SANE_TYPE_FIXED ? SANE_UNFIX(w) : double(w);
}

bool containsWord(const QString& s, std::initializer_list<const char*> words)
{
    for (const char* w : words)
        if (s.contains(QLatin1String(w), Qt::CaseInsensitive))
            return true;
    return false;
}

}  // namespace

SaneOption SaneOption::fromDescriptor(SANE_Int index, const SANE_Option_Descriptor& d, const QString& group)
{
    SaneOption o;
    o.index = index;
    if (d.name)
        o.name = QByteArray(d.name, int(strnlen(d.name, kMaxTextBytes)));
    o.title = textOf(d.title);
    o.description = textOf(d.desc);
    o.group = group;
    o.type = d.type;
    o.unit = d.unit;
    o.size = d.size;
    o.cap = d.cap;
    o.constraint = d.constraint_type;
    switch (d.constraint_type) {
    case SANE_CONSTRAINT_RANGE:
        if (d.constraint.range) {
            o.min = valueOf(d.type, d.constraint.range->min);
            o.max = valueOf(d.type, d.constraint.range->max);
            o.quant = valueOf(d.type, d.constraint.range->quant);
            if (o.max < o.min)
                std::swap(o.min, o.max);
        } else {
            // A range without data is taken as no constraint, so nearest and bounds need no test
            // for it.
            o.constraint = SANE_CONSTRAINT_NONE;
        }
        break;
    case SANE_CONSTRAINT_WORD_LIST:
        if (d.constraint.word_list) {
            // The first word is the count; a backend's count is trusted only so far.
            const int n = std::clamp<int>(d.constraint.word_list[0], 0, 4096);
            for (int i = 1; i <= n; ++i)
                o.words << valueOf(d.type, d.constraint.word_list[i]);
        }
        if (o.words.isEmpty())
            o.constraint = SANE_CONSTRAINT_NONE;
        break;
    case SANE_CONSTRAINT_STRING_LIST:
        if (d.constraint.string_list)
            for (int i = 0; i < 4096 && d.constraint.string_list[i]; ++i)
                o.strings << textOf(d.constraint.string_list[i]);
        if (o.strings.isEmpty())
            o.constraint = SANE_CONSTRAINT_NONE;
        break;
    default:
        o.constraint = SANE_CONSTRAINT_NONE;
        break;
    }
    return o;
}

int SaneOption::count() const
{
    // The size is in bytes: an integer option of 12 bytes holds three words. A size of zero still
    // counts as one value, so buffers made from the count have room.
    if (type == SANE_TYPE_INT || type == SANE_TYPE_FIXED || type == SANE_TYPE_BOOL)
        return std::max<int>(1, size / int(sizeof(SANE_Word)));
    return 1;
}

bool SaneOption::bounds(double* lo, double* hi) const
{
    if (constraint == SANE_CONSTRAINT_RANGE) {
        *lo = min;
        *hi = max;
        return true;
    }
    if (constraint == SANE_CONSTRAINT_WORD_LIST && !words.isEmpty()) {
        *lo = *std::min_element(words.begin(), words.end());
        *hi = *std::max_element(words.begin(), words.end());
        return true;
    }
    return false;
}

double SaneOption::nearest(double v) const
{
    double r = v;
    if (constraint == SANE_CONSTRAINT_RANGE) {
        r = std::clamp(v, min, max);
        if (quant > 0.0) {
            // Steps are counted from min, not from zero. With a range of 0 to 50 in steps of 30,
            // 50 rounds to step 2, which is 60, and the loop below brings it back to 30.
            r = min + std::round((r - min) / quant) * quant;
            // The last step may overshoot a maximum that is not on the steps.
            while (r > max + 1e-9)
                r -= quant;
            if (r < min)
                r = min;
        }
    } else if (constraint == SANE_CONSTRAINT_WORD_LIST && !words.isEmpty()) {
        // The comparison is strict, so of two entries equally near the earlier stays: 150 on the
        // list 100, 200 gives 100.
        r = words.first();
        for (double w : words)
            if (std::fabs(w - v) < std::fabs(r - v))
                r = w;
    }
    if (type == SANE_TYPE_INT)
        r = std::round(r);
    return r;
}

// The pointer leads into options and is dead once that vector is rebuilt.
const SaneOption* SaneOptionSet::find(const char* name) const
{
    for (const SaneOption& o : options)
        if (!o.name.isEmpty() && o.name == name)
            return &o;
    return nullptr;
}

const SaneOption* SaneOptionSet::findActive(std::initializer_list<const char*> names) const
{
    // The order of names is the order of preference; an inactive option does not hide a later
    // active one.
    for (const char* n : names)
        if (const SaneOption* o = find(n))
            if (o->isActive())
                return o;
    return nullptr;
}

namespace saneoptions {

int pixelTypeOf(const QString& mode)
{
    // Colour is tested first because a mode such as Color Lineart has words of both kinds; it is
    // refused as unknown rather than taken for either.
    if (containsWord(mode, {"color", "colour", "rgb"}))
        return containsWord(mode, {"lineart", "halftone"}) ? -1 : 2;
    if (containsWord(mode, {"lineart", "binary", "black & white", "black and white", "monochrome"}))
        return 0;
    if (containsWord(mode, {"gray", "grey"}))
        return 1;
    return -1;
}

QString modeFor(int pixelType, const QStringList& modes, bool* grayAtOneBit)
{
    if (grayAtOneBit)
        *grayAtOneBit = false;
    const int wanted = pixelType == 0 || pixelType == 1 ? pixelType : 2;
    // An exact standard name first, then any entry of the same kind.
    static const char* const standard[] = {"Lineart", "Gray", "Color"};
    for (const QString& m : modes)
        if (m.compare(QLatin1String(standard[wanted]), Qt::CaseInsensitive) == 0)
            return m;
    for (const QString& m : modes)
        if (pixelTypeOf(m) == wanted)
            return m;
    if (wanted == 0) {
        for (const QString& m : modes)
            if (pixelTypeOf(m) == 1) {
                if (grayAtOneBit)
                    *grayAtOneBit = true;
                return m;
            }
    }
    return QString();
}

bool isDuplexSource(const QString& source)
{
    return containsWord(source, {"duplex", "double"});
}

bool isFeederSource(const QString& source)
{
    return isDuplexSource(source) || containsWord(source, {"adf", "feeder", "automatic document", "sheet"});
}

QString sourceFor(bool autofeed, bool duplex, const QStringList& sources)
{
    if (!autofeed) {
        for (const QString& s : sources)
            if (!isFeederSource(s))
                return s;
        return QString();
    }
    // With no two-sided entry the search falls through to a one-sided feeder. From Flatbed, ADF
    // Front, ADF Back and ADF Duplex, duplex gives ADF Duplex and one side gives ADF Front; a back
    // entry is taken only when no other feeder entry fits.
    if (duplex)
        for (const QString& s : sources)
            if (isDuplexSource(s))
                return s;
    // One side: a feeder entry that is not the back alone nor both sides.
    for (const QString& s : sources)
        if (isFeederSource(s) && !isDuplexSource(s) && !containsWord(s, {"back", "rear"}))
            return s;
    for (const QString& s : sources)
        if (isFeederSource(s) && !isDuplexSource(s))
            return s;
    return QString();
}

void paperSizeMm(int paperCode, double* width, double* height)
{
    struct Paper { int code; double w, h; };
    static const Paper papers[] = {
        {0, 210.0, 297.0},   // A4
        {1, 148.0, 210.0},   // A5
        {3, 105.0, 148.0},   // A6
        {5, 182.0, 257.0},   // B5
        {6, 128.0, 182.0},   // B6
        {8, 215.9, 355.6},   // Legal
        {9, 215.9, 279.4},   // Letter
    };
    *width = 210.0;
    *height = 297.0;
    for (const Paper& p : papers)
        if (p.code == paperCode) {
            *width = p.w;
            *height = p.h;
        }
}

double towardOption(double twainValue, double lo, double hi)
{
    const double t = std::clamp(twainValue, -1000.0, 1000.0) / 1000.0;
    // Zero lands on the middle of the bounds: on 0 to 100, 0 gives 50 and 500 gives 75.
    return (lo + hi) / 2.0 + t * (hi - lo) / 2.0;
}

double fromOption(double optionValue, double lo, double hi)
{
    // Bounds without width would divide by zero below.
    if (hi <= lo)
        return 0.0;
    const double t = (optionValue - (lo + hi) / 2.0) / ((hi - lo) / 2.0);
    return std::clamp(t * 1000.0, -1000.0, 1000.0);
}

std::vector<std::pair<SANE_Int, quint32>> buttonBits(const SaneOptionSet& set)
{
    // The well-known buttons keep one bit each, whichever of them a device has.
    static const char* const known[] = {"scan", "email", "copy", "file", "pdf", "fax", "ocr"};
    constexpr quint32 kFirstOtherBit = 1u << 7;
    constexpr quint32 kLastBit = 1u << 11;  // the application reads 12 bits
    // A sensor can be read but not set, and holds a single value.
    auto isSensor = [](const SaneOption& o) {
        return o.type == SANE_TYPE_BOOL && o.count() == 1 && (o.cap & SANE_CAP_SOFT_DETECT)
               && !(o.cap & SANE_CAP_SOFT_SELECT);
    };
    std::vector<std::pair<SANE_Int, quint32>> bits;
    auto taken = [&](SANE_Int index) {
        for (const auto& b : bits)
            if (b.first == index)
                return true;
        return false;
    };
    // The bit follows the place in the table, not the device's order: a device with only a copy
    // button still reports 1 << 2.
    for (std::size_t i = 0; i < sizeof known / sizeof known[0]; ++i)
        if (const SaneOption* o = set.find(known[i]))
            if (isSensor(*o))
                bits.emplace_back(o->index, 1u << i);
    quint32 next = kFirstOtherBit;
    // Bits 7 to 11 leave room for five further sensors; later ones get no bit.
    for (const SaneOption& o : set.options)
        if (next <= kLastBit && isSensor(o) && !taken(o.index)
            && o.group.contains(QLatin1String("sensor"), Qt::CaseInsensitive)) {
            bits.emplace_back(o.index, next);
            next <<= 1;
        }
    return bits;
}

}  // namespace saneoptions
