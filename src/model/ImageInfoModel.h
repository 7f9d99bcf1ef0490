// One scanned page: where its raw rows lie, its thumbnail, its geometry and what applied
// editing did to it. Made by the page-transfer thread, then read by many threads.
#pragma once

#include <QImage>
#include <QString>

#include <atomic>
#include <mutex>

class ImageInfoModel {
public:
    ImageInfoModel() = default;
    ImageInfoModel(const ImageInfoModel&) = delete;
    ImageInfoModel& operator=(const ImageInfoModel&) = delete;

    // The page files on disk are not removed here: the page list and the temporary
    // folder handling own them.
    ~ImageInfoModel() = default;

    // Reference fields: the editing and revert threads replace them while the main thread
    // and the page writers read them, so each access is taken under the record's lock.
    QString imgInfo_TmpImagePath() const;
    void setImgInfo_TmpImagePath(const QString& path);
    QImage imgInfo_PreThumbImage() const;
    void setImgInfo_PreThumbImage(const QImage& image);
    QString imgInfo_DstImagePath() const;
    void setImgInfo_DstImagePath(const QString& path);

    qint32 imgInfo_bpp() const { return mImgInfo_bpp; }
    void setImgInfo_bpp(qint32 v) { mImgInfo_bpp = v; }
    qint32 imgInfo_Width() const { return mImgInfo_Width; }
    void setImgInfo_Width(qint32 v) { mImgInfo_Width = v; }
    qint32 imgInfo_Height() const { return mImgInfo_Height; }
    void setImgInfo_Height(qint32 v) { mImgInfo_Height = v; }
    float imgInfo_XRes() const { return mImgInfo_XRes; }
    void setImgInfo_XRes(float v) { mImgInfo_XRes = v; }
    float imgInfo_YRes() const { return mImgInfo_YRes; }
    void setImgInfo_YRes(float v) { mImgInfo_YRes = v; }

    bool isConvertedGray() const { return mIsConvertedGray; }
    void setIsConvertedGray(bool v) { mIsConvertedGray = v; }
    bool isConvertedBW() const { return mIsConvertedBW; }
    void setIsConvertedBW(bool v) { mIsConvertedBW = v; }

private:
    mutable std::mutex mLock;
    QString mImgInfo_TmpImagePath;
    QImage mImgInfo_PreThumbImage;
    QString mImgInfo_DstImagePath;
    qint32 mImgInfo_bpp = 0;
    qint32 mImgInfo_Width = 0;
    qint32 mImgInfo_Height = 0;
    float mImgInfo_XRes = 0.0f;
    float mImgInfo_YRes = 0.0f;
    // Written by the editing threads while others read them.
    std::atomic<bool> mIsConvertedGray{false};
    std::atomic<bool> mIsConvertedBW{false};
};
