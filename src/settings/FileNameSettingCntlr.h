// The file-name settings of an output preset: the rule that names every file an output
// writes (free name, date and time, counter, extension) and the name check at delivery.
#pragma once

#include <OutputModel.h>

#include <QDateTime>
#include <QString>

#include <functional>

class FileNameSettingCntlr {
public:
    using Clock = std::function<QDateTime()>;

    // The file name (with extension, without folder) the output's naming fields give now;
    // "" for no preset. The clock is read once, only when the date is added; the default
    // is the local time.
    static QString currentFileName(const OutputModel* outputModel);
    static QString currentFileName(const OutputModel* outputModel, const Clock& clock);

    // A built name is checked again before a file is delivered under it, since the fields
    // may come from stored or restored settings the dialog never saw. Throws
    // "Err_MakeFileNameFailed" for an empty name, "Err_InValidFileName" for a slash or a
    // NUL, "Err_HeadCharDotFileName" for a leading dot (which covers "." and "..").
    static void checkFileNameForDelivery(const QString& fileName);

    // The counter "_" + startNum, zero-padded to digitType + 1 digits (a code outside the
    // set counts as its initial value); a longer number is written in full.
    static QString counterText(qint32 digitType, qint32 startNum);
    // The date and time parts for a DateTimeType at the given moment.
    static QString dateText(qint32 dateTimeType, const QDateTime& now);
    static QString timeText(qint32 dateTimeType, const QDateTime& now);
    // A localized format with the placeholders %1, %2, %3 filled by three numbers of the
    // given minimum widths; "%%" is a percent sign, any other text is kept as it stands.
    static QString formatThreeNumbers(const QString& format, const int (&values)[3], const int (&widths)[3]);
};
