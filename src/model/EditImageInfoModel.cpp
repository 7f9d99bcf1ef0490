/*
 * Derives a sample's brightness and conversion from its cell number by remainder and division by
 * 3, and copies the crop rectangle under a lock so that its four numbers belong together.
 */
#include "EditImageInfoModel.h"

namespace {
qint32 sampleInGrid(qint32 sampleType)
{
    return (sampleType >= 0 && sampleType < EditImageInfoModel::kSampleCount)
        ? sampleType : EditImageInfoModel::kDefaultSampleType;
}
}  // namespace

qint32 EditImageInfoModel::sampleBrightness(qint32 sampleType)
{
    static constexpr qint32 kByColumn[3] = {-50, 0, 50};
    // Code 5 is column 2 of row 1: brightness 50, grey.
    return kByColumn[sampleInGrid(sampleType) % 3];
}

bool EditImageInfoModel::sampleIsGray(qint32 sampleType)
{
    return sampleInGrid(sampleType) / 3 == 1;
}

bool EditImageInfoModel::sampleIsBW(qint32 sampleType)
{
    return sampleInGrid(sampleType) / 3 == 2;
}

QRectF EditImageInfoModel::ratioOfCropInfo() const
{
    std::lock_guard<std::mutex> guard(mCropLock);
    return mRatioOfCropInfo;
}

void EditImageInfoModel::setRatioOfCropInfo(const QRectF& rect)
{
    std::lock_guard<std::mutex> guard(mCropLock);
    mRatioOfCropInfo = rect;
}
