// The write step: one page into the current output's files in its temporary folder.
#include "VynOutputCntlr.h"

#include <Bundle.h>
#include <ErrorDetail.h>
#include <FileNameSettingCntlr.h>
#include <Perform.h>
#include <QV_Func.h>
#include <VynUtilsMethod.h>

#include <QFile>

#include <sys/stat.h>

namespace {

[[noreturn]] void fail(const char* errorKey)
{
    throw VynException(QString::fromLatin1(errorKey));
}

// The writers' failures at the file itself.
bool isFileFailure(const QString& errorKey)
{
    static const QStringList keys{QStringLiteral("Err_FileCreateFailed"), QStringLiteral("Err_FileWriteFailed"),
                                  QStringLiteral("Err_JPEGNotCreate"), QStringLiteral("Err_TIFFAddPage"),
                                  QStringLiteral("Err_PDFInitFault")};
    return keys.contains(errorKey);
}

bool isOnOneFileSystem(const QString& a, const QString& b)
{
    struct stat sa, sb;
    return ::stat(QFile::encodeName(a).constData(), &sa) == 0 && ::stat(QFile::encodeName(b).constData(), &sb) == 0 &&
           sa.st_dev == sb.st_dev;
}

QString extensionOf(qint32 fileFormatType)
{
    switch (fileFormatType) {
    case OutputModel::FileFormat_PDF: return QStringLiteral("pdf");
    case OutputModel::FileFormat_TIFF: return QStringLiteral("tiff");
    case OutputModel::FileFormat_JPEG: return QStringLiteral("jpg");
    default: return QStringLiteral("png");
    }
}

}  // namespace

QString VynOutputCntlr::folderOfFileFailure(const OutputModel& output, const QString& workFolder,
                                            const QString& cause)
{
    // A plug-in takes its files from the working folder itself.
    const QString destination = output.isValidPlugin() ? QString() : destinationFolder(output);
    if (destination.isEmpty())
        return workFolder;
    // A file too large is so wherever it goes, and without a cause nothing tells the
    // working folder from where the user looks. Any other cause is the working folder's
    // own, but a full or read-only disk that holds the destination too is freed there.
    if (cause.isEmpty() || cause == QLatin1String(errordetail::kCauseFileTooLarge))
        return destination;
    const bool isOfTheDisk = cause == QLatin1String(errordetail::kCauseDiskFull) ||
                             cause == QLatin1String(errordetail::kCauseReadOnly);
    return isOfTheDisk && isOnOneFileSystem(workFolder, destination) ? destination : workFolder;
}

void VynOutputCntlr::exeWriteImgFiles(int index, VynPageBitmap* bitmap, int bpp, int width, int height, float xRes,
                                      float yRes, bool isLastIndex, const QString& remakePath,
                                      const std::optional<PagePair>& param)
{
    Q_UNUSED(remakePath);
    const JobModelPtr job = mDelegate.tmpCopyJobModel_Scan();
    const bool isEditJob = job && job->isImageProcess();
    // Whether this page is written while the scan goes on (not in an output run).
    const auto isWritingDuringScan = [&] {
        return !isEditJob && !mDelegate.isErrInFinalOutput() && mDelegate.isExecuteScnState();
    };
    // A page that cannot be written still counts: the last page's report or the written
    // count must come, or the scan or the output run would wait for it for ever.
    const auto report = [&] {
        if (isLastIndex)
            sendAppState();
        else if (isWritingDuringScan() && mDelegate.isFinScanAndWritedFile(false, index))
            sendAppState();
    };
    if (!bitmap || bpp == 0 || width == 0 || height == 0 || xRes == 0.0f || yRes == 0.0f) {
        report();
        return;
    }
    bitmap->setSize(QSizeF(width * 72.0 / xRes, height * 72.0 / yRes));

    QString createdPath;
    QString folder;
    const OutputModelPtr output = mDelegate.curOutputModel();
    try {
        if (!output)
            fail("Err_UnknownError");
        const qint32 format = output->fileFormatType();
        bool isFirst = true;
        if (format == OutputModel::FileFormat_PDF || format == OutputModel::FileFormat_TIFF) {
            const bool isPDF = format == OutputModel::FileFormat_PDF;
            const qint32 multiType = isPDF ? output->fileOp_MultiType_PDF() : output->fileOp_MultiType_TIFF();
            const int n = std::max(1, int(isPDF ? output->multiPageNum_PDF() : output->multiPageNum_TIFF()));
            isFirst = multiType != OutputModel::Multi_AllPage ? index % n == 0 : index == 0;
        }

        folder = output->tmpDirForSendPlugin();
        if (!QV_Func::isDirectory(folder))
            folder = remakeTmpDirForSendPlugin();
        if (!QV_Func::isDirectory(folder))
            folder = QV_Func::defaultPictureFolder();
        if (!QV_Func::isDirectory(folder))
            fail("Err_NotFoundFile");

        const QString path = isFirst ? folder + QLatin1Char('/') + VynUtilsMethod::uuidString() + QLatin1Char('.') +
                                           extensionOf(format)
                                     : QString();
        if (isFirst && path.isEmpty())
            fail("Err_MakeFileNameFailed");
        createdPath = path;

        bool ok = false;
        switch (format) {
        case OutputModel::FileFormat_PDF:
            ok = mPDFWriter.writeToPDF(*bitmap, bpp, width, height, xRes, yRes, path, index, isLastIndex);
            break;
        case OutputModel::FileFormat_TIFF:
            ok = mTIFFWriter.writeToTIFF(*bitmap, bpp, xRes, yRes, path, index, isLastIndex,
                                         [this](int k) { return writeFilePathAtIndex(k); });
            break;
        case OutputModel::FileFormat_JPEG:
            ok = VynImagePageWriter::writeToJPEG(*bitmap, OutputModel::jpegCompressionFactor(output->compRate_JPEG()),
                                                 xRes, yRes, path);
            break;
        default:
            ok = VynImagePageWriter::writeToPNG(*bitmap, xRes, yRes, path);
            break;
        }
        if (!ok)
            fail("Err_UnknownError");
        if (!path.isEmpty()) {
            addWriteFilePath(path);
            if (isFilePerPage(format))
                notePageOfFile(path, param ? param->imgInfo : mDelegate.imgInfoAtIndex(index));
        }

        displayPreviewByJobScan(param);
        if (mDelegate.appState() >= 200) {
            const int pageNumber = index + 1;
            perform::onMainThread(
                [this, pageNumber] {
                    // The localized text is a format of ours with %1 and %2; the numbers
                    // go in by our own code, never by printf.
                    const QString text = FileNameSettingCntlr::formatThreeNumbers(
                        VynLocalizedString(QStringLiteral("FixState_Exe_SaveFile")),
                        {pageNumber, mDelegate.countOfPreImageModel(), 0}, {1, 1, 1});
                    mDelegate.setStateInfoStrForProcWinForPfm({text, QString(QLatin1String(""))});
                },
                true, perform::DefaultMode);
        }
        report();
    } catch (...) {
        mDelegate.setIsWriteFileCancel(true);
        if (isWritingDuringScan()) {
            waitToFinishScan();
            if (!createdPath.isEmpty() && QV_Func::isExistsFile(createdPath))
                QV_Func::isRemoveFile(createdPath);
        }
        // A file that could not be made or written names its folder, and why: the writer's
        // cause when the system told it one, else a full or read-only disk when one is seen,
        // so that a full temporary disk is told as such.
        try {
            throw;
        } catch (const VynException& e) {
            const QString folderKey = QString::fromLatin1(errordetail::kFolderKey);
            const QString causeKey = QString::fromLatin1(errordetail::kCauseKey);
            if (!output || folder.isEmpty() || !isFileFailure(e.name()) || e.userInfo().contains(folderKey))
                throw;
            QVariantMap info = e.userInfo();
            QString cause = info.value(causeKey).toString();
            if (cause.isEmpty())
                cause = errordetail::causeOfFolder(folder);
            info.insert(errordetail::info(folderOfFileFailure(*output, folder, cause), cause));
            throw VynException(e.name(), info);
        }
    }
}
