#include "Processes.h"
#include "PropertyList.h"
#include "ErrorDetail.h"
#include "FileSizeLimit.h"
#include "TakenRuntimeFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <memory>
#include <thread>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

class TestProcesses : public QObject {
    Q_OBJECT

private slots:
    void listsThisUsersProgramsWithTheirBundles()
    {
        QTemporaryDir dir;
        const QString app = dir.filePath("Fake.app");
        QDir().mkpath(app + "/Contents/bin");
        QVERIFY(plist::writeFile(app + "/Contents/Info.plist", QVariantMap{{"CFBundleIdentifier", "org.example.fake"}}));
        const QString exe = app + "/Contents/bin/fake";
        QVERIFY(QFile::copy("/bin/sleep", exe));
        QFile::setPermissions(exe, QFile::ReadOwner | QFile::ExeOwner);

        // It lives far longer than a loaded machine takes to start it and to look; the test
        // ends it.
        qint64 pid = 0;
        QVERIFY(processes::startDetached(exe, {"600"}, &pid));
        const bool found = QTest::qWaitFor([&] {
            for (const auto& p : processes::runningProcesses())
                if (p.pid == pid && p.bundleIdentifier == "org.example.fake" && p.executablePath == exe)
                    return true;
            return false;
        }, 30000);
        ::kill(static_cast<pid_t>(pid), SIGTERM);
        QVERIFY(found);

        bool self = false;
        for (const auto& p : processes::runningProcesses())
            self = self || p.pid == QCoreApplication::applicationPid();
        QVERIFY(self);
    }

    void startsOnlyAbsoluteExecutables()
    {
        QVERIFY(!processes::startDetached("sleep", {"1"}));
        QVERIFY(!processes::startDetached("/nonexistent/program"));
        QVERIFY(!processes::startDetached("/etc/hostname"));
    }

    void runtimeFolderIsPrivate()
    {
        struct stat st;
        QVERIFY(::stat(QFile::encodeName(processes::runtimeFolder()).constData(), &st) == 0);
        QCOMPARE(st.st_mode & 0777, 0700u);
    }

    void runtimeFolderFallbackMakesItsOwn()
    {
        // Without XDG_RUNTIME_DIR, in a shared temporary folder where nobody came first.
        const TakenRuntimeFolder session(TakenRuntimeFolder::NotTaken);
        QVERIFY(session.isMade());
        const processes::RuntimeFolderChoice where = processes::chooseRuntimeFolder();
        QCOMPARE(where.folder, session.taken() + "/vynalis");
        QCOMPARE(where.passedOver, QStringList());
        QVERIFY(!QFileInfo(session.taken()).isSymLink());
    }

    // Another user made the name of this user's folder first in the shared temporary
    // folder: it is not used, it is said, and every program of this user meets in the
    // next name that is truly its own, also once the name taken is free again.
    void runtimeFolderFallbackPassesOverAForeignOne_data() { TakenRuntimeFolder::addRows(); }

    void runtimeFolderFallbackPassesOverAForeignOne()
    {
        QFETCH(int, how);
        QFETCH(QString, causeKey);
        const TakenRuntimeFolder session{TakenRuntimeFolder::How(how)};
        if (!session.isMade())
            QSKIP("only root can make a folder of another user");
        const QString passedOver = QStringLiteral("%1 (%2)").arg(session.taken(), errordetail::causeText(causeKey));

        const processes::RuntimeFolderChoice where = processes::chooseRuntimeFolder();
        QCOMPARE(where.folder, session.runtimeFolder());
        QCOMPARE(where.passedOver, QStringList{passedOver});
        QCOMPARE(where.failure, QString());
        struct stat st;
        for (const QString& folder : {session.runtimeFolder(), QFileInfo(session.runtimeFolder()).path()}) {
            QVERIFY(::lstat(QFile::encodeName(folder).constData(), &st) == 0);
            QVERIFY(S_ISDIR(st.st_mode));
            QCOMPARE(st.st_uid, ::getuid());
            QCOMPARE(st.st_mode & 0777, 0700u);
        }

        InstanceGuard guard("/some/copy/bin/Vynalis");
        QVERIFY(guard.claim());
        QCOMPARE(guard.lockFailure(), QString());
        QCOMPARE(guard.notes(), QStringList{QStringLiteral("no run-time files can be kept in %1; this copy keeps them in %2.")
                                                .arg(passedOver, session.runtimeFolder())});
        QCOMPARE(QDir(session.runtimeFolder()).entryList({"instance-*.lock"}, QDir::Files | QDir::Hidden).size(), 1);
        // Nothing of ours in what another user holds, nor where the link leads.
        QCOMPARE(QDir(session.taken()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
        QCOMPARE(QDir(session.elsewhere()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList());

        // A later start while this one runs meets it there, also with the name free again.
        std::atomic<int> later{-1};
        std::thread second([&later] {
            InstanceGuard again("/some/copy/bin/Vynalis");
            later = again.claim() ? 1 : again.isHolderSilent() ? 2 : 0;
        });
        QTRY_VERIFY_WITH_TIMEOUT(later != -1, 30000);
        second.join();
        QCOMPARE(later.load(), 0);
        QVERIFY(QFile::remove(session.taken()) || QDir(session.taken()).removeRecursively());
        QCOMPARE(processes::runtimeFolder(), session.runtimeFolder());
    }

    // A run-time folder on a read-only disk, with no folder of ours in it yet, and the
    // temporary folder on it too: the start goes on unguarded and says where and why.
    void aReadOnlyRuntimeFolderIsSaid()
    {
        QTemporaryDir dir;
        const QByteArray readOnly = QFile::encodeName(dir.path());
        // In a mount table of this thread's own, which goes with the test process.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
            || ::mount("none", readOnly.constData(), "tmpfs", MS_RDONLY, "size=64k") != 0)
            QSKIP("no read-only mount can be made here");
        const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
        const QByteArray savedTmp = qgetenv("TMPDIR");
        qputenv("XDG_RUNTIME_DIR", readOnly);
        qputenv("TMPDIR", readOnly);
        InstanceGuard guard("/read/only/bin/Vynalis");
        const bool claimed = guard.claim();
        qputenv("XDG_RUNTIME_DIR", saved);
        qputenv("TMPDIR", savedTmp);
        ::umount(readOnly.constData());
        QVERIFY(claimed);
        const QString expected = QStringLiteral("%1/vynalis (%2)")
                                     .arg(dir.path(), errordetail::causeText(errordetail::causeOfErrno(EROFS)));
        QCOMPARE(guard.lockFailure(), expected);
        QCOMPARE(guard.notes(),
                 QStringList{QStringLiteral("no single-copy lock can be made in %1; this copy starts without it.").arg(expected)});
    }

    void aRuntimeFolderThatTakesNoSocketIsPassedOver_data()
    {
        QTest::addColumn<bool>("readOnly");
        QTest::newRow("too deep for a socket's address") << false;
        QTest::newRow("on a read-only disk") << true;
    }

    // A session's run-time folder where no socket can be made: this user's programs meet in
    // their own folder of the temporary folder instead, private as ever, and the start
    // says where and why.
    void aRuntimeFolderThatTakesNoSocketIsPassedOver()
    {
        QFETCH(bool, readOnly);
        QTemporaryDir dir;
        QString runtime = dir.path();
        QString cause;
        if (readOnly) {
            // In a mount table of this thread's own, which goes with the test process.
            if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
                || ::mount("none", QFile::encodeName(runtime).constData(), "tmpfs", MS_RDONLY, "size=64k") != 0)
                QSKIP("no read-only mount can be made here");
            cause = errordetail::causeText(errordetail::causeOfErrno(EROFS));
        } else {
            while (runtime.size() < 100)
                runtime += QStringLiteral("/deeper");
            QVERIFY(QDir().mkpath(runtime));
            cause = errordetail::causeText(errordetail::causeOfErrno(ENAMETOOLONG));
        }
        const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
        const auto restore = qScopeGuard([&] {
            qputenv("XDG_RUNTIME_DIR", saved);
            if (readOnly)
                ::umount2(QFile::encodeName(dir.path()).constData(), MNT_DETACH);
        });
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
        const QString instead = QDir::tempPath() + QStringLiteral("/vynalis-runtime-%1/vynalis").arg(::getuid());
        QCOMPARE(processes::runtimeFolder(), instead);
        struct stat st;
        QVERIFY(::lstat(QFile::encodeName(instead).constData(), &st) == 0);
        QVERIFY(S_ISDIR(st.st_mode));
        QCOMPARE(st.st_mode & 0777, 0700u);
        QCOMPARE(st.st_uid, ::getuid());
        QCOMPARE(processes::causeOfNoSocket(instead + QStringLiteral("/instance-0123456789abcdef")), QString());

        InstanceGuard guard("/no/socket/bin/Vynalis");
        QVERIFY(guard.claim());
        QCOMPARE(guard.lockFailure(), QString());
        QCOMPARE(guard.notes(), QStringList{QStringLiteral("no run-time files can be kept in %1/vynalis (%2); this copy "
                                                           "keeps them in %3.").arg(runtime, cause, instead)});
        // A later start meets this one there.
        QSignalSpy handedOver(&guard, &InstanceGuard::activationRequested);
        std::atomic<int> claimed{-1};
        std::thread second([&claimed] {
            InstanceGuard later("/no/socket/bin/Vynalis");
            claimed = later.claim() ? 1 : later.isHolderSilent() ? 2 : 0;
        });
        QTRY_VERIFY_WITH_TIMEOUT(claimed != -1, 30000);
        second.join();
        QCOMPARE(claimed.load(), 0);
        QCOMPARE(handedOver.size(), 1);
    }

    // A run-time folder whose path leaves no room for a socket's address, and a temporary
    // folder as deep: the lock is made, and the log says where and why a later start
    // cannot reach this copy.
    void aSocketThatCannotBeMadeIsSaid()
    {
        QTemporaryDir dir;
        QString deep = dir.path();
        while (deep.size() < 100)
            deep += QStringLiteral("/deeper");
        QVERIFY(QDir().mkpath(deep));
        const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
        const QByteArray savedTmp = qgetenv("TMPDIR");
        const auto restoreTmp = qScopeGuard([&savedTmp] { qputenv("TMPDIR", savedTmp); });
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(deep));
        qputenv("TMPDIR", QFile::encodeName(deep));
        const QString cause = errordetail::causeText(errordetail::causeOfErrno(ENAMETOOLONG));
        QTest::ignoreMessage(QtWarningMsg,
                             qPrintable(QStringLiteral("A later start cannot reach this one: no socket can be made in "
                                                       "%1/vynalis (%2).").arg(deep, cause)));
        InstanceGuard guard("/deep/folder/bin/Vynalis");
        const bool claimed = guard.claim();
        qputenv("XDG_RUNTIME_DIR", saved);
        QVERIFY(claimed);
        QCOMPARE(guard.lockFailure(), QString());
    }

    void secondClaimHandsOverToTheFirst_data()
    {
        QTest::addColumn<bool>("firstRuns");
        QTest::newRow("the first copy answers") << true;
        // Its socket still takes the connection, as a stopped copy's does.
        QTest::newRow("the first copy hangs") << false;
    }

    void secondClaimHandsOverToTheFirst()
    {
        QFETCH(bool, firstRuns);
        InstanceGuard first("/some/copy/bin/Vynalis");
        QVERIFY(first.claim());
        QSignalSpy spy(&first, &InstanceGuard::activationRequested);
        // The later start runs in a thread of its own, so that this one, the first copy's
        // event loop, can answer it or hang.
        enum Outcome { Waiting, First, HandedOver, HolderSilent };
        std::atomic<int> outcome{Waiting};
        std::thread second([&outcome] {
            InstanceGuard later("/some/copy/bin/Vynalis");
            const bool claimed = later.claim();
            outcome = claimed ? First : later.isHolderSilent() ? HolderSilent : HandedOver;
        });
        const auto joinSecond = [](std::thread* t) {
            if (t->joinable())
                t->join();
        };
        const std::unique_ptr<std::thread, decltype(joinSecond)> joining(&second, joinSecond);
        if (firstRuns) {
            QTRY_VERIFY_WITH_TIMEOUT(outcome != Waiting, 30000);
            QCOMPARE(outcome.load(), int(HandedOver));
            QCOMPARE(spy.count(), 1);  // acted on before it was answered
        } else {
            second.join();
            QCOMPARE(outcome.load(), int(HolderSilent));
            QCOMPARE(spy.count(), 0);
        }
        InstanceGuard other("/another/copy/bin/Vynalis");
        QVERIFY(other.claim());
    }

    // A full run-time folder (a file-size limit here, that no lock file fits in): a lock
    // that cannot be made is held by nobody, and the start goes on without one, saying
    // where and why. A lock that a running copy holds still hands the start over to it.
    void aLockThatCannotBeMadeIsNoRunningCopy_data()
    {
        QTest::addColumn<QString>("before");
        QTest::newRow("nothing there") << QString();
        QTest::newRow("a lock left by a copy that is gone") << QStringLiteral("left");
        QTest::newRow("a running copy holds it") << QStringLiteral("running");
    }

    void aLockThatCannotBeMadeIsNoRunningCopy()
    {
        QFETCH(QString, before);
        const QString key = QStringLiteral("/full/folder/bin/Vynalis");
        const QDir folder(processes::runtimeFolder());
        QVERIFY(folder.exists());
        const auto lockFiles = [&folder] {
            return folder.entryList({QStringLiteral("instance-*.lock")}, QDir::Files | QDir::Hidden | QDir::System);
        };
        std::unique_ptr<InstanceGuard> running;
        if (!before.isEmpty()) {
            running = std::make_unique<InstanceGuard>(key);
            QVERIFY(running->claim());
            QCOMPARE(lockFiles().size(), 1);
        }
        if (before == QLatin1String("left")) {
            // Its file as it was written, no longer held by anyone.
            QFile lock(folder.filePath(lockFiles().first()));
            QVERIFY(lock.open(QIODevice::ReadOnly));
            const QByteArray written = lock.readAll();
            lock.close();
            running.reset();
            QVERIFY(lock.open(QIODevice::WriteOnly));
            QCOMPARE(lock.write(written), qint64(written.size()));
            lock.close();
        }
        const std::unique_ptr<QSignalSpy> activations(
            running ? new QSignalSpy(running.get(), &InstanceGuard::activationRequested) : nullptr);

        enum Outcome { Waiting, Unguarded, HandedOver, Other };
        std::atomic<int> outcome{Waiting};
        QString failure;
        {
            const FileSizeLimit full(1);
            QVERIFY(full.isOk());
            // In a thread of its own, so that this one, a running copy's event loop, answers.
            std::thread later([&] {
                InstanceGuard guard(key);
                const bool claimed = guard.claim();
                failure = guard.lockFailure();
                outcome = claimed && !failure.isEmpty() ? Unguarded
                        : !claimed && !guard.isHolderSilent() && failure.isEmpty() ? HandedOver : Other;
            });
            const auto join = [](std::thread* t) {
                if (t->joinable())
                    t->join();
            };
            const std::unique_ptr<std::thread, decltype(join)> joining(&later, join);
            QTRY_VERIFY_WITH_TIMEOUT(outcome != Waiting, 30000);
        }
        if (before == QLatin1String("running")) {
            QCOMPARE(outcome.load(), int(HandedOver));
            QCOMPARE(activations->count(), 1);
            return;
        }
        QCOMPARE(outcome.load(), int(Unguarded));
        const QString cause = errordetail::causeText(errordetail::causeOfErrno(EFBIG));
        QCOMPARE(failure, QStringLiteral("%1 (%2)").arg(folder.path(), cause));
        // Nothing half-made stays behind, and a later start with room is the first.
        QCOMPARE(lockFiles(), QStringList());
        QCOMPARE(folder.entryList({QStringLiteral(".instance-probe-*")}, QDir::Files | QDir::Hidden), QStringList());
        InstanceGuard withRoom(key);
        QVERIFY(withRoom.claim());
        QCOMPARE(withRoom.lockFailure(), QString());
    }
};

QTEST_MAIN(TestProcesses)
#include "tst_processes.moc"
