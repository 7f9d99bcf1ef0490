// Pages for the page-editing tests: raw page files of small drawn bitmaps in the temporary
// image folder, their records and thumbnail items, and a controller that records its alerts
// and takes the thumbnail selection from the test.
#pragma once

#include "TestCntlr.h"

#include "VynException.h"
#include "VynUtilsMethod.h"

#include <QFile>
#include <QImage>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <stdexcept>

namespace edittest {

using ImageInfoModelPtr = AppMainCntlr::ImageInfoModelPtr;

class EditCntlr : public TestCntlr {
public:
    EditCntlr() { setEditThreadWaitMs(0); }

    QStringList errorAlerts;
    QList<int> selection;
    std::optional<int> failLookUpAt;  // imgInfoAtIndex of that index throws a plain exception

    QStringList progressTexts;  // the state texts of the progress window, in order

    QList<int> selectionIndexesOfPreImageIBView() const override { return selection; }
    void setStateInfoStrForProcWinForPfm(const QVariantList& texts) override
    {
        if (!texts.isEmpty())
            progressTexts << texts.first().toString();
    }
    ImageInfoModelPtr imgInfoAtIndex(int index) const override
    {
        if (index == failLookUpAt)
            throw std::runtime_error("not an ErrorKey");
        return AppMainCntlr::imgInfoAtIndex(index);
    }

protected:
    void showErrorAlert(const QString& errorKey, const std::optional<QVariantMap>&) override
    {
        errorAlerts << errorKey;
    }
};

// The rows of a page as the scanner writes them (no padding), from a drawn image.
inline QByteArray rawRows(const QImage& image, int bpp)
{
    QImage src = image;
    if (bpp == 24)
        src = image.convertToFormat(QImage::Format_RGB888);
    else if (bpp == 8)
        src = image.convertToFormat(QImage::Format_Grayscale8);
    else
        src = image.convertToFormat(QImage::Format_Mono, {qRgb(0, 0, 0), qRgb(255, 255, 255)});
    const int rowBytes = bpp == 1 ? (src.width() + 7) / 8 : src.width() * bpp / 8;
    QByteArray rows;
    for (int y = 0; y < src.height(); ++y)
        rows.append(reinterpret_cast<const char*>(src.constScanLine(y)), rowBytes);
    return rows;
}

// A scanned page n ("tmpImg_n") of the image at that depth, added to the controller's pages
// with a thumbnail item.
inline ImageInfoModelPtr addPage(EditCntlr& c, int n, const QImage& image, int bpp, qsizetype cutBytes = 0)
{
    const QString path = VynUtilsMethod::tmpBaseImageFilePathFormat().replace(QStringLiteral("%d"), QString::number(n));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return nullptr;
    const QByteArray rows = rawRows(image, bpp);
    f.write(rows.left(rows.size() - cutBytes));
    f.close();
    auto page = std::make_shared<ImageInfoModel>();
    page->setImgInfo_TmpImagePath(path);
    page->setImgInfo_bpp(bpp);
    page->setImgInfo_Width(image.width());
    page->setImgInfo_Height(image.height());
    page->setImgInfo_XRes(300);
    page->setImgInfo_YRes(300);
    c.addImgInfo(page);
    auto item = std::make_shared<PanelModel>();
    item->setDispImage(image.scaled(40, 40, Qt::KeepAspectRatio));
    QList<PanelModelPtr> items = c.preImageModel_List();
    items << item;
    c.setPreImageModel_List(items);
    return page;
}

// A colour page: red left half, blue right half, a black square at the top left.
inline QImage colourPage(int w = 80, int h = 100)
{
    QImage image(w, h, QImage::Format_RGB888);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixelColor(x, y, x < w / 2 ? QColor(200, 30, 30) : QColor(30, 30, 200));
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
            image.setPixelColor(x, y, Qt::black);
    return image;
}

// Root writes through permission bits; for the life of this guard the calling thread does
// not (its file-permission capabilities are out of its effective set).
class PermissionBitsBind {
public:
    PermissionBitsBind()
    {
        if (::geteuid() != 0)
            return;
        mHeader.version = _LINUX_CAPABILITY_VERSION_3;
        mHeader.pid = 0;
        if (::syscall(SYS_capget, &mHeader, mSaved) != 0)
            return;
        __user_cap_data_struct lowered[2] = {mSaved[0], mSaved[1]};
        lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER));
        mLowered = ::syscall(SYS_capset, &mHeader, lowered) == 0;
    }
    ~PermissionBitsBind()
    {
        if (mLowered)
            ::syscall(SYS_capset, &mHeader, mSaved);
    }
    bool isBinding() const { return ::geteuid() != 0 || mLowered; }

private:
    __user_cap_header_struct mHeader{};
    __user_cap_data_struct mSaved[2]{};
    bool mLowered = false;
};

}  // namespace edittest
