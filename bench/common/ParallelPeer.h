// The peer the PDF benchmarks measure themselves against, doing the same work on the same
// cores: the raw pages, written as Netpbm files before any timing, coded by one coder
// process per core at once (cjpeg, ppm2tiff), then img2pdf (or tiffcp) over the coded files. Every
// step is timed as whole processes, start-up included, as a user would run them.
#pragma once

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace bench {

// A Netpbm file of packed rows: "P6" RGB, "P4" bilevel with 1 for black.
inline bool writeNetpbm(const QString& path, const char* magic, int width, int height, const uint8_t* rows,
                        size_t bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    const bool colour = qstrcmp(magic, "P4") != 0;
    const QByteArray header = QByteArray(magic) + '\n' + QByteArray::number(width) + ' ' +
                              QByteArray::number(height) + '\n' + (colour ? QByteArray("255\n") : QByteArray());
    return f.write(header) == header.size() &&
           f.write(reinterpret_cast<const char*>(rows), qint64(bytes)) == qint64(bytes);
}

inline int peerProcesses()
{
    return int(std::max(1u, std::thread::hardware_concurrency()));
}

struct PeerRun {
    double codingSeconds = 0;    // the coder processes, peerProcesses() at once
    double wrappingSeconds = 0;  // img2pdf (or tiffcp) over their files
    qint64 bytes = 0;
    int pages = 0;
    bool ok = false;
    QString error;
    QString imageEncoding;  // of the first page, as pdfimages names it
    double seconds() const { return codingSeconds + wrappingSeconds; }
    double pagesPerSecond() const { return seconds() > 0 ? pages / seconds() : 0; }
    double bytesPerPage() const { return pages ? double(bytes) / pages : 0; }
};

// The coder of one page: its program and its arguments for an input and an output file.
struct PeerCoder {
    QString program;
    QString suffix;  // of the coded files, as img2pdf tells their kind by content anyway
    std::function<QStringList(const QString& in, const QString& out)> arguments;
};

inline bool runProcess(const QString& program, const QStringList& args, QString* error)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (p.waitForFinished(600000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0)
        return true;
    if (error)
        *error = program + QStringLiteral(": ") +
                 (p.error() == QProcess::FailedToStart ? QStringLiteral("not installed (scripts/setup)")
                                                       : QString::fromLocal8Bit(p.readAll()).trimmed());
    return false;
}

inline QString firstImageEncoding(const QString& pdf)
{
    QProcess list;
    list.start(QStringLiteral("pdfimages"), {QStringLiteral("-list"), QStringLiteral("-f"), QStringLiteral("1"),
                                             QStringLiteral("-l"), QStringLiteral("1"), pdf});
    list.waitForFinished();
    const QList<QByteArray> lines = list.readAllStandardOutput().split('\n');
    if (lines.size() > 2) {
        const QList<QByteArray> cols = lines[2].simplified().split(' ');
        if (cols.size() > 8)
            return QString::fromLatin1(cols[8]);
    }
    return QString();
}

// The program that gathers the coded pages into one file, and its arguments.
struct PeerWrapper {
    QString program;
    QString suffix;
    std::function<QStringList(const QStringList& coded, const QString& out)> arguments;
};

inline PeerWrapper img2pdfWrapper(int dpi)
{
    return PeerWrapper{QStringLiteral("img2pdf"), QStringLiteral("pdf"), [dpi](const QStringList& coded, const QString& out) {
                           return QStringList{QStringLiteral("--imgsize"), QStringLiteral("%1dpix%1dpi").arg(dpi),
                                              QStringLiteral("--output"), out} +
                                  coded;
                       }};
}

// Page i of count is rawFiles[i % size]; each page is coded into its own file, as many
// coders running at once as there are cores, then the wrapper gathers them into one file.
inline PeerRun runPeer(const PeerCoder& coder, const PeerWrapper& wrapper, const QStringList& rawFiles, int count,
                       const QString& folder)
{
    PeerRun r;
    r.pages = count;
    QStringList coded;
    for (int i = 0; i < count; ++i)
        coded << folder + QStringLiteral("/page%1.%2").arg(i, 4, 10, QLatin1Char('0')).arg(coder.suffix);
    std::atomic<int> next{0};
    std::atomic<bool> failed{false};
    std::mutex errorLock;
    QElapsedTimer timer;
    timer.start();
    std::vector<std::thread> coders;
    for (int t = 0; t < std::min(peerProcesses(), count); ++t)
        coders.emplace_back([&] {
            for (int i = next++; i < count && !failed; i = next++) {
                QString error;
                if (!runProcess(coder.program, coder.arguments(rawFiles[i % rawFiles.size()], coded[i]), &error)) {
                    std::lock_guard<std::mutex> g(errorLock);
                    failed = true;
                    r.error = error;
                }
            }
        });
    for (std::thread& t : coders)
        t.join();
    r.codingSeconds = timer.nsecsElapsed() / 1e9;
    const QString out = folder + QStringLiteral("/wrapped.") + wrapper.suffix;
    if (!failed) {
        timer.restart();
        r.ok = runProcess(wrapper.program, wrapper.arguments(coded, out), &r.error);
        r.wrappingSeconds = timer.nsecsElapsed() / 1e9;
        r.bytes = QFileInfo(out).size();
        if (r.ok && wrapper.suffix == QLatin1String("pdf"))
            r.imageEncoding = firstImageEncoding(out);
    }
    for (const QString& f : coded)
        QFile::remove(f);
    QFile::remove(out);
    return r;
}

inline PeerCoder cjpegCoder(int quality)
{
    return PeerCoder{QStringLiteral("cjpeg"), QStringLiteral("jpg"), [quality](const QString& in, const QString& out) {
                         return QStringList{QStringLiteral("-quality"), QString::number(quality),
                                            QStringLiteral("-outfile"), out, in};
                     }};
}

// One strip a page: img2pdf copies a single-strip G4 TIFF as it is and would recode others.
inline PeerCoder g4Coder(int height, int dpi)
{
    return PeerCoder{QStringLiteral("ppm2tiff"), QStringLiteral("tif"), [height, dpi](const QString& in, const QString& out) {
                         return QStringList{QStringLiteral("-c"), QStringLiteral("g4"), QStringLiteral("-r"),
                                            QString::number(height), QStringLiteral("-R"), QString::number(dpi), in, out};
                     }};
}

}  // namespace bench
