/*
 * Checks how an output file name is put together from a preset, and which names are refused just
 * before delivery. Table rows become presets through preset(), go to currentFileName with a fixed
 * clock, and the result is compared as a whole string. The tests of date type 3 swap the main
 * bundle for one written to a temporary folder, because its formats come from localized strings;
 * that bundle path is shared by the whole process. The delivery check is tested apart from the
 * building, and the last test joins the two to show that building alone refuses nothing.
 */
#include <FileNameSettingCntlr.h>

#include <Bundle.h>
#include <PropertyList.h>
#include <VynException.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Month, day, hour, minute and second are all below ten or distinct, so a swapped order or a lost
// zero shows: type 0 gives 20130509, type 1 05092013 and type 2 09052013.
const QDateTime kMoment(QDate(2013, 5, 9), QTime(14, 3, 7));

// The rows fill this by position, so the order of the fields is part of the tables: {"A", true,
// false, 0, true, 5, 1, 3} is rule on, no date, a counter of digit type 5 starting at 1, and
// format 3.
struct Naming {
    QString freeFileName;
    bool isUseFNSetting = true;
    bool isAddDateTime = false;
    qint32 dateTimeType = 0;
    bool isAddNumber = false;
    qint32 digitType = 2;
    qint32 startNum = 1;
    qint32 fileFormatType = 0;
};

// Sets each field of Naming on the model, so a row does not depend on the model's own initial
// values.
OutputModelPtr preset(const Naming& n)
{
    auto o = std::make_shared<OutputModel>();
    o->setFreeFileName(n.freeFileName);
    o->setIsUseFNSetting(n.isUseFNSetting);
    o->setIsAddDateTime(n.isAddDateTime);
    o->setDateTimeType(n.dateTimeType);
    o->setIsAddNumber(n.isAddNumber);
    o->setDigitType(n.digitType);
    o->setStartNum(n.startNum);
    o->setFileFormatType(n.fileFormatType);
    return o;
}

// A bundle whose English strings hold the two date-type-3 formats (none: key left out).
class StringsBundle {
public:
    // Lays out the folders and files first and names the bundle as the main one last. An absent
    // format leaves its key out, which is a different case from a key with an empty value. Formats
    // are written between quotes without escaping, so they must not hold a quote or a backslash.
    StringsBundle(const std::optional<QString>& dateFormat, const std::optional<QString>& timeFormat)
    {
        const QString app = mDir.path() + QStringLiteral("/Vynalis.app");
        QDir().mkpath(app + QStringLiteral("/Contents/Resources/en.lproj"));
        plist::writeFile(app + QStringLiteral("/Contents/Info.plist"),
                         QVariantMap{{QStringLiteral("CFBundleIdentifier"), QStringLiteral("org.vynalis.test.names")}});
        QByteArray text;
        if (dateFormat)
            text += "\"DateTime_Format_YYYYMMDD\" = \"" + dateFormat->toUtf8() + "\";\n";
        if (timeFormat)
            text += "\"DateTime_Format_HHMMSS\" = \"" + timeFormat->toUtf8() + "\";\n";
        QFile f(app + QStringLiteral("/Contents/Resources/en.lproj/Localizable.strings"));
        if (f.open(QIODevice::WriteOnly))
            f.write(text);
        Bundle::setMainBundlePath(app);
    }
    // The body runs before the member mDir is destroyed and deletes the folder, so the path is
    // cleared while the files still exist.
    ~StringsBundle() { Bundle::setMainBundlePath(QString()); }

private:
    QTemporaryDir mDir;
};

}  // namespace

// Needed for addColumn and QFETCH to carry these types in a QVariant. It has to stand outside the
// namespaces.
Q_DECLARE_METATYPE(Naming)
Q_DECLARE_METATYPE(std::optional<QString>)

class tst_FileNameBuilder : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { Bundle::setMainBundlePath(QStringLiteral(VYN_TEST_BUNDLE)); }

    void rule_data();
    void rule();
    void noPreset();
    void clockReadOnceAndOnlyForTheDate();
    void codesOutsideTheirSets();
    void localizedDateType_data();
    void localizedDateType();
    void shippedStringsGiveDigitsOnly();
    void deliveryCheck_data();
    void deliveryCheck();
    void storedNameCaughtAtDelivery();
};

// Digit type n pads to n + 1 digits: type 2 makes 1 into 001, type 5 makes it 000001. The counter
// comes last, after an underscore, and the format code picks the extension.
void tst_FileNameBuilder::rule_data()
{
    QTest::addColumn<Naming>("naming");
    QTest::addColumn<QString>("expected");

    QTest::newRow("free name, date, counter, pdf")
        << Naming{"Doc", true, true, 0, true, 2, 1, 0} << "Doc20130509140307_001.pdf";
    // With the rule off just the free name and the extension remain, although date and counter are
    // both switched on.
    QTest::newRow("rule off ignores date and counter") << Naming{"Invoice", false, true, 0, true, 2, 1, 1} << "Invoice.tiff";
    QTest::newRow("month day year, no name") << Naming{"", true, true, 1, false, 2, 1, 2} << "05092013140307.jpg";
    QTest::newRow("day month year") << Naming{"S", true, true, 2, false, 2, 1, 3} << "S09052013140307.png";
    QTest::newRow("six-digit counter") << Naming{"A", true, false, 0, true, 5, 1, 3} << "A_000001.png";
    // Digit type 0 asks for one digit, yet 12 is written in full; the width never cuts a number.
    QTest::newRow("width is a minimum") << Naming{"B", true, false, 0, true, 0, 12, 0} << "B_12.pdf";
    QTest::newRow("longer number in full") << Naming{"C", true, false, 0, true, 1, 123456, 0} << "C_123456.pdf";
    QTest::newRow("largest start number") << Naming{"D", true, false, 0, true, 5, 2147483647, 0} << "D_2147483647.pdf";
    // The minus sign counts towards the width of three, hence -05 and not -005.
    QTest::newRow("negative number as %03d") << Naming{"E", true, false, 0, true, 2, -5, 0} << "E_-05.pdf";
    QTest::newRow("format 3 is png") << Naming{"F", false, false, 0, false, 2, 1, 3} << "F.png";
    QTest::newRow("format outside is png") << Naming{"G", false, false, 0, false, 2, 1, 9} << "G.png";
    QTest::newRow("negative format is png") << Naming{"H", false, false, 0, false, 2, 1, -1} << "H.png";
    QTest::newRow("spaces kept") << Naming{" a b ", true, false, 0, false, 2, 1, 0} << " a b .pdf";
    // Building lets this name through; the delivery check refuses the same ".pdf" for its leading
    // dot.
    QTest::newRow("no name, rule off") << Naming{"", false, true, 0, true, 2, 1, 0} << ".pdf";
    // Digits already in the free name are plain text: the counter 3 is added as _003 and 12 is not
    // taken for a counter.
    QTest::newRow("name with digits after underscore") << Naming{"Scan_12", true, false, 0, true, 2, 3, 0}
                                                       << "Scan_12_003.pdf";
}

void tst_FileNameBuilder::rule()
{
    QFETCH(Naming, naming);
    QFETCH(QString, expected);
    const OutputModelPtr o = preset(naming);
    // The clock is passed in, so the expected names can hold a fixed date and time.
    QCOMPARE(FileNameSettingCntlr::currentFileName(o.get(), [] { return kMoment; }), expected);
}

void tst_FileNameBuilder::noPreset()
{
    const QString name = FileNameSettingCntlr::currentFileName(nullptr);
    // An empty and a null QString compare equal in QCOMPARE, so the difference has to be checked
    // by isNull.
    QVERIFY(name.isEmpty() && !name.isNull());
    QCOMPARE(FileNameSettingCntlr::currentFileName(nullptr, [] { return kMoment; }), QString());
}

void tst_FileNameBuilder::clockReadOnceAndOnlyForTheDate()
{
    // Counts the readings. The first gives kMoment itself; a second would already be 40 days on,
    // at 18 June.
    int reads = 0;
    // A clock that moves on at every reading: one reading keeps date and time together.
    const auto clock = [&] { return kMoment.addSecs(3600 * 24 * 40 * reads++); };
    QCOMPARE(FileNameSettingCntlr::currentFileName(preset({"N", true, true, 0, true, 2, 1, 0}).get(), clock),
             QStringLiteral("N20130509140307_001.pdf"));
    QCOMPARE(reads, 1);
    // One call has the date switched off, the other the whole rule. Neither needs the time, so the
    // count stays at 1.
    FileNameSettingCntlr::currentFileName(preset({"N", true, false, 0, true, 2, 1, 0}).get(), clock);
    FileNameSettingCntlr::currentFileName(preset({"N", false, true, 0, true, 2, 1, 0}).get(), clock);
    QCOMPARE(reads, 1);

    // The default clock is the local time now.
    const QDate today = QDate::currentDate();
    // today was taken before this call, so if midnight passes in between the name starts with the
    // next day; both are accepted.
    const QString name = FileNameSettingCntlr::currentFileName(preset({"", true, true, 0, false, 2, 1, 0}).get());
    QVERIFY2(name.startsWith(today.toString(QStringLiteral("yyyyMMdd"))) ||
                 name.startsWith(today.addDays(1).toString(QStringLiteral("yyyyMMdd"))),
             qPrintable(name));
    // Eight digits of date and six of time, then the four characters of ".pdf".
    QCOMPARE(name.size(), 14 + 4);
}

void tst_FileNameBuilder::codesOutsideTheirSets()
{
    const auto at = [] { return kMoment; };
    // A digit type outside 0-5 counts as the initial 2: three digits.
    for (qint32 digitType : {6, 99, -1, std::numeric_limits<qint32>::min()}) {
        QCOMPARE(FileNameSettingCntlr::currentFileName(preset({"A", true, false, 0, true, digitType, 7, 0}).get(), at),
                 QStringLiteral("A_007.pdf"));
    }
    // A date type outside 0-3 gives the date of the language's type and the plain time.
    const QString byDefault = FileNameSettingCntlr::dateText(OutputModel::defaultDateTimeType(), kMoment);
    // Eight characters fit any of the orders of year, month and day in digits, so the test does
    // not fix which type is the default.
    QCOMPARE(byDefault.size(), 8);
    for (qint32 dateType : {4, 1000, -2}) {
        QCOMPARE(FileNameSettingCntlr::currentFileName(preset({"", true, true, dateType, false, 2, 1, 0}).get(), at),
                 byDefault + QStringLiteral("140307.pdf"));
    }
}

// %1, %2 and %3 stand for year, month and day in the date format, and for hour, minute and second
// in the time format. The two are filled in separately. In the printf row "%%1" comes out as "%1":
// the doubled percent sign becomes one and the 1 after it stays text, while %4 and %0 are kept as
// they are.
void tst_FileNameBuilder::localizedDateType_data()
{
    QTest::addColumn<std::optional<QString>>("dateFormat");
    QTest::addColumn<std::optional<QString>>("timeFormat");
    QTest::addColumn<QString>("expected");

    QTest::newRow("three placeholders each")
        << std::optional<QString>(QString::fromUtf8("%1年%2月%3日")) << std::optional<QString>(QString::fromUtf8("%1時%2分%3秒"))
        << QString::fromUtf8("J2013年05月09日14時03分07秒_01.pdf");
    // A placeholder may be left out or used twice: %1 gives 2013 two times, and "h%1" gives h14
    // without minutes or seconds.
    QTest::newRow("placeholders in any order, repeated")
        << std::optional<QString>(QStringLiteral("%3.%2.%1-%1")) << std::optional<QString>(QStringLiteral("h%1"))
        << QStringLiteral("J09.05.2013-2013h14_01.pdf");
    // printf directives in a translation are text, never a format.
    QTest::newRow("printf directives kept as text")
        << std::optional<QString>(QStringLiteral("%s%n%04d%")) << std::optional<QString>(QStringLiteral("%%1 %4 %0"))
        << QStringLiteral("J%s%n%04d%%1 %4 %0_01.pdf");
    // Without the keys type 3 falls back to the digits of type 0, 20130509 and 140307.
    QTest::newRow("keys missing: digits")
        << std::optional<QString>() << std::optional<QString>() << QStringLiteral("J20130509140307_01.pdf");
}

void tst_FileNameBuilder::localizedDateType()
{
    QFETCH(std::optional<QString>, dateFormat);
    QFETCH(std::optional<QString>, timeFormat);
    QFETCH(QString, expected);
    // Has to stay in scope while the name is built, since its destructor takes the strings away.
    StringsBundle bundle(dateFormat, timeFormat);
    QCOMPARE(FileNameSettingCntlr::currentFileName(preset({"J", true, true, 3, true, 1, 1, 0}).get(),
                                                   [] { return kMoment; }),
             expected);
    Bundle::setMainBundlePath(QStringLiteral(VYN_TEST_BUNDLE));
}

// Sets the bundle path itself, so the result does not hang on which bundle an earlier test used.
void tst_FileNameBuilder::shippedStringsGiveDigitsOnly()
{
    // The English strings keep type 3 to digits, which the delivery's numbering relies on.
    Bundle::setMainBundlePath(QStringLiteral(VYN_TEST_BUNDLE));
    QCOMPARE(FileNameSettingCntlr::currentFileName(preset({"", true, true, 3, false, 2, 1, 0}).get(),
                                                   [] { return kMoment; }),
             QStringLiteral("20130509140307.pdf"));
}

// An empty error means the name passes. Rows with two faults fix the order of the checks:
// "../x.pdf" is reported for its leading dot and not its slash, and a name both too long and with
// a slash for the slash.
void tst_FileNameBuilder::deliveryCheck_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("error");

    QTest::newRow("built name") << "Doc20130509140307_001.pdf" << "";
    QTest::newRow("dots inside") << "a..b.pdf" << "";
    QTest::newRow("space then dot") << " .pdf" << "";
    QTest::newRow("empty") << "" << "Err_MakeFileNameFailed";
    QTest::newRow("leading dot") << ".pdf" << "Err_HeadCharDotFileName";
    QTest::newRow("dot dot") << ".." << "Err_HeadCharDotFileName";
    QTest::newRow("up a folder") << "../x.pdf" << "Err_HeadCharDotFileName";
    QTest::newRow("slash") << "a/b.pdf" << "Err_InValidFileName";
    QTest::newRow("up inside") << "a/../../b.pdf" << "Err_InValidFileName";
    QTest::newRow("absolute") << "/etc/x.pdf" << "Err_InValidFileName";
    // The length 7 is given because the string would otherwise end at the NUL after the first
    // letter.
    QTest::newRow("NUL") << QString::fromUtf16(u"a\0b.pdf", 7) << "Err_InValidFileName";
    QTest::newRow("line break") << "line1\nline2_001.pdf" << "Err_InValidFileName";
    // The literal is split so that the b is not read as another hex digit of \x7f.
    QTest::newRow("delete character") << "a\x7f" "b.pdf" << "Err_InValidFileName";
    QTest::newRow("C1 control") << QStringLiteral("a\u0085b.pdf") << "Err_InValidFileName";
    QTest::newRow("colon") << "a:b.pdf" << "Err_InValidFileName";
    QTest::newRow("vertical bar") << "a|b.pdf" << "Err_InValidFileName";
    // 251 letters and the 4 bytes of ".pdf" make 255, the longest length that passes; the next row
    // has one more.
    QTest::newRow("255 bytes") << QString(251, QLatin1Char('x')) + ".pdf" << "";
    QTest::newRow("256 bytes") << QString(252, QLatin1Char('x')) + ".pdf" << "Err_TooLongFileName";
    // The limit counts UTF-8 bytes, not characters: 125 letters of 2 bytes and 6 ASCII characters
    // are 256 bytes in 131 characters.
    QTest::newRow("256 bytes in 2-byte letters")
        << QString(125, QChar(0x00E9)) + QStringLiteral("ab.pdf") << "Err_TooLongFileName";
    QTest::newRow("too long and a slash") << QString(300, QLatin1Char('x')) + "/b.pdf" << "Err_InValidFileName";
    QTest::newRow("non-ASCII letters") << QStringLiteral("R\u00E9sum\u00E9_001.pdf") << "";
}

void tst_FileNameBuilder::deliveryCheck()
{
    QFETCH(QString, name);
    QFETCH(QString, error);
    // Stays empty when nothing is thrown, which matches the empty error of the passing rows.
    QString thrown;
    try {
        FileNameSettingCntlr::checkFileNameForDelivery(name);
    } catch (const VynException& e) {
        thrown = e.name();
    }
    QCOMPARE(thrown, error);
}

void tst_FileNameBuilder::storedNameCaughtAtDelivery()
{
    // A free name from a restored file that the dialog never checked.
    const OutputModelPtr o = preset({"../../.config/autostart/x", false, false, 0, false, 2, 1, 0});
    // With the rule off the free name is taken over unchanged and gets its extension, so the path
    // parts are still in it when the check sees it.
    const QString name = FileNameSettingCntlr::currentFileName(o.get());
    QVERIFY_THROWS_EXCEPTION(VynException, FileNameSettingCntlr::checkFileNameForDelivery(name));
}

QTEST_MAIN(tst_FileNameBuilder)
#include "tst_filenamebuilder.moc"
