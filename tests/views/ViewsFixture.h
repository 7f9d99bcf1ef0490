// Helpers of the views tests: the built bundle for the strings, presets made in code,
// and a controller stand-in for the window update that records what it is asked.
#pragma once

#include "Bundle.h"
#include "NotificationCenter.h"
#include "InputModel.h"
#include "JobModel.h"
#include "OutputModel.h"
#include "PanelModel.h"
#include "UIStateContext.h"
#include "WholeModel.h"

#include <QImage>
#include <QStringList>

namespace viewsfixture {

// VYN_TEST_BUNDLE has to be defined by the build as a string literal, since QStringLiteral accepts
// nothing else. Call this before the code under test looks up strings.
inline void useBuiltBundle()
{
    Bundle::setMainBundlePath(QStringLiteral(VYN_TEST_BUNDLE));
}

// The notifications of one name posted while it lives, by their objects.
struct Heard {
    explicit Heard(const char* name)
    {
        // The observer is registered under this object's address, which is also what the
        // destructor uses to remove it.
        NotificationCenter::defaultCenter().addObserver(this, QString::fromLatin1(name), nullptr,
                                                        [this](const Notification& n) { objects << n.object; });
    }
    // The callback writes to this object, so it must be gone before the list is destroyed.
    ~Heard() { NotificationCenter::defaultCenter().removeObserver(this); }
    // The callback is bound to the address of the first object. A copy would not be registered and
    // its list would stop growing, so copying is ruled out.
    Heard(const Heard&) = delete;
    Heard& operator=(const Heard&) = delete;
    QList<const void*> objects;
};

// A blank white page image.
inline QImage whitePage(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB888);
    image.fill(Qt::white);
    return image;
}

// With the default arguments both plug-in identifiers stay empty, which gives an output that
// belongs to no plug-in.
inline OutputModelPtr makeOutput(const QString& title, const QString& pluginID = QString(),
                                 const QString& pluginGUID = QString())
{
    auto output = std::make_shared<OutputModel>();
    output->output_WholeModel()->setTitle(title);
    output->setPluginID(pluginID);
    output->setPluginGUID(pluginGUID);
    return output;
}

// The job gets exactly one input, which carries the manual feed value, and the outputs in the
// order given. The output index is left as JobModel sets it.
inline JobModelPtr makeJob(const QString& title, const QList<OutputModelPtr>& outputs, int manualFeed = 0)
{
    auto job = std::make_shared<JobModel>();
    job->job_WholeModel()->setTitle(title);
    auto input = std::make_shared<InputModel>();
    input->setCcap_QVI_MANUALFEED(manualFeed);
    job->setJobInputModel_List({input});
    job->setJobOutputModel_List(outputs);
    return job;
}

// Answers questions from plain public fields that a test sets directly, and adds the calls that
// change something to one list. Setters for the application state and the error flag also update
// their field, so a later read gives the new value.
class FakeUIStateContext : public UIStateContext {
public:
    int state = 0;
    JobModelPtr job;
    int thumbnailCount = 0;
    bool isErr = false;
    QString pluginName = QStringLiteral("Sample Sender");
    QStringList calls;  // in order, with arguments

    int appState() const override { return state; }
    void storeAppState(int appState) override
    {
        state = appState;
        calls << QStringLiteral("storeAppState(%1)").arg(appState);
    }
    JobModelPtr tmpCopyJobModel_Scan() const override { return job; }
    InputModelPtr curInputModelOfJobModel(const JobModelPtr& j) const override
    {
        // A null job is treated as one without inputs, so both cases end in a null result.
        const auto inputs = j ? j->jobInputModel_List() : QList<InputModelPtr>();
        return inputs.isEmpty() ? nullptr : inputs.first();
    }
    OutputModelPtr curOutputModelOfJobModel(const JobModelPtr& j) const override
    {
        if (!j)
            return nullptr;
        const auto outputs = j->jobOutputModel_List();
        const int index = j->outputIndex();
        // An output index outside the list, such as 0 in a job without outputs, gives null.
        return index >= 0 && index < outputs.size() ? outputs.at(index) : nullptr;
    }
    QList<PanelModelPtr> preImageModel_List() const override
    {
        // Builds new, empty models on each call. Only the count means anything, and pointers from
        // two calls must not be compared.
        QList<PanelModelPtr> list;
        for (int i = 0; i < thumbnailCount; ++i)
            list << std::make_shared<PanelModel>();
        return list;
    }
    QString valueForPluginIDWithType(const QString& pluginID, int type) override
    {
        // Records the question but returns the same name for every plug-in and type. It is not
        // const, unlike the other getters, and so can add to the list.
        calls << QStringLiteral("valueForPluginIDWithType(%1,%2)").arg(pluginID).arg(type);
        return pluginName;
    }
    bool isErrInFinalOutput() const override { return isErr; }
    void setIsErrInFinalOutput(bool v) override
    {
        isErr = v;
        calls << QStringLiteral("setIsErrInFinalOutput(%1)").arg(v);
    }
    QString remakeTmpDirForSendPlugin() override
    {
        // Returns an empty path and touches no folder on disk.
        calls << QStringLiteral("remakeTmpDirForSendPlugin");
        return QString();
    }
    void clearIsFinScanAndWritedFile() override { calls << QStringLiteral("clearIsFinScanAndWritedFile"); }
    void releaseWriteFilePathArray(bool isDelete, bool isAll) override
    {
        // QString::arg writes a bool as 1 or 0, so a call with true and false is recorded as
        // "releaseWriteFilePathArray(1,0)".
        calls << QStringLiteral("releaseWriteFilePathArray(%1,%2)").arg(isDelete).arg(isAll);
    }
    void initWriteFilePathArray(bool isAll) override
    {
        calls << QStringLiteral("initWriteFilePathArray(%1)").arg(isAll);
    }
    void setIsOpenPDF(bool v) override { calls << QStringLiteral("setIsOpenPDF(%1)").arg(v); }
    void setShadingData(const QByteArray& data) override
    {
        // Only whether there was data is recorded, so tests need not know the bytes.
        calls << QStringLiteral("setShadingData(%1)").arg(data.isEmpty() ? QStringLiteral("none") : QStringLiteral("data"));
    }
    void setupPreviewByStartScan() override { calls << QStringLiteral("setupPreviewByStartScan"); }
    void restorePreviewByEndScan() override { calls << QStringLiteral("restorePreviewByEndScan"); }
};

}  // namespace viewsfixture
