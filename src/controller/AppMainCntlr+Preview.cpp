// The scan screen's preview: each new page shown as it arrives, the preview image of a page
// built from its edited file or scaled from its raw rows, the page counter, the buttons that
// need a page, and the scan information pane with its output pager.
#include "AppMainCntlr.h"

#include "Bundle.h"
#include "FileNameSettingCntlr.h"
#include "ImageBrowserView.h"
#include "LocalizedFormat.h"
#include "MainWindowViews.h"
#include "PreviewBaseView.h"
#include "ProcessWindow.h"
#include "QV_Func.h"
#include "RZ_Zoom.h"
#include "RZ_ZoomBands.h"
#include "ThumbnailSize.h"
#include "VynDeviceCntlr.h"
#include "VynException.h"
#include "VynUtilsMethod.h"

#include <QAbstractButton>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QScrollBar>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

namespace {

constexpr int kPageNumberTag = 4004;
constexpr int kPageCountTag = 4005;
constexpr int kInputSummaryTag = 4031;
constexpr int kInputSubLineTag = 4032;
constexpr int kOutputTypeTag = 4034;
constexpr int kOutputFileNameTag = 4035;
constexpr int kPreviousOutputTag = 4036;
constexpr int kPagerNumberTag = 4037;
constexpr int kNextOutputTag = 4038;

// The controls that act on pages: the three page-editing pane buttons, the finish button
// and the revert button.
constexpr int kPageControlTags[] = {4100, 4200, 4300, MainWindowViews::ExecuteOutputButtonTag, 4020};

// Room the scan screen leaves the preview beside the thumbnails, and its margin.
constexpr qreal kPreviewSideRoom = 97.0;
constexpr qreal kPreviewInset = 23.0;

void setText(QWidget* control, const QString& text)
{
    if (auto* field = qobject_cast<QLineEdit*>(control))
        field->setText(text);
    else if (auto* label = qobject_cast<QLabel*>(control))
        label->setText(text);
    else if (auto* button = qobject_cast<QAbstractButton*>(control))
        button->setText(text);
}

QString textOf(const QWidget* control)
{
    if (const auto* field = qobject_cast<const QLineEdit*>(control))
        return field->text();
    if (const auto* label = qobject_cast<const QLabel*>(control))
        return label->text();
    if (const auto* button = qobject_cast<const QAbstractButton*>(control))
        return button->text();
    return QString();
}

int bitsPerPixelOf(const QImage& image)
{
    switch (image.format()) {
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB: return 1;
    case QImage::Format_Grayscale8:
    case QImage::Format_Indexed8: return 8;
    case QImage::Format_RGBX8888:
    case QImage::Format_RGBA8888:
    case QImage::Format_ARGB32:
    case QImage::Format_RGB32: return 32;
    default: return 24;
    }
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

struct TiffCloser {
    void operator()(TIFF* tif) const { TIFFClose(tif); }
};

// An edited page file whose rows lie in it as they are, strip after strip: they are read
// straight from the file by the scaler's threads, and no copy of the whole page is made.
struct PlainTiffRows {
    std::unique_ptr<TIFF, TiffCloser> tif;
    int width = 0;
    int height = 0;
    int bpp = 0;
    bool isWhiteZero = false;  // inverted as read, as the page loader does
    size_t rowBytes = 0;
    uint32_t rowsPerStrip = 0;
    std::vector<uint64_t> stripOffsets;
};

// The layouts the page loader reads without conversion, uncompressed; none for any other file,
// which is then loaded whole.
std::optional<PlainTiffRows> plainTiffRowsOf(const QString& path)
{
    PlainTiffRows t;
    t.tif.reset(TIFFOpen(QFile::encodeName(path).constData(), "r"));
    TIFF* tif = t.tif.get();
    if (!tif || TIFFIsTiled(tif))
        return std::nullopt;
    uint32_t w = 0, h = 0, rowsPerStrip = 0;
    uint16_t bps = 1, spp = 1, photometric = PHOTOMETRIC_MINISWHITE, planar = PLANARCONFIG_CONTIG;
    uint16_t compression = COMPRESSION_NONE, fillOrder = FILLORDER_MSB2LSB;
    if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w) || !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h) || w == 0 || h == 0
        || w > 0x7FFFFFF || h > 0x7FFFFFF)
        return std::nullopt;
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bps);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    TIFFGetFieldDefaulted(tif, TIFFTAG_FILLORDER, &fillOrder);
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric))
        photometric = PHOTOMETRIC_MINISWHITE;
    if (compression != COMPRESSION_NONE || planar != PLANARCONFIG_CONTIG || fillOrder != FILLORDER_MSB2LSB)
        return std::nullopt;
    const bool isGrey = spp == 1 && (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE);
    if (isGrey && (bps == 1 || bps == 8))
        t.bpp = bps;
    else if (spp == 3 && bps == 8 && photometric == PHOTOMETRIC_RGB)
        t.bpp = 24;
    else
        return std::nullopt;
    t.width = int(w);
    t.height = int(h);
    t.isWhiteZero = photometric == PHOTOMETRIC_MINISWHITE;
    t.rowBytes = t.bpp == 1 ? (size_t(w) + 7) / 8 : size_t(w) * size_t(t.bpp / 8);
    t.rowsPerStrip = std::min(rowsPerStrip, h);
    if (uint64_t(TIFFScanlineSize64(tif)) != t.rowBytes || t.rowsPerStrip == 0)
        return std::nullopt;
    const uint32_t strips = TIFFNumberOfStrips(tif);
    uint64_t* offsets = nullptr;
    uint64_t* counts = nullptr;
    if (strips != (h + t.rowsPerStrip - 1) / t.rowsPerStrip || !TIFFGetField(tif, TIFFTAG_STRIPOFFSETS, &offsets)
        || !TIFFGetField(tif, TIFFTAG_STRIPBYTECOUNTS, &counts) || !offsets || !counts)
        return std::nullopt;
    struct stat st;
    if (::fstat(TIFFFileno(tif), &st) != 0 || st.st_size <= 0)
        return std::nullopt;
    const uint64_t fileSize = uint64_t(st.st_size);
    // A strip the file does not hold in full is the loader's to report.
    for (uint32_t s = 0; s < strips; ++s) {
        const uint64_t need = uint64_t(std::min(t.rowsPerStrip, h - s * t.rowsPerStrip)) * t.rowBytes;
        if (counts[s] < need || offsets[s] > fileSize || fileSize - offsets[s] < need)
            return std::nullopt;
    }
    t.stripOffsets.assign(offsets, offsets + strips);
    return t;
}

bool readPlainTiffRows(const PlainTiffRows& t, int32_t first, int32_t count, uint8_t* rows)
{
    const int fd = TIFFFileno(t.tif.get());
    uint8_t* at = rows;
    for (int32_t y = first; y < first + count;) {
        const uint32_t strip = uint32_t(y) / t.rowsPerStrip;
        const int32_t inStrip = y - int32_t(strip * t.rowsPerStrip);
        const int32_t run = std::min(first + count - y, int32_t(t.rowsPerStrip) - inStrip);
        const size_t want = size_t(run) * t.rowBytes;
        const uint64_t offset = t.stripOffsets[strip] + uint64_t(inStrip) * t.rowBytes;
        for (size_t done = 0; done < want;) {
            const ssize_t n = ::pread(fd, at + done, want - done, off_t(offset + done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            done += size_t(n);
        }
        at += want;
        y += run;
    }
    if (t.isWhiteZero)
        for (uint8_t* p = rows; p < at; ++p)
            *p = uint8_t(~*p);
    return true;
}

// The image the page editor's scaling gives of the loaded page, scaled as it is read.
QImage scaledPlainTiff(const PlainTiffRows& t, const QSize& target)
{
    const QSizeF fitted = VynUtilsMethod::resizeKeepRatio(QSizeF(t.width, t.height), QSizeF(target));
    const QSize size(int(fitted.width()), int(fitted.height()));
    if (size.isEmpty())
        return QImage();
    QImage image;
    try {
        image = QImage(size, t.bpp == 1   ? QImage::Format_Mono
                             : t.bpp == 8 ? QImage::Format_Grayscale8
                                          : QImage::Format_RGB888);
    } catch (const std::bad_alloc&) {
        return QImage();
    }
    if (image.isNull())
        return QImage();
    if (t.bpp == 1)
        image.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    const auto read = [&t](int32_t first, int32_t count, uint8_t* rows) {
        return readPlainTiffRows(t, first, count, rows);
    };
    if (RZ_ZoomBands_Scale(size.width(), size.height(), t.width, t.height, t.bpp, read, image.bits(),
                           size_t(image.bytesPerLine()))
        != RZ_Zoom_NoErr)
        return QImage();
    // As the editor's scaling marks its images.
    image.setDotsPerMeterX(2835);
    image.setDotsPerMeterY(2835);
    return image;
}

}  // namespace

// ---- The page display ------------------------------------------------------------------------------

void AppMainCntlr::setupPreviewByStartScan()
{
    updatePageDisplay();
    changeScale(nullptr);
    updateControls();
    // The pager may still show where the user left the previous job; a scan shows the
    // output it feeds.
    setCurrentOutput(nullptr);
    // Pages arrive faster than a smooth drawing of each would allow.
    if (PreviewBaseView* preview = previewView())
        preview->setIsUseHighQualityInDraw(false);
}

void AppMainCntlr::restorePreviewByEndScan()
{
    if (PreviewBaseView* preview = previewView())
        preview->setIsUseHighQualityInDraw(true);
    mLastSelection = selectionIndexesOfPreImageIBView();
    createPreviewImage(mPreDisplayIndex, true);
    updatePageDisplay();
    updateControls();
}

void AppMainCntlr::displayOfPreview(int index, const ImageInfoModelPtr& imgInfo)
{
    savePreviewImage(index, imgInfo);
}

void AppMainCntlr::savePreviewImage(int index, const ImageInfoModelPtr& imgInfo)
{
    if (!imgInfo)
        return;
    const QImage thumbnail = imgInfo->imgInfo_PreThumbImage();
    if (thumbnail.isNull())
        return;
    // The thumbnails run parallel to the page records: a page comes once, in its place,
    // and is the record at its index. Any other hand-over keeps its image for a later one.
    const int count = int(mPreImageModel_List.size());
    if (index < 0 || index < count)
        return;
    if (imageInfoList() && imgInfoAtIndex(index) != imgInfo)
        return;
    if (PreviewBaseView* preview = previewView()) {
        preview->setPreviewImage(thumbnail);
        preview->setSrcFitImageSize(QSizeF(thumbnail.size()));
        preview->setRealImageSize(QSizeF(imgInfo->imgInfo_Width(), imgInfo->imgInfo_Height()));
    }
    auto item = std::make_shared<PanelModel>();
    // Kept for every page of the job, and drawn by its cell: one image at the cell's size,
    // whoever made the thumbnail and however large.
    item->setDispImage(mViews ? mViews->thumbnailImage(thumbnail) : ThumbnailSize::cellImage(thumbnail, 1.0));
    mPreImageModel_List.append(item);
    if (mViews)
        mViews->reloadThumbnails();
    // Each page's reduced image is shown once; the page record gives it up.
    imgInfo->setImgInfo_PreThumbImage(QImage());
    // Shown where its thumbnail went: the end of the list.
    mPreDisplayIndex = int(mPreImageModel_List.size()) - 1;
    updatePageDisplay();
    if (mProcessWindow)
        mProcessWindow->setStateInfoStrForProcWin(
            LocalizedFormat::localized(QStringLiteral("ScanState_Scning"),
                                       {QString::number(mPreImageModel_List.size())}),
            std::nullopt);
    // The new thumbnail stays in view, just below the top edge when the list must scroll.
    auto* browser = qobject_cast<ImageBrowserView*>(_Scan_PreImage_IBView.data());
    if (browser && browser->verticalScrollBar()->maximum() > 0) {
        const QRect last = browser->itemFrameAtIndex(browser->numberOfItems() - 1);
        if (!browser->visibleRect().contains(last))
            browser->scrollPoint(QPoint(last.x(), last.y() - 10));
    }
    // A page whose thumbnail comes after the scan has ended (a jam right after it) gets the
    // end's treatment too: otherwise Finish stays off with the page on screen.
    if (isFinishScnState())
        restorePreviewByEndScan();
}

void AppMainCntlr::renewTempArrayOfPre()
{
    const int count = countOfImgInfoDict();
    while (mPreImageModel_List.size() > count)
        mPreImageModel_List.removeLast();
    if (mPreDisplayIndex >= mPreImageModel_List.size())
        mPreDisplayIndex = int(mPreImageModel_List.size()) - 1;
    if (mViews)
        mViews->reloadThumbnails();
    updatePageDisplay();
    updateControls();
}

void AppMainCntlr::clearPreviewAndThumbnails()
{
    // The next job's screen starts empty, not with the last job's page.
    if (PreviewBaseView* preview = previewView()) {
        preview->setPreviewImage(QImage());
        preview->setIsExpanded(false);
        preview->setSrcFitImageSize(QSizeF());
        preview->setRealImageSize(QSizeF());
    }
    if (mViews) {
        mViews->reloadThumbnails();
        mViews->updatePageDisplay(-1, 0);
    }
    updateControls();
}

void AppMainCntlr::updatePageDisplay()
{
    const int count = int(mPreImageModel_List.size());
    setText(VynUtilsMethod::itemInViewFromTag(_Scan_ContentView, kPageNumberTag),
            mPreDisplayIndex + 1 > 0 ? QString::number(mPreDisplayIndex + 1) : QString());
    setText(VynUtilsMethod::itemInViewFromTag(_Scan_ContentView, kPageCountTag),
            count > 0 ? QStringLiteral("/%1").arg(count) : QString());
    bool isMarkMoved = false;
    for (int i = 0; i < count; ++i)
        if (const PanelModelPtr& item = mPreImageModel_List.at(i); item && item->isSelected() != (i == mPreDisplayIndex)) {
            item->setIsSelected(i == mPreDisplayIndex);
            isMarkMoved = true;
        }
    if (mViews)
        mViews->updatePageDisplay(mPreDisplayIndex, count);
    // The thumbnails draw the mark from their items.
    if (auto* browser = qobject_cast<ImageBrowserView*>(_Scan_PreImage_IBView.data()); browser && isMarkMoved)
        browser->viewport()->update();
}

void AppMainCntlr::updateControls()
{
    const bool hasPages = !mPreImageModel_List.isEmpty();
    for (int tag : kPageControlTags)
        if (QWidget* control = VynUtilsMethod::itemInViewFromTag(_Scan_ContentView, tag))
            // Finish only once the scan has ended: before, it would be ignored.
            control->setEnabled(hasPages && (tag != MainWindowViews::ExecuteOutputButtonTag || isFinishScnState()));
    if (!hasPages)
        cancelEditingImage();
    // While pages may still come, none yet is no news.
    if (mViews)
        mViews->setScanStateText(!hasPages && isFinishScnState()
                                     ? VynLocalizedString(QStringLiteral("ScanState_NoPage"))
                                     : QString());
}

// ---- The preview image ----------------------------------------------------------------------------

QSizeF AppMainCntlr::previewAreaOfScreen() const
{
    QWidget* window = mainWindow();
    QScreen* screen = window ? window->screen() : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return QSizeF(0, 0);
    const QRect visible = screen->availableGeometry();
    const auto heightOf = [this](const char* name) {
        const QWidget* view =
            _Scan_ContentView ? _Scan_ContentView->findChild<QWidget*>(QString::fromLatin1(name)) : nullptr;
        return view ? qreal(view->height()) : 0.0;
    };
    const qreal w = visible.width() - kPreviewSideRoom - 2 * kPreviewInset;
    const qreal h = visible.height() - heightOf("Scan_HeaderView") - heightOf("Scan_InfoView") - 2 * kPreviewInset;
    return QSizeF(std::max<qreal>(0, w), std::max<qreal>(0, h));
}

QImage AppMainCntlr::scaledRawPageImage(const ImageInfoModel& page, const QSize& target)
{
    const int w = page.imgInfo_Width();
    const int h = page.imgInfo_Height();
    const int bpp = page.imgInfo_bpp();
    // The depths a preview is made in; any other keeps the preview as it is.
    if ((bpp != 1 && bpp != 8 && bpp != 24) || w <= 0 || h <= 0 || target.isEmpty())
        return QImage();
    std::unique_ptr<std::FILE, FileCloser> file(
        std::fopen(QFile::encodeName(page.imgInfo_TmpImagePath()).constData(), "rb"));
    if (!file)
        return QImage();
    const size_t rowBytes = bpp == 1 ? size_t(w + 7) / 8 : size_t(bpp / 8) * size_t(w);
    std::vector<unsigned char> row;
    QImage image;
    try {
        row.resize(rowBytes);
        image = QImage(target,
                       bpp == 1 ? QImage::Format_Mono : (bpp == 8 ? QImage::Format_Grayscale8 : QImage::Format_RGB888));
    } catch (const std::bad_alloc&) {
        return QImage();
    }
    if (image.isNull())
        return QImage();
    // Bilevel rows hold 1 for white, as the page writers read them.
    if (bpp == 1)
        image.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    // Rows the scaler gives none for, and those of a file that ends early, stay white.
    if (bpp == 1)
        image.fill(1);
    else
        image.fill(Qt::white);
    RZ_Zoom zoom;
    if (zoom.Open(target.width(), target.height(), w, h, bpp, RZ_Zoom_Method_Bilinear) != RZ_Zoom_NoErr)
        return image;
    bool isAtEnd = false;
    int out = 0;
    for (int y = 0; y < h; ++y) {
        size_t got = 0;
        if (!isAtEnd) {
            got = std::fread(row.data(), 1, rowBytes, file.get());
            isAtEnd = got < rowBytes;
        }
        if (got < rowBytes)
            std::memset(row.data() + got, 0xFF, rowBytes - got);
        if (zoom.Send(row.data()) != RZ_Zoom_NoErr)
            continue;
        while (zoom.readyLines() > 0 && out < target.height())
            if (zoom.Read(image.scanLine(out)) == RZ_Zoom_NoErr)
                ++out;
            else
                break;
    }
    zoom.Close();
    return image;
}

void AppMainCntlr::createPreviewImage(int index, bool isFitSize)
{
    const ImageInfoModelPtr page = imgInfoAtIndex(index);
    PreviewBaseView* preview = previewView();
    if (!page || !preview)
        return;
    const bool isEdited = QV_Func::isExistsFile(page->imgInfo_DstImagePath());
    // An edited file is read straight into the scaler when its rows allow; when that read
    // fails the file is loaded whole, and only then are the raw rows shown.
    const auto build = [&](bool isStraightRead) {
        int w = page->imgInfo_Width();
        int h = page->imgInfo_Height();
        int bpp = page->imgInfo_bpp();
        QSizeF real(w, h);
        std::optional<PlainTiffRows> plain;
        QImage edited;
        if (isEdited && isStraightRead)
            plain = plainTiffRowsOf(page->imgInfo_DstImagePath());
        if (plain) {
            w = plain->width;
            h = plain->height;
            bpp = plain->bpp;
            real = QSizeF(w, h);
        } else if (isEdited) {
            try {
                edited = imageRepByImageInfoModel(page.get());
            } catch (const VynException&) {
                edited = QImage();  // the raw rows are shown instead
            }
            if (!edited.isNull()) {
                w = edited.width();
                h = edited.height();
                bpp = bitsPerPixelOf(edited);
                real = QSizeF(edited.size());
            }
        }
        if (w <= 0 || h <= 0)
            return true;
        const QSizeF area = previewAreaOfScreen();
        const QSizeF fit = area.width() > w && area.height() > h
                               ? QSizeF(w, h)
                               : VynUtilsMethod::resizeKeepRatio(QSizeF(w, h), area);
        const double factor = bpp == 1 || !isFitSize ? 4.0 : 1.0;
        const QSize target(int(std::ceil(fit.width() * factor)), int(std::ceil(fit.height() * factor)));
        if (!isFitSize && preview->isExpanded())
            return true;
        QImage shown;
        if (plain) {
            shown = scaledPlainTiff(*plain, target);
            if (shown.isNull())
                return false;
        } else if (!edited.isNull()) {
            shown = resizeImage(edited, QSizeF(target));
        } else {
            shown = scaledRawPageImage(*page, target);
        }
        if (shown.isNull())
            return true;
        preview->setIsExpanded(!isFitSize);
        preview->setSrcFitImageSize(QSizeF(w, h));
        preview->setRealImageSize(real);
        preview->setPreviewImage(shown);
        return true;
    };
    try {
        if (!build(true))
            build(false);
    } catch (const VynException&) {
        // The preview keeps what it showed; the page's state is the editing thread's to report.
    }
}

// ---- The scan information pane ---------------------------------------------------------------------------

QWidget* AppMainCntlr::outputPagerView() const
{
    return _Scan_ContentView ? _Scan_ContentView->findChild<QWidget*>(QStringLiteral("Scan_OutputSetting_Pagenation"))
                             : nullptr;
}

int AppMainCntlr::pagerNumber() const
{
    QWidget* number = VynUtilsMethod::itemInViewFromTag(outputPagerView(), kPagerNumberTag);
    bool ok = false;
    const int n = textOf(number).toInt(&ok);
    return ok ? n : 0;
}

void AppMainCntlr::showScanInfo()
{
    const JobModelPtr job = tmpCopyJobModel_Scan();
    if (!job || !_Scan_ContentView)
        return;
    const QList<InputModelPtr> inputs = job->jobInputModel_List();
    const InputModelPtr input = inputs.isEmpty() ? nullptr : inputs.first();
    setText(VynUtilsMethod::itemInViewFromTag(_Scan_ContentView, kInputSummaryTag),
            input ? input->dispColorMode() : QString());
    // The sides the scanner was set to, which may be the nearest it has to the preset's.
    const qint32 scanned = mDeviceCntlr ? mDeviceCntlr->scanReaderSide() : -1;
    setText(VynUtilsMethod::itemInViewFromTag(_Scan_ContentView, kInputSubLineTag),
            !input ? QString() : scanned >= 0 ? InputModel::dispReaderSideOfCode(scanned) : input->dispReaderSide());

    const QList<OutputModelPtr> outputs = job->jobOutputModel_List();
    if (outputs.isEmpty())
        return;
    int shown = std::max(int(job->outputIndex()), pagerNumber() - 1);
    if (shown >= outputs.size() || shown < 0)
        shown = int(outputs.size()) - 1;
    const OutputModelPtr output = outputs.at(shown);
    const QString pluginID = output ? output->pluginID() : QString();
    setText(VynUtilsMethod::itemInViewFromTag(_Scan_ContentView, kOutputTypeTag),
            pluginID.isEmpty() ? VynLocalizedString(QStringLiteral("OutputType_ToFile"))
                               : valueForPluginIDWithType(pluginID, 1));

    // The heading's row places the heading 7 points clear of the pager or over its room: a
    // frame set here from a hidden pager's stale one would stand until the next relayout.
    if (QWidget* pager = outputPagerView()) {
        if (outputs.size() < 2) {
            pager->hide();
        } else {
            setText(VynUtilsMethod::itemInViewFromTag(pager, kPagerNumberTag), QString::number(shown + 1));
            pager->show();
        }
    }
    setText(VynUtilsMethod::itemInViewFromTag(_Scan_ContentView, kOutputFileNameTag),
            output ? FileNameSettingCntlr::currentFileName(output.get()) : QString());
}

void AppMainCntlr::setCurrentOutput()
{
    setCurrentOutput(nullptr);
}

void AppMainCntlr::setCurrentOutput(QObject* sender)
{
    const JobModelPtr job = tmpCopyJobModel_Scan();
    if (!job)
        return;
    const int n = int(job->jobOutputModel_List().size());
    const int c = job->outputIndex();
    int s = pagerNumber() - 1;
    if (s < 0 || s >= n)
        s = 0;
    int next = c;
    if (qobject_cast<QAbstractButton*>(sender)) {
        const int tag = VynUtilsMethod::viewTag(sender);
        next = tag == kPreviousOutputTag ? s - 1 : (tag == kNextOutputTag ? s + 1 : s);
    }
    // Only the outputs from the one being delivered to the last are shown, round both ends.
    if (next > n - 1)
        next = c;
    else if (next < c)
        next = n - 1;
    setText(VynUtilsMethod::itemInViewFromTag(outputPagerView(), kPagerNumberTag), QString::number(next + 1));
    showScanInfo();
}
