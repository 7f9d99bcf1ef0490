#include "VynReplaceFile.h"

#include <FileMode.h>

#include <QByteArray>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdlib>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Read without setting it: umask(2) would change it for every thread for a moment.
mode_t processUmask()
{
    static const mode_t mask = [] {
        QFile status(QStringLiteral("/proc/self/status"));
        if (status.open(QIODevice::ReadOnly)) {
            for (const QByteArray& line : status.readAll().split('\n')) {
                if (line.startsWith("Umask:")) {
                    bool ok = false;
                    const uint value = line.mid(6).trimmed().toUInt(&ok, 8);
                    if (ok)
                        return mode_t(value & 0777);
                }
            }
        }
        return mode_t(022);
    }();
    return mask;
}

}  // namespace

VynReplaceFile::VynReplaceFile(const QString& targetPath) : mTargetPath(targetPath)
{
    if (targetPath.isEmpty())
        return;
    const QFileInfo info(targetPath);
    QByteArray templ = QFile::encodeName(info.absolutePath() + QStringLiteral("/.") + info.fileName() +
                                         QStringLiteral(".XXXXXX"));
    mFd = ::mkstemp(templ.data());
    if (mFd < 0) {
        mError = errno;
        return;
    }
    // mkstemp makes the file for this user alone; output files get the usual mode.
    filemode::setMode(mFd, 0666 & ~processUmask());
    mTmpPath = QFile::decodeName(templ);
}

VynReplaceFile::~VynReplaceFile()
{
    if (mFile)
        std::fclose(mFile);
    else if (mFd >= 0)
        ::close(mFd);
    if (!mCommitted && !mTmpPath.isEmpty())
        ::unlink(QFile::encodeName(mTmpPath).constData());
}

FILE* VynReplaceFile::stream()
{
    if (!mFile && mFd >= 0) {
        mFile = ::fdopen(mFd, "wb");
        if (mFile)
            mFd = -1;
        else
            noteError(errno);
    }
    return mFile;
}

void VynReplaceFile::noteError(int error)
{
    if (mError == 0)
        mError = error;
}

bool VynReplaceFile::commit()
{
    if (mTmpPath.isEmpty() || mCommitted)
        return false;
    // A full disk may show only at the flush or the close: both are checked.
    bool ok = true;
    if (mFile) {
        if (std::fflush(mFile) != 0) {
            noteError(errno);
            ok = false;
        }
        ok = ok && !std::ferror(mFile);
        if (std::fclose(mFile) != 0) {
            noteError(errno);
            ok = false;
        }
        mFile = nullptr;
    } else if (mFd >= 0) {
        if (::close(mFd) != 0) {
            noteError(errno);
            ok = false;
        }
        mFd = -1;
    } else {
        ok = false;  // closed behind our back: nothing says it was written whole
    }
    if (!ok)
        return false;
    if (::rename(QFile::encodeName(mTmpPath).constData(), QFile::encodeName(mTargetPath).constData()) != 0) {
        noteError(errno);
        return false;
    }
    mCommitted = true;
    return true;
}
