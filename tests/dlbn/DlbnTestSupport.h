// Helpers of the PDF library tests: pages made in memory, a document written in one go in the
// order the page writer calls the library, and outside readers of the result.
#pragma once

#include "dlbn.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QtTest>

#include <memory>
#include <vector>

namespace dlbntest {

struct DocumentDeleter {
    void operator()(DLBN_Document* d) const { DLBN_destroy(d); }
};
using Document = std::unique_ptr<DLBN_Document, DocumentDeleter>;

inline Document makeDocument() { return Document(DLBN_create()); }

// Pixels in the layout the library takes: BGR for 24 bits, RGBX for 32, grey bytes, or
// bilevel rows with 1 for black.
struct Page {
    std::vector<uint8_t> pixels;
    int width = 0;
    int height = 0;
    int bytesPerRow = 0;
    int pixelType = DLBN_PIXEL_COLOUR;
    int xResolution = 300;
    int yResolution = 300;

    DLBN_PageImage image() const
    {
        return DLBN_PageImage{pixels.data(), bytesPerRow, width, height, xResolution,
                              yResolution, pixelType, 0, 0};
    }
    DLBN_PageRect rect() const { return DLBN_PageRect{0, 0, width, height}; }
};

// kind: 24 (BGR), 32 (RGBX), 8 (grey) or 1 (bilevel) from an RGB32 drawing.
inline Page pageFromImage(const QImage& drawing, int kind, int xRes = 300, int yRes = 300)
{
    const QImage rgb = drawing.convertToFormat(QImage::Format_RGB32);
    Page p;
    p.width = rgb.width();
    p.height = rgb.height();
    p.xResolution = xRes;
    p.yResolution = yRes;
    switch (kind) {
    case 24:
        p.pixelType = DLBN_PIXEL_COLOUR;
        p.bytesPerRow = p.width * 3;
        break;
    case 32:
        p.pixelType = DLBN_PIXEL_COLOUR;
        p.bytesPerRow = p.width * 4;
        break;
    case 8:
        p.pixelType = DLBN_PIXEL_GREY;
        p.bytesPerRow = p.width;
        break;
    default:
        p.pixelType = DLBN_PIXEL_BILEVEL;
        p.bytesPerRow = (p.width + 7) / 8;
        break;
    }
    p.pixels.assign(static_cast<size_t>(p.bytesPerRow) * p.height, 0);
    for (int y = 0; y < p.height; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        uint8_t* row = p.pixels.data() + static_cast<size_t>(y) * p.bytesPerRow;
        for (int x = 0; x < p.width; ++x) {
            const QRgb c = line[x];
            switch (kind) {
            case 24:
                row[x * 3] = qBlue(c);
                row[x * 3 + 1] = qGreen(c);
                row[x * 3 + 2] = qRed(c);
                break;
            case 32:
                row[x * 4] = qRed(c);
                row[x * 4 + 1] = qGreen(c);
                row[x * 4 + 2] = qBlue(c);
                row[x * 4 + 3] = 0x5A;
                break;
            case 8:
                row[x] = static_cast<uint8_t>(qGray(c));
                break;
            default:
                if (qGray(c) < 128)
                    row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
                break;
            }
        }
    }
    return p;
}

struct Options {
    int mode = DLBN_MODE_STANDARD;
    int langBits = 0;
    int subLang = 0;
    bool ocr = false;
    bool pdfa = false;
    int quality = 75;
};

inline int setUp(DLBN_Document* d, const QString& path, const Options& o)
{
    int r = DLBN_exmodeset(d, o.mode, o.langBits, o.subLang);
    if (r < 0)
        return r;
    r = DLBN_exopen(d, QFile::encodeName(path).constData(), o.ocr ? 1 : 0, 0);
    if (r != 0)
        return r;
    const DLBN_ProfileBlock profile{1, 16, o.pdfa ? DLBN_PROFILE_PDFA : DLBN_PROFILE_PDF, 0, 0};
    const DLBN_QualityBlock quality{1, 8, o.quality};
    if ((r = DLBN_submodeset(d, DLBN_SUBMODE_PROFILE, &profile)) != 0)
        return r;
    return DLBN_submodeset(d, DLBN_SUBMODE_QUALITY, &quality);
}

// The library's result of the first failing call, or 0.
inline int writePdf(const QString& path, const std::vector<const Page*>& pages,
                    const Options& o = Options())
{
    Document d = makeDocument();
    int r = setUp(d.get(), path, o);
    if (r != 0)
        return r;
    for (const Page* p : pages) {
        const DLBN_PageImage im = p->image();
        const DLBN_PageRect rect = p->rect();
        if ((r = DLBN_spmake(d.get(), &im, &rect)) != 0) {
            DLBN_exclose(d.get(), 0);
            return r;
        }
    }
    return DLBN_exclose(d.get(), 0);
}

struct ToolResult {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

inline ToolResult runTool(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    ToolResult r;
    if (!p.waitForStarted(10000) || !p.waitForFinished(120000))
        return r;
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

// qpdf's own reading of the file: exit 0 only when it finds nothing wrong (not even warnings).
inline bool qpdfAccepts(const QString& path, QByteArray* report = nullptr)
{
    const ToolResult r = runTool("qpdf", {"--check", path});
    if (report)
        *report = r.out + r.err;
    return r.exitCode == 0;
}

inline QString pdfInfoField(const QString& path, const QString& field)
{
    const ToolResult r = runTool("pdfinfo", {path});
    for (const QByteArray& line : r.out.split('\n')) {
        const QString s = QString::fromUtf8(line);
        if (s.startsWith(field + ":"))
            return s.mid(field.size() + 1).trimmed();
    }
    return QString();
}

// The rows of pdfimages -list after its two header lines, split on spaces.
inline QList<QStringList> pdfImages(const QString& path)
{
    const ToolResult r = runTool("pdfimages", {"-list", path});
    QList<QStringList> rows;
    const QList<QByteArray> lines = r.out.split('\n');
    for (int i = 2; i < lines.size(); ++i) {
        const QString s = QString::fromUtf8(lines[i]).simplified();
        if (!s.isEmpty())
            rows.append(s.split(' '));
    }
    return rows;
}

// Every object of the file as qpdf reads it, stream data decoded where qpdf can, keyed
// "obj:N 0 R", and "trailer".
inline QJsonObject qpdfObjects(const QString& path)
{
    const ToolResult r = runTool("qpdf", {"--json=2", "--json-key=qpdf", "--json-stream-data=inline",
                                          "--decode-level=generalized", path});
    const QJsonArray q = QJsonDocument::fromJson(r.out).object().value("qpdf").toArray();
    return q.size() > 1 ? q.at(1).toObject() : QJsonObject();
}

inline QJsonObject objectValue(const QJsonObject& objects, const QJsonValue& ref)
{
    return objects.value("obj:" + ref.toString()).toObject().value("value").toObject();
}

inline QJsonObject streamDict(const QJsonObject& objects, const QJsonValue& ref)
{
    return objects.value("obj:" + ref.toString()).toObject().value("stream").toObject().value("dict").toObject();
}

inline QByteArray streamData(const QJsonObject& objects, const QJsonValue& ref)
{
    const QString b64 = objects.value("obj:" + ref.toString()).toObject().value("stream").toObject()
                                .value("data").toString();
    return QByteArray::fromBase64(b64.toLatin1());
}

// Entries of a folder whose names start with a dot: the library's unfinished files.
inline QStringList hiddenFiles(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System).filter(QRegularExpression("^\\."));
}

} // namespace dlbntest
