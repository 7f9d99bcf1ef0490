// What the page writers, the output threads and the delivery need of the application
// controller. The controller implements it; the output module never sees the controller.
#pragma once

#include <utility>

#include "VynPluginHost.h"

#include <ImageInfoModel.h>
#include <JobModel.h>
#include <OutputModel.h>

#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <memory>
#include <mutex>

class QWidget;

class VynOutputDelegate {
public:
    using ImageInfoModelPtr = std::shared_ptr<ImageInfoModel>;

    virtual ~VynOutputDelegate() = default;

    // ---- Any thread ----
    virtual int appState() const = 0;
    // The working copy of the job being scanned and output, or none.
    virtual JobModelPtr tmpCopyJobModel_Scan() const = 0;
    // The page list, each call under its lock; none / 0 without a list.
    virtual ImageInfoModelPtr imgInfoAtIndex(int index) const = 0;
    virtual int countOfImgInfoDict() const = 0;
    // The finish lock: index < 0 sets the last-page flag to isFinScan, else records pages
    // 0 to index as written; answers whether every scanned page is written.
    virtual bool isFinScanAndWritedFile(bool isFinScan, int index) = 0;
    // The count of running page writers (changed atomically).
    virtual void upReadImgFileForJobScnCount() = 0;
    virtual void downReadImgFileForJobScnCount() = 0;
    virtual int readImgFileForJobScnCount() const = 0;
    // The read-write lock, held by a page writer for its whole page. Waiting writers take
    // their turn by page index; an index below the next turn only waits for the holder.
    virtual void lockReadWriteFile(int pageIndex) = 0;
    virtual void unlockReadWriteFile() = 0;
    // The path-list lock: every output's temporary folder and written-file list.
    virtual std::mutex& writeFilePathArrayLock() = 0;
    virtual bool isWriteFileCancel() const = 0;
    virtual void setIsWriteFileCancel(bool isCancel) = 0;
    virtual bool isErrInFinalOutput() const = 0;
    virtual bool isOpenPDF() const = 0;
    virtual void setIsOpenPDF(bool isOpen) = 0;
    // The device controller has reported the end of the scan after its last page.
    virtual bool isFinishScan() const = 0;

    // ---- Main thread only: workers reach these through waited main-thread steps ----
    virtual void setAppStateNum(const QVariant& number) = 0;
    virtual void setIsErrInFinalOutput(bool isErr) = 0;
    virtual void cancelDriver(bool isCancel) = 0;
    // Shows an error alert for the ErrorKey (the user information fills its text).
    virtual void showErrorPanel(const QString& errorKey, const QVariantMap& userInfo) = 0;
    virtual void displayOfPreview(int index, const ImageInfoModelPtr& imgInfo) = 0;
    // [state text, information text] for the progress window.
    virtual void setStateInfoStrForProcWinForPfm(const QVariantList& texts) = 0;
    // The number of page thumbnails.
    virtual int countOfPreImageModel() const = 0;
    // Shows the job's current output in the scan screen's output pager.
    virtual void setCurrentOutput() = 0;
    // The loaded plug-in object registered under the identifier, or none.
    virtual VynPluginPtr pluginObjectByID(const QString& pluginID) const = 0;
    virtual QWidget* processWindow() const = 0;
    virtual void setIsShowedPluginWin(bool isShowed) = 0;
    // Called on the delivery's thread. A folder the user chose that the folder chooser would
    // now refuse: the error key to refuse the delivery with; empty to go on.
    virtual QString refusalOfSaveFolder(const OutputModel& output) const
    {
        Q_UNUSED(output);
        return QString();
    }
    // The temporary pages, a folder removed (inside the second folder) once the job's last
    // output is in place and before that is reported; none when nothing is to go.
    virtual std::pair<QString, QString> pageFolderAfterDelivery() const { return {}; }

    // The output at the working job's outputIndex, or none.
    OutputModelPtr curOutputModel() const
    {
        const JobModelPtr job = tmpCopyJobModel_Scan();
        if (!job)
            return nullptr;
        const QList<OutputModelPtr> outputs = job->jobOutputModel_List();
        const int index = job->outputIndex();
        return index >= 0 && index < outputs.size() ? outputs.at(index) : nullptr;
    }
    // App state 100 to 104.
    bool isExecuteScnState() const
    {
        const int s = appState();
        return s >= 100 && s <= 104;
    }
};
