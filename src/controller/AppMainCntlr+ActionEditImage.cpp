// Page editing: the library's command texts, processing and scaling of images through it,
// the page as it stands now, the edited page file, and the editing thread.
#include "AppMainCntlr.h"

#include "LocalizedFormat.h"
#include "Morvex.h"
#include "Perform.h"
#include "QV_Func.h"
#include "VynException.h"
#include "VynPageLoader.h"
#include "VynReplaceFile.h"
#include "VynUtilsMethod.h"

#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

const QString kMemFull = QStringLiteral("Err_MemFullError");
const QString kUnknown = QStringLiteral("Err_UnknownError");

[[noreturn]] void fail(const QString& key)
{
    throw VynException(key);
}

// The image in one of the library's layouts: RGB888, Grayscale8, or Mono with 1 for white.
QImage inMorvexLayout(const QImage& image)
{
    switch (image.format()) {
    case QImage::Format_RGB888:
    case QImage::Format_Grayscale8:
        return image;
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB: {
        QImage mono = image.format() == QImage::Format_Mono ? image : image.convertToFormat(QImage::Format_Mono);
        const bool oneIsWhite = mono.colorCount() >= 2 && qGray(mono.color(1)) > qGray(mono.color(0));
        if (!oneIsWhite) {
            mono.detach();
            mono.invertPixels();
        }
        mono.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
        return mono;
    }
    case QImage::Format_Grayscale16:
        return image.convertToFormat(QImage::Format_Grayscale8);
    case QImage::Format_Indexed8:
        if (image.allGray())
            return image.convertToFormat(QImage::Format_Grayscale8);
        return image.convertToFormat(QImage::Format_RGB888);
    default:
        return image.convertToFormat(QImage::Format_RGB888);
    }
}

// A copy of the library's pixels as an image that owns them.
QImage imageOfMorvexImage(const MorvexImage& result)
{
    const int w = result.width();
    const int h = result.height();
    const int b = result.bitsPerPixel();
    const int r = result.bytesPerRow();
    const QImage::Format format =
        b < 8 ? QImage::Format_Mono : (b >= 24 ? QImage::Format_RGB888 : QImage::Format_Grayscale8);
    QImage image(w, h, format);
    if (image.isNull())
        fail(kMemFull);
    if (format == QImage::Format_Mono)
        image.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    const int rowBytes = std::min<qsizetype>(r, image.bytesPerLine());
    const unsigned char* src = result.pixelData();
    for (int y = 0; y < h; ++y)
        std::memcpy(image.scanLine(y), src + qsizetype(y) * r, size_t(rowBytes));
    // Edited pages keep the library's 72 pixels per inch.
    image.setDotsPerMeterX(2835);
    image.setDotsPerMeterY(2835);
    return image;
}

}  // namespace

// ---- Command texts ------------------------------------------------------------------------------
// QString::asprintf writes numbers in the C locale, whatever the user's, as the library reads them.

QString AppMainCntlr::imageProcString(const EditImageInfoModel& edit, ImageInfoModel* page)
{
    qint32 brightness = edit.brightnessValue();
    qint32 contrast = edit.contrastValue();
    bool isGray = edit.isGray();
    bool isBW = edit.isBW();
    if (edit.isTypicalMode()) {
        brightness = EditImageInfoModel::sampleBrightness(edit.sampleType());
        contrast = 0;
        isGray = EditImageInfoModel::sampleIsGray(edit.sampleType());
        isBW = EditImageInfoModel::sampleIsBW(edit.sampleType());
    }
    QString text = QStringLiteral("{") +
                   QString::asprintf("\"Brightness\":{\"brightness\":%d,\"contrast\":%d}", int(brightness), int(contrast));
    if (isGray)
        text += QStringLiteral(",\"CvtColor\":{\"type\":1}");
    if (isBW)
        text += QStringLiteral(",\"Binarize\":{\"whitezero\":false}");
    text += QStringLiteral("}");
    // The conversion flags are the caller's to record: only a written page has changed.
    Q_UNUSED(page);
    return text;
}

QString AppMainCntlr::imageTransformString(const EditImageInfoModel& edit)
{
    return QString::asprintf(
        "{\"Straighten\":{\"degree\":%f,\"trim_top\":%d,\"trim_bottom\":%d,\"trim_left\":%d,\"trim_right\":%d}}",
        -double(edit.slantValue()), int(std::trunc(edit.trim_T())), int(std::trunc(edit.trim_B())),
        int(std::trunc(edit.trim_L())), int(std::trunc(edit.trim_R())));
}

QString AppMainCntlr::imageRotateString(const EditImageInfoModel& edit)
{
    return QString::asprintf("{\"Rotate\":{\"rotate\":%d}}", int(edit.rotateValue()));
}

QString AppMainCntlr::imageResizeString(int width, int height)
{
    return QString::asprintf("{\"ResCon\":{\"width\":%d,\"height\":%d,\"xdpi\":%d,\"ydpi\":%d}}", width, height, 72,
                             72);
}

void AppMainCntlr::setTrimsByRatioOfCrop(EditImageInfoModel& edit, double width, double height)
{
    const QRectF crop = edit.ratioOfCropInfo();
    double left = std::max(0.0, crop.x() * width);
    double top = std::max(0.0, crop.y() * height);
    // A page narrower than the least crop keeps all of that side: no negative trim.
    const double cw = std::min(width, std::max(60.0, crop.width() * width));
    const double ch = std::min(height, std::max(60.0, crop.height() * height));
    if (left + cw > width)
        left = width - cw;
    if (top + ch > height)
        top = height - ch;
    edit.setTrim_L(float(left));
    edit.setTrim_T(float(top));
    edit.setTrim_R(float(std::max(0.0, width - (left + cw))));
    edit.setTrim_B(float(std::max(0.0, height - (top + ch))));
}

// ---- Processing through the library ----------------------------------------------------------------

QImage AppMainCntlr::createImageWithImageAndParam(const QImage& image, const QString& command)
{
    if (image.isNull() || command.isEmpty())
        return QImage();
    try {
        const QImage source = inMorvexLayout(image);
        if (source.isNull())
            fail(kMemFull);
        const int bpp = source.format() == QImage::Format_Mono ? 1 : source.depth();
        // Pixels, never points: the library works on the bitmap as it lies in memory.
        const QByteArray desc = QString::asprintf(
                                    "{\"width\":%ld,\"height\":%ld,\"sync\":%ld,\"bpp\":%d,\"xdpi\":%d,\"ydpi\":%d,"
                                    "\"metric\":\"minblack\"}",
                                    long(source.width()), long(source.height()), long(source.bytesPerLine()), bpp, 72,
                                    72)
                                    .toLatin1();
        MorvexImage* raw = nullptr;
        // The library only reads the pixels it wraps.
        if (MorvexImage::newMorvexImage(&raw, const_cast<unsigned char*>(source.constBits()), desc.constData()) != 0
            || !raw)
            fail(kMemFull);
        MorvexImagePtr input(raw);
        MorvexImage* out = nullptr;
        const QByteArray cmd = command.toUtf8();
        if (Morvex_ImageProcess(input.get(), &out, cmd.constData(), 0) != 0 || !out)
            return QImage();
        MorvexImagePtr result(out);
        return imageOfMorvexImage(*result);
    } catch (...) {
        fail(kMemFull);
    }
}

QImage AppMainCntlr::resizeImage(const QImage& image, const QSizeF& box)
{
    if (image.isNull())
        return QImage();
    try {
        const QSizeF s = VynUtilsMethod::resizeKeepRatio(QSizeF(image.size()), box);
        return createImageWithImageAndParam(image, imageResizeString(int(s.width()), int(s.height())));
    } catch (...) {
        fail(kMemFull);
    }
}

// ---- The page as it stands ---------------------------------------------------------------------------

QImage AppMainCntlr::imageRepByImageInfoModel(const ImageInfoModel* page)
{
    if (!page)
        fail(kUnknown);
    const bool isEdited = QV_Func::isExistsFile(page->imgInfo_DstImagePath());
    if (!isEdited) {
        const QString raw = page->imgInfo_TmpImagePath();
        if (!QV_Func::isExistsFile(raw))
            fail(kUnknown);
        // A short raw page is a page we cannot edit: its missing rows are no pixels of it.
        const qint64 need = qint64(VynPageBitmap::bytesPerRowByImgSetting(page->imgInfo_bpp(), page->imgInfo_Width()))
                            * page->imgInfo_Height();
        if (need <= 0 || QFileInfo(raw).size() < need)
            fail(QStringLiteral("Err_FileDecodeFailed"));
    }
    std::unique_ptr<VynPageBitmap> bitmap;
    try {
        bitmap = VynPageLoader::imageRepByImageInfoModel(page, nullptr);
    } catch (const VynException& e) {
        fail(e.name() == QLatin1String(VynException::kOnlyThrow) ? kUnknown : e.name());
    } catch (...) {
        fail(kMemFull);
    }
    if (!bitmap)
        fail(kMemFull);
    const int bpp = bitmap->bitsPerPixel();
    QImage::Format format = QImage::Format_RGB888;
    if (bpp < 8)
        format = QImage::Format_Mono;
    else if (bpp == 8)
        format = QImage::Format_Grayscale8;
    else if (bpp == 32)
        format = QImage::Format_RGBX8888;
    QImage image(bitmap->width(), bitmap->height(), format);
    if (image.isNull())
        fail(kMemFull);
    if (format == QImage::Format_Mono)
        image.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    const size_t rowBytes = size_t(std::min<qsizetype>(bitmap->bytesPerRow(), image.bytesPerLine()));
    for (int y = 0; y < bitmap->height(); ++y)
        std::memcpy(image.scanLine(y), bitmap->row(y), rowBytes);
    return format == QImage::Format_RGBX8888 ? image.convertToFormat(QImage::Format_RGB888) : image;
}

// ---- The edited page file ------------------------------------------------------------------------------

QString AppMainCntlr::editedPageFilePath(const ImageInfoModel& page)
{
    const QString name = QFileInfo(page.imgInfo_TmpImagePath()).fileName();
    const std::optional<QString> number = VynUtilsMethod::deleteString(name, QStringLiteral("tmpImg_"));
    bool ok = false;
    const int n = number ? number->toInt(&ok) : -1;
    if (!number || number->isEmpty() || !ok || n < 0)
        fail(kUnknown);
    const QString format = VynUtilsMethod::tmpDstImageFilePathFormat();
    if (format.isEmpty())
        fail(QStringLiteral("Err_MakeFileNameFailed"));
    QString path = format;
    path.replace(QStringLiteral("%d"), QString::number(n));
    return path;
}

bool AppMainCntlr::writeEditedPageFile(const QImage& edited, const QString& path)
{
    const QImage image = inMorvexLayout(edited);
    if (image.isNull() || path.isEmpty())
        return false;
    VynReplaceFile file(path);
    if (!file.isOpen())
        return false;
    TIFF* tif = TIFFFdOpen(file.descriptor(), QFile::encodeName(file.tmpPath()).constData(), "w");
    if (!tif)
        return false;
    const bool isMono = image.format() == QImage::Format_Mono;
    const bool isRGB = image.format() == QImage::Format_RGB888;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(image.width()));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(image.height()));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(isMono ? 1 : 8));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(isRGB ? 3 : 1));
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // 1 is white in bilevel rows, as 0 is black in grey ones.
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, isRGB ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(image.height()));
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, 72.0f);
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, 72.0f);
    bool ok = true;
    for (int y = 0; ok && y < image.height(); ++y)
        ok = TIFFWriteScanline(tif, const_cast<uchar*>(image.constScanLine(y)), uint32_t(y), 0) == 1;
    ok = ok && TIFFFlush(tif) == 1;
    TIFFCleanup(tif);  // the descriptor stays open for the checked close
    return ok && file.commit();
}

bool AppMainCntlr::replaceEditedPageFile(const QImage& edited, const QString& path)
{
    const QString previous = path + QStringLiteral("+");
    // A "+" left by an earlier run that ended mid-write is stale: the file at path (or
    // none) is the page's last good version.
    QV_Func::isRemoveFile(previous);
    const bool hadPrevious = QV_Func::isExistsFile(path);
    // The earlier version stays beside while the new one is written; it is a second name
    // of the same file, so the page keeps it whatever happens to the write.
    if (hadPrevious && ::link(QFile::encodeName(path).constData(), QFile::encodeName(previous).constData()) != 0)
        return false;
    const bool written = writeEditedPageFile(edited, path);
    QV_Func::isRemoveFile(previous);
    return written;
}

// ---- The editing thread ----------------------------------------------------------------------------------

namespace {

// Thumbnail of an edited page, or none when it cannot be made.
QImage thumbnailOf(const QImage& image, const QSizeF& box)
{
    try {
        return AppMainCntlr::resizeImage(image, box);
    } catch (...) {
        return QImage();
    }
}

}  // namespace

void AppMainCntlr::showEditingProgress(int done, int count)
{
    const QString text = LocalizedFormat::localized(QStringLiteral("EditingState_Editing"),
                                                    {QString::number(done), QString::number(count)});
    perform::onMainThread([this, text] { setStateInfoStrForProcWinForPfm({text, QString()}); }, true);
}

void AppMainCntlr::executeAllImageProcess(const EditImageInfoModelPtr& edit, const QList<int>& selection,
                                          const QList<PanelModelPtr>& items)
{
    QString errorKey;
    QList<PanelModelPtr> applied;
    try {
        QThread::msleep(ulong(mEditThreadWaitMs));
        int done = 0;
        for (int i : selection) {
            const ImageInfoModelPtr page = imgInfoAtIndex(i);
            const PanelModelPtr item = i >= 0 && i < items.size() ? items.at(i) : nullptr;
            const int type = edit ? edit->imageProcessType() : -1;
            if (type == EditImageInfoModel::kProcess && page
                && (page->imgInfo_bpp() < 8 || page->isConvertedBW())) {
                showEditingProgress(++done, int(selection.size()));
                continue;
            }
            const QImage image = imageRepByImageInfoModel(page.get());
            QString command;
            bool isGray = page->isConvertedGray();
            bool isBW = page->isConvertedBW();
            if (type == EditImageInfoModel::kProcess) {
                command = imageProcString(*edit, page.get());
                isGray = edit->isTypicalMode() ? EditImageInfoModel::sampleIsGray(edit->sampleType()) : edit->isGray();
                isBW = edit->isTypicalMode() ? EditImageInfoModel::sampleIsBW(edit->sampleType()) : edit->isBW();
                // An earlier conversion stays: grey pages edited again are still grey.
                isGray = isGray || page->isConvertedGray();
            } else if (type == EditImageInfoModel::kStraightenTrim) {
                setTrimsByRatioOfCrop(*edit, image.width(), image.height());
                command = imageTransformString(*edit);
            } else if (type == EditImageInfoModel::kRotate) {
                command = imageRotateString(*edit);
            }
            const QImage result = createImageWithImageAndParam(image, command);
            if (result.isNull())
                fail(kMemFull);
            const QString path = editedPageFilePath(*page);
            if (!replaceEditedPageFile(result, path))
                // The page keeps its file, thumbnail and flags as they were.
                fail(QStringLiteral("Err_FileCreateFailed"));
            page->setIsConvertedGray(isGray && !isBW);
            page->setIsConvertedBW(isBW);
            page->setImgInfo_DstImagePath(path);
            if (item) {
                applied << item;
                const QImage thumbnail = thumbnailOf(result, previewSizeByMainWindow(true));
                if (!thumbnail.isNull())
                    item->setDispImage(thumbnail);
            }
            showEditingProgress(++done, int(selection.size()));
            perform::onMainThread([this] { updatePreImageIBViewByMainThread(); }, true);
        }
    } catch (const VynException& e) {
        errorKey = e.name();
    } catch (...) {
        // Whatever else went wrong is still one alert, never the end of the program.
        errorKey = kUnknown;
    }
    if (!errorKey.isEmpty() && errorKey != QLatin1String(VynException::kOnlyThrow))
        perform::onMainThread([this, errorKey] { showErrorAlert(errorKey, std::nullopt); }, true);
    finishEditingThread(applied);
}

void AppMainCntlr::finishEditingThread(const QList<PanelModelPtr>& applied)
{
    QThread::msleep(ulong(mEditThreadWaitMs));
    perform::onMainThread(
        [this, applied] {
            // The page on show still wears the pane's live rendering; unless the run
            // changed that page, it gets its own thumbnail back.
            const PanelModelPtr shown = preImagePanelModel();
            const QImage saved = revertPreThumbImage();
            if (shown && !saved.isNull() && !applied.contains(shown)) {
                shown->setDispImage(saved);
                updatePreImageIBViewByMainThread();
            }
            // What the run did change is the page now: the saved images are no way back.
            setEditImageInfoModel(nullptr);
            setPreImagePanelModel(nullptr);
            setRevertPreviewImage(QImage());
            setRevertPreThumbImage(QImage());
            updatePreviewByMainThread();
            startOrEndEditImage(nullptr);
            endProcWindow();
        },
        true);
}
