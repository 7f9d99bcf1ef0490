/*
 * Holds one job (a title record, input and output presets, two flags and a scanner button code)
 * and turns it into a QVariantMap and back. initWithJobModelDict builds a fresh job and fills it
 * through readFrom, while saveJobModel goes through writeTo; given a null dictionary, both work on
 * the user defaults. The nested presets are converted by InputModel and OutputModel, so a job
 * dictionary carries lists of preset dictionaries. mLock guards the title pointer and the three
 * lists; it is not recursive, so code that holds it must not call the accessors, which lock it
 * themselves.
 */
#include "JobModel.h"

#include "PresetList.h"

#include <PlistValue.h>
#include <UserDefaults.h>

// These strings are the stored format: if one changes, readFrom no longer finds values saved under
// the old key and keeps the initial ones.
const QString JobModel::JobInputModel_DictListKey = QStringLiteral("Job_JobInputModel_DictListKey");
const QString JobModel::JobOutputModel_DictListKey = QStringLiteral("Job_JobOutputModel_DictListKey");
const QString JobModel::IsImageProcessKey = QStringLiteral("Job_IsImageProcessKey");
const QString JobModel::IsContinueScanKey = QStringLiteral("Job_IsContinueScanKey");
const QString JobModel::ScanBtnStatusKey = QStringLiteral("Job_ScanBtnStatusKey");

const std::array<qint32, JobModel::ScanBtnCount>& JobModel::GetBtnStatusList()
{
    // Entry i is 1 shifted left by i, so button 4 is entry 3 with the value 8. The static local
    // outlives the call, which keeps the returned reference valid.
    static const std::array<qint32, ScanBtnCount> list = {1, 2, 4, 8, 16, 32, 64, 128, 256};
    return list;
}

JobModel::JobModel() : mJob_WholeModel(std::make_shared<WholeModel>()) {}

std::shared_ptr<PanelModel> JobModel::copyWithZone() const
{
    return copyJobModel();
}

JobModelPtr JobModel::copyJobModel() const
{
    auto copy = std::make_shared<JobModel>();
    // No null check is needed: the constructor sets a record and setJob_WholeModel replaces null
    // with an empty one.
    copy->setJob_WholeModel(job_WholeModel()->copyWithZone());
    copy->mJobTabType = mJobTabType;
    copy->mOutputIndex = mOutputIndex;
    QList<InputModelPtr> inputs;
    // Null entries are dropped, so later ones move up: [A, null, B] is copied as [A, B].
    for (const InputModelPtr& input : jobInputModel_List()) {
        if (input)
            inputs.append(input->copy());
    }
    copy->setJobInputModel_List(inputs);
    QList<OutputModelPtr> outputs;
    for (const OutputModelPtr& output : jobOutputModel_List()) {
        if (output)
            outputs.append(output->copyOutputModel());
    }
    copy->setJobOutputModel_List(outputs);
    copy->mIsImageProcess = mIsImageProcess;
    copy->mIsContinueScan = mIsContinueScan;
    // A button stays assigned to one job only.
    copy->mScanBtnStatus = ScanBtn_None;
    // The elements are plain values, so the copied list shares nothing that can change.
    copy->setUserInfoList(userInfoList());
    return copy;
}

JobModelPtr JobModel::initWithJobModelDict(const QVariantMap* dict)
{
    auto model = std::make_shared<JobModel>();
    model->readFrom(dict ? *dict : UserDefaults::standard().dictionaryRepresentation());
    return model;
}

void JobModel::readFrom(const QVariantMap& dict)
{
    setJob_WholeModel(WholeModel::initWithWholeModelDict(&dict));
    // constFind tells an absent key from a stored empty list; when the key is absent the current
    // list stays.
    const auto inputs = dict.constFind(JobInputModel_DictListKey);
    if (inputs != dict.constEnd())
        setJobInputModel_List(InputModel::modelListFromDictList(*inputs));
    const auto outputs = dict.constFind(JobOutputModel_DictListKey);
    if (outputs != dict.constEnd())
        setJobOutputModel_List(OutputModel::modelListFromDictList(*outputs));
    mIsImageProcess = plist::readBool(dict, IsImageProcessKey, mIsImageProcess);
    mIsContinueScan = plist::readBool(dict, IsContinueScanKey, mIsContinueScan);
    // Keeps the low 32 bits: if readInt yields 4294967295 (0xFFFFFFFF), the field becomes -1,
    // which is ScanBtn_None.
    mScanBtnStatus = static_cast<qint32>(
        static_cast<quint32>(plist::readInt(dict, ScanBtnStatusKey, mScanBtnStatus)));
}

void JobModel::writeTo(QVariantMap& dict) const
{
    job_WholeModel()->saveWholeModel(&dict);
    dict.insert(JobInputModel_DictListKey, InputModel::dictListFromModelList(jobInputModel_List()));
    dict.insert(JobOutputModel_DictListKey, OutputModel::dictListFromModelList(jobOutputModel_List()));
    dict.insert(IsImageProcessKey, plist::boolValue(mIsImageProcess));
    dict.insert(IsContinueScanKey, plist::boolValue(mIsContinueScan));
    dict.insert(ScanBtnStatusKey, plist::intValue(mScanBtnStatus));
}

void JobModel::saveJobModel(QVariantMap* dict) const
{
    if (dict) {
        writeTo(*dict);
        return;
    }
    // The values are gathered in a local map first, so the defaults receive them in a single
    // setObjects call.
    QVariantMap values;
    writeTo(values);
    UserDefaults::standard().setObjects(values);
}

QList<JobModelPtr> JobModel::modelListFromDictList(const QVariant& dictList)
{
    return presetlist::modelsFromDicts<JobModel>(dictList, [](const QVariantMap* d) { return initWithJobModelDict(d); });
}

QVariantList JobModel::dictListFromModelList(const QList<JobModelPtr>& models)
{
    // d has to be a real map here, since saveJobModel would take null as the user defaults.
    return presetlist::dictsFromModels<JobModel>(models, [](const JobModel& m, QVariantMap* d) { m.saveJobModel(d); });
}

std::shared_ptr<WholeModel> JobModel::job_WholeModel() const
{
    std::lock_guard<std::mutex> guard(mLock);
    return mJob_WholeModel;
}

void JobModel::setJob_WholeModel(const std::shared_ptr<WholeModel>& whole)
{
    std::shared_ptr<WholeModel> keep = whole ? whole : std::make_shared<WholeModel>();
    // Declared after keep, so it is destroyed first: the previous record, swapped into keep, is
    // released once the mutex is free.
    std::lock_guard<std::mutex> guard(mLock);
    mJob_WholeModel.swap(keep);
}

QList<InputModelPtr> JobModel::jobInputModel_List() const
{
    std::lock_guard<std::mutex> guard(mLock);
    return mJobInputModel_List;
}

void JobModel::setJobInputModel_List(const QList<InputModelPtr>& list)
{
    QList<InputModelPtr> old = list;
    std::lock_guard<std::mutex> guard(mLock);
    mJobInputModel_List.swap(old);  // the old presets are released outside the lock
}

QList<OutputModelPtr> JobModel::jobOutputModel_List() const
{
    std::lock_guard<std::mutex> guard(mLock);
    return mJobOutputModel_List;
}

void JobModel::setJobOutputModel_List(const QList<OutputModelPtr>& list)
{
    QList<OutputModelPtr> old = list;
    std::lock_guard<std::mutex> guard(mLock);
    mJobOutputModel_List.swap(old);
}

QVariantList JobModel::userInfoList() const
{
    std::lock_guard<std::mutex> guard(mLock);
    return mUserInfoList;
}

void JobModel::setUserInfoList(const QVariantList& list)
{
    QVariantList old = list;
    std::lock_guard<std::mutex> guard(mLock);
    mUserInfoList.swap(old);
}
