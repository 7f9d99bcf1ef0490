/*
 * Checks what an InputModel shows for its scan settings: four numeric codes, their localized
 * labels and the matching icons. Each table row carries a function that prepares a fresh model,
 * either with the simple settings or in driver mode, together with the codes, texts and pictures
 * expected from it. Expected texts and pictures are read from the same bundle the model uses, so
 * resources() first checks that they exist and that the pictures differ. The bundle path has to be
 * set before any table is built, since the tables look up strings as well.
 */
#include <InputModel.h>
#include <WholeModel.h>

#include <Bundle.h>

#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <functional>

using Setup = std::function<void(InputModel&)>;
// Lets a Setup be stored in a QVariant, which addColumn and QFETCH need for a table column. It has
// to stand outside any namespace and before the first use.
Q_DECLARE_METATYPE(Setup)

namespace {

// A key without an entry is expected to come back as it is; resources() relies on this to find
// gaps in the string table.
QString L(const char* key)
{
    return Bundle::main().localizedString(QLatin1String(key));
}

QImage bundleImage(const QString& name)
{
    // An empty name stands for "no icon" in the tables, and a null image compares equal to the
    // null image the model returns.
    if (name.isEmpty())
        return QImage();
    // Drops the extension and loads a PNG in its place, so "icn_A300.icns" is read from
    // icn_A300.png.
    return QImage(Bundle::main().pathForResource(name.section(QLatin1Char('.'), 0, 0), QStringLiteral("png")));
}

// A driver page-size name buffer: count byte, then UTF-16LE code units, padded to 66.
QByteArray nameBuffer(const QString& text, int countByte = -1, int size = 66)
{
    // A default buffer of 66 bytes has room for the count byte and 32 code units, with one byte
    // over. countByte and size can be set apart from the text to build buffers whose count does
    // not match their contents.
    QByteArray buffer(size, '\0');
    if (size > 0)
        buffer[0] = static_cast<char>(countByte < 0 ? text.size() : countByte);
    // Unit i takes bytes 1 + 2i and 2 + 2i, low byte first, and is written only if both fit. With
    // "Ab" and size 4, "A" fills bytes 1 and 2; "b" would need byte 4, so byte 3 stays zero as
    // half a unit.
    for (int i = 0; i < text.size() && 2 + 2 * i < size; ++i) {
        buffer[1 + 2 * i] = static_cast<char>(text.at(i).unicode() & 0xFF);
        buffer[2 + 2 * i] = static_cast<char>(text.at(i).unicode() >> 8);
    }
    return buffer;
}

Setup driver(const Setup& more = Setup())
{
    // Captures the further setup by value, because the returned function runs long after the
    // argument is gone. Driver mode is switched on first and the row's own changes follow.
    return [more](InputModel& m) {
        m.setIsUseDriverSetting(true);
        // Calling an empty std::function throws, and plain driver() passes one.
        if (more)
            more(m);
    };
}

}  // namespace

// The slots run in this order, so a missing string or image shows up in resources() before the
// table tests that depend on it.
class tst_InputDisp : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void resources();
    void labels_data();
    void labels();
    void customPageSizeName_data();
    void customPageSizeName();
    void chosenIcons();
};

void tst_InputDisp::initTestCase()
{
    // Qt Test calls initTestCase() before the _data functions, which is why those can already use
    // L() to fill their rows.
    Bundle::setMainBundlePath(QStringLiteral(VYN_TEST_BUNDLE));
    QVERIFY(Bundle::main().isValid());
}

void tst_InputDisp::resources()
{
    // Every key and image the labels and icons name is in the bundle.
    const char* keys[] = {
        "Color_ColBWDetector", "Color_Color", "Color_Color_Photo", "Color_Gray", "Color_Gray_Photo",
        "Color_BW", "Color_DrvColBWDetector", "Color_DrvColor", "Color_DrvGray", "Color_DrvBW",
        "Color_DrvED", "Color_DrvGlint2", "PaperSize_Auto", "PaperSize_A4", "PaperSize_A5",
        "PaperSize_A6", "PaperSize_B5", "PaperSize_B6", "PaperSize_Legal", "PaperSize_Letter",
        "PaperSize_A5R", "PaperSize_A6R", "PaperSize_B6R", "PaperSize_MAX", "Resolution_Auto",
        "Resolution_150", "Resolution_200", "Resolution_300", "Resolution_400", "Resolution_600",
        "Resolution_DrvAuto", "Resolution_DrvUnit", "ReadPage_Skip", "ReadPage_One",
        "ReadPage_Both", "ReadPage_Folio"};
    for (const char* key : keys)
        QVERIFY2(L(key) != QLatin1String(key), key);
    // labels_data() replaces the %d with a number by itself, so the text must contain exactly that
    // placeholder.
    QVERIFY(L("Resolution_DrvUnit").contains(QLatin1String("%d")));
    // Pins one real text; the loop above would also accept a table in another language.
    QCOMPARE(L("Color_Color"), QStringLiteral("Color"));

    const char* images[] = {
        "icn_A600.icns", "icn_A300.icns", "icn_A150.icns", "icn_C600.icns", "icn_C300.icns",
        "icn_C150.icns", "icn_G600.icns", "icn_G300.icns", "icn_G150.icns", "icn_B600.icns",
        "icn_B300.icns", "icn_B150.icns", "panel_blankskip.png", "panel_simplex.png",
        "panel_duplex.png", "panel_folio.png", "panel_deskew.png", "panel_textdir.png"};
    QSet<QByteArray> distinct;
    for (const char* name : images) {
        const QImage image = WholeModel::namedImage(QLatin1String(name));
        QVERIFY2(!image.isNull(), name);
        // Takes a deep copy of the pixel bytes, so the set stays valid after the image is gone.
        // Identical pictures would collapse into one entry and make the set smaller than the list.
        distinct.insert(QByteArray(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes()));
    }
    // Told apart in the tests below only if the pictures differ.
    QCOMPARE(distinct.size(), int(std::size(images)));
}

// Rows give the setup first, then codes, texts, icon names and the two flags. Expected codes and
// labels are listed separately because several codes can share a label, and a code without a label
// is still returned.
void tst_InputDisp::labels_data()
{
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<QList<int>>("codes");  // colour, paper, dpi, side
    QTest::addColumn<QString>("color");
    QTest::addColumn<QString>("paper");
    QTest::addColumn<QString>("resolution");
    QTest::addColumn<QString>("side");
    QTest::addColumn<QString>("icon");
    QTest::addColumn<QString>("sideIcon");
    QTest::addColumn<bool>("deskew");
    QTest::addColumn<bool>("textDirection");

    // Driver mode inserts the number into a text with a placeholder, where the simple mode has a
    // ready-made text per resolution.
    const QString unit200 = L("Resolution_DrvUnit").replace(QLatin1String("%d"), QLatin1String("200"));
    auto row = [](const char* name) -> QTestData& { return QTest::newRow(name); };
    // labels() calls the setup without checking it, so a row without changes needs a function that
    // does nothing, not an empty one.
    const Setup none = [](InputModel&) {};

    // The reference for the other rows: colour 1, automatic paper, 200 dpi, side 0. The icon name
    // joins a letter for the colour group with a resolution column, and 200 dpi belongs to the 300
    // column.
    row("fresh preset") << none << QList<int>{1, 0, 200, 0} << L("Color_Color") << L("PaperSize_Auto")
        << L("Resolution_200") << L("ReadPage_Skip") << "icn_C300.icns" << "panel_blankskip.png" << true << false;
    // The codes equal those of the fresh preset; what changes is the wording, which driver mode
    // takes from its own labels for colour and resolution.
    row("driver mode, initial values") << driver() << QList<int>{1, 0, 200, 0} << L("Color_DrvColor")
        << L("PaperSize_Auto") << unit200 << L("ReadPage_Skip") << "icn_C300.icns" << "panel_blankskip.png" << true << false;

    // Colour modes of the driver's values.
    row("driver error diffusion") << driver([](InputModel& m) { m.setIcap_PIXELTYPE(0); m.setIcap_HALFTONES(QByteArray("Error Diffusion")); })
        << QList<int>{6, 0, 200, 0} << L("Color_DrvED") << L("PaperSize_Auto") << unit200 << L("ReadPage_Skip")
        << "icn_B300.icns" << "panel_blankskip.png" << true << false;
    row("driver halftone None") << driver([](InputModel& m) { m.setIcap_PIXELTYPE(0); })
        << QList<int>{5, 0, 200, 0} << L("Color_DrvBW") << L("PaperSize_Auto") << unit200 << L("ReadPage_Skip")
        << "icn_B300.icns" << "panel_blankskip.png" << true << false;
    // The halftone name has to match exactly. In lower case it is not recognised, and the code is
    // the plain black and white 5 instead of 6.
    row("driver halftone in other case") << driver([](InputModel& m) { m.setIcap_PIXELTYPE(0); m.setIcap_HALFTONES(QByteArray("error diffusion")); })
        << QList<int>{5, 0, 200, 0} << L("Color_DrvBW") << L("PaperSize_Auto") << unit200 << L("ReadPage_Skip")
        << "icn_B300.icns" << "panel_blankskip.png" << true << false;
    // Both conditions are set on purpose: text enhancement outranks the halftone name, giving 7
    // where the halftone alone gives 6.
    row("driver text enhancement") << driver([](InputModel& m) { m.setIcap_PIXELTYPE(0); m.setCcap_QVI_TEXTENHANCE(1); m.setIcap_HALFTONES(QByteArray("Error Diffusion")); })
        << QList<int>{7, 0, 200, 0} << L("Color_DrvGlint2") << L("PaperSize_Auto") << unit200 << L("ReadPage_Skip")
        << "icn_B300.icns" << "panel_blankskip.png" << true << false;
    // Page type detection outranks the pixel type, so the code is 0 although pixel type 1 on its
    // own stands for grey.
    row("driver page type detection") << driver([](InputModel& m) { m.setCcap_QVI_DETECTPAGETYPE(2); m.setIcap_PIXELTYPE(1); })
        << QList<int>{0, 0, 200, 0} << L("Color_DrvColBWDetector") << L("PaperSize_Auto") << unit200 << L("ReadPage_Skip")
        << "icn_A300.icns" << "panel_blankskip.png" << true << false;
    // Photo mode raises the code from grey to 4, yet the label stays the driver's plain grey. The
    // simple mode has a separate label for the same code, as the "simple grey photo" row shows.
    row("driver grey photo") << driver([](InputModel& m) { m.setIcap_PIXELTYPE(1); m.setCcap_QVI_PHOTOMODE(1); })
        << QList<int>{4, 0, 200, 0} << L("Color_DrvGray") << L("PaperSize_Auto") << unit200 << L("ReadPage_Skip")
        << "icn_G300.icns" << "panel_blankskip.png" << true << false;
    row("driver colour photo") << driver([](InputModel& m) { m.setCcap_QVI_PHOTOMODE(1); })
        << QList<int>{2, 0, 200, 0} << L("Color_DrvColor") << L("PaperSize_Auto") << unit200 << L("ReadPage_Skip")
        << "icn_C300.icns" << "panel_blankskip.png" << true << false;
    row("driver other pixel type") << driver([](InputModel& m) { m.setIcap_PIXELTYPE(3); m.setScnStColorType(3); })
        << QList<int>{3, 0, 200, 0} << L("Color_DrvGray") << L("PaperSize_Auto") << unit200 << L("ReadPage_Skip")
        << "icn_G300.icns" << "panel_blankskip.png" << true << false;

    // Simple colour codes outside what the pop-up offers.
    row("simple colour 6") << Setup([](InputModel& m) { m.setScnStColorType(6); })
        << QList<int>{6, 0, 200, 0} << "" << L("PaperSize_Auto") << L("Resolution_200") << L("ReadPage_Skip")
        << "icn_B300.icns" << "panel_blankskip.png" << true << false;
    // An unknown code is passed on unchanged and gets an empty label, while the icon falls back to
    // the colour group.
    row("simple colour out of set") << Setup([](InputModel& m) { m.setScnStColorType(42); })
        << QList<int>{42, 0, 200, 0} << "" << L("PaperSize_Auto") << L("Resolution_200") << L("ReadPage_Skip")
        << "icn_C300.icns" << "panel_blankskip.png" << true << false;
    row("simple colour negative") << Setup([](InputModel& m) { m.setScnStColorType(-1); m.setScnStResolutionType(1); })
        << QList<int>{-1, 0, 150, 0} << "" << L("PaperSize_Auto") << L("Resolution_150") << L("ReadPage_Skip")
        << "icn_C150.icns" << "panel_blankskip.png" << true << false;
    row("simple grey photo") << Setup([](InputModel& m) { m.setScnStColorType(4); })
        << QList<int>{4, 0, 200, 0} << L("Color_Gray_Photo") << L("PaperSize_Auto") << L("Resolution_200") << L("ReadPage_Skip")
        << "icn_G300.icns" << "panel_blankskip.png" << true << false;

    // Resolutions and the icon column.
    row("simple automatic resolution") << Setup([](InputModel& m) { m.setScnStResolutionType(0); })
        << QList<int>{1, 0, -1, 0} << L("Color_Color") << L("PaperSize_Auto") << L("Resolution_Auto") << L("ReadPage_Skip")
        << "icn_C600.icns" << "panel_blankskip.png" << true << false;
    // An unknown resolution type is treated as automatic, unlike an unknown colour, which keeps
    // its number and loses its label.
    row("simple resolution out of set") << Setup([](InputModel& m) { m.setScnStResolutionType(9); })
        << QList<int>{1, 0, -1, 0} << L("Color_Color") << L("PaperSize_Auto") << L("Resolution_Auto") << L("ReadPage_Skip")
        << "icn_C600.icns" << "panel_blankskip.png" << true << false;
    row("simple 400 dpi") << Setup([](InputModel& m) { m.setScnStResolutionType(4); m.setScnStColorType(5); })
        << QList<int>{5, 0, 400, 0} << L("Color_BW") << L("PaperSize_Auto") << L("Resolution_400") << L("ReadPage_Skip")
        << "icn_B600.icns" << "panel_blankskip.png" << true << false;
    row("simple 300 dpi") << Setup([](InputModel& m) { m.setScnStResolutionType(3); m.setScnStColorType(0); })
        << QList<int>{0, 0, 300, 0} << L("Color_ColBWDetector") << L("PaperSize_Auto") << L("Resolution_300") << L("ReadPage_Skip")
        << "icn_A300.icns" << "panel_blankskip.png" << true << false;
    row("driver automatic resolution") << driver([](InputModel& m) { m.setCcap_QVI_AUTORESOLUTION(1); })
        << QList<int>{1, 0, -1, 0} << L("Color_DrvColor") << L("PaperSize_Auto") << L("Resolution_DrvAuto") << L("ReadPage_Skip")
        << "icn_C600.icns" << "panel_blankskip.png" << true << false;
    // The fraction is cut off, not rounded, and this decides the icon too: 199 falls in the 150
    // column, whereas 200 would be in the 300 column.
    row("driver resolution truncates") << driver([](InputModel& m) { m.setIcap_XRESOLUTION(199.9f); })
        << QList<int>{1, 0, 199, 0} << L("Color_DrvColor") << L("PaperSize_Auto")
        << L("Resolution_DrvUnit").replace(QLatin1String("%d"), QLatin1String("199")) << L("ReadPage_Skip")
        << "icn_C150.icns" << "panel_blankskip.png" << true << false;
    row("driver 1200 dpi") << driver([](InputModel& m) { m.setIcap_XRESOLUTION(1200.0f); })
        << QList<int>{1, 0, 1200, 0} << L("Color_DrvColor") << L("PaperSize_Auto")
        << L("Resolution_DrvUnit").replace(QLatin1String("%d"), QLatin1String("1200")) << L("ReadPage_Skip")
        << "icn_C600.icns" << "panel_blankskip.png" << true << false;
    // Converting a NaN to int is undefined in C++, so the model has to catch it beforehand; the
    // expected answer is 200.
    row("driver resolution not a number") << driver([](InputModel& m) { m.setIcap_XRESOLUTION(std::nanf("")); })
        << QList<int>{1, 0, 200, 0} << L("Color_DrvColor") << L("PaperSize_Auto") << unit200 << L("ReadPage_Skip")
        << "icn_C300.icns" << "panel_blankskip.png" << true << false;

    // Paper sizes.
    row("driver A5R") << driver([](InputModel& m) { m.setCcap_QVI_DETECTPAGESIZE(0); m.setCcap_QVIM_PAPERSIZE(2); })
        << QList<int>{1, 8, 200, 0} << L("Color_DrvColor") << L("PaperSize_A5R") << unit200 << L("ReadPage_Skip")
        << "icn_C300.icns" << "panel_blankskip.png" << true << false;
    row("driver maximum size") << driver([](InputModel& m) { m.setCcap_QVI_DETECTPAGESIZE(0); m.setCcap_QVIM_PAPERSIZE(-1); })
        << QList<int>{1, 11, 200, 0} << L("Color_DrvColor") << L("PaperSize_MAX") << unit200 << L("ReadPage_Skip")
        << "icn_C300.icns" << "panel_blankskip.png" << true << false;
    row("driver letter") << driver([](InputModel& m) { m.setCcap_QVI_DETECTPAGESIZE(0); m.setCcap_QVIM_PAPERSIZE(9); })
        << QList<int>{1, 7, 200, 0} << L("Color_DrvColor") << L("PaperSize_Letter") << unit200 << L("ReadPage_Skip")
        << "icn_C300.icns" << "panel_blankskip.png" << true << false;
    // A driver paper code with no translation falls back to the simple setting, here 3, which is
    // labelled A6.
    row("driver unknown paper code") << driver([](InputModel& m) { m.setCcap_QVI_DETECTPAGESIZE(0); m.setCcap_QVIM_PAPERSIZE(77); m.setScnStPaperSizeType(3); })
        << QList<int>{1, 3, 200, 0} << L("Color_DrvColor") << L("PaperSize_A6") << unit200 << L("ReadPage_Skip")
        << "icn_C300.icns" << "panel_blankskip.png" << true << false;
    // With detection off and the paper code left at its initial value, the size counts as custom,
    // code 12, and the label comes from the name buffer. The accented letter checks that it is not
    // read as plain ASCII.
    row("driver custom size named") << driver([](InputModel& m) { m.setCcap_QVI_DETECTPAGESIZE(0); m.setCcap_QVIM_CUSTOMPAGESIZENAME(nameBuffer(QStringLiteral("R\u00e9c"))); })
        << QList<int>{1, 12, 200, 0} << L("Color_DrvColor") << QStringLiteral("R\u00e9c") << unit200 << L("ReadPage_Skip")
        << "icn_C300.icns" << "panel_blankskip.png" << true << false;
    row("driver custom size without name") << driver([](InputModel& m) { m.setCcap_QVI_DETECTPAGESIZE(0); })
        << QList<int>{1, 12, 200, 0} << L("Color_DrvColor") << "" << unit200 << L("ReadPage_Skip")
        << "icn_C300.icns" << "panel_blankskip.png" << true << false;
    row("simple paper out of set") << Setup([](InputModel& m) { m.setScnStPaperSizeType(13); })
        << QList<int>{1, 13, 200, 0} << L("Color_Color") << "" << L("Resolution_200") << L("ReadPage_Skip")
        << "icn_C300.icns" << "panel_blankskip.png" << true << false;

    // Reading sides, deskew and text direction.
    row("simple one side, no deskew") << Setup([](InputModel& m) { m.setScnStReaderSideType(1); m.setScnStSkewType(0); })
        << QList<int>{1, 0, 200, 1} << L("Color_Color") << L("PaperSize_Auto") << L("Resolution_200") << L("ReadPage_One")
        << "icn_C300.icns" << "panel_simplex.png" << false << false;
    // Skew type 2 shows the same deskew icon as the initial type; the row above shows that 0
    // removes it.
    row("simple folio, deskew by contents, text direction") << Setup([](InputModel& m) { m.setScnStReaderSideType(3); m.setScnStSkewType(2); m.setIsRecCharDir(true); })
        << QList<int>{1, 0, 200, 3} << L("Color_Color") << L("PaperSize_Auto") << L("Resolution_200") << L("ReadPage_Folio")
        << "icn_C300.icns" << "panel_folio.png" << true << true;
    // A side outside the set keeps its number but has neither label nor icon.
    row("simple side out of set") << Setup([](InputModel& m) { m.setScnStReaderSideType(4); })
        << QList<int>{1, 0, 200, 4} << L("Color_Color") << L("PaperSize_Auto") << L("Resolution_200") << ""
        << "icn_C300.icns" << "" << true << false;
    // Blank skip has to be turned off, since it decides the side while it is on. The simple text
    // direction flag is set as well and must have no effect in driver mode, so the last column is
    // false.
    row("driver folded sheet") << driver([](InputModel& m) { m.setCcap_QVI_BLANKSKIP(0); m.setCcap_QVI_FOLDLARGESIZE(1); m.setCcap_QVI_DESKEW(0); m.setIsRecCharDir(true); })
        << QList<int>{1, 0, 200, 3} << L("Color_DrvColor") << L("PaperSize_Auto") << unit200 << L("ReadPage_Folio")
        << "icn_C300.icns" << "panel_folio.png" << false << false;
    // The opposite case: the driver's own direction setting turns the icon on, and the simple skew
    // type of 0 does not remove the deskew icon.
    row("driver duplex, text direction") << driver([](InputModel& m) { m.setCcap_QVI_BLANKSKIP(0); m.setCcap_QVI_RECOGNIZE_DIRECTION(1); m.setScnStSkewType(0); })
        << QList<int>{1, 0, 200, 2} << L("Color_DrvColor") << L("PaperSize_Auto") << unit200 << L("ReadPage_Both")
        << "icn_C300.icns" << "panel_duplex.png" << true << true;
    // The simple side is set to 2 as a decoy; driver mode goes by its duplex setting and reports
    // 1.
    row("driver one side") << driver([](InputModel& m) { m.setCcap_QVI_BLANKSKIP(0); m.setCap_DUPLEXENABLED(0); m.setScnStReaderSideType(2); })
        << QList<int>{1, 0, 200, 1} << L("Color_DrvColor") << L("PaperSize_Auto") << unit200 << L("ReadPage_One")
        << "icn_C300.icns" << "panel_simplex.png" << true << false;
}

void tst_InputDisp::labels()
{
    QFETCH(Setup, setup);
    QFETCH(QList<int>, codes);
    QFETCH(QString, color);
    QFETCH(QString, paper);
    QFETCH(QString, resolution);
    QFETCH(QString, side);
    QFETCH(QString, icon);
    QFETCH(QString, sideIcon);
    QFETCH(bool, deskew);
    QFETCH(bool, textDirection);

    InputModel m;
    setup(m);
    // The codes are compared before texts and pictures. QCOMPARE leaves the test at the first
    // mismatch, so a wrong code is reported as such and not as a wrong label.
    QCOMPARE(m.currentColorMode(), codes[0]);
    QCOMPARE(m.currentPaperSize(), codes[1]);
    QCOMPARE(m.currentResolution(), codes[2]);
    QCOMPARE(m.currentReaderSide(), codes[3]);
    QCOMPARE(m.dispColorMode(), color);
    QCOMPARE(m.dispPaperSize(), paper);
    QCOMPARE(m.dispResolution(), resolution);
    QCOMPARE(m.dispReaderSide(), side);
    QCOMPARE(m.dispIcon(), bundleImage(icon));
    QCOMPARE(m.dispReaderSideIcon(), bundleImage(sideIcon));
    // Where a flag is false the model must return a null image, not an empty or dimmed picture.
    QCOMPARE(m.dispDeskewIcon(), deskew ? bundleImage(QStringLiteral("panel_deskew.png")) : QImage());
    QCOMPARE(m.dispRecognizeDirectionIcon(), textDirection ? bundleImage(QStringLiteral("panel_textdir.png")) : QImage());
}

void tst_InputDisp::customPageSizeName_data()
{
    QTest::addColumn<QByteArray>("buffer");
    QTest::addColumn<QString>("label");
    QTest::newRow("three characters") << nameBuffer(QStringLiteral("Abc")) << "Abc";
    QTest::newRow("count zero") << nameBuffer(QString()) << "";
    QTest::newRow("empty buffer") << QByteArray() << "";
    // The buffer has 100 bytes, enough for all 40 characters, so the cut to 32 comes from the
    // limit on the count and not from the end of the data.
    QTest::newRow("count above 32") << nameBuffer(QString(40, QLatin1Char('x')), 40, 100) << QString(32, QLatin1Char('x'));
    // 200 does not fit a signed char, so the count byte must be read as unsigned. It is then held
    // to what the 5 bytes contain: one count byte and two whole units.
    QTest::newRow("count beyond the buffer") << nameBuffer(QStringLiteral("Ab"), 200, 5) << "Ab";
    // The count says 2, but 4 bytes leave room for one whole unit and half of another; the half is
    // dropped.
    QTest::newRow("half a code unit") << nameBuffer(QStringLiteral("Ab"), 2, 4) << "A";
    QTest::newRow("count byte alone") << nameBuffer(QString(), 9, 1) << "";
    // The name goes through the string table like any label, so a custom size that happens to be
    // called like a key is shown translated. Other names come back as they are.
    QTest::newRow("localized like a key") << nameBuffer(QStringLiteral("PaperSize_A4")) << L("PaperSize_A4");
    // These characters need the high byte of each unit: U+540D is stored as 0D 54.
    QTest::newRow("non-Latin") << nameBuffer(QStringLiteral("\u540d\u523a")) << QStringLiteral("\u540d\u523a");
}

void tst_InputDisp::customPageSizeName()
{
    QFETCH(QByteArray, buffer);
    QFETCH(QString, label);
    // Both modes must show the same name. Each pass sets what either needs to reach the custom
    // size: detection off for the driver, paper type 12 for the simple settings.
    for (bool driverMode : {true, false}) {
        InputModel m;
        m.setIsUseDriverSetting(driverMode);
        m.setCcap_QVI_DETECTPAGESIZE(0);
        m.setScnStPaperSizeType(12);
        m.setCcap_QVIM_CUSTOMPAGESIZENAME(buffer);
        QCOMPARE(m.dispPaperSize(), label);
    }
}

void tst_InputDisp::chosenIcons()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Only the size is compared later, so 9 by 5 has to stay different from the size of the bundle
    // icons.
    QImage picture(9, 5, QImage::Format_ARGB32);
    picture.fill(Qt::magenta);
    const QString path = dir.filePath(QStringLiteral("chosen.png"));
    QVERIFY(picture.save(path));

    InputModel m;
    // An icon path set on the item replaces the one worked out from the settings; a fresh model
    // would show icn_C300.
    m.input_WholeModel()->setIconPath(QStringLiteral("icn_G150.icns"));
    QCOMPARE(m.dispIcon(), bundleImage(QStringLiteral("icn_G150.icns")));
    m.input_WholeModel()->setAlternateIconPath(path);
    // Setting the alternate path alone changes nothing. It takes effect once the flag below is
    // set.
    QCOMPARE(m.dispIcon(), bundleImage(QStringLiteral("icn_G150.icns")));
    m.input_WholeModel()->setUseAlternateIcon(true);
    QCOMPARE(m.dispIcon().size(), QSize(9, 5));
    // A chosen icon that is gone shows nothing rather than another picture.
    m.input_WholeModel()->setAlternateIconPath(dir.filePath(QStringLiteral("gone.png")));
    QVERIFY(m.dispIcon().isNull());
    // The base item draws no icon.
    QVERIFY(PanelModel().dispIcon().isNull());
}

// The .moc include that follows belongs to the Q_OBJECT class in this .cpp; without it the class
// would lack its meta-object code at link time.
QTEST_MAIN(tst_InputDisp)
#include "tst_inputdisp.moc"
