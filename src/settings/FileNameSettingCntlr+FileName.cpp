// The output file-name rule. Date and number texts are put together here rather than by
// printf-style formats: the formats would otherwise come from stored codes and from the
// localized strings.
#include "FileNameSettingCntlr.h"

#include <Bundle.h>
#include <VynException.h>
#include <VynUtilsMethod.h>

#include <QDate>
#include <QTime>

#include <optional>

namespace {

// Puts together the output file name of a preset and checks a finished name before it is
// delivered. currentFileName starts from the free name, adds the date, time and counter when the
// preset asks for them, and closes with the extension of the file format. Numbers of all these
// parts go through paddedNumber, and a localized date or time format through formatThreeNumbers.
// The preset is only read here; a refused name leaves as a VynException that carries a message
// key.
const QString kDateFormatKey = QStringLiteral("DateTime_Format_YYYYMMDD");
const QString kTimeFormatKey = QStringLiteral("DateTime_Format_HHMMSS");

// value in decimal with at least width characters, zeros after a minus sign (as "%0*d").
QString paddedNumber(qint64 value, int width)
{
    const bool negative = value < 0;
    // Subtracting in unsigned arithmetic keeps the smallest qint64 valid, whose plain negation
    // would overflow.
    const quint64 magnitude = negative ? 0 - static_cast<quint64>(value) : static_cast<quint64>(value);
    QString digits = QString::number(magnitude);
    // The minus sign takes one place of the width: -5 at width 3 becomes -05.
    const int digitWidth = negative ? width - 1 : width;
    // The width is a minimum, so a longer number is kept whole: 12345 at width 2 stays 12345.
    if (digits.size() < digitWidth)
        digits.prepend(QString(digitWidth - digits.size(), QLatin1Char('0')));
    return negative ? QLatin1Char('-') + digits : digits;
}

// Values and widths are matched by position and joined without separators: {2024, 3, 7} with {4,
// 2, 2} gives 20240307.
QString joinNumbers(const int (&values)[3], const int (&widths)[3])
{
    return paddedNumber(values[0], widths[0]) + paddedNumber(values[1], widths[1]) + paddedNumber(values[2], widths[2]);
}

// The localized format of key, or none when the strings do not have it.
std::optional<QString> localizedFormat(const QString& key)
{
    const QString text = VynLocalizedString(key);
    // A lookup that answers the key itself counts as no format, and the callers fall back to plain
    // digits.
    if (text == key)
        return std::nullopt;
    return text;
}

QString extensionOf(qint32 fileFormatType)
{
    switch (fileFormatType) {
    case OutputModel::FileFormat_PDF: return QStringLiteral("pdf");
    case OutputModel::FileFormat_TIFF: return QStringLiteral("tiff");
    case OutputModel::FileFormat_JPEG: return QStringLiteral("jpg");
    default: return QStringLiteral("png");
    }
}

}  // namespace

QString FileNameSettingCntlr::currentFileName(const OutputModel* outputModel)
{
    return currentFileName(outputModel, [] { return QDateTime::currentDateTime(); });
}

QString FileNameSettingCntlr::currentFileName(const OutputModel* outputModel, const Clock& clock)
{
    // Without a preset the name is empty, not a lone extension.
    if (!outputModel)
        return QString(QLatin1String(""));
    QString name(QLatin1String(""));
    name += outputModel->freeFileName();
    if (outputModel->isUseFNSetting()) {
        if (outputModel->isAddDateTime()) {
            // The clock is read once for both parts; two readings around midnight could join the
            // old day with the new day's time. An empty clock falls back to the system time.
            const QDateTime now = clock ? clock() : QDateTime::currentDateTime();
            name += dateText(outputModel->dateTimeType(), now);
            name += timeText(outputModel->dateTimeType(), now);
        }
        if (outputModel->isAddNumber())
            name += counterText(outputModel->digitType(), outputModel->startNum());
    }
    name += QLatin1Char('.') + extensionOf(outputModel->fileFormatType());
    return name;
}

bool FileNameSettingCntlr::holdsControlChar(const QString& name)
{
    // Testing single UTF-16 units is enough, because the control characters all lie below the
    // surrogate range.
    for (const QChar c : name)
        if (c.category() == QChar::Other_Control)
            return true;
    return false;
}

void FileNameSettingCntlr::checkFileNameForDelivery(const QString& fileName)
{
    if (fileName.isEmpty())
        throw VynException(QStringLiteral("Err_MakeFileNameFailed"));
    // This also catches a preset that yields no name at all, whose result is just ".pdf" or the
    // like.
    if (fileName.front() == QLatin1Char('.'))
        throw VynException(QStringLiteral("Err_HeadCharDotFileName"));
    // The characters and the length the free-name check refuses; a NUL is a control
    // character, a slash one the check refuses.
    if (!VynUtilsMethod::isValidNameInString(fileName) || holdsControlChar(fileName))
        throw VynException(QStringLiteral("Err_InValidFileName"));
    // The limit counts UTF-8 bytes, not characters: 100 kana take 300 bytes.
    if (fileName.toUtf8().size() > kMaxFileNameBytes)
        throw VynException(QStringLiteral("Err_TooLongFileName"));
}

QString FileNameSettingCntlr::counterText(qint32 digitType, qint32 startNum)
{
    // The digit type counts from zero, hence the added one: type 2 with number 7 gives _007, and
    // 1234 stays _1234.
    return QLatin1Char('_') + paddedNumber(startNum, OutputModel::validDigitType(digitType) + 1);
}

QString FileNameSettingCntlr::dateText(qint32 dateTimeType, const QDateTime& now)
{
    const QDate date = now.date();
    const int year = date.year(), month = date.month(), day = date.day();
    switch (OutputModel::validDateTimeType(dateTimeType)) {
    case OutputModel::DateTime_MMDDYYYY: return joinNumbers({month, day, year}, {2, 2, 4});
    case OutputModel::DateTime_DDMMYYYY: return joinNumbers({day, month, year}, {2, 2, 4});
    case OutputModel::DateTime_Jap_YYYYMMDD:
        // The values go in as year, month, day, so %1 is the year wherever the format places it.
        if (const auto format = localizedFormat(kDateFormatKey))
            return formatThreeNumbers(*format, {year, month, day}, {4, 2, 2});
        return joinNumbers({year, month, day}, {4, 2, 2});
    default: return joinNumbers({year, month, day}, {4, 2, 2});
    }
}

QString FileNameSettingCntlr::timeText(qint32 dateTimeType, const QDateTime& now)
{
    const QTime time = now.time();
    const int values[3] = {time.hour(), time.minute(), time.second()};
    const int widths[3] = {2, 2, 2};
    // Only the stored type itself picks the localized time; a code outside the set gets
    // the plain six digits.
    if (dateTimeType == OutputModel::DateTime_Jap_YYYYMMDD) {
        if (const auto format = localizedFormat(kTimeFormatKey))
            return formatThreeNumbers(*format, values, widths);
    }
    return joinNumbers(values, widths);
}

// Replaces %1 to %3 by the padded values and %% by one percent sign; other text is copied.
// "%1-%2-%3" with 2024, 3, 7 and widths 4, 2, 2 gives 2024-03-07.
QString FileNameSettingCntlr::formatThreeNumbers(const QString& format, const int (&values)[3], const int (&widths)[3])
{
    QString out;
    out.reserve(format.size() + 8);
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format.at(i);
        // The look-ahead needs a following character, so a percent sign at the very end is copied
        // as it is.
        if (c == QLatin1Char('%') && i + 1 < format.size()) {
            const QChar next = format.at(i + 1);
            if (next == QLatin1Char('%')) {
                out += QLatin1Char('%');
                // Stepping over the second sign keeps "%%1" from being read as a placeholder: it
                // gives "%1".
                ++i;
                continue;
            }
            // This range keeps k within 0 to 2, the bounds of both arrays; "%4" is copied
            // unchanged.
            if (next >= QLatin1Char('1') && next <= QLatin1Char('3')) {
                const int k = next.unicode() - '1';
                out += paddedNumber(values[k], widths[k]);
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}
