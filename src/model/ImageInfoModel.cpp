/*
 * Copies the paths and the thumbnail in and out under one lock, so a reader gets the old or the
 * new value whole. The lock spans a single call: two getters in a row may straddle another
 * thread's write.
 */
#include "ImageInfoModel.h"

QString ImageInfoModel::imgInfo_TmpImagePath() const
{
    std::lock_guard<std::mutex> guard(mLock);
    return mImgInfo_TmpImagePath;
}

void ImageInfoModel::setImgInfo_TmpImagePath(const QString& path)
{
    std::lock_guard<std::mutex> guard(mLock);
    mImgInfo_TmpImagePath = path;
}

QImage ImageInfoModel::imgInfo_PreThumbImage() const
{
    std::lock_guard<std::mutex> guard(mLock);
    return mImgInfo_PreThumbImage;
}

void ImageInfoModel::setImgInfo_PreThumbImage(const QImage& image)
{
    std::lock_guard<std::mutex> guard(mLock);
    mImgInfo_PreThumbImage = image;
}

QString ImageInfoModel::imgInfo_DstImagePath() const
{
    std::lock_guard<std::mutex> guard(mLock);
    return mImgInfo_DstImagePath;
}

void ImageInfoModel::setImgInfo_DstImagePath(const QString& path)
{
    std::lock_guard<std::mutex> guard(mLock);
    mImgInfo_DstImagePath = path;
}
