// State of the page editor: which edit is active and its parameters. Made fresh when an
// editing pane opens; changed on the main thread, read by the editing thread that applies it.
#pragma once

#include <QRectF>

#include <mutex>

class EditImageInfoModel {
public:
    // ImageProcessType
    enum : qint32 { kProcess = 0, kStraightenTrim = 1, kRotate = 2 };
    // SampleType: 0 to 8, the cell of the 3 x 3 sample grid read row by row.
    static constexpr qint32 kSampleCount = 9;
    static constexpr qint32 kDefaultSampleType = 1;

    // What a sample stands for: its column gives the brightness (-50, 0, +50), its row the
    // conversion (none, grey, black and white); a sample's contrast is 0. A code outside
    // the grid reads as the default sample.
    static qint32 sampleBrightness(qint32 sampleType);
    static bool sampleIsGray(qint32 sampleType);
    static bool sampleIsBW(qint32 sampleType);

    EditImageInfoModel() = default;
    EditImageInfoModel(const EditImageInfoModel&) = delete;
    EditImageInfoModel& operator=(const EditImageInfoModel&) = delete;

    qint32 imageProcessType() const { return mImageProcessType; }
    void setImageProcessType(qint32 v) { mImageProcessType = v; }
    bool isTypicalMode() const { return mIsTypicalMode; }
    void setIsTypicalMode(bool v) { mIsTypicalMode = v; }
    qint32 sampleType() const { return mSampleType; }
    void setSampleType(qint32 v) { mSampleType = v; }
    qint32 brightnessValue() const { return mBrightnessValue; }
    void setBrightnessValue(qint32 v) { mBrightnessValue = v; }
    qint32 contrastValue() const { return mContrastValue; }
    void setContrastValue(qint32 v) { mContrastValue = v; }
    bool isGray() const { return mIsGray; }
    void setIsGray(bool v) { mIsGray = v; }
    bool isBW() const { return mIsBW; }
    void setIsBW(bool v) { mIsBW = v; }
    float slantValue() const { return mSlantValue; }
    void setSlantValue(float v) { mSlantValue = v; }

    // The trim rectangle as fractions of the page, read and written as a whole.
    QRectF ratioOfCropInfo() const;
    void setRatioOfCropInfo(const QRectF& rect);

    float trim_T() const { return mTrim_T; }
    void setTrim_T(float v) { mTrim_T = v; }
    float trim_B() const { return mTrim_B; }
    void setTrim_B(float v) { mTrim_B = v; }
    float trim_L() const { return mTrim_L; }
    void setTrim_L(float v) { mTrim_L = v; }
    float trim_R() const { return mTrim_R; }
    void setTrim_R(float v) { mTrim_R = v; }
    qint32 rotateValue() const { return mRotateValue; }
    void setRotateValue(qint32 v) { mRotateValue = v; }

private:
    qint32 mImageProcessType = kProcess;
    bool mIsTypicalMode = true;
    qint32 mSampleType = kDefaultSampleType;
    qint32 mBrightnessValue = 0;
    qint32 mContrastValue = 0;
    bool mIsGray = false;
    bool mIsBW = false;
    float mSlantValue = 0.0f;
    mutable std::mutex mCropLock;
    QRectF mRatioOfCropInfo{0.0, 0.0, 1.0, 1.0};
    float mTrim_T = 0.0f;
    float mTrim_B = 0.0f;
    float mTrim_L = 0.0f;
    float mTrim_R = 0.0f;
    qint32 mRotateValue = 0;
};
