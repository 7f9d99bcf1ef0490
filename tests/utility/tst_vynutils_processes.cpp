#include "FakeBundle.h"
#include "FileSizeLimit.h"
#include "TakenRuntimeFolder.h"

#include <VynUtilsMethod.h>

#include <Bundle.h>
#include <ErrorDetail.h>
#include <Processes.h>

#include <QCoreApplication>
#include <QDir>
#include <QLockFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <vector>

#include <csignal>
#include <unistd.h>

// A probe process started on a loaded machine says what it says within this.
constexpr int kLongWaitMs = 120000;

// The probe program, copied into this run's own folder: where no lock can be had, a running
// process of the same program is the only sign of a copy, and another run's probe must not be it.
QString gProbe;

// Two installed copies of an application with its agent, and an unrelated program, each
// running a copy of /bin/sleep so that the process list shows them at their own paths.
class TstVynUtilsProcesses : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void isAppLaunched_data();
    void isAppLaunched();
    void isLaunchedApp();
    void ownCopyUpdatedWhileItRunsIsNoOtherCopy();
    void secondStartOfTheSameCopyHandsOver();
    void lockOfAProcessThatDoesNotAnswerIsTakenOver_data();
    void lockOfAProcessThatDoesNotAnswerIsTakenOver();
    void runningCopyThatDoesNotAnswerIsTold_data();
    void runningCopyThatDoesNotAnswerIsTold();
    void runningCopyThatCannotBeReachedIsTold_data();
    void runningCopyThatCannotBeReachedIsTold();

private:
    QString makeCopy(const QString& folder, const QString& appId, const QString& agentId);
    QString program(const QString& which) const;
    void start(const QString& exe);

    QTemporaryDir mScratch;
    QString mOne, mTwo, mOther;
    std::vector<std::unique_ptr<QProcess>> mRunning;
};

QString TstVynUtilsProcesses::makeCopy(const QString& folder, const QString& appId, const QString& agentId)
{
    const QString app = folder + QStringLiteral("/App.app");
    const QString agent = app + QStringLiteral("/Contents/SharedSupport/Agent.app");
    if (!fakebundle::writeInfo(app, {{QStringLiteral("CFBundleIdentifier"), appId},
                                     {QStringLiteral("CFBundleExecutable"), QStringLiteral("apprun")},
                                     {QStringLiteral("QVTaskAppName"), QStringLiteral("Agent.app")}})
        || !fakebundle::writeInfo(agent, {{QStringLiteral("CFBundleIdentifier"), agentId},
                                          {QStringLiteral("CFBundleExecutable"), QStringLiteral("agentrun")}})
        || fakebundle::installProgram(app, QStringLiteral("/bin/sleep"), QStringLiteral("apprun")).isEmpty()
        || fakebundle::installProgram(agent, QStringLiteral("/bin/sleep"), QStringLiteral("agentrun")).isEmpty())
        return QString();
    return app;
}

void TstVynUtilsProcesses::initTestCase()
{
    QVERIFY(mScratch.isValid());
    QVERIFY(QFileInfo(QStringLiteral("/bin/sleep")).isExecutable());
    // Identifiers of this run alone, so that parallel tests never see each other's programs.
    const QString stem = QStringLiteral("org.test.utility%1.").arg(QCoreApplication::applicationPid());
    const QString appId = stem + QStringLiteral("App"), agentId = stem + QStringLiteral("Agent");
    mOne = makeCopy(mScratch.path() + QStringLiteral("/one"), appId, agentId);
    mTwo = makeCopy(mScratch.path() + QStringLiteral("/two"), appId, agentId);
    mOther = makeCopy(mScratch.path() + QStringLiteral("/other"), stem + QStringLiteral("Other"),
                      stem + QStringLiteral("OtherAgent"));
    QVERIFY(!mOne.isEmpty() && !mTwo.isEmpty() && !mOther.isEmpty());
    gProbe = mScratch.path() + QStringLiteral("/instance_probe");
    QVERIFY(QFile::copy(QStringLiteral(VYN_INSTANCE_PROBE), gProbe));
    QVERIFY(QFile::setPermissions(gProbe, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
}

void TstVynUtilsProcesses::init()
{
    Bundle::setMainBundlePath(mOne);
}

void TstVynUtilsProcesses::cleanup()
{
    for (auto& p : mRunning) {
        p->kill();
        p->waitForFinished(5000);
    }
    mRunning.clear();
}

QString TstVynUtilsProcesses::program(const QString& which) const
{
    const QString copy = which.section(QLatin1Char('-'), 0, 0);
    const QString part = which.section(QLatin1Char('-'), 1, 1);
    const QString bundle = copy == QLatin1String("one") ? mOne : copy == QLatin1String("two") ? mTwo : mOther;
    return part == QLatin1String("app") ? bundle + QStringLiteral("/Contents/bin/apprun")
                                        : bundle + QStringLiteral("/Contents/SharedSupport/Agent.app/Contents/bin/agentrun");
}

void TstVynUtilsProcesses::start(const QString& exe)
{
    auto p = std::make_unique<QProcess>();
    p->start(exe, {QStringLiteral("60")});
    QVERIFY2(p->waitForStarted(5000), qPrintable(exe));
    mRunning.push_back(std::move(p));
}

void TstVynUtilsProcesses::isAppLaunched_data()
{
    QTest::addColumn<QStringList>("running");
    QTest::addColumn<bool>("launched");
    QTest::newRow("nothing else") << QStringList() << false;
    QTest::newRow("own agent") << QStringList({QStringLiteral("one-agent")}) << false;
    QTest::newRow("own app and own agent") << QStringList({QStringLiteral("one-app"), QStringLiteral("one-agent")})
                                           << false;
    // The same copy twice is the instance guard's business, not this test's.
    QTest::newRow("same copy twice") << QStringList({QStringLiteral("one-app"), QStringLiteral("one-app")}) << false;
    QTest::newRow("another copy's agent")
        << QStringList({QStringLiteral("one-app"), QStringLiteral("one-agent"), QStringLiteral("two-agent")}) << true;
    QTest::newRow("another copy's app") << QStringList({QStringLiteral("two-app")}) << true;
    QTest::newRow("an unrelated program") << QStringList({QStringLiteral("other-app"), QStringLiteral("other-agent")})
                                          << false;
}

void TstVynUtilsProcesses::isAppLaunched()
{
    QFETCH(QStringList, running);
    QFETCH(bool, launched);
    for (const QString& which : running)
        start(program(which));
    QCOMPARE(VynUtilsMethod::isAppLaunched(), launched);
}

void TstVynUtilsProcesses::isLaunchedApp()
{
    const QString ownAgent = mOne + QStringLiteral("/Contents/SharedSupport/Agent.app");
    const QString otherAgent = mTwo + QStringLiteral("/Contents/SharedSupport/Agent.app");
    QCOMPARE(VynUtilsMethod::targetAppPath(), ownAgent);
    QVERIFY(!VynUtilsMethod::isLaunchedApp(ownAgent));
    start(program(QStringLiteral("one-agent")));
    QVERIFY(VynUtilsMethod::isLaunchedApp(ownAgent));
    QVERIFY(VynUtilsMethod::isLaunchedApp(ownAgent + QStringLiteral("/")));
    QVERIFY(!VynUtilsMethod::isLaunchedApp(otherAgent));
    QVERIFY(!VynUtilsMethod::isLaunchedApp(mScratch.path() + QStringLiteral("/missing.app")));
    QVERIFY(!VynUtilsMethod::isLaunchedApp(QString()));
}

// An update replaces the installed files while the agent runs on; the agent is still this
// copy's, and the application must start beside it.
void TstVynUtilsProcesses::ownCopyUpdatedWhileItRunsIsNoOtherCopy()
{
    const QString agent = program(QStringLiteral("one-agent"));
    start(agent);
    const QString update = agent + QStringLiteral(".update");
    QFile::remove(update);
    QVERIFY(QFile::copy(agent, update));
    QVERIFY(QFile::remove(agent));
    QVERIFY(QFile::rename(update, agent));
    QCOMPARE(VynUtilsMethod::runningOtherInstalledCopy(), QString());
    QVERIFY(!VynUtilsMethod::isAppLaunched());

    // Another copy's agent still keeps it from starting.
    start(program(QStringLiteral("two-agent")));
    QVERIFY(VynUtilsMethod::isAppLaunched());
}

void TstVynUtilsProcesses::secondStartOfTheSameCopyHandsOver()
{
    // This process holds the guard: its event loop runs while the later start waits, so
    // that it can answer the hand-over.
    const auto probe = [](const QString& bundle) {
        QProcess p;
        QSignalSpy finished(&p, &QProcess::finished);
        p.start(gProbe, {bundle});
        if (!finished.wait(kLongWaitMs))
            return -1;
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    };

    auto guard = VynUtilsMethod::claimSingleInstance();
    QVERIFY(guard);
    QSignalSpy forward(guard.get(), &InstanceGuard::activationRequested);

    QCOMPARE(probe(mOne), 0);  // handed over and ended with 0
    QCOMPARE(forward.count(), 1);  // acted on before it was answered

    QCOMPARE(probe(mOther), 3);  // another program is first of its own
    guard.reset();
    QCOMPARE(probe(mOne), 3);  // the first copy is gone: the next start is first
}

namespace {

int probe(const QString& bundle)
{
    QProcess p;
    p.start(gProbe, {bundle});
    if (!p.waitForFinished(kLongWaitMs))
        return -1;
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// The instance files of this user's run-time folder: the lock and the hand-over socket.
QStringList instanceFiles()
{
    return QDir(processes::runtimeFolder())
        .entryList({QStringLiteral("instance-*")}, QDir::System | QDir::Files | QDir::Hidden, QDir::Name);
}

// A lock file as a copy writes it, but naming the running process pid: what a crashed
// copy leaves behind once its id has gone to another program.
QByteArray lockNaming(qint64 pid)
{
    QTemporaryDir scratch;
    QLockFile own(scratch.path() + QStringLiteral("/own.lock"));
    if (!own.tryLock(0))
        return QByteArray();
    QFile written(scratch.path() + QStringLiteral("/own.lock"));
    if (!written.open(QIODevice::ReadOnly))
        return QByteArray();
    QList<QByteArray> lines = written.readAll().split('\n');
    own.unlock();
    if (lines.size() < 2)
        return QByteArray();
    const QString exe = QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid));
    lines[0] = QByteArray::number(pid);
    lines[1] = QFileInfo(exe).fileName().toUtf8();
    return lines.join('\n');
}

}  // namespace

void TstVynUtilsProcesses::lockOfAProcessThatDoesNotAnswerIsTakenOver_data()
{
    QTest::addColumn<QString>("named");
    QTest::newRow("another running program") << QStringLiteral("other-app");
    QTest::newRow("the program that starts it") << QString();
}

void TstVynUtilsProcesses::lockOfAProcessThatDoesNotAnswerIsTakenOver()
{
    QFETCH(QString, named);
    // Where the copy's lock lies: claimed once here and let go.
    QString lockName;
    {
        auto guard = VynUtilsMethod::claimSingleInstance();
        QVERIFY(guard);
        const QStringList files = instanceFiles().filter(QStringLiteral(".lock"));
        QCOMPARE(files.size(), 1);
        lockName = files.first();
    }
    QVERIFY(!instanceFiles().contains(lockName));

    qint64 pid = QCoreApplication::applicationPid();
    if (!named.isEmpty()) {
        start(program(named));
        pid = mRunning.back()->processId();
    }
    const QByteArray stale = lockNaming(pid);
    QVERIFY(!stale.isEmpty());
    QFile lock(processes::runtimeFolder() + QLatin1Char('/') + lockName);
    // Whatever the outcome, the next test finds no lock of this one.
    const std::unique_ptr<QFile, void (*)(QFile*)> removeAfter(&lock, [](QFile* f) { f->remove(); });
    QVERIFY(lock.open(QIODevice::WriteOnly));
    QCOMPARE(lock.write(stale), qint64(stale.size()));
    lock.close();
    // As the lock file says, its holder runs; it is not a copy of ours.
    QLockFile asRead(lock.fileName());
    QVERIFY(!asRead.tryLock(0));

    QCOMPARE(probe(mOne), 3);  // the stale lock was taken over: this start is the first
    QVERIFY(!QFileInfo::exists(lock.fileName()));
    QCOMPARE(probe(mOne), 3);
}

void TstVynUtilsProcesses::runningCopyThatDoesNotAnswerIsTold_data()
{
    QTest::addColumn<bool>("stopped");
    // A cleaner of the run-time folder took its hand-over socket: it holds the lock and
    // cannot be reached.
    QTest::newRow("its socket is gone") << false;
    // Stopped (kill -STOP), it still has its socket, and the kernel takes the connection.
    QTest::newRow("it is stopped") << true;
}

void TstVynUtilsProcesses::runningCopyThatDoesNotAnswerIsTold()
{
    QFETCH(bool, stopped);
    QProcess holder;
    // A stopped holder is let go on again and ended, whatever the outcome.
    const auto endHolder = [](QProcess* p) {
        if (p->state() == QProcess::NotRunning)
            return;
        ::kill(pid_t(p->processId()), SIGCONT);
        p->kill();
        p->waitForFinished(10000);
    };
    const std::unique_ptr<QProcess, decltype(endHolder)> ending(&holder, endHolder);
    holder.start(gProbe, {mOne, QStringLiteral("hold")});
    QVERIFY(holder.waitForStarted(kLongWaitMs));
    QByteArray said;
    QTRY_VERIFY_WITH_TIMEOUT((said += holder.readAllStandardOutput()).contains("held"), kLongWaitMs);
    if (stopped) {
        QCOMPARE(::kill(pid_t(holder.processId()), SIGSTOP), 0);
    } else {
        const QStringList sockets = instanceFiles().filter(QRegularExpression(QStringLiteral("^instance-[0-9a-f]+$")));
        QCOMPARE(sockets.size(), 1);
        QVERIFY(QFile::remove(processes::runtimeFolder() + QLatin1Char('/') + sockets.first()));
    }

    QCOMPARE(probe(mOne), 4);
    QCOMPARE(holder.state(), QProcess::Running);
    if (stopped) {
        QCOMPARE(::kill(pid_t(holder.processId()), SIGCONT), 0);
        // Going on, it takes the hand-over that was not answered in time, then answers the
        // next start.
        QTRY_COMPARE_WITH_TIMEOUT((said += holder.readAllStandardOutput()).count("activated"), qsizetype(1), kLongWaitMs);
        QCOMPARE(probe(mOne), 0);
        QTRY_COMPARE_WITH_TIMEOUT((said += holder.readAllStandardOutput()).count("activated"), qsizetype(2), kLongWaitMs);
    }
    holder.closeWriteChannel();
    QVERIFY(holder.waitForFinished(kLongWaitMs));
    QCOMPARE(holder.exitCode(), 3);
    QCOMPARE(probe(mOne), 3);
}

QTEST_GUILESS_MAIN(TstVynUtilsProcesses)
#include "tst_vynutils_processes.moc"

void TstVynUtilsProcesses::runningCopyThatCannotBeReachedIsTold_data()
{
    QTest::addColumn<QString>("where");
    // The copy holds the lock, but its path leaves no room for a socket's address.
    QTest::newRow("run-time and temporary folders too deep for a socket") << QStringLiteral("deep");
    // Neither lock nor socket; only the process list shows the copy.
    QTest::newRow("a full run-time folder") << QStringLiteral("full");
    QTest::newRow("every name of a run-time folder taken") << QStringLiteral("taken");
}

// A running copy that no socket can reach: a later start says where and why, at once, not
// that the copy does not answer, nor does it go on beside it.
void TstVynUtilsProcesses::runningCopyThatCannotBeReachedIsTold()
{
    QFETCH(QString, where);
    const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray savedTmp = qgetenv("TMPDIR");
    std::unique_ptr<FileSizeLimit> full;
    std::unique_ptr<TakenRuntimeFolder> taken;
    const auto restore = qScopeGuard([&] {
        full.reset();
        taken.reset();
        qputenv("XDG_RUNTIME_DIR", savedRuntime);
        qputenv("TMPDIR", savedTmp);
    });
    using namespace errordetail;
    QString expected;
    if (where == QLatin1String("taken")) {
        // Links in the place of the first name and of each of the names after it.
        taken = std::make_unique<TakenRuntimeFolder>(TakenRuntimeFolder::ByALink);
        QVERIFY(taken->isMade());
        for (int i = 1; i < 8; ++i)
            QVERIFY(QFile::link(taken->elsewhere(), taken->taken() + QLatin1Char('.') + QString::number(i)));
        QCOMPARE(processes::runtimeFolder(), QString());
        expected = QStringLiteral("%1 (%2)").arg(taken->taken(), causeText(QString::fromLatin1(kCauseLink)));
    } else if (where == QLatin1String("deep")) {
        // The temporary folder as deep, so that no run-time folder there takes a socket either.
        QString deep = mScratch.path() + QStringLiteral("/rt");
        QString deepTmp = mScratch.path() + QStringLiteral("/tmp");
        for (QString* folder : {&deep, &deepTmp}) {
            while (folder->size() < 138)
                *folder += QLatin1Char('x');
            QVERIFY(QDir().mkpath(*folder));
        }
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(deep));
        qputenv("TMPDIR", QFile::encodeName(deepTmp));
        expected = QStringLiteral("%1/vynalis (%2)").arg(deep, causeText(causeOfErrno(ENAMETOOLONG)));
    } else {
        full = std::make_unique<FileSizeLimit>(1);
        QVERIFY(full->isOk());
        expected = QStringLiteral("%1 (%2)").arg(processes::runtimeFolder(), causeText(causeOfErrno(EFBIG)));
    }
    QProcess holder;
    const auto endHolder = [](QProcess* p) {
        if (p->state() == QProcess::NotRunning)
            return;
        p->kill();
        p->waitForFinished(10000);
    };
    const std::unique_ptr<QProcess, decltype(endHolder)> ending(&holder, endHolder);
    holder.start(gProbe, {mOne, QStringLiteral("hold")});
    QVERIFY(holder.waitForStarted(kLongWaitMs));
    QByteArray said;
    QTRY_VERIFY_WITH_TIMEOUT((said += holder.readAllStandardOutput()).contains("held"), kLongWaitMs);

    QProcess later;
    later.start(gProbe, {mOne});
    QVERIFY(later.waitForFinished(kLongWaitMs));
    const QByteArray told = later.readAllStandardOutput();
    QCOMPARE(later.exitCode(), 5);
    QCOMPARE(told, "unreachable " + expected.toLocal8Bit() + "\n");
    QCOMPARE(holder.state(), QProcess::Running);

    holder.closeWriteChannel();
    QVERIFY(holder.waitForFinished(kLongWaitMs));
    QCOMPARE(holder.exitCode(), 3);
}
