// Speed of the image library against ImageMagick on the same A4 page at 300 dpi (colour, and
// black and white for the bilevel steps), step by step in one run: ms per page from memory (best
// of the runs), ImageMagick's time less its time for reading the page alone, the ratio, and the
// peak memory of each. Both use every core. Usage: bench_morvex [runs]   (never fails a build)
#include "Morvex.h"

#include <QByteArray>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A4 is 210 x 297 mm; at 300 dots per 25.4 mm that gives 2480.3 x 3507.9, rounded to 2480 x 3508.
constexpr int kWidth = 2480;
constexpr int kHeight = 3508;

// Raw pixels with their layout. sync is the distance in bytes from one row to the next and may be
// larger than the pixels of a row need, so row y starts at y * sync and bytes holds sync * height
// bytes.
struct Page {
    int width = 0;
    int height = 0;
    int bpp = 0;
    size_t sync = 0;
    std::vector<uint8_t> bytes;
};

const char* const kWords[] = {"scanner", "document", "invoice", "paper", "output", "preset", "folder",
                              "quality", "colour", "page", "the", "and", "of", "to", "with", "number",
                              "total", "account", "delivery", "reference", "straighten", "contrast"};

// A page as a scanner gives it: a heading, paragraphs, two photographs, a little paper noise.
Page colourPage()
{
    // RGB888 keeps the bytes in the order red, green, blue, the order a P6 file wants, so
    // writePortable can copy the rows of this page unchanged.
    QImage img(kWidth, kHeight, QImage::Format_RGB888);
    img.fill(QColor(247, 245, 240));
    QPainter p(&img);
    // The fixed seed gives the same sequence of numbers at each start, so the page does not change
    // between runs and their times can be compared.
    std::mt19937 random(2480);
    QFont heading("DejaVu Sans");
    heading.setPixelSize(96);
    heading.setBold(true);
    p.setFont(heading);
    p.setPen(QColor(30, 40, 110));
    p.drawText(220, 340, "Quarterly delivery report");
    // Photographs: smooth colour with detail in it.
    const QRect photos[] = {QRect(1280, 460, 980, 760), QRect(220, 2350, 1100, 800)};
    for (const QRect& r : photos) {
        QLinearGradient g(r.topLeft(), r.bottomRight());
        g.setColorAt(0, QColor(190, 70, 40));
        g.setColorAt(0.45, QColor(235, 205, 90));
        g.setColorAt(1, QColor(40, 100, 180));
        p.fillRect(r, g);
        for (int i = 0; i < 400; ++i) {
            const int x = r.x() + int(random() % unsigned(r.width()));
            const int y = r.y() + int(random() % unsigned(r.height()));
            p.setBrush(QColor(int(random() % 256), int(random() % 256), int(random() % 256), 90));
            p.setPen(Qt::NoPen);
            p.drawEllipse(QPoint(x, y), 10 + int(random() % 60), 10 + int(random() % 60));
        }
    }
    QFont body("DejaVu Serif");
    body.setPixelSize(40);
    p.setFont(body);
    p.setPen(QColor(25, 25, 25));
    // The index y / 60 starts at 9 and grows by one a line, so the first test leaves a line blank
    // at 17 (y = 1040), at 26 (y = 1580) and so on, as gaps between paragraphs. The second keeps
    // text out of the lower photograph, which spans y 2350 to 3150.
    for (int y = 560; y < kHeight - 200; y += 60) {
        if ((y / 60) % 9 == 8 || (y > 2300 && y < 3200))
            continue;
        // Beside the upper photograph, whose left edge is at x = 1280, the lines end at 1200;
        // elsewhere they run to the right margin.
        const int right = (y > 440 && y < 1260) ? 1200 : kWidth - 220;
        QString line;
        while (line.size() < 90)
            line += QString(kWords[random() % (sizeof kWords / sizeof *kWords)]) + ' ';
        p.drawText(QRect(220, y - 45, right - 220, 60), Qt::AlignLeft, line);
    }
    p.end();

    Page page{kWidth, kHeight, 24, size_t(img.bytesPerLine()), {}};
    page.bytes.assign(img.constBits(), img.constBits() + page.sync * size_t(kHeight));
    // A step of 97 is no multiple of 3, so successive changes fall on different colour channels.
    // Each adds -4 to 4, and the clamp keeps a value such as 254 + 4 at 255 where a plain byte
    // would wrap to 2.
    for (size_t i = 0; i < page.bytes.size(); i += 97)
        page.bytes[i] = uint8_t(std::clamp(int(page.bytes[i]) + int(random() % 9) - 4, 0, 255));
    return page;
}

// The pixels are handed over as a bare pointer, so this text alone tells the library their size,
// depth and row distance; it must agree with the buffer it goes with.
std::string descriptionOf(const Page& page)
{
    char text[200];
    std::snprintf(text, sizeof text, "{\"width\":%ld,\"height\":%ld,\"sync\":%ld,\"bpp\":%d,\"xdpi\":%d,\"ydpi\":%d,\"metric\":\"minblack\"}",
                  long(page.width), long(page.height), long(page.sync), page.bpp, 72, 72);
    return text;
}

// One run of a command on the page: its result, or a message.
bool process(Page& page, const std::string& command, Page* result)
{
    MorvexImage* in = nullptr;
    if (MorvexImage::newMorvexImage(&in, page.bytes.data(), descriptionOf(page).c_str()) != Morvex_NoErr)
        return false;
    MorvexImagePtr input(in);
    MorvexImage* out = nullptr;
    const int32_t code = Morvex_ImageProcess(in, &out, command.c_str(), 0);
    // Wrapped before the code is looked at, so that the failure return below leaves no bare
    // pointer behind.
    MorvexImagePtr output(out);
    if (code != Morvex_NoErr) {
        std::fprintf(stderr, "bench_morvex: %s answered %d\n", command.c_str(), code);
        return false;
    }
    // The timed runs pass null, which keeps this copy of the whole page out of their time. Only
    // the making of the bilevel page in main asks for the pixels.
    if (result) {
        *result = Page{out->width(), out->height(), out->bitsPerPixel(), size_t(out->bytesPerRow()), {}};
        result->bytes.assign(out->pixelData(), out->pixelData() + result->sync * size_t(result->height));
    }
    return true;
}

// Reads one figure of the calling process, so a forked child gets its own. The key includes the
// colon: for "VmRSS:    1234 kB", atol skips the blanks, stops at the unit and gives 1234. The
// answer is -1 if the file does not open or has no such line.
long statusKiB(const char* key)
{
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f)
        return -1;
    char line[256];
    long kib = -1;
    const size_t keyLength = std::strlen(key);
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, key, keyLength) == 0) {
            kib = std::atol(line + keyLength);
            break;
        }
    std::fclose(f);
    return kib;
}

// Writing 5 to clear_refs sets the kernel's VmHWM back to the present resident size. The text is
// buffered, so a refusal by the kernel may show only in fclose; both results count.
bool resetPeakResident()
{
    FILE* f = std::fopen("/proc/self/clear_refs", "w");
    if (!f)
        return false;
    const bool ok = std::fputs("5", f) >= 0;
    return std::fclose(f) == 0 && ok;
}

// -1 stands for "not measured", and main takes a negative bestMs as a failed step. The peak is
// growth over the starting size for the library, but the size of the whole process for
// ImageMagick.
struct Measure {
    double bestMs = -1;
    double peakMiB = -1;
};

// Peak memory of one run in a child process: large blocks come from the system and go back to it
// each time there, so that its resident high-water mark shows this step's buffers only, not what
// the timed runs left in the heap.
double peakMiBOfOneRun(Page& page, const std::string& command)
{
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return -1;
    const pid_t child = fork();
    if (child == 0) {
        close(pipeEnds[0]);
        // Setting the threshold also stops glibc from raising it by itself after large blocks are
        // freed. Otherwise later page buffers could come from the heap and stay resident.
        mallopt(M_MMAP_THRESHOLD, 128 * 1024);
        mallopt(M_TRIM_THRESHOLD, 128 * 1024);
        // Free heap pages go back before the starting size is read; a step that reused them would
        // seem to need less memory than it does.
        malloc_trim(0);
        long grown = -1;
        // The order matters: starting size, reset of the peak, the step, then the peak. A start of
        // 90000 KiB and a peak of 141200 KiB give 51200 KiB, returned as 50.0 MiB.
        const long before = statusKiB("VmRSS:");
        if (before >= 0 && resetPeakResident() && process(page, command, nullptr))
            grown = statusKiB("VmHWM:") - before;
        const bool written = write(pipeEnds[1], &grown, sizeof grown) == ssize_t(sizeof grown);
        // _exit skips the exit handlers and does not flush stdio, so table lines still buffered in
        // the parent at the fork are not printed a second time.
        _exit(written ? 0 : 1);
    }
    // The parent must give up its own writing end: if the child dies without writing, read then
    // sees the end of the pipe instead of waiting for ever.
    close(pipeEnds[1]);
    long grown = -1;
    if (child < 0 || read(pipeEnds[0], &grown, sizeof grown) != ssize_t(sizeof grown))
        grown = -1;
    close(pipeEnds[0]);
    if (child > 0)
        waitpid(child, nullptr, 0);
    return grown < 0 ? -1 : double(grown) / 1024.0;
}

// The best time is kept because other load on the machine only adds to a run. Memory is taken in a
// separate run afterwards, so its fork and resets cost no measured time. One failed run discards
// the whole measure.
Measure measureOurs(Page& page, const std::string& command, int runs)
{
    Measure m;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        if (!process(page, command, nullptr))
            return Measure{};
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        // The first run replaces the -1; a plain min would keep it for good.
        m.bestMs = m.bestMs < 0 ? ms : std::min(m.bestMs, ms);
    }
    m.peakMiB = peakMiBOfOneRun(page, command);
    return m;
}

// ImageMagick as a child of its own, for its time and its peak resident size.
bool runConvert(const std::string& convert, const std::vector<std::string>& args, double& ms, long& peakKiB)
{
    // The pointers borrow from convert and args, which outlive the call. The list is built before
    // the fork, so the child allocates nothing, and before the clock starts.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(convert.c_str()));
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child < 0)
        return false;
    if (child == 0) {
        const int devNull = open("/dev/null", O_WRONLY);
        dup2(devNull, 1);
        dup2(devNull, 2);
        execvp(argv[0], argv.data());
        // Reached only if execvp fails. The status 127 makes runConvert return false, just as an
        // error of ImageMagick itself does.
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    // wait4 gives the usage of this one child; getrusage for all children would mix in the earlier
    // ones. On Linux ru_maxrss is in KiB.
    if (wait4(child, &status, 0, &usage) != child)
        return false;
    ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    peakKiB = usage.ru_maxrss;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Keeps the shortest time but the highest peak of the runs. ms and kib start unset; runConvert
// fills both before it can return true, and they are not read otherwise.
Measure measureConvert(const std::string& convert, const std::vector<std::string>& args, int runs)
{
    Measure m;
    for (int i = 0; i < runs; ++i) {
        double ms;
        long kib;
        if (!runConvert(convert, args, ms, kib))
            return Measure{};
        m.bestMs = m.bestMs < 0 ? ms : std::min(m.bestMs, ms);
        m.peakMiB = std::max(m.peakMiB, double(kib) / 1024.0);
    }
    return m;
}

bool writePortable(const Page& page, const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    std::fprintf(f, page.bpp == 1 ? "P4\n%d %d\n" : "P6\n%d %d\n255\n", page.width, page.height);
    // Both formats want rows without padding: 2480 pixels take 310 bytes at 1 bit and 7440 in
    // colour. The source is stepped by sync instead, which may be wider.
    const size_t rowBytes = page.bpp == 1 ? (size_t(page.width) + 7) / 8 : size_t(page.width) * 3;
    std::vector<uint8_t> row(rowBytes);
    bool ok = true;
    for (int y = 0; y < page.height && ok; ++y) {
        const uint8_t* s = page.bytes.data() + size_t(y) * page.sync;
        for (size_t i = 0; i < rowBytes; ++i)
            row[i] = page.bpp == 1 ? uint8_t(~s[i]) : s[i]; // PBM has 1 for black
        ok = std::fwrite(row.data(), 1, rowBytes, f) == rowBytes;
    }
    // fclose writes out what is still buffered, so a full disk may show only here. It comes first
    // in the test so that the file is closed after a failed write too.
    return std::fclose(f) == 0 && ok;
}

std::string straightenCommand(double degree, int top, int bottom, int left, int right)
{
    char text[200];
    std::snprintf(text, sizeof text, "{\"Straighten\":{\"degree\":%f,\"trim_top\":%d,\"trim_bottom\":%d,\"trim_left\":%d,\"trim_right\":%d}}",
                  degree, top, bottom, left, right);
    return text;
}

// One step asked of both programs. bilevel selects the page and the input file, and livePreview
// makes the library's time count for the 50 ms goal.
struct Case {
    const char* name;
    bool bilevel;
    bool livePreview;
    std::string command;
    std::vector<std::string> convertArgs; // between the input and null:
};

} // namespace

int main(int argc, char** argv)
{
    // Qt picks its platform plugin when the application object is built, so this must come before
    // it. Drawing text needs that object even though no window opens; a platform set by the user
    // is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Text that is no number gives 0 and becomes 1: without a single run, bestMs would stay at -1
    // and count as a failure.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const std::string convert = access("/usr/bin/convert", X_OK) == 0 ? "/usr/bin/convert" : "convert";

    Page colour = colourPage();
    Page bilevel;
    // The library makes the bilevel page once, and ImageMagick later reads the same pixels from
    // the PBM file, so both start from equal input.
    if (!process(colour, "{\"Binarize\":{\"whitezero\":false}}", &bilevel))
        return 1;
    QTemporaryDir dir;
    const std::string ppm = dir.filePath("page.ppm").toStdString();
    const std::string pbm = dir.filePath("page.pbm").toStdString();
    if (!dir.isValid() || !writePortable(colour, ppm) || !writePortable(bilevel, pbm)) {
        std::fprintf(stderr, "bench_morvex: cannot write the pages for ImageMagick\n");
        return 1;
    }

    // Fitted into 500 x 500 with its ratio kept, as the editor's scaling asks.
    const int smallW = int(500.0 * kWidth / kHeight);
    // 500 * 2480 / 3508 is 353.5, cut to 353. ImageMagick's 500x500 is a box that keeps the ratio,
    // so it arrives at 353 x 500 as well.
    const std::string scale = "{\"ResCon\":{\"width\":" + std::to_string(smallW) + ",\"height\":500,\"xdpi\":72,\"ydpi\":72}}";
    // The same trim said in two ways: margins for the library, and the remaining area with its
    // offset for ImageMagick, here 2310x3288+80+100, left before top.
    const int trimT = 100, trimB = 120, trimL = 80, trimR = 90;
    const std::string crop = std::to_string(kWidth - trimL - trimR) + "x" + std::to_string(kHeight - trimT - trimB)
                             + "+" + std::to_string(trimL) + "+" + std::to_string(trimT);
    // Without outer braces, so that it can stand alone or share one JSON object with a second step
    // in the live cases.
    const std::string brightness = "\"Brightness\":{\"brightness\":-50,\"contrast\":20}";
    // Each pair must ask for the same work or the ratio means nothing. Gray comes before the
    // threshold so that one brightness is tested, not each colour channel by itself.
    const std::vector<Case> cases{
        {"brightness/contrast -50 20", false, false, "{" + brightness + "}", {"-brightness-contrast", "-50x20"}},
        {"grey", false, false, "{\"CvtColor\":{\"type\":1}}", {"-colorspace", "Gray"}},
        {"black and white", false, false, "{\"Binarize\":{\"whitezero\":false}}", {"-colorspace", "Gray", "-threshold", "50%"}},
        {"live: brightness + grey", false, true, "{" + brightness + ",\"CvtColor\":{\"type\":1}}",
         {"-brightness-contrast", "-50x20", "-colorspace", "Gray"}},
        {"live: brightness + black and white", false, true, "{" + brightness + ",\"Binarize\":{\"whitezero\":false}}",
         {"-brightness-contrast", "-50x20", "-colorspace", "Gray", "-threshold", "50%"}},
        {"straighten 2.5", false, false, straightenCommand(-2.5, 0, 0, 0, 0),
         {"-virtual-pixel", "white", "-distort", "SRT", "2.5"}},
        {"straighten 2.5, trimmed", false, false, straightenCommand(-2.5, trimT, trimB, trimL, trimR),
         {"-virtual-pixel", "white", "-distort", "SRT", "2.5", "-crop", crop, "+repage"}},
        {"rotate 90", false, false, "{\"Rotate\":{\"rotate\":90}}", {"-rotate", "90"}},
        {"rotate 270", false, false, "{\"Rotate\":{\"rotate\":270}}", {"-rotate", "270"}},
        {"scale to 500", false, false, scale, {"-resize", "500x500"}},
        {"1 bit: straighten 2.5", true, false, straightenCommand(-2.5, 0, 0, 0, 0),
         {"-virtual-pixel", "white", "-distort", "SRT", "2.5"}},
        {"1 bit: straighten 2.5, trimmed", true, false, straightenCommand(-2.5, trimT, trimB, trimL, trimR),
         {"-virtual-pixel", "white", "-distort", "SRT", "2.5", "-crop", crop, "+repage"}},
        {"1 bit: rotate 90", true, false, "{\"Rotate\":{\"rotate\":90}}", {"-rotate", "90"}},
        {"1 bit: rotate 270", true, false, "{\"Rotate\":{\"rotate\":270}}", {"-rotate", "270"}},
        {"1 bit: scale to 500", true, false, scale, {"-resize", "500x500"}},
    };

    // "null:" throws the result away, so this is the cost of starting and reading. The two inputs
    // need separate figures: about 26 MB as PPM, about 1.1 MB as PBM.
    const Measure readPpm = measureConvert(convert, {ppm, "null:"}, runs);
    const Measure readPbm = measureConvert(convert, {pbm, "null:"}, runs);
    if (readPpm.bestMs < 0 || readPbm.bestMs < 0) {
        std::fprintf(stderr, "bench_morvex: ImageMagick's convert does not run\n");
        return 1;
    }
    std::printf("bench_morvex: A4 page %d x %d at 300 dpi, %u cores, best of %d runs\n", kWidth, kHeight,
                std::thread::hardware_concurrency(), runs);
    std::printf("ImageMagick (%s): reading the page alone takes %.1f ms (PPM), %.1f ms (PBM); subtracted below\n\n",
                convert.c_str(), readPpm.bestMs, readPbm.bestMs);
    std::printf("%-36s %10s %12s %8s %12s %12s\n", "step", "morvex ms", "convert ms", "ratio", "morvex MiB", "convert MiB");
    bool allFaster = true;
    double slowestLive = 0;
    for (const Case& c : cases) {
        Page& page = c.bilevel ? bilevel : colour;
        const Measure ours = measureOurs(page, c.command, runs);
        std::vector<std::string> args{c.bilevel ? pbm : ppm};
        args.insert(args.end(), c.convertArgs.begin(), c.convertArgs.end());
        args.push_back("null:");
        const Measure theirs = measureConvert(convert, args, runs);
        if (ours.bestMs < 0 || theirs.bestMs < 0) {
            std::printf("%-36s failed\n", c.name);
            allFaster = false;
            continue;
        }
        // Noise can make a light step look quicker than reading alone; the difference then counts
        // as 0 and the step misses the goal. With 210 ms in all, 60 ms for reading and 5 ms for
        // the library, the net time is 150 ms and the ratio 30.
        const double net = std::max(0.0, theirs.bestMs - (c.bilevel ? readPbm : readPpm).bestMs);
        const double ratio = ours.bestMs > 0 ? net / ours.bestMs : 0;
        allFaster = allFaster && ours.bestMs < net;
        if (c.livePreview)
            slowestLive = std::max(slowestLive, ours.bestMs);
        std::printf("%-36s %10.1f %12.1f %7.1fx %12.1f %12.1f\n", c.name, ours.bestMs, net, ratio, ours.peakMiB,
                    theirs.peakMiB);
    }
    std::printf("\nratio: ImageMagick's net time / ours (above 1: ours is faster); MiB: peak resident growth (ours), "
                "peak resident size of the process (convert)\n");
    std::printf("goal, every step faster than ImageMagick: %s\n", allFaster ? "met" : "NOT met");
    std::printf("goal, a live-preview step under 50 ms: %s (%.1f ms)\n", slowestLive < 50 ? "met" : "NOT met", slowestLive);
    // Missed goals and failed steps are only printed; the status 1 is kept for a bench that could
    // not be set up.
    return 0;
}
