// What an input preset panel shows: labels and icons of the effective codes, in the
// simple mode from the codes, in the driver mode from the driver's raw values.
#include "InputModel.h"

#include "WholeModel.h"

#include <Bundle.h>

#include <cmath>
#include <limits>

namespace {

// Indexed by colour code 0 to 7. dispColorMode checks a code against the length of this table and
// then may index sDrvColorModes with it, so the two must stay equally long. Codes 6 and 7 have no
// label in the simple mode.
const char* const sColorModes[] = {
    "Color_ColBWDetector", "Color_Color", "Color_Color_Photo", "Color_Gray",
    "Color_Gray_Photo", "Color_BW", "", ""};

const char* const sDrvColorModes[] = {
    "Color_DrvColBWDetector", "Color_DrvColor", "Color_DrvColor", "Color_DrvGray",
    "Color_DrvGray", "Color_DrvBW", "Color_DrvED", "Color_DrvGlint2"};

// The index is the code currentPaperSize gives. Code 12, one past the end, is left free for the
// custom size that dispPaperSize handles after its table lookup; a thirteenth entry would hide it.
const char* const sPaperSizes[] = {
    "PaperSize_Auto", "PaperSize_A4", "PaperSize_A5", "PaperSize_A6",
    "PaperSize_B5", "PaperSize_B6", "PaperSize_Legal", "PaperSize_Letter",
    "PaperSize_A5R", "PaperSize_A6R", "PaperSize_B6R", "PaperSize_MAX"};

struct ResolutionInfo {
    const char* label;
    qint32 dpi;
};
// The index is the simple resolution code, and dpi is what currentResolution returns for it. The
// dpi values must differ from one another, since dispResolution goes back from dpi to label and
// takes the first match.
const ResolutionInfo sResolutionInfo[] = {
    {"Resolution_Auto", -1}, {"Resolution_150", 150}, {"Resolution_200", 200},
    {"Resolution_300", 300}, {"Resolution_400", 400}, {"Resolution_600", 600}};

const char* const sReadPages[] = {
    "ReadPage_Skip", "ReadPage_One", "ReadPage_Both", "ReadPage_Folio"};

const char* const sReadPageIcons[] = {
    "panel_blankskip.png", "panel_simplex.png", "panel_duplex.png", "panel_folio.png"};

// Rows by ColorModeType 0 to 7, columns 600, 300 and 150 dpi.
const char* const sIconNames[8][3] = {
    {"icn_A600.icns", "icn_A300.icns", "icn_A150.icns"},
    {"icn_C600.icns", "icn_C300.icns", "icn_C150.icns"},
    {"icn_C600.icns", "icn_C300.icns", "icn_C150.icns"},
    {"icn_G600.icns", "icn_G300.icns", "icn_G150.icns"},
    {"icn_G600.icns", "icn_G300.icns", "icn_G150.icns"},
    {"icn_B600.icns", "icn_B300.icns", "icn_B150.icns"},
    {"icn_B600.icns", "icn_B300.icns", "icn_B150.icns"},
    {"icn_B600.icns", "icn_B300.icns", "icn_B150.icns"}};

const QByteArray sErrorDiffusion = QByteArrayLiteral("Error Diffusion");

constexpr qint32 kDefaultColorMode = 1;
constexpr qint32 kDefaultDriverResolution = 200;
constexpr int kMaxCustomNameChars = 32;

template <class T, std::size_t N>
constexpr qint32 countOf(const T (&)[N])
{
    return static_cast<qint32>(N);
}

QString localized(const char* key)
{
    if (!key || !*key)
        return QString();
    return VynLocalizedString(QLatin1String(key));
}

}  // namespace

qint32 InputModel::currentColorMode() const
{
    if (!isUseDriverSetting())
        return scnStColorType();
    if (ccap_QVI_DETECTPAGETYPE() != 0)
        return 0;
    switch (icap_PIXELTYPE()) {
    // Pixel type 2 gives the colour codes, 1 the grey ones and 0 the black-and-white ones. For
    // example, type 1 with photo mode 1 gives 4, and with any other photo mode 3.
    case 2:
        return ccap_QVI_PHOTOMODE() == 1 ? 2 : 1;
    case 1:
        return ccap_QVI_PHOTOMODE() == 1 ? 4 : 3;
    case 0:
        // Text enhancement is tested before the halftone, so with both set the result is 7. An
        // absent halftone does not match error diffusion and gives 5.
        if (ccap_QVI_TEXTENHANCE() != 0)
            return 7;
        return icap_HALFTONES().value_or(QByteArray()) == sErrorDiffusion ? 6 : 5;
    default:
        return scnStColorType();
    }
}

qint32 InputModel::currentPaperSize() const
{
    if (!isUseDriverSetting())
        return scnStPaperSizeType();
    if (ccap_QVI_DETECTPAGESIZE() != 0)
        return 0;
    // The driver numbers the sizes in another order than the label table. For example, raw 2
    // becomes 8, the label PaperSize_A5R, while raw 3 becomes 3, PaperSize_A6. A value with no
    // case falls back to the stored simple code.
    switch (ccap_QVIM_PAPERSIZE()) {
    case 0: return 1;
    case 1: return 2;
    case 2: return 8;
    case 3: return 3;
    case 4: return 9;
    case 5: return 4;
    case 6: return 5;
    case 7: return 10;
    case 8: return 6;
    case 9: return 7;
    case -1: return 11;
    case -2: return 12;
    default: return scnStPaperSizeType();
    }
}

qint32 InputModel::currentResolution() const
{
    if (!isUseDriverSetting()) {
        const qint32 code = scnStResolutionType();
        if (code < 0 || code >= countOf(sResolutionInfo))
            return -1;
        return sResolutionInfo[code].dpi;
    }
    if (ccap_QVI_AUTORESOLUTION() != 0)
        return -1;
    // NaN, infinities and values outside the qint32 range come out as 200. The bounds are uneven
    // because 2147483648 does not fit in a qint32 while -2147483648 does.
    const float x = icap_XRESOLUTION();
    // A stored value no integer can hold would make the conversion undefined.
    if (!std::isfinite(x) || x >= 2147483648.0f || x < -2147483648.0f)
        return kDefaultDriverResolution;
    return static_cast<qint32>(x);  // truncates toward zero
}

qint32 InputModel::currentReaderSide() const
{
    if (!isUseDriverSetting())
        return scnStReaderSideType();
    // The order of the tests decides when several values are set: blank skip wins over folding,
    // and folding over duplex. With folding and duplex both on, the result is 3, not 2.
    if (ccap_QVI_BLANKSKIP() != 0)
        return 0;
    if (ccap_QVI_FOLDLARGESIZE() != 0)
        return 3;
    if (cap_DUPLEXENABLED() != 0)
        return 2;
    return 1;
}

QString InputModel::dispColorMode() const
{
    const qint32 code = currentColorMode();
    if (code < 0 || code >= countOf(sColorModes))
        return QString();
    return localized(isUseDriverSetting() ? sDrvColorModes[code] : sColorModes[code]);
}

QString InputModel::customPageSizeName(const QByteArray& buffer)
{
    if (buffer.isEmpty())
        return QString();
    // Never more characters than the count byte promises, the buffer holds, or 32.
    int count = static_cast<unsigned char>(buffer.at(0));
    // For a count byte of 200 in a buffer of 11 bytes, this limit gives 32 and the next (11 - 1) /
    // 2 = 5, so five characters are read. An odd byte left at the end is ignored.
    count = std::min(count, kMaxCustomNameChars);
    count = std::min(count, static_cast<int>((buffer.size() - 1) / 2));
    QString name;
    name.reserve(count);
    const auto* bytes = reinterpret_cast<const unsigned char*>(buffer.constData());
    for (int i = 0; i < count; ++i) {
        const char16_t unit = static_cast<char16_t>(bytes[1 + 2 * i] | (bytes[2 + 2 * i] << 8));
        name.append(QChar(unit));
    }
    return name;
}

QString InputModel::dispPaperSize() const
{
    const qint32 code = currentPaperSize();
    if (code >= 0 && code < countOf(sPaperSizes))
        return localized(sPaperSizes[code]);
    // Code 12 comes from the driver's raw -2 or from a stored simple code of 12; both take the
    // name from the driver's custom name buffer.
    if (code == 12) {
        const QString name = customPageSizeName(ccap_QVIM_CUSTOMPAGESIZENAME().value_or(QByteArray()));
        return name.isEmpty() ? QString() : VynLocalizedString(name);
    }
    return QString();
}

QString InputModel::dispResolution() const
{
    const qint32 dpi = currentResolution();
    if (!isUseDriverSetting()) {
        for (const ResolutionInfo& info : sResolutionInfo) {
            if (info.dpi == dpi)
                return localized(info.label);
        }
        return localized(sResolutionInfo[0].label);
    }
    if (dpi == -1)
        return localized("Resolution_DrvAuto");
    // The format takes one integer; only "%d" is filled, never a printf of stored text.
    QString text = localized("Resolution_DrvUnit");
    const int at = text.indexOf(QLatin1String("%d"));
    if (at >= 0)
        text.replace(at, 2, QString::number(dpi));
    return text;
}

QString InputModel::dispReaderSide() const
{
    return dispReaderSideOfCode(currentReaderSide());
}

QString InputModel::dispReaderSideOfCode(qint32 code)
{
    if (code < 0 || code >= countOf(sReadPages))
        return QString();
    return localized(sReadPages[code]);
}

QString InputModel::dispIconName() const
{
    // The title record is never null, because the constructor makes one and the setter replaces
    // null with a new one. An alternate icon wins over the preset's own path, and the icon worked
    // out from colour and resolution is the last resort.
    const auto whole = input_WholeModel();
    if (whole->useAlternateIcon())
        return whole->alternateIconPath();
    const QString own = whole->iconPath();
    if (!own.isEmpty())
        return own;
    return defaultDispIconName();
}

QString InputModel::defaultDispIconName() const
{
    // For example, colour code 3 at 200 dpi picks row 3, column 1, icn_G300.icns. A code outside
    // the table is drawn as colour, row 1, though dispColorMode gives it no label.
    qint32 row = currentColorMode();
    if (row < 0 || row >= countOf(sIconNames))
        row = kDefaultColorMode;
    // Automatic resolution (-1) shows like the highest resolutions.
    const qint32 r = currentResolution();
    const int column = (r >= 400 || r < 0) ? 0 : (r >= 200 ? 1 : 2);
    return QLatin1String(sIconNames[row][column]);
}

QImage InputModel::dispIcon() const
{
    return WholeModel::iconImageWithPath(dispIconName());
}

QImage InputModel::defaultDispIcon() const
{
    return WholeModel::iconImageWithPath(defaultDispIconName());
}

QString InputModel::dispReaderSideIconName() const
{
    const qint32 code = currentReaderSide();
    if (code < 0 || code >= countOf(sReadPageIcons))
        return QString();
    return QLatin1String(sReadPageIcons[code]);
}

QImage InputModel::dispReaderSideIcon() const
{
    return WholeModel::namedImage(dispReaderSideIconName());
}

QString InputModel::dispDeskewIconName() const
{
    // Only the value of the active mode counts; the other may be set without showing an icon.
    const bool on = isUseDriverSetting() ? ccap_QVI_DESKEW() != 0 : scnStSkewType() != 0;
    return on ? QStringLiteral("panel_deskew.png") : QString();
}

QImage InputModel::dispDeskewIcon() const
{
    return WholeModel::namedImage(dispDeskewIconName());
}

QString InputModel::dispRecognizeDirectionIconName() const
{
    const bool on = isUseDriverSetting() ? ccap_QVI_RECOGNIZE_DIRECTION() != 0 : isRecCharDir();
    return on ? QStringLiteral("panel_textdir.png") : QString();
}

QImage InputModel::dispRecognizeDirectionIcon() const
{
    return WholeModel::namedImage(dispRecognizeDirectionIconName());
}
