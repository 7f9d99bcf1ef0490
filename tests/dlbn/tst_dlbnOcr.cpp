// The OCR text layer: words of an English page found again by pdftotext at their places,
// invisible and in an embedded font that readers take as it is; a two-column page read
// column by column, line by line; pages recognised side by side and written in order, a page
// the engine cannot read, pages without a word; the languages of the OCR table and missing
// data files.
#include "DlbnDocument.h"
#include "DlbnFailure.h"
#include "DlbnTestSupport.h"
#include "OcrLanguages.h"
#include "OcrPool.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QMap>
#include <QPainter>
#include <QPainterPath>
#include <QRawFont>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace dlbntest;

namespace {

// Both the drawing and the expected text come from here. "Vynalis" has to stay the first word,
// because englishPage measures it by name and the tests look it up.
const QStringList kLines = {"Vynalis scans paper quickly", "The quick brown fox jumps",
                            "over the lazy dog 12345"};

// Large DejaVu text at 300 dpi; the box of the first word, in pixels, goes to firstWord.
QImage englishPage(QRect* firstWord)
{
    QImage img(2480, 1300, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    QFont font("DejaVu Sans");
    font.setPixelSize(64);
    p.setFont(font);
    p.setPen(QColor(10, 10, 60));
    const QFontMetrics m(font);
    // This y is a baseline, not a top edge. The first line starts at (200, 250), the same offset
    // that moves the word's box below, so the two must change together.
    int y = 250;
    for (const QString& line : kLines) {
        p.drawText(200, y, line);
        y += 250;
    }
    *firstWord = m.tightBoundingRect("Vynalis").translated(200, 250);
    return img;
}

// Two columns with a gutter narrower than a text line, as in a journal: read across, the
// lines of the two columns would make nonsense.
const QStringList kLeftColumn = {"Every morning the scanner wakes before",
                                 "the office does and waits for paper.",
                                 "A stack of letters goes into the tray,",
                                 "one sheet after another, and each page",
                                 "becomes a picture that the program",
                                 "keeps until the whole batch is done."};
// The expected reading order is the left list followed by this one, and the last line here must
// also turn up as a whole line of the extracted text.
const QStringList kRightColumn = {"Later the pictures turn into a file",
                                  "that anyone can search for a name,",
                                  "a number or a single forgotten word,",
                                  "because the words were read as well",
                                  "and placed under the image where",
                                  "they stand on the page itself."};

// The ink box decides which recognised words belong to the line; the taller type box limits how
// high their boxes may be.
struct DrawnLine {
    QString text;
    QRect ink;  // in pixels
    QRect type; // from the font's ascent to its descent
};

// Appends the lines in reading order, the whole left column before the right one.
QImage twoColumnPage(QList<DrawnLine>* lines)
{
    QImage img(2480, 560, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    QFont font("DejaVu Serif");
    font.setPixelSize(44);
    p.setFont(font);
    p.setPen(Qt::black);
    const QFontMetrics m(font);
    const int columns[2] = {150, 1290};
    const QStringList* texts[2] = {&kLeftColumn, &kRightColumn};
    for (int c = 0; c < 2; ++c) {
        // Both columns start at the same baseline and step by 56 pixels, so each left line has a
        // right one level with it, which tempts an engine to read across.
        int y = 150;
        for (const QString& line : *texts[c]) {
            p.drawText(columns[c], y, line);
            lines->append({line, m.tightBoundingRect(line).translated(columns[c], y),
                           QRect(columns[c], y - m.ascent(), m.horizontalAdvance(line), m.height())});
            y += 56;
        }
    }
    return img;
}

// Joining with a space first makes the end of a line separate words just as a space does.
QStringList wordsOf(const QStringList& lines)
{
    return lines.join(' ').split(' ', Qt::SkipEmptyParts);
}

// The share of the words that come out in their order: longest common subsequence.
double wordsInOrder(const QStringList& want, const QStringList& got)
{
    // Two rows of the usual table are enough, as each row depends on the one before. Index 0
    // stands for the empty start of got and stays 0. Wanting a, b, c and getting a, c, b gives 2
    // of 3; additional words in got do not lower the share.
    std::vector<int> previous(static_cast<size_t>(got.size()) + 1, 0);
    std::vector<int> row(previous.size(), 0);
    for (const QString& w : want) {
        for (int j = 0; j < got.size(); ++j)
            row[size_t(j) + 1] = w == got[j] ? previous[size_t(j)] + 1
                                             : std::max(row[size_t(j)], previous[size_t(j) + 1]);
        // After the swap previous holds the newest row. The old values left in row do no harm,
        // because each entry is written before the next one reads it.
        std::swap(previous, row);
    }
    // An empty expectation gives 0, so it cannot pass as a perfect match.
    return want.isEmpty() ? 0 : double(previous.back()) / want.size();
}

// The box is in points and measured from the top left corner of the page, as pdftotext reports it,
// so y grows downwards like the pixels of the drawing.
struct Word {
    QString text;
    QRectF box;
};

// Returns the words in the order pdftotext lists them, or none when its output cannot be opened.
// Each call overwrites words.html in the folder.
QList<Word> wordsWithBoxes(const QString& pdf, const QString& folder)
{
    const QString html = folder + "/words.html";
    runTool("pdftotext", {"-bbox", pdf, html});
    QFile f(html);
    QList<Word> words;
    if (!f.open(QIODevice::ReadOnly))
        return words;
    QXmlStreamReader xml(&f);
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("word")) {
            // The attributes have to be taken before readElementText, which moves the reader on to
            // the closing tag, where there are none.
            const auto a = xml.attributes();
            Word w;
            w.box = QRectF(QPointF(a.value("xMin").toDouble(), a.value("yMin").toDouble()),
                           QPointF(a.value("xMax").toDouble(), a.value("yMax").toDouble()));
            w.text = xml.readElementText();
            words.append(w);
        }
    }
    return words;
}

// Sets an environment variable for the length of a scope and then restores it. A variable that was
// unset is removed again instead of being left empty, which qgetenv alone could not tell apart.
// The name is kept as a pointer, so it must outlive the object; the tests pass literals.
class EnvironmentValue {
public:
    EnvironmentValue(const char* name, const QByteArray& value)
        : mName(name), mHad(qEnvironmentVariableIsSet(name)), mOld(qgetenv(name))
    {
        qputenv(name, value);
    }
    ~EnvironmentValue()
    {
        if (mHad)
            qputenv(mName, mOld);
        else
            qunsetenv(mName);
    }

private:
    const char* mName;
    bool mHad;
    QByteArray mOld;
};

// An engine that reads a page's number from its first pixel and answers one word, "pageN",
// once the pages it is told to wait for are done, so that the test decides the order in
// which pages finish.
class ScriptedEngine : public dlbn::OcrRecognizer {
public:
    // Shared by the test and the engines of its pool. The lock guards finished, running and held,
    // while engines is atomic because constructors and destructors change it without the lock.
    // Engines keep a reference and count themselves out at the end, so a Script must be declared
    // before its pool to outlive it.
    struct Script {
        std::mutex lock;
        std::condition_variable changed;
        std::vector<int> finished;
        int running = 0;
        bool reverse = false; // each page waits for every later page of `pages`
        int pages = 0;
        bool held = false;    // every page waits until held is cleared
        std::atomic<int> engines{0}; // alive
    };

    explicit ScriptedEngine(Script& script) : mScript(script) { ++mScript.engines; }
    ~ScriptedEngine() override { --mScript.engines; }

    std::vector<dlbn::OcrLine> recognize(const dlbn::OcrImage& image, const std::atomic<bool>* cancel) override
    {
        const int page = image.pixels.at(0);
        std::unique_lock<std::mutex> lock(mScript.lock);
        // Announced before the wait, so that a test can tell when its engines are occupied while
        // they are still held.
        ++mScript.running;
        mScript.changed.notify_all();
        // Looks at the cancel flag now and then, so that a failing test does not hang.
        while (!mScript.changed.wait_for(lock, std::chrono::milliseconds(20), [&] {
            // Setting this flag does not signal the condition variable, so it is the 20 ms timeout
            // that gets it noticed.
            if (cancel && *cancel)
                return true;
            if (mScript.held)
                return false;
            if (!mScript.reverse)
                return true;
            // With four pages, page 3 has no later page and ends at once, which releases 2, then
            // 1, then 0. This needs a worker for each page: with fewer, early pages would occupy
            // the workers and wait for pages that cannot start.
            for (int later = page + 1; later < mScript.pages; ++later)
                if (std::find(mScript.finished.begin(), mScript.finished.end(), later) == mScript.finished.end())
                    return false;
            return true;
        })) {
        }
        --mScript.running;
        // Recorded under the lock and then announced, so that an earlier page waiting for this one
        // checks the list again.
        mScript.finished.push_back(page);
        mScript.changed.notify_all();
        dlbn::OcrWord word;
        for (char c : QString("page%1").arg(page).toStdString())
            word.text.push_back(static_cast<char32_t>(c));
        // The box lies well inside the 400 by 300 pixels of numberedPage, with the baseline
        // between its top and bottom.
        word.left = 20;
        word.top = 20;
        word.right = 220;
        word.bottom = 60;
        dlbn::OcrLine line;
        line.words.push_back(word);
        line.baseline = 52;
        line.height = 40;
        return {line};
    }

private:
    Script& mScript;
};

// The factory ignores the languages asked for, so no data files are needed, and holds the script
// by reference.
dlbn::OcrPool::EngineFactory scripted(ScriptedEngine::Script& script)
{
    return [&script](const dlbn::OcrLanguageSet&) { return std::make_unique<ScriptedEngine>(script); };
}

// A small grey page whose first pixel holds its number.
Page numberedPage(int number)
{
    QImage img(400, 300, QImage::Format_RGB32);
    img.fill(Qt::white);
    Page page = pageFromImage(img, 8, 100, 100);
    // The number replaces one grey value, so it has to fit in a byte. ScriptedEngine reads it back
    // from the same place, which works as long as the pixels reach the engine unchanged.
    page.pixels[0] = static_cast<uint8_t>(number);
    return page;
}

// Takes a document up to the point where pages can be added: languages, then the file, then the
// PDF profile. Each step runs only if the one before succeeded, and the first failing code is
// returned.
int setUpOcr(dlbn::DlbnDocument& d, const QString& path)
{
    int r = d.modeSet(DLBN_MODE_STANDARD, DLBN_LANG_ENGLISH, 0);
    if (r == DLBN_OK)
        r = d.open(QFile::encodeName(path).constData(), 1);
    const DLBN_ProfileBlock profile{1, 16, DLBN_PROFILE_PDF, 0, 0};
    if (r == DLBN_OK)
        r = d.subModeSet(DLBN_SUBMODE_PROFILE, &profile);
    return r;
}

// Linux lists one folder here for each thread of the process. Where the path does not exist the
// count is 0, so a difference of 1 is never found by mistake.
int threadsOfThisProcess()
{
    return int(QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

// pdftotext ends each page with a form feed, so splitting leaves one empty piece after the last
// page. Only that one is dropped: two pages without text give "\f\f", three pieces, and still
// count as two pages.
QStringList textOfEachPage(const QString& pdf)
{
    QStringList pages = QString::fromUtf8(runTool("pdftotext", {pdf, "-"}).out).split('\f');
    if (!pages.isEmpty() && pages.last().trimmed().isEmpty())
        pages.removeLast();
    for (QString& p : pages)
        p = p.simplified();
    return pages;
}


// The font program's big-endian fields and tables, as the TrueType format lays them out.
quint32 be(const QByteArray& b, qsizetype at, int bytes)
{
    quint32 v = 0;
    // Reads one to four bytes, highest first: 00 01 00 00 gives 0x00010000. The range is not
    // checked here, so callers compare sizes beforehand.
    for (int i = 0; i < bytes; ++i)
        v = (v << 8) | static_cast<uchar>(b.at(at + i));
    return v;
}

// The cast brings back the sign: the bytes FF FE are 65534 unsigned and -2 here.
qint16 be16s(const QByteArray& b, qsizetype at)
{
    return static_cast<qint16>(be(b, at, 2));
}

// Sums the data as big-endian 32-bit words, with overflow dropped as the format expects. The
// parameter is a copy, so padding it leaves the caller's table alone: 54 bytes get two zeros, 56
// get none.
quint32 sfntChecksum(QByteArray data)
{
    data.append(QByteArray((4 - data.size() % 4) % 4, '\0'));
    quint32 sum = 0;
    for (qsizetype i = 0; i < data.size(); i += 4)
        sum += be(data, i, 4);
    return sum;
}

// Both rectangles are built from corner points, and QRect counts such corners as inside. They can
// be compared with each other, but width() would be one more than xMax - xMin.
struct GlyphOutline {
    int contours = 0;
    int points = 0;
    QRect box; // as its header states it: xMin, yMin to xMax, yMax
    QRect drawn; // the bounds of its points
};

// One simple glyph, its points walked through its flags; false when it runs past its end.
bool readGlyph(const QByteArray& g, GlyphOutline* out)
{
    // The header takes 10 bytes. A negative contour count marks a glyph composed of others, which
    // this reader refuses.
    if (g.size() < 10 || be16s(g, 0) < 0)
        return false;
    out->contours = be16s(g, 0);
    out->box = QRect(QPoint(be16s(g, 2), be16s(g, 4)), QPoint(be16s(g, 6), be16s(g, 8)));
    // Past the header and the end point of each contour lies the length of the instructions: at
    // byte 12 for one contour.
    qsizetype at = 10 + 2 * out->contours;
    if (at + 2 > g.size())
        return false;
    // The last end point is the index of the last point, hence the added one. It sits in the two
    // bytes just before the instruction length.
    out->points = out->contours ? int(be(g, at - 2, 2)) + 1 : 0;
    at += 2 + be(g, at, 2);
    std::vector<uchar> flags;
    // A flag with bit 0x08 is followed by a byte saying how many more times it applies, so a 3
    // there makes four points. Flags therefore have to be unpacked before the coordinates can be
    // located.
    while (int(flags.size()) < out->points) {
        if (at >= g.size())
            return false;
        const uchar f = static_cast<uchar>(g.at(at++));
        int times = 1;
        if (f & 0x08) {
            if (at >= g.size())
                return false;
            times += static_cast<uchar>(g.at(at++));
        }
        flags.insert(flags.end(), size_t(times), f);
    }
    std::vector<int> coords[2];
    // The x values of the whole glyph come first, then the y values, each stored as a step from
    // the point before, starting at 0.
    for (int axis = 0; axis < 2; ++axis) {
        const uchar shortBit = axis ? 0x04 : 0x02;
        const uchar sameBit = axis ? 0x20 : 0x10;
        int v = 0;
        for (int i = 0; i < out->points; ++i) {
            const uchar f = flags[size_t(i)];
            // A short step is one byte whose sign is in sameBit: 50 adds 50 with the bit and
            // subtracts 50 without it. In a long step the same bit means no change and no bytes at
            // all; otherwise a signed 16-bit step follows.
            if (f & shortBit) {
                if (at + 1 > g.size())
                    return false;
                const int d = static_cast<uchar>(g.at(at++));
                v += (f & sameBit) ? d : -d;
            } else if (!(f & sameBit)) {
                if (at + 2 > g.size())
                    return false;
                v += be16s(g, at);
                at += 2;
            }
            coords[axis].push_back(v);
        }
    }
    for (int i = 0; i < out->points; ++i) {
        // A rectangle from p to p is one unit wide and high, not empty, so united takes a single
        // point into account.
        const QPoint p(coords[0][size_t(i)], coords[1][size_t(i)]);
        out->drawn = i ? out->drawn.united(QRect(p, p)) : QRect(p, p);
    }
    return g.size() - at < 4; // at most the padding to the next glyph
}
} // namespace

// Two kinds of test share this class. Some write whole PDF files with the real engine and inspect
// them through pdftotext, pdffonts, pdftoppm, qpdf and ots-sanitize. Others give a pool scripted
// engines, so that timing and page order are decided by the test and not by recognition speed.
class tst_dlbnOcr : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void textLayerOfAnEnglishPage_data();
    void textLayerOfAnEnglishPage();
    void textLayerFontIsAWholeTrueTypeFont();
    void twoColumnsAreReadColumnByColumn_data();
    void twoColumnsAreReadColumnByColumn();
    void pagesKeepTheirOrderWhateverOrderTheyAreRecognisedIn();
    void fewPagesWaitForRecognition();
    void pageTheEngineCannotReadKeepsItsImage();
    void anyPageAScannerSendsIsWrittenWithOcr_data();
    void anyPageAScannerSendsIsWrittenWithOcr();
    void anEngineRecognisesOnItsWorkerAlone();
    void idleWorkersLetTheirEnginesGo();
    void languagesOfTheBits_data();
    void languagesOfTheBits();
    void everyLanguageOfTheTableLoads_data();
    void everyLanguageOfTheTableLoads();
    void missingLanguageDataCannotLoad();
};

// Without the font Qt would quietly draw with another one, and the tests would then measure a
// different page. When this slot fails, QtTest runs none of the others.
void tst_dlbnOcr::initTestCase()
{
    QVERIFY2(QFontDatabase::families().contains("DejaVu Sans"), "fonts-dejavu-core is not installed");
}

void tst_dlbnOcr::textLayerOfAnEnglishPage_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("pdfa");
    QTest::newRow("colour, PDF/A") << 24 << true;
    QTest::newRow("bilevel") << 1 << false;
}

void tst_dlbnOcr::textLayerOfAnEnglishPage()
{
    QFETCH(int, kind);
    QFETCH(bool, pdfa);
    QTemporaryDir dir;
    QRect firstWord;
    // The same page is written twice below, which shows that both pages get their text and that
    // they share one font.
    const Page page = pageFromImage(englishPage(&firstWord), kind);
    Options o;
    o.langBits = DLBN_LANG_ENGLISH;
    o.ocr = true;
    o.pdfa = pdfa;
    const QString withText = dir.filePath("ocr.pdf");
    QCOMPARE(writePdf(withText, {&page, &page}, o), DLBN_OK);
    QVERIFY(qpdfAccepts(withText));

    // Simplifying turns line and page breaks into single spaces, so only the words and their order
    // inside a line count here.
    const QString text = QString::fromUtf8(runTool("pdftotext", {withText, "-"}).out).simplified();
    for (const QString& line : kLines)
        QVERIFY2(text.contains(line), qPrintable(text));
    QCOMPARE(text.count("Vynalis"), 2); // both pages

    // The word sits where it was drawn: pixels at 300 dpi are points times 300 / 72.
    const QList<Word> words = wordsWithBoxes(withText, dir.path());
    QVERIFY(!words.isEmpty());
    QCOMPARE(words.first().text, QString("Vynalis"));
    // The line starts at x = 200 pixels, which is 48 points on the page.
    const QRectF want(firstWord.x() * 72.0 / 300, firstWord.y() * 72.0 / 300,
                      firstWord.width() * 72.0 / 300, firstWord.height() * 72.0 / 300);
    const QRectF got = words.first().box;
    // The sides may be off by 4 and 8 points, about 17 and 33 pixels. Vertically the box only has
    // to cross the middle of the ink, because its height follows the layer's font and not the
    // drawn letters.
    QVERIFY2(std::abs(got.left() - want.left()) < 4 && std::abs(got.right() - want.right()) < 8
                     && got.top() < want.center().y() && got.bottom() > want.center().y(),
             qPrintable(QString("drawn %1,%2 %3x%4, found %5,%6 %7x%8").arg(want.x()).arg(want.y())
                        .arg(want.width()).arg(want.height()).arg(got.x()).arg(got.y())
                        .arg(got.width()).arg(got.height())));

    // The font is embedded and maps back to Unicode.
    const QString fonts = QString::fromUtf8(runTool("pdffonts", {withText}).out);
    // The first two lines of pdffonts are headings. One remaining row means that both pages use
    // the same font object.
    const QStringList fontRows = fonts.split('\n', Qt::SkipEmptyParts).mid(2);
    QCOMPARE(fontRows.size(), 1);
    // The columns are counted from the end because the type "CID TrueType" contains a space. The
    // object ID takes the last two places, so uni is third from the end and emb fifth.
    const QStringList cols = fontRows.first().simplified().split(' ');
    QVERIFY2(fontRows.first().contains("CID TrueType") && cols.at(cols.size() - 5) == "yes"
                     && cols.at(cols.size() - 3) == "yes",
             qPrintable(fonts)); // emb, uni

    // FreeType (through Qt) takes the embedded program as a font whose glyphs are the half
    // em wide that the font dictionary says.
    const QJsonObject objects = qpdfObjects(withText);
    QByteArray program;
    int dictionaryWidth = 0;
    // Object numbers are not fixed, so the font's parts are found by their type. If there is no
    // descriptor, program stays empty and the font turns out invalid below.
    for (auto it = objects.begin(); it != objects.end(); ++it) {
        const QJsonObject value = it.value().toObject().value("value").toObject();
        if (value.value("/Type").toString() == "/FontDescriptor")
            program = streamData(objects, value.value("/FontFile2"));
        if (value.value("/Subtype").toString() == "/CIDFontType2")
            dictionaryWidth = value.value("/DW").toInt();
    }
    // At 1000 pixels per em and 1000 units per em a pixel is one font unit, so the advance can be
    // compared directly with the width in the dictionary.
    const QRawFont raw(program, 1000);
    QVERIFY(raw.isValid());
    QCOMPARE(raw.unitsPerEm(), 1000.0);
    const QList<QPointF> advances = raw.advancesForGlyphIndexes(QList<quint32>{1});
    QCOMPARE(advances.size(), 1);
    QCOMPARE(qRound(advances.first().x()), dictionaryWidth);
    QCOMPARE(dictionaryWidth, 500);

    // Invisible: the page looks the same as without the text layer.
    const QString without = dir.filePath("plain.pdf");
    // The PDF/A setting is kept the same, so that the text layer is the one difference on the page
    // compared. One page is enough, since only the first is rendered.
    Options plain;
    plain.pdfa = pdfa;
    QCOMPARE(writePdf(without, {&page}, plain), DLBN_OK);
    runTool("pdftoppm", {"-r", "40", "-f", "1", "-l", "1", "-png", withText, dir.filePath("a")});
    runTool("pdftoppm", {"-r", "40", "-f", "1", "-l", "1", "-png", without, dir.filePath("b")});
    const QImage a(dir.filePath("a-1.png"));
    const QImage b(dir.filePath("b-1.png"));
    // Two missing renderings would be equal null images, so one of them has to be shown to exist.
    QVERIFY(!a.isNull());
    QCOMPARE(a, b);
}

void tst_dlbnOcr::textLayerFontIsAWholeTrueTypeFont()
{
    QTemporaryDir dir;
    QRect unused;
    const Page page = pageFromImage(englishPage(&unused), 1);
    Options o;
    o.langBits = DLBN_LANG_ENGLISH;
    o.ocr = true;
    const QString pdf = dir.filePath("ocr.pdf");
    QCOMPARE(writePdf(pdf, {&page}, o), DLBN_OK);
    const QJsonObject objects = qpdfObjects(pdf);
    QByteArray font;
    QJsonObject descriptor;
    for (auto it = objects.begin(); it != objects.end(); ++it) {
        const QJsonObject value = it.value().toObject().value("value").toObject();
        if (value.value("/Type").toString() == "/FontDescriptor") {
            descriptor = value;
            font = streamData(objects, value.value("/FontFile2"));
        }
    }
    // The file header takes 12 bytes, and the reads below rely on it being there.
    QVERIFY(font.size() > 12);

    // The table directory: sorted, with its search fields, each table on a 4-byte bound,
    // inside the file and with its checksum; the whole file sums to the number head fixes.
    QCOMPARE(be(font, 0, 4), 0x00010000u);
    const int tableCount = int(be(font, 4, 2));
    // Finds the largest power of two within the table count. With nine tables that is 8, so the
    // search range is 128 and the remainder 144 - 128 = 16.
    int power = 1;
    while (power * 2 <= tableCount)
        power *= 2;
    QCOMPARE(int(be(font, 6, 2)), power * 16);
    QCOMPARE(int(be(font, 10, 2)), tableCount * 16 - power * 16);
    // The records have to lie inside the file before the loop reads them.
    QVERIFY(12 + 16 * tableCount <= font.size());
    QMap<QByteArray, QByteArray> tables;
    QByteArray previousTag;
    for (int i = 0; i < tableCount; ++i) {
        // A record holds tag, checksum, offset and length, four bytes each.
        const qsizetype record = 12 + 16 * i;
        const QByteArray tag = font.mid(record, 4);
        const quint32 offset = be(font, record + 8, 4);
        const quint32 length = be(font, record + 12, 4);
        // Strictly greater, so a tag that appears twice fails as well as one out of order.
        QVERIFY2(tag > previousTag, tag.constData());
        QVERIFY2(offset % 4 == 0 && offset + length <= quint32(font.size()), tag.constData());
        QByteArray data = font.mid(offset, length);
        // Stored before the adjustment is blanked below, so the head table read later is the one
        // in the file. The font itself is not changed either, and its overall sum includes the
        // real adjustment.
        tables.insert(tag, data);
        if (tag == "head")
            data.replace(8, 4, QByteArray(4, '\0')); // its sum is taken without the adjustment
        QVERIFY2(sfntChecksum(data) == be(font, record + 4, 4), tag.constData());
        previousTag = tag;
    }
    QCOMPARE(sfntChecksum(font), 0xB1B0AFBAu);
    for (const char* required : {"cmap", "glyf", "head", "hhea", "hmtx", "loca", "maxp", "name", "post"})
        QVERIFY2(tables.contains(required), required);

    // Glyph data: loca has an entry for every glyph and one for the end of glyf; glyf holds
    // glyphs whose points stay in their own and the font's bounds.
    const QByteArray head = tables.value("head");
    const QByteArray maxp = tables.value("maxp");
    const QByteArray loca = tables.value("loca");
    const QByteArray glyf = tables.value("glyf");
    // Covers the highest fields read from these two tables further down, at byte 50 of head and
    // byte 8 of maxp.
    QVERIFY(head.size() >= 54 && maxp.size() >= 32);
    const int glyphs = int(be(maxp, 4, 2));
    QVERIFY(glyphs >= 2);
    // A zero at byte 50 of head selects the short form of loca, with two bytes an entry.
    const int entry = be16s(head, 50) == 0 ? 2 : 4;
    QCOMPARE(loca.size(), qsizetype(glyphs + 1) * entry);
    QVERIFY(!glyf.isEmpty());
    // Short entries hold half the offset, so a stored 100 means byte 200 of glyf.
    const auto locaAt = [&](int g) { return be(loca, qsizetype(g) * entry, entry) * (entry == 2 ? 2 : 1); };
    QCOMPARE(locaAt(0), 0u);
    QCOMPARE(locaAt(glyphs), quint32(glyf.size()));
    QRect fontBox;
    int outlines = 0;
    for (int g = 0; g < glyphs; ++g) {
        // Offsets that ran backwards would make the unsigned length below wrap to a huge number.
        QVERIFY(locaAt(g) <= locaAt(g + 1));
        if (locaAt(g) == locaAt(g + 1))
            continue; // a glyph without an outline
        GlyphOutline outline;
        QVERIFY2(readGlyph(glyf.mid(locaAt(g), locaAt(g + 1) - locaAt(g)), &outline),
                 qPrintable(QString("glyph %1").arg(g)));
        // The stated box must be exactly the bounds of the points, neither too small nor too
        // generous.
        QCOMPARE(outline.drawn, outline.box);
        QVERIFY(outline.points <= int(be(maxp, 6, 2)) && outline.contours <= int(be(maxp, 8, 2)));
        // Grows over the glyphs that have data, since head is expected to state exactly this union
        // and not just something that contains it.
        fontBox = fontBox.isNull() ? outline.box : fontBox.united(outline.box);
        outlines += outline.contours > 0;
    }
    QVERIFY(outlines > 0);
    QCOMPARE(QRect(QPoint(be16s(head, 36), be16s(head, 38)), QPoint(be16s(head, 40), be16s(head, 42))),
             fontBox);

    // Metrics: one width for each glyph, and the vertical ones the font dictionary gives.
    const QByteArray hhea = tables.value("hhea");
    QVERIFY(hhea.size() >= 36);
    const int metrics = int(be(hhea, 34, 2));
    QVERIFY(metrics >= 1 && metrics <= glyphs);
    // A full metric takes four bytes, and each glyph beyond the last of them takes two for its
    // side bearing alone. Two glyphs with one metric make 6 bytes.
    QCOMPARE(tables.value("hmtx").size(), qsizetype(4 * metrics + 2 * (glyphs - metrics)));
    // Both values are read as signed, because a descent of -200 would otherwise appear as 65336.
    QCOMPARE(int(be16s(hhea, 4)), descriptor.value("/Ascent").toInt());
    QCOMPARE(int(be16s(hhea, 6)), descriptor.value("/Descent").toInt());
    const QJsonArray bbox = descriptor.value("/FontBBox").toArray();
    QCOMPARE(bbox.size(), 4);
    // Unlike head, the descriptor may give a larger box, as long as it holds all the outlines.
    QVERIFY(QRect(QPoint(bbox[0].toInt(), bbox[1].toInt()), QPoint(bbox[2].toInt(), bbox[3].toInt()))
                    .contains(fontBox));

    // The sanitizer web browsers put every downloaded font through takes this one as it is:
    // what it writes back is the same font. FreeType reads the outline.
    const QString program = dir.filePath("font.ttf");
    const QString sanitized = dir.filePath("sanitized.ttf");
    QFile file(program);
    // Closed right after this, so that the whole font is on disk when the sanitizer opens it.
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(font) == font.size());
    file.close();
    const ToolResult ots = runTool("ots-sanitize", {program, sanitized});
    // A negative exit code is taken to mean that the tool did not start, which gives a more useful
    // message than its empty output.
    QVERIFY2(ots.exitCode == 0, ots.exitCode < 0 ? "opentype-sanitizer is not installed"
                                                 : (ots.out + ots.err).constData());
    QFile back(sanitized);
    QVERIFY(back.open(QIODevice::ReadOnly));
    QVERIFY(back.readAll() == font);
    const QRawFont raw(font, 1000);
    QVERIFY(raw.isValid());
    QVERIFY(!raw.pathForGlyph(0).isEmpty());
}

void tst_dlbnOcr::twoColumnsAreReadColumnByColumn_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("grey") << 8;
    QTest::newRow("bilevel") << 1;
}

void tst_dlbnOcr::twoColumnsAreReadColumnByColumn()
{
    QFETCH(int, kind);
    QTemporaryDir dir;
    QList<DrawnLine> lines;
    const Page page = pageFromImage(twoColumnPage(&lines), kind);
    Options o;
    o.langBits = DLBN_LANG_ENGLISH;
    o.ocr = true;
    const QString pdf = dir.filePath("columns.pdf");
    QCOMPARE(writePdf(pdf, {&page}, o), DLBN_OK);

    // The two lists in this order are what a person would read; rows read across the gutter would
    // break it.
    const QStringList want = wordsOf(kLeftColumn + kRightColumn);
    const QString text = QString::fromUtf8(runTool("pdftotext", {pdf, "-"}).out);
    const QStringList got = text.simplified().split(' ', Qt::SkipEmptyParts);
    // There are 81 words, so the limit of 0.97 forgives two of them: 79 give 0.975, 78 only 0.963.
    const double inOrder = wordsInOrder(want, got);
    QVERIFY2(inOrder > 0.97, qPrintable(QString("%1 of the words in order:\n%2").arg(inOrder).arg(text)));
    // Each line ends where it ends on paper.
    const QStringList textLines = text.split('\n', Qt::SkipEmptyParts);
    // This compares whole lines, so a line joined to its neighbour across the gutter would not
    // match.
    QVERIFY2(textLines.contains(kLeftColumn.first()) && textLines.contains(kRightColumn.last()),
             qPrintable(text));

    // Readers rebuild lines from one baseline and one size: every word of a drawn line has
    // the same box height and bottom, over the ink and no taller than the type of the line.
    const QList<Word> words = wordsWithBoxes(pdf, dir.path());
    const auto inPoints = [](const QRect& r) {
        return QRectF(r.x() * 72.0 / 300, r.y() * 72.0 / 300, r.width() * 72.0 / 300,
                      r.height() * 72.0 / 300);
    };
    // A word belongs to the line whose ink holds the middle of its box. The count is checked
    // first, so that a lost, split or merged word is reported as such and boxes.first() exists for
    // the comparisons after it.
    for (const DrawnLine& line : lines) {
        const QRectF ink = inPoints(line.ink);
        const QRectF type = inPoints(line.type);
        QList<QRectF> boxes;
        for (const Word& w : words)
            if (ink.contains(w.box.center()))
                boxes.append(w.box);
        const int drawnWords = line.text.split(' ').size();
        QVERIFY2(boxes.size() == drawnWords, qPrintable(line.text));
        for (const QRectF& b : boxes) {
            // The allowance of 0.01 point covers rounding in the printed coordinates and no real
            // difference in size or baseline.
            QVERIFY2(std::abs(b.top() - boxes.first().top()) < 0.01
                             && std::abs(b.bottom() - boxes.first().bottom()) < 0.01,
                     qPrintable(QString("%1: %2 to %3, first word %4 to %5").arg(line.text).arg(b.top())
                                .arg(b.bottom()).arg(boxes.first().top()).arg(boxes.first().bottom())));
            QVERIFY2(b.top() >= type.top() - 0.5 && b.bottom() <= type.bottom() + 0.5
                             && b.top() < ink.center().y() && b.bottom() > ink.center().y(),
                     qPrintable(QString("%1: box %2 to %3, ink %4 to %5, type %6 to %7").arg(line.text)
                                .arg(b.top()).arg(b.bottom()).arg(ink.top()).arg(ink.bottom())
                                .arg(type.top()).arg(type.bottom())));
        }
    }
}

void tst_dlbnOcr::pagesKeepTheirOrderWhateverOrderTheyAreRecognisedIn()
{
    QTemporaryDir dir;
    const int pages = 4;
    ScriptedEngine::Script script;
    // Makes recognition end from the last page to the first, the opposite of the order in the
    // file. The pool gets one worker a page because all but the last page have to wait at the same
    // time.
    script.reverse = true;
    script.pages = pages;
    dlbn::OcrPool pool(pages, scripted(script));
    const QString pdf = dir.filePath("order.pdf");
    {
        dlbn::DlbnDocument d(pool);
        QCOMPARE(setUpOcr(d, pdf), DLBN_OK);
        for (int i = 0; i < pages; ++i) {
            // The page is destroyed at the end of each turn while its recognition still waits for
            // later ones. The document therefore may not depend on these pixels once makePage has
            // returned.
            const Page page = numberedPage(i);
            const DLBN_PageImage im = page.image();
            const DLBN_PageRect r = page.rect();
            QCOMPARE(d.makePage(&im, &r), DLBN_OK);
        }
        QCOMPARE(d.close(), DLBN_OK);
    }
    // The list can be read without the lock because close has returned and no page is left to
    // recognise. It proves that the pages really finished backwards; without it the order in the
    // file would show nothing.
    QCOMPARE(script.finished, (std::vector<int>{3, 2, 1, 0}));
    QVERIFY(qpdfAccepts(pdf));
    QCOMPARE(textOfEachPage(pdf), (QStringList{"page0", "page1", "page2", "page3"}));
}

void tst_dlbnOcr::fewPagesWaitForRecognition()
{
    // While the engines are held, the document takes two pages a worker and then waits
    // instead of keeping the pixels of every page that comes.
    QTemporaryDir dir;
    ScriptedEngine::Script script;
    script.held = true;
    dlbn::OcrPool pool(2, scripted(script));
    const QString pdf = dir.filePath("held.pdf");
    // Declared after the script and the pool, so it is destroyed before them.
    dlbn::DlbnDocument d(pool);
    QCOMPARE(setUpOcr(d, pdf), DLBN_OK);
    const int pages = 10;
    std::atomic<int> taken{0};
    std::atomic<bool> failed{false};
    // makePage is expected to block, so it runs on a thread of its own and leaves this one free to
    // release the engines. Failures go into a flag, because a QtTest check in here would only
    // leave the lambda.
    std::thread scanner([&] {
        for (int i = 0; i < pages; ++i) {
            const Page page = numberedPage(i);
            const DLBN_PageImage im = page.image();
            const DLBN_PageRect r = page.rect();
            if (d.makePage(&im, &r) != DLBN_OK)
                failed = true;
            // Counted after makePage returns, so a page that is still waiting to be accepted is
            // not included.
            ++taken;
        }
    });
    // Kept for later instead of checked here: returning now would destroy a thread that has not
    // been joined, which ends the program.
    bool busy = false;
    {
        std::unique_lock<std::mutex> lock(script.lock);
        busy = script.changed.wait_for(lock, std::chrono::seconds(30), [&] { return script.running == 2; });
    }
    // Time enough for a document that does not wait to take every page.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Read before the engines are released, as the count runs on to ten afterwards.
    const int takenWhileHeld = taken;
    {
        std::lock_guard<std::mutex> lock(script.lock);
        // Changed under the lock, so that an engine between its check and its wait cannot miss the
        // signal that follows.
        script.held = false;
    }
    script.changed.notify_all();
    scanner.join();
    QVERIFY(busy);
    // With two workers that is four of the ten pages: two being recognised and two waiting.
    QCOMPARE(takenWhileHeld, 2 * pool.workers());
    QVERIFY(!failed);
    QCOMPARE(d.close(), DLBN_OK);
    QCOMPARE(textOfEachPage(pdf).size(), pages);
    QCOMPARE(textOfEachPage(pdf).last(), QString("page9"));
}

void tst_dlbnOcr::anyPageAScannerSendsIsWrittenWithOcr_data()
{
    QTest::addColumn<QImage>("drawing");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("resolution");
    QImage black(400, 300, QImage::Format_RGB32);
    black.fill(Qt::black);
    QImage grid(397, 251, QImage::Format_RGB32);
    grid.fill(Qt::white);
    {
        // The inner scope ends the painter before the picture is copied into the table.
        QPainter p(&grid);
        for (int x = 0; x < grid.width(); x += 40)
            p.fillRect(x, 0, 20, grid.height(), Qt::black);
    }
    QImage dot(1, 1, QImage::Format_RGB32);
    dot.fill(Qt::black);
    QImage line(13, 1, QImage::Format_RGB32);
    line.fill(Qt::white);
    QImage white(157, 196, QImage::Format_RGB32);
    white.fill(Qt::white);
    // A scanner's own test pictures, pages without a word: all black in every pixel type,
    // a grid of odd size, all white.
    for (int kind : {1, 8, 24, 32})
        QTest::addRow("all black, %d bits", kind) << black << kind << 150;
    QTest::newRow("a grid of odd size, 1 bit") << grid << 1 << 50;
    QTest::newRow("a grid of odd size, 8 bits") << grid << 8 << 50;
    QTest::newRow("all white at 50 dpi") << white << 8 << 50;
    QTest::newRow("one pixel") << dot << 1 << 300;
    QTest::newRow("one row") << line << 8 << 300;
    // The two extremes of page size: 400 pixels at 1 dpi are 400 inches wide, while 397 pixels at
    // 10000 dpi are about 0.04 inch.
    QTest::newRow("one dot per inch") << black << 1 << 1;
    QTest::newRow("ten thousand dots per inch") << grid << 8 << 10000;
}

void tst_dlbnOcr::anyPageAScannerSendsIsWrittenWithOcr()
{
    QFETCH(QImage, drawing);
    QFETCH(int, kind);
    QFETCH(int, resolution);
    QTemporaryDir dir;
    const Page page = pageFromImage(drawing, kind, resolution, resolution);
    Options o;
    o.langBits = DLBN_LANG_ENGLISH;
    o.ocr = true;
    const QString pdf = dir.filePath("page.pdf");
    QCOMPARE(writePdf(pdf, {&page, &page}, o), DLBN_OK);
    QVERIFY(qpdfAccepts(pdf));
    // Only the number of pages is checked. The engine may or may not see letters in such pictures,
    // and either result is allowed.
    QCOMPARE(textOfEachPage(pdf).size(), 2);
}

void tst_dlbnOcr::pageTheEngineCannotReadKeepsItsImage()
{
    // Tesseract takes no page of more than 32767 rows; a long page of a document scanner is
    // still a page of the file, only without its text.
    QTemporaryDir dir;
    QRect unused;
    const Page text = pageFromImage(englishPage(&unused), 8);
    // 33000 rows are just over the limit, and the picture needs about 164 MB at four bytes a
    // pixel.
    QImage longSheet(1240, 33000, QImage::Format_RGB32);
    longSheet.fill(Qt::white);
    {
        QPainter p(&longSheet);
        QFont font("DejaVu Sans");
        font.setPixelSize(64);
        p.setFont(font);
        // With words on the sheet, its empty text layer can be put down to the refused recognition
        // and not to a blank page.
        p.drawText(100, 200, "A very long sheet");
    }
    const Page tall = pageFromImage(longSheet, 1);
    Options o;
    o.langBits = DLBN_LANG_ENGLISH;
    o.ocr = true;
    const QString pdf = dir.filePath("long.pdf");
    QCOMPARE(writePdf(pdf, {&text, &tall, &text}, o), DLBN_OK);
    QByteArray report;
    QVERIFY2(qpdfAccepts(pdf, &report), report.constData());
    const QList<QStringList> images = pdfImages(pdf);
    QCOMPARE(images.size(), 3);
    // Column 4 of the image list is the height, so the long sheet is in the file with all its
    // rows.
    QCOMPARE(images.at(1).at(4), QString("33000"));
    const QStringList pages = textOfEachPage(pdf);
    QCOMPARE(pages.size(), 3);
    QVERIFY2(pages.at(0).contains(kLines.first()) && pages.at(2).contains(kLines.last()),
             qPrintable(pages.join(" | ")));
    // The middle page has no text while its neighbours keep theirs, so one unreadable page neither
    // shifts nor stops the others.
    QCOMPARE(pages.at(1), QString());
}

void tst_dlbnOcr::anEngineRecognisesOnItsWorkerAlone()
{
    // Tesseract's OpenMP teams would add threads of their own to each worker and spend the
    // cores the other workers need.
    dlbn::OcrPool pool(1, [](const dlbn::OcrLanguageSet& set) -> std::unique_ptr<dlbn::OcrRecognizer> {
        auto engine = std::make_unique<dlbn::OcrEngine>();
        // A null engine is how this factory reports that the language data did not load.
        if (engine->load(set.dataFolder, set.names) != DLBN_OK)
            return nullptr;
        return engine;
    });
    const dlbn::OcrLanguageSet english{dlbn::OcrLanguages::dataFolder(), {"eng"}};
    QCOMPARE(pool.prepare(english), DLBN_OK);
    QRect unused;
    const Page page = pageFromImage(englishPage(&unused), 8);
    // Taken after prepare and before the first page, so the difference below covers what
    // recognition itself adds.
    const int before = threadsOfThisProcess();
    const std::vector<dlbn::OcrLine> lines =
            pool.recognize(english, dlbn::OcrImage::copyOf(page.pixels.data(), page.width, page.height,
                                                           page.bytesPerRow, dlbn::OcrPixels::Grey, 300))
                    .take();
    QCOMPARE(lines.size(), size_t(kLines.size()));
    // The one additional thread is the pool's worker, which is still there after take. Threads
    // that the engine started and kept would raise the count.
    QCOMPARE(threadsOfThisProcess() - before, 1);
}

void tst_dlbnOcr::idleWorkersLetTheirEnginesGo()
{
    ScriptedEngine::Script script;
    // The last argument is the time a worker may stay idle before it drops its engine, set short
    // here so that the test need not wait long.
    dlbn::OcrPool pool(2, scripted(script), std::chrono::milliseconds(100));
    const dlbn::OcrLanguageSet english{"", {"eng"}};
    const Page page = numberedPage(7);
    const auto recognise = [&] {
        return pool.recognize(english, dlbn::OcrImage::copyOf(page.pixels.data(), page.width, page.height,
                                                              page.bytesPerRow, dlbn::OcrPixels::Grey, 100))
                .take();
    };
    QCOMPARE(recognise().size(), size_t(1));
    // One page creates one engine, although the pool has two workers.
    QCOMPARE(script.engines.load(), 1);
    // Polls for up to ten seconds, since the engine goes on the worker's own time and not at an
    // exact moment.
    QTRY_COMPARE_WITH_TIMEOUT(script.engines.load(), 0, 10000);
    // The next page loads an engine again.
    QCOMPARE(recognise().size(), size_t(1));
    QCOMPARE(script.engines.load(), 1);
}

// Each row pairs a set of language bits and a sub-language with the expected names joined by plus
// signs. The sub-language can change what a bit means: 8 is French with 0, Russian with 3 and
// refused with 4. The word "refused" is a marker for a false result, not a language.
void tst_dlbnOcr::languagesOfTheBits_data()
{
    QTest::addColumn<int>("bits");
    QTest::addColumn<int>("subLang");
    QTest::addColumn<QString>("languages");
    QTest::newRow("Japanese and English") << 3 << 0 << "jpn+eng";
    QTest::newRow("Japanese") << 1 << 0 << "jpn";
    QTest::newRow("English") << 2 << 0 << "eng";
    QTest::newRow("Spanish") << 64 << 0 << "spa";
    QTest::newRow("French") << 8 << 0 << "fra";
    QTest::newRow("German") << 32 << 0 << "deu";
    QTest::newRow("Italian") << 16 << 0 << "ita";
    QTest::newRow("Dutch") << 128 << 0 << "nld";
    QTest::newRow("Simplified Chinese") << 4 << 0 << "chi_sim";
    QTest::newRow("Traditional Chinese") << 4 << 256 << "chi_tra";
    QTest::newRow("Portuguese") << 256 << 0 << "por";
    QTest::newRow("Russian") << 8 << 3 << "rus";
    QTest::newRow("Turkish") << 8192 << 5 << "tur";
    // No bits at all is a valid request that yields an empty list.
    QTest::newRow("none") << 0 << 0 << "";
    // English is known, but one unknown bit beside it refuses the whole request.
    QTest::newRow("unknown bit") << (2 | 1024) << 0 << "refused";
    QTest::newRow("unknown sub-language") << 8 << 4 << "refused";
}

void tst_dlbnOcr::languagesOfTheBits()
{
    QFETCH(int, bits);
    QFETCH(int, subLang);
    QFETCH(QString, languages);
    std::vector<std::string> names;
    const bool ok = dlbn::OcrLanguages::fromBits(bits, subLang, names);
    QStringList joined;
    for (const auto& n : names)
        joined << QString::fromStdString(n);
    // Keeps a refusal apart from an accepted empty list, which would otherwise look alike.
    QCOMPARE(ok ? joined.join('+') : QString("refused"), languages);
}

void tst_dlbnOcr::everyLanguageOfTheTableLoads_data()
{
    // Sharing the table means that a language added there is also loaded for real, so its data
    // file has to be installed.
    languagesOfTheBits_data();
}

void tst_dlbnOcr::everyLanguageOfTheTableLoads()
{
    QFETCH(int, bits);
    QFETCH(int, subLang);
    QFETCH(QString, languages);
    // These rows have no language to load and pass without doing anything; languagesOfTheBits
    // covers them.
    if (languages == "refused")
        return;
    Document d = makeDocument();
    QCOMPARE(DLBN_exmodeset(d.get(), 0, bits, subLang), DLBN_OK);
}

void tst_dlbnOcr::missingLanguageDataCannotLoad()
{
    QTemporaryDir empty;
    QTemporaryDir englishOnly;
    // Asked before TESSDATA_PREFIX is changed below, so that the link points to the data of the
    // normal installation.
    const QString system = QString::fromStdString(dlbn::OcrLanguages::dataFolder());
    QVERIFY(QFile::link(system + "/eng.traineddata", englishOnly.filePath("eng.traineddata")));
    const QByteArray path = QFile::encodeName(empty.filePath("x.pdf"));
    Document d = makeDocument();
    {
        EnvironmentValue prefix("TESSDATA_PREFIX", QFile::encodeName(empty.path()));
        QCOMPARE(DLBN_exmodeset(d.get(), 0, DLBN_LANG_ENGLISH, 0), int(DLBN_ERR_LOAD_MODULE));
        // After the failed mode setting the document has no mode to work with, so opening a file
        // is refused as a call out of order.
        QCOMPARE(DLBN_exopen(d.get(), path.constData(), 1, 0), int(DLBN_ERR_STATE));
    }
    {
        EnvironmentValue prefix("TESSDATA_PREFIX", QFile::encodeName(englishOnly.path()));
        // English is there and Japanese is not: one missing language fails the whole set instead
        // of being left out.
        QCOMPARE(DLBN_exmodeset(d.get(), 0, DLBN_LANG_JAPANESE | DLBN_LANG_ENGLISH, 0),
                 int(DLBN_ERR_LOAD_MODULE));
        // The same document object is used again, which shows that a failed load does not leave it
        // unusable.
        QCOMPARE(DLBN_exmodeset(d.get(), 0, DLBN_LANG_ENGLISH, 0), DLBN_OK);
        QCOMPARE(DLBN_exopen(d.get(), path.constData(), 1, 0), DLBN_OK);
        // Closing without a page is reported as an error, and the check at the end makes sure that
        // no empty file stays behind.
        QCOMPARE(DLBN_exclose(d.get(), 0), int(DLBN_ERR_NO_PAGE));
    }
    QVERIFY(!QFileInfo::exists(empty.filePath("x.pdf")));
}

// Drawing text and asking for font families need a GUI application object, which this macro
// creates.
QTEST_MAIN(tst_dlbnOcr)
#include "tst_dlbnOcr.moc"
