// A session without XDG_RUNTIME_DIR whose shared temporary folder another user reached
// first: the name of this user's run-time folder there is taken, by a folder of another
// user that all may write to, by a folder of this user that all may write to, or by a link
// to a folder of this user (or not at all). While it lives, this process and the programs
// it starts have no XDG_RUNTIME_DIR and a TMPDIR of their own.
#pragma once

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

class TakenRuntimeFolder {
public:
    enum How { NotTaken, ByAnotherUsersFolder, ByAnOpenFolder, ByALink };

    explicit TakenRuntimeFolder(How how)
        // A short name: the sockets in it must fit a socket's address, also where the
        // test's own temporary folder lies deep.
        : mTmp((QDir::tempPath().size() <= 32 ? QDir::tempPath() : QStringLiteral("/tmp")) + QStringLiteral("/rt-XXXXXX")),
          mSavedRuntime(qgetenv("XDG_RUNTIME_DIR")),
          mSavedTmp(qgetenv("TMPDIR"))
    {
        if (!mTmp.isValid() || !mElsewhere.isValid())
            return;
        mIsMade = true;
        const QByteArray path = QFile::encodeName(taken());
        if (how == ByAnotherUsersFolder) {
            // Only root can give a folder to another user.
            mIsMade = ::mkdir(path.constData(), 0777) == 0 && ::chmod(path.constData(), 0777) == 0
                   && ::chown(path.constData(), kOtherUser, kOtherUser) == 0;
        } else if (how == ByAnOpenFolder) {
            mIsMade = ::mkdir(path.constData(), 0777) == 0 && ::chmod(path.constData(), 0777) == 0;
        } else if (how == ByALink) {
            mIsMade = ::symlink(QFile::encodeName(mElsewhere.path()).constData(), path.constData()) == 0;
        }
        qunsetenv("XDG_RUNTIME_DIR");
        qputenv("TMPDIR", QFile::encodeName(mTmp.path()));
    }

    ~TakenRuntimeFolder()
    {
        qputenv("XDG_RUNTIME_DIR", mSavedRuntime);
        qputenv("TMPDIR", mSavedTmp);
    }

    TakenRuntimeFolder(const TakenRuntimeFolder&) = delete;
    TakenRuntimeFolder& operator=(const TakenRuntimeFolder&) = delete;

    // The rows of a table over the ways the name is taken: "how", and the cause said, as
    // its key ("causeKey") and in English ("causeWords").
    static void addRows()
    {
        QTest::addColumn<int>("how");
        QTest::addColumn<QString>("causeKey");
        QTest::addColumn<QByteArray>("causeWords");
        QTest::newRow("another user's folder open to all")
            << int(ByAnotherUsersFolder) << QStringLiteral("ErrCause_OtherOwner")
            << QByteArray("the folder belongs to another user");
        QTest::newRow("a folder of this user open to all")
            << int(ByAnOpenFolder) << QStringLiteral("ErrCause_OpenToOthers")
            << QByteArray("other users can write to the folder");
        QTest::newRow("a link to a folder of this user")
            << int(ByALink) << QStringLiteral("ErrCause_Link") << QByteArray("a link stands where the folder should be");
    }

    bool isMade() const { return mIsMade; }
    // The name taken, and the folder it leads to when it is a link.
    QString taken() const { return mTmp.path() + QStringLiteral("/vynalis-runtime-") + QString::number(::getuid()); }
    QString elsewhere() const { return mElsewhere.path(); }
    // Where this user's programs meet instead.
    QString runtimeFolder() const { return taken() + QStringLiteral(".1/vynalis"); }

    static constexpr uid_t kOtherUser = 65534;

private:
    QTemporaryDir mTmp;
    QTemporaryDir mElsewhere;
    QByteArray mSavedRuntime;
    QByteArray mSavedTmp;
    bool mIsMade = false;
};
