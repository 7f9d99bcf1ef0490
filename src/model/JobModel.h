// A job preset: one input preset and one to three output presets of its own under a
// title, with the page-editing and continue-scanning flags and an optional scanner button.
#pragma once

#include "InputModel.h"
#include "OutputModel.h"
#include "PanelModel.h"
#include "WholeModel.h"

#include <QList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <array>
#include <memory>
#include <mutex>

class JobModel;
using JobModelPtr = std::shared_ptr<JobModel>;

class JobModel : public PanelModel {
public:
    // EScanBtnStatus: -1 no button, else one bit of the button word the driver reports.
    static constexpr qint32 ScanBtn_None = -1;
    static constexpr int ScanBtnCount = 9;
    // The nine button values 1, 2, 4, ... 256, for scanner buttons 1 to 9.
    static const std::array<qint32, ScanBtnCount>& GetBtnStatusList();

    JobModel();

    // A copy holds copies of the presets and of userInfoList, and no scanner button.
    std::shared_ptr<PanelModel> copyWithZone() const override;
    JobModelPtr copyJobModel() const;
    std::shared_ptr<WholeModel> wholeModel() const override { return job_WholeModel(); }

    // A job read from a job preset dictionary; nullptr reads the user defaults. Missing
    // keys and values of the wrong kind keep the initial values (empty preset lists).
    static JobModelPtr initWithJobModelDict(const QVariantMap* dict);
    // Writes all five job keys and the title record into dict; nullptr writes them into
    // the user defaults.
    void saveJobModel(QVariantMap* dict) const;
    static QList<JobModelPtr> modelListFromDictList(const QVariant& dictList);
    static QVariantList dictListFromModelList(const QList<JobModelPtr>& models);

    std::shared_ptr<WholeModel> job_WholeModel() const;
    void setJob_WholeModel(const std::shared_ptr<WholeModel>& whole);

    // Run time: the setting popover's tab (JobTabType) and the output being processed.
    qint32 jobTabType() const { return mJobTabType; }
    void setJobTabType(qint32 v) { mJobTabType = v; }
    qint32 outputIndex() const { return mOutputIndex; }
    void setOutputIndex(qint32 v) { mOutputIndex = v; }

    // The job's own presets; the first input is the one used, outputs run in list order.
    QList<InputModelPtr> jobInputModel_List() const;
    void setJobInputModel_List(const QList<InputModelPtr>& list);
    QList<OutputModelPtr> jobOutputModel_List() const;
    void setJobOutputModel_List(const QList<OutputModelPtr>& list);

    bool isImageProcess() const { return mIsImageProcess; }
    void setIsImageProcess(bool v) { mIsImageProcess = v; }
    bool isContinueScan() const { return mIsContinueScan; }
    void setIsContinueScan(bool v) { mIsContinueScan = v; }
    qint32 scanBtnStatus() const { return mScanBtnStatus; }
    void setScanBtnStatus(qint32 v) { mScanBtnStatus = v; }

    // Run time: where the job came from, one [PanelType, [indexes]] pair per source list.
    QVariantList userInfoList() const;
    void setUserInfoList(const QVariantList& list);

    static const QString JobInputModel_DictListKey;   // "Job_JobInputModel_DictListKey"
    static const QString JobOutputModel_DictListKey;  // "Job_JobOutputModel_DictListKey"
    static const QString IsImageProcessKey;           // "Job_IsImageProcessKey"
    static const QString IsContinueScanKey;           // "Job_IsContinueScanKey"
    static const QString ScanBtnStatusKey;            // "Job_ScanBtnStatusKey"

private:
    void readFrom(const QVariantMap& dict);
    void writeTo(QVariantMap& dict) const;

    mutable std::mutex mLock;  // the reference fields below
    std::shared_ptr<WholeModel> mJob_WholeModel;
    QList<InputModelPtr> mJobInputModel_List;
    QList<OutputModelPtr> mJobOutputModel_List;
    QVariantList mUserInfoList;

    qint32 mJobTabType = 0;
    qint32 mOutputIndex = 0;
    bool mIsImageProcess = true;
    bool mIsContinueScan = true;
    qint32 mScanBtnStatus = ScanBtn_None;
};
