// Delivery of state 202: the written files of the current output get their names (with
// collision numbering) and move to the destination folder, or go to the output's plug-in.
#include "VynOutputCntlr.h"

#include "KeptDeliveries.h"
#include "VynPluginException.h"

#include <AppModel.h>
#include <Bundle.h>
#include <ErrorDetail.h>
#include <FileNameSettingCntlr.h>
#include <JobModel.h>
#include <Perform.h>
#include <QV_Func.h>
#include <SafeFileOps.h>
#include <ThreadStart.h>
#include <VynUtilsMethod.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QStandardPaths>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <limits>
#include <system_error>
#include <tuple>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

[[noreturn]] void fail(const char* errorKey)
{
    throw VynException(QString::fromLatin1(errorKey));
}

// A failure that names the folder it concerns and why.
[[noreturn]] void failAt(const char* errorKey, const QString& folder, const QString& cause)
{
    throw VynException(QString::fromLatin1(errorKey), errordetail::info(folder, cause));
}

// A file that moves into the folder by a rename becomes the user's there: its data reaches
// the disk first, so that a power cut never leaves the delivered name over an empty or
// partial file. A copy to another file system is synced by the copy itself. Answers 0 or
// the errno of the failed sync; any thread.
int syncBeforeRename(const QString& file, const QString& folder)
{
    struct stat source, destination;
    const QByteArray path = QFile::encodeName(file);
    if (::stat(path.constData(), &source) != 0 || ::stat(QFile::encodeName(folder).constData(), &destination) != 0
        || source.st_dev != destination.st_dev)
        return 0;  // gone or elsewhere: the move tells
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    int error = fd < 0 ? errno : 0;
    if (fd >= 0) {
        if (::fdatasync(fd) != 0)
            error = errno;
        ::close(fd);
    }
    return error;
}

// The steps that go on with a delivery once its files are in place, and once the pages
// that made them have gone.
const QString kDeliverMovedStep = QStringLiteral("deliverMovedFiles");
const QString kPagesRemovedStep = QStringLiteral("deliveredPagesRemoved");
const QString kWatchFolderStep = QStringLiteral("watchDeliveryFolder");
// How often the delivery's folder is looked at while the delivery runs, and asked again.
constexpr int kWatchFolderMs = 250;
constexpr int kAskFolderAgainMs = 1000;

// Why the folder the user chose cannot be delivered to: missing, a file in its place...
QString causeOfSaveFolder(const QString& folder)
{
    return QDir::isAbsolutePath(folder) ? errordetail::causeOfFolder(folder) : QString();
}

// Attempts at one file's name before the delivery gives up on it.
constexpr int kMaxNameAttempts = 100000;

bool existsNoFollow(const QString& path)
{
    struct stat st;
    return !path.isEmpty() && ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

QString lastComponent(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? path : path.mid(slash + 1);
}

QString folderOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return QString();
    return slash == 0 ? QStringLiteral("/") : path.left(slash);
}

// A name's extension is what follows its last dot, unless the dot leads the name.
qsizetype extensionDot(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? dot : -1;
}

QString withoutExtension(const QString& name)
{
    const qsizetype dot = extensionDot(name);
    return dot < 0 ? name : name.left(dot);
}

QString extensionOf(const QString& name)
{
    const qsizetype dot = extensionDot(name);
    return dot < 0 ? QString() : name.mid(dot + 1);
}

// The leading decimal number of a text, as a string-to-integer reading takes it: blanks
// and a sign first, 0 without digits, held to the int range.
qint64 leadingInteger(const QString& text)
{
    qsizetype i = 0;
    while (i < text.size() && (text[i] == QLatin1Char(' ') || text[i] == QLatin1Char('\t')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+')))
        negative = text[i++] == QLatin1Char('-');
    qint64 value = 0;
    for (; i < text.size() && text[i].isDigit(); ++i) {
        value = value * 10 + text[i].digitValue();
        if (value > std::numeric_limits<int>::max())
            return negative ? std::numeric_limits<int>::min() : std::numeric_limits<int>::max();
    }
    return negative ? -value : value;
}

QString padded(qint64 value, int width)
{
    QString digits = QString::number(value);
    if (digits.size() < width)
        digits.prepend(QString(width - digits.size(), QLatin1Char('0')));
    return digits;
}

bool isStrictlyInFolder(const QString& path, const QString& folder)
{
    return !folder.isEmpty() && QDir::cleanPath(QFileInfo(path).absolutePath()) == QDir::cleanPath(folder) &&
           !lastComponent(path).isEmpty() && lastComponent(path) != QLatin1String(".") &&
           lastComponent(path) != QLatin1String("..");
}

}  // namespace

qint64 VynOutputCntlr::maxDigNumForFileWrite(int digits)
{
    return VynUtilsMethod::maxDigNumForFileWrite(digits);
}

int VynOutputCntlr::numberInPath(const QString& path) const
{
    if (path.isEmpty() || !QV_Func::isDirectory(folderOf(path)))
        return -1;
    QString name = withoutExtension(lastComponent(path));
    const OutputModelPtr output = mDelegate.curOutputModel();
    const QString freeName = output ? output->freeFileName() : QString();
    if (!freeName.isEmpty()) {
        const std::optional<QString> rest = VynUtilsMethod::deleteString(name, freeName);
        if (!rest)
            return -1;
        name = *rest;
    }
    const qsizetype underscore = name.lastIndexOf(QLatin1Char('_'));
    if (underscore < 0 || underscore + 1 >= name.size())
        return -1;
    return int(leadingInteger(name.mid(underscore + 1)));
}

std::optional<QString> VynOutputCntlr::changeNumInPath(const QString& path, qint64 num) const
{
    if (path.isEmpty() || !QV_Func::isDirectory(folderOf(path)))
        return std::nullopt;
    const QString folder = folderOf(path);
    const QString name = lastComponent(path);
    QString base = withoutExtension(name);
    const QString extension = extensionOf(name);
    const qsizetype underscore = base.lastIndexOf(QLatin1Char('_'));
    if (underscore < 0 || underscore + 1 >= base.size())
        return path;
    int width = int(base.size() - underscore - 1);
    base.truncate(underscore);
    if (maxDigNumForFileWrite(width) < num)
        width = int(QString::number(num).size());
    base += QLatin1Char('_') + padded(num, width);
    return folder + QLatin1Char('/') + base + (extension.isEmpty() ? QString() : QLatin1Char('.') + extension);
}

bool VynOutputCntlr::isAddedNumInString(const QString& fileName) const
{
    if (fileName.isEmpty())
        return false;
    QString name = fileName;
    const OutputModelPtr output = mDelegate.curOutputModel();
    const QString freeName = output ? output->freeFileName() : QString();
    if (!freeName.isEmpty()) {
        const std::optional<QString> rest = VynUtilsMethod::deleteString(name, freeName);
        if (!rest)
            return false;
        name = *rest;
    }
    name = withoutExtension(name);
    const qsizetype underscore = name.lastIndexOf(QLatin1Char('_'));
    if (underscore < 0 || underscore + 1 >= name.size())
        return false;
    for (qsizetype i = underscore + 1; i < name.size(); ++i)
        if (!name[i].isDigit())
            return false;
    return true;
}

std::optional<QString> VynOutputCntlr::checkPathAndAddNumStrForPath(const QString& path, bool isAddedNum) const
{
    if (path.isEmpty() || !QV_Func::isDirectory(folderOf(path)))
        return std::nullopt;
    const QString folder = folderOf(path);
    const QString name = lastComponent(path);
    QString base = withoutExtension(name);
    const QString extension = extensionOf(name);
    if (isAddedNum) {
        const qsizetype underscore = base.lastIndexOf(QLatin1Char('_'));
        if (underscore >= 0 && underscore + 1 < base.size()) {
            const QString digits = base.mid(underscore + 1);
            base.truncate(underscore);
            const qint64 n = leadingInteger(digits);
            int width = int(digits.size());
            if (n == maxDigNumForFileWrite(width))
                ++width;  // all nines: one digit more
            base += QLatin1Char('_') + padded(n + 1, width);
        }
    } else {
        base += QStringLiteral("_001");
    }
    return folder + QLatin1Char('/') + base + (extension.isEmpty() ? QString() : QLatin1Char('.') + extension);
}

QString VynOutputCntlr::checkFilePath(const QString& path, bool isRenameMove)
{
    const OutputModelPtr output = mDelegate.curOutputModel();
    const bool isBatchNumbering = !isRenameMove && output && output->isUseFNSetting() && output->isAddNumber();
    QString t = path;
    for (int attempt = 0; attempt < kMaxNameAttempts && !t.isEmpty(); ++attempt) {
        if (isBatchNumbering) {
            const int n = numberInPath(t);
            if (mAddNumIndex < 0) {
                mAddNumIndex = n;
            } else if (mAddNumIndex >= n) {
                const std::optional<QString> changed = changeNumInPath(t, qint64(mAddNumIndex) + 1);
                if (!changed)
                    return QString();
                t = *changed;
                mAddNumIndex = numberInPath(t);
            }
        }
        if (!existsNoFollow(t))
            return t;
        const std::optional<QString> next = checkPathAndAddNumStrForPath(t, isAddedNumInString(lastComponent(t)));
        if (!next)
            return QString();
        t = *next;
    }
    return QString();
}

QString VynOutputCntlr::destinationFolder(const OutputModel& output)
{
    return destinationFolder(output.saveType(), output.fileSavePath());
}

QString VynOutputCntlr::destinationFolder(qint32 saveType, const QString& fileSavePath)
{
    QString folder;
    switch (saveType) {
    case OutputModel::FileSave_Picture: folder = QV_Func::defaultPictureFolder(); break;
    case OutputModel::FileSave_Document: folder = QV_Func::defaultDocumentFolder(); break;
    case OutputModel::FileSave_Desktop: folder = QV_Func::defaultDesktopPath(); break;
    default:
        // The folder the user chose, or none: its files do not go anywhere else. A relative
        // folder would name a different place depending on where we run.
        folder = fileSavePath;
        return QV_Func::isDirectory(folder) && QDir::isAbsolutePath(folder) && QV_Func::unusableFolderName(folder).isEmpty()
                   ? QDir::cleanPath(folder)
                   : QString();
    }
    // Never a look-alike of the folder, nor the Pictures folder beside it.
    if (!QV_Func::unusableFolderName(folder).isEmpty())
        return QString();
    if (!QV_Func::isDirectory(folder))
        folder = QV_Func::defaultPictureFolder();
    if (!QV_Func::unusableFolderName(folder).isEmpty())
        return QString();
    return QDir::cleanPath(folder);
}

QString VynOutputCntlr::namedDestinationFolder(qint32 saveType, const QString& fileSavePath)
{
    switch (saveType) {
    case OutputModel::FileSave_Picture: return QDir::homePath() + QStringLiteral("/Pictures");
    case OutputModel::FileSave_Document:
        return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    case OutputModel::FileSave_Desktop: return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    default: return fileSavePath;
    }
}

FolderLookPtr VynOutputCntlr::removeUnfinishedDeliveries(const AppModel& model)
{
    QList<OutputModelPtr> outputs = model.outputModel_List();
    for (const JobModelPtr& job : model.jobModel_List())
        if (job)
            outputs += job->jobOutputModel_List();
    QList<std::pair<qint32, QString>> saveFolders;
    for (const OutputModelPtr& output : outputs) {
        const std::pair<qint32, QString> saveFolder{output ? output->saveType() : 0, output ? output->fileSavePath() : QString()};
        if (output && !saveFolders.contains(saveFolder))
            saveFolders << saveFolder;
    }
    // Each folder may be on a share that does not answer: the start does not wait for them.
    return FolderLook::start(QStringLiteral("unfinished deliveries"), [saveFolders](FolderLook& look) {
        QStringList folders;
        int removed = 0;
        for (const auto& [saveType, fileSavePath] : saveFolders) {
            look.at(namedDestinationFolder(saveType, fileSavePath));
            const QString folder = destinationFolder(saveType, fileSavePath);
            if (folder.isEmpty() || folders.contains(folder))
                continue;
            folders << folder;
            look.at(folder);
            removed += safefs::removeUnfinishedCopies(folder);
        }
        return QVariant(removed);
    });
}

QString VynOutputCntlr::moveFileToDestination(const QString& file, const QString& target, const QString& folder)
{
    QString to = target;
    int error = 0;
    for (int attempt = 0; attempt < kMaxNameAttempts; ++attempt) {
        if (to.isEmpty() || !isStrictlyInFolder(to, folder))
            failAt("Err_MakeFileNameFailed", folder, QString());
        if (VynUtilsMethod::enhancedMovePath(file, to, &error))
            return to;
        // Taken since it was found free: a collision, so the next number is tried.
        // Anything else is a failed write.
        if (!existsNoFollow(to) || !existsNoFollow(file))
            break;
        const std::optional<QString> next = checkPathAndAddNumStrForPath(to, isAddedNumInString(lastComponent(to)));
        to = next ? checkFilePath(*next, false) : QString();
    }
    if (!existsNoFollow(file))
        failAt("Err_FileWriteFailed", folder, QString::fromLatin1(errordetail::kCauseFileGone));
    // A missing name below a folder that is there says nothing of the folder itself.
    QString cause = error == ENOENT ? QString() : errordetail::causeOfErrno(error);
    if (cause.isEmpty())
        cause = errordetail::causeOfFolder(folder);
    if (cause.isEmpty())
        cause = QString::fromLatin1(errordetail::kCauseCannotCreate);
    failAt("Err_FileWriteFailed", folder, cause);
}

std::unique_ptr<VynOutputCntlr::Delivery> VynOutputCntlr::beginDelivery()
{
    auto d = std::make_unique<Delivery>();
    d->output = mDelegate.curOutputModel();
    if (!d->output)
        fail("Err_UnknownError");
    const OutputModelPtr& output = d->output;
    d->files = cpyWriteFilePathArray().value_or(QStringList());
    d->isPlugin = output->isValidPlugin();
    // Names from the settings file have not been through the file-name dialog: the same
    // rule is applied before any file moves. A plug-in output may name nothing itself,
    // so its files' names are only held to what a file name can be (below).
    if (!d->isPlugin)
        FileNameSettingCntlr::checkFileNameOfOutput(*output);
    if (d->isPlugin)
        d->folder = d->files.isEmpty() ? QString() : QDir::cleanPath(QFileInfo(d->files.first()).absolutePath());
    // The PDF file the finish closed could not be finished: it is not there to move.
    if (output->fileFormatType() == OutputModel::FileFormat_PDF)
        d->failedClose = mPDFWriter.takeFailedClose();
    // Files an earlier, interrupted delivery of this output put in place; whether they are
    // still there is asked of the destination, with the rest, off the main thread.
    if (!d->isPlugin)
        d->earlier = deliveredFiles();
    // The PDF library syncs its file as it closes it; the other writers leave that to here.
    d->isSyncedByWriter = output->fileFormatType() == OutputModel::FileFormat_PDF;
    // The last output's pages are no longer needed once its files are in place.
    const JobModelPtr job = mDelegate.tmpCopyJobModel_Scan();
    if (job && job->outputIndex() + 1 >= job->jobOutputModel_List().size())
        std::tie(d->pageFolder, d->pageFolderParent) = mDelegate.pageFolderAfterDelivery();
    return d;
}

void VynOutputCntlr::syncDeliveryFiles(Delivery& d)
{
    for (int i = 0; i < d.files.size(); ++i) {
        d.copyCall.store(safefs::monotonicMs());
        const int error = syncBeforeRename(d.files.at(i), d.folder);
        d.copyCall.store(0);
        if (error != 0) {
            d.failedSync = i;
            d.syncError = error;
            return;
        }
    }
}

void VynOutputCntlr::moveDeliveryFiles(Delivery& d)
{
    // A write to the destination that waits is told as a look that waits is.
    safefs::setCopyCallWatch(&d.copyCall);
    const auto unwatch = qScopeGuard([] { safefs::setCopyCallWatch(nullptr); });
    try {
        const OutputModelPtr& output = d.output;
        if (!d.isPlugin) {
            // The folder the user chose has gone since the job was checked, or is now one the
            // folder chooser refuses (a link that leads to the temporary folder): the files
            // are not put anywhere else; the pages stay, and the next finish writes them again.
            d.folder = destinationFolder(*output);
            if (d.isAbandoned)
                return;
            if (d.folder.isEmpty()) {
                const QString unusable = QV_Func::unusableFolderName(
                    namedDestinationFolder(output->saveType(), output->fileSavePath()));
                if (!unusable.isEmpty())
                    failAt("Err_FolderNameNotUsable", unusable, QString());
                failAt("Err_NotFindSaveFPath", output->fileSavePath(), causeOfSaveFolder(output->fileSavePath()));
            }
            const QString refusal = mDelegate.refusalOfSaveFolder(*output);
            if (!refusal.isEmpty())
                failAt(refusal.toLatin1().constData(), output->fileSavePath(), QString());
            QStringList stillThere;
            for (const QString& path : std::as_const(d.earlier))
                if (existsNoFollow(path) && !stillThere.contains(path))
                    stillThere << path;
            d.earlier = stillThere;
        }
        if (d.failedClose && *d.failedClose == ENOMEM)
            fail("Err_MemFullError");
        if (d.failedClose) {
            // The file was being finished in the working folder: that folder is named unless
            // the cause is one the destination shares.
            const QString cause = errordetail::causeOfErrno(*d.failedClose);
            const QString workFolder = d.files.isEmpty() ? output->tmpDirForSendPlugin()
                                                         : QFileInfo(d.files.first()).absolutePath();
            failAt("Err_FileWriteFailed", workFolder.isEmpty() ? d.folder : folderOfFileFailure(*output, workFolder, cause),
                   cause);
        }
        if (!d.isSyncedByWriter)
            syncDeliveryFiles(d);
        moveFilesInOrder(d);
    } catch (...) {
        d.failure = std::current_exception();
    }
}

void VynOutputCntlr::moveFilesInOrder(Delivery& d)
{
    const OutputModelPtr& output = d.output;
    const QString& folder = d.folder;
    try {
        for (int i = 0; i < d.files.size(); ++i) {
            const QString& file = d.files.at(i);
            const QString name = FileNameSettingCntlr::currentFileName(output.get());
            if (name.isEmpty())
                fail("Err_MakeFileNameFailed");
            // Stored or restored settings may hold a name the dialog never checked.
            FileNameSettingCntlr::checkFileNameForDelivery(name);
            QString target = checkFilePath(folder + QLatin1Char('/') + name, false);
            if (target.isEmpty() || !isStrictlyInFolder(target, folder))
                fail("Err_MakeFileNameFailed");
            if (i == d.failedSync)
                failAt("Err_FileWriteFailed", folder, errordetail::causeOfErrno(d.syncError));
            target = moveFileToDestination(file, target, folder);
            d.moved << target;
            // In place now: a retry after a later failure must not deliver this page again.
            if (!d.isPlugin)
                noteDelivered(file, target);
        }
    } catch (const VynException& e) {
        // The user is told which files are in place, so that none is looked for in vain
        // and none is taken for lost. Files renamed for a plug-in were handed to nobody.
        if (d.isPlugin)
            throw;
        const int delivered = int(d.earlier.size() + d.moved.size());
        throw VynException(e.name(), errordetail::withDelivered(e.userInfo(), delivered,
                                                                int(d.earlier.size() + d.files.size()), folder));
    }
}

void VynOutputCntlr::handToPlugin(const Delivery& d)
{
    const OutputModelPtr& output = d.output;
    if (d.moved.isEmpty())
        fail("Err_NotFoundFile");
    const VynPluginPtr plugin = mDelegate.pluginObjectByID(output->pluginID());
    if (!plugin)
        fail("Err_UnknownError");
    qint32 result = 0;
    mDelegate.setIsShowedPluginWin(true);
    try {
        result = plugin->executeOperationWithID(output->pluginGUID(), d.moved, true, mDelegate.processWindow());
    } catch (...) {
        mDelegate.setIsShowedPluginWin(false);
        fail("Err_UnknownError");
    }
    mDelegate.setIsShowedPluginWin(false);
    if (result != 0)
        throw VynPluginException(result);
}

bool VynOutputCntlr::runOffMainThread(const QString& step, std::function<void()> work, std::function<void()> then)
{
    // The step posted as the thread's last act runs on the main loop, which joins it first;
    // it is posted even when the work ends by an exception, so the run never stays open.
    Delivery* d = mDelivery.get();
    mDeliveryThread = threadstart::start("delivery", [this, d, step, work, then] {
        const auto report = qScopeGuard([this, d, step, then] {
            if (d && d->isAbandoned)
                return;
            perform::after(this, step, 0, [this, then] {
                if (mDeliveryThread.joinable())
                    mDeliveryThread.join();
                then();
            }, perform::DefaultMode);
        });
        work();
    });
    return mDeliveryThread.joinable();
}

void VynOutputCntlr::maybeSendFileToPlugin()
{
    // One delivery at a time: the one under way reports when it is done.
    if (mIsDelivering)
        return;
    mIsDelivering = true;
    try {
        mDelivery = beginDelivery();
    } catch (...) {
        endDelivery(std::current_exception());
        return;
    }
    // The destination answers on a thread of its own: a large file takes a while to reach
    // its disk, a copy to another file system longer, and a destination that hangs hangs
    // only that thread; the window goes on answering meanwhile. Nothing else touches the
    // files until they have moved (no writer runs in this state, and the state holds until
    // the report).
    Delivery* d = mDelivery.get();
    watchDeliveryFolder();
    if (!runOffMainThread(kDeliverMovedStep, [this, d] { moveDeliveryFiles(*d); }, [this] { finishDelivery(); })) {
        // No thread to be had: the files move here, as the window waits.
        moveDeliveryFiles(*d);
        finishDelivery();
    }
}

void VynOutputCntlr::watchDeliveryFolder()
{
    const Delivery* d = mDelivery.get();
    if (!mIsDelivering || !d || d->isPlugin || !d->output) {
        endDeliveryFolderWatch();
        return;
    }
    // The folder answers looks, but a write, sync or close of a file there waits.
    const qint64 callSince = d->copyCall.load();
    const bool isCallWaiting = callSince > 0 && safefs::monotonicMs() - callSince >= FolderLook::kNoAnswerMs;
    if (!mDeliveryFolderLook || mDeliveryFolderLook->isDone()) {
        if (mDeliveryFolderLook && !mUnansweringFolder.isEmpty() && !isCallWaiting) {
            // It answers again: the delivery is only slow.
            mUnansweringFolder.clear();
            mDelegate.setStateInfoStrForProcWinForPfm({QVariant(), QString(QLatin1String(""))});
        }
        if (!mDeliveryFolderLook || mDeliveryFolderLook->elapsedMs() >= kAskFolderAgainMs) {
            const qint32 saveType = d->output->saveType();
            const QString savePath = d->output->fileSavePath();
            mDeliveryFolderLook = FolderLook::start(
                QStringLiteral("delivery folder %1 %2").arg(saveType).arg(savePath),
                [saveType, savePath](FolderLook& look) {
                    look.at(namedDestinationFolder(saveType, savePath));
                    const QString folder = destinationFolder(saveType, savePath);
                    if (folder.isEmpty())
                        return QVariant(false);
                    look.at(folder);
                    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                    if (fd >= 0)
                        ::close(fd);
                    return QVariant(fd >= 0);
                });
        }
    }
    const bool isLookWaiting = mDeliveryFolderLook && mDeliveryFolderLook->isNotAnswering();
    if ((isLookWaiting || isCallWaiting) && mUnansweringFolder.isEmpty()) {
        mUnansweringFolder = mDeliveryFolderLook ? mDeliveryFolderLook->folder() : QString();
        if (mUnansweringFolder.isEmpty())
            mUnansweringFolder = namedDestinationFolder(d->output->saveType(), d->output->fileSavePath());
        // The text is ours, the folder's name goes in by our own code.
        QString text = VynLocalizedString(QStringLiteral("FixState_FolderNotAnswering"));
        text.replace(QLatin1String("%@"), mUnansweringFolder);
        mDelegate.setStateInfoStrForProcWinForPfm({QVariant(), text});
    }
    perform::after(this, kWatchFolderStep, kWatchFolderMs, [this] { watchDeliveryFolder(); }, perform::DefaultMode);
}

void VynOutputCntlr::endDeliveryFolderWatch()
{
    perform::cancelPrevious(this, kWatchFolderStep);
    mDeliveryFolderLook.reset();
    mUnansweringFolder.clear();
}

void VynOutputCntlr::finishDelivery()
{
    endDeliveryFolderWatch();
    if (mDeliveryThread.joinable())
        mDeliveryThread.join();
    const std::unique_ptr<Delivery> d = std::move(mDelivery);
    // The job has gone from under the delivery (the application ends): its files stay
    // where they are, for whatever took the job away.
    if (!d || d->output != mDelegate.curOutputModel()) {
        mIsDelivering = false;
        return;
    }
    if (d->failure && mIsKeepingUndelivered && !d->isPlugin)
        keepUndelivered(*d, failureOf(d->failure).userInfo.value(QString::fromLatin1(errordetail::kCauseKey)).toString());
    try {
        if (d->failure)
            std::rethrow_exception(d->failure);
        if (!d->moved.isEmpty() || !d->earlier.isEmpty())
            setWriteFilePathArray(d->earlier + d->moved);
        if (d->isPlugin)
            handToPlugin(*d);
    } catch (...) {
        endDelivery(std::current_exception());
        return;
    }
    endDelivery(nullptr, d->pageFolder, d->pageFolderParent);
}

void VynOutputCntlr::endDelivery(const std::exception_ptr& failure, const QString& pageFolder,
                                 const QString& pageFolderParent)
{
    int state = 205;
    try {
        if (failure)
            std::rethrow_exception(failure);
        state = 203;
        const JobModelPtr job = mDelegate.tmpCopyJobModel_Scan();
        if (job && job->outputIndex() + 1 < job->jobOutputModel_List().size()) {
            job->setOutputIndex(job->outputIndex() + 1);
            state = 201;
            mDelegate.setCurrentOutput();
        }
    } catch (...) {
        if (!mIsKeepingUndelivered) {
            mIsShowingFailure = true;
            showErrorOnMain(failureOf(std::current_exception()));
            mIsShowingFailure = false;
        }
        state = 205;
    }
    if (state != 203 || pageFolder.isEmpty()) {
        mIsDelivering = false;
        setAppStateOnMain(state);
        return;
    }
    // Every output is in place: the temporary pages go, thousands of files it may be, before
    // the job is reported complete, so that a quit waits for them as for the delivery.
    const auto removePages = [pageFolder, pageFolderParent] {
        struct stat st;
        if (::lstat(QFile::encodeName(pageFolder).constData(), &st) == 0 && S_ISDIR(st.st_mode))
            safefs::removeTree(pageFolder, pageFolderParent);
    };
    const auto report = [this] {
        mIsDelivering = false;
        setAppStateOnMain(203);
    };
    if (!runOffMainThread(kPagesRemovedStep, removePages, report)) {
        removePages();
        report();
    }
}

void VynOutputCntlr::abandonDelivery()
{
    if (mDeliveryThread.joinable() && !mUnansweringFolder.isEmpty()) {
        // It may never come back: it is left to itself, and what it has not put in place
        // is kept for the next start.
        const QString line = QStringLiteral("%1: the folder %2 does not answer: the files still to go there were not delivered\n")
                                 .arg(VynUtilsMethod::appName(), mUnansweringFolder);
        std::fputs(line.toLocal8Bit().constData(), stderr);
        std::fflush(stderr);
        if (mDelivery) {
            mDelivery->isAbandoned = true;
            if (!mDelivery->isPlugin)
                keepUndelivered(*mDelivery, QString());
        }
        mDeliveryThread.detach();
        (void)mDelivery.release();
    }
    endDeliveryFolderWatch();
    if (mDeliveryThread.joinable())
        mDeliveryThread.join();
    perform::cancelPrevious(this, kDeliverMovedStep);
    perform::cancelPrevious(this, kPagesRemovedStep);
    mDelivery.reset();
    mIsDelivering = false;
}

void VynOutputCntlr::keepUndelivered(const Delivery& d, const QString& cause)
{
    if (!d.output)
        return;
    QStringList files;
    QStringList names;
    for (const QString& file : d.files) {
        if (!existsNoFollow(file))
            continue;  // in place, or gone
        files << file;
        names << FileNameSettingCntlr::currentFileName(d.output.get());
    }
    if (files.isEmpty())
        return;
    const QString folder = namedDestinationFolder(d.output->saveType(), d.output->fileSavePath());
    QString error;
    const QString kept = keptdeliveries::keep(files, names, d.output->saveType(), d.output->fileSavePath(), &error);
    const QString why = cause.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(errordetail::causeText(cause));
    QString line;
    if (kept.isEmpty())
        line = QStringLiteral("%1: quit at log-out or on a signal: %2 file(s) for %3 could not be delivered%4 "
                              "nor kept (%5)\n")
                   .arg(VynUtilsMethod::appName())
                   .arg(files.size())
                   .arg(folder, why, errordetail::causeText(error));
    else
        line = QStringLiteral("%1: quit at log-out or on a signal: %2 file(s) for %3 could not be delivered%4; "
                              "they are kept in %5 and go there at the next start\n")
                   .arg(VynUtilsMethod::appName())
                   .arg(files.size())
                   .arg(folder, why, kept);
    std::fputs(line.toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
    if (!kept.isEmpty())
        mHasKeptUndelivered = true;
}
