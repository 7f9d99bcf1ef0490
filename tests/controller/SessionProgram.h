// For tests that run whole sessions of the built program from a bundle copy of their own, on
// the virtual scanner: its start (ready once the agent's presses reach it), button 1's
// press, what the application tells its agent, its stored settings, its page and output
// files, and how it ended. A test class derives from it beside QObject, calls setUp() in
// initTestCase(), startAfresh() in init() and endTheProgram() in cleanup().
#pragma once

#include "ProgramFixture.h"

#include "AEEndpoint.h"
#include "AppleEvent.h"
#include "PlistValue.h"
#include "PropertyList.h"
#include "SharedSettings.h"
#include "UserDefaults.h"

#include <QDirIterator>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <optional>

#include <sys/resource.h>
#include <unistd.h>

class SessionProgram {
protected:
    static constexpr int kWait = 30000;

    QTemporaryDir mDir;
    programfixture::BundleCopy mCopy;
    QString mControl;
    QString mDocuments;
    std::unique_ptr<QProcess> mApp;
    QByteArray mStandardError;
    bool mIsLinkExpected = true;

    bool setUp()
    {
        if (!mDir.isValid() || !mCopy.make(mDir.path()))
            return false;
        mControl = mDir.filePath(QStringLiteral("control.json"));
        mDocuments = QDir::homePath() + QStringLiteral("/Documents");
        return true;
    }

    // The program as on its first run, with an empty Documents folder.
    void startAfresh()
    {
        mIsLinkExpected = true;
        forgetStoredSettings();
        QDir(mDocuments).removeRecursively();
        QDir().mkpath(mDocuments);
    }

    void endTheProgram()
    {
        if (mApp && mApp->state() != QProcess::NotRunning) {
            mApp->kill();
            mApp->waitForFinished(5000);
        }
        programfixture::stopAgentsStartedSince(mCopy.bundle, {});
    }

    // fileSizeLimit: a limit on the size of every file the program (and its agent) writes,
    // in force from its start: a full disk without a mount. 0: none.
    // launcher: a program (with its arguments) that ends by running the program in its place.
    bool startApp(QJsonObject scanner, const QStringList& arguments = {},
                  const QProcessEnvironment& more = QProcessEnvironment(), rlim_t fileSizeLimit = 0,
                  const QStringList& launcher = {})
    {
        if (!programfixture::writeControl(mControl, scanner))
            return false;
        mApp = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VYNALIS_VSCANNER_CONTROL"), mControl);
        env.insert(more);
        mApp->setProcessEnvironment(env);
        if (fileSizeLimit > 0)
            mApp->setChildProcessModifier([fileSizeLimit] {
                const rlimit limit{fileSizeLimit, RLIM_INFINITY};
                ::setrlimit(RLIMIT_FSIZE, &limit);
            });
        mApp->setStandardOutputFile(QProcess::nullDevice());
        if (launcher.isEmpty())
            mApp->start(mCopy.executable(), arguments);
        else
            mApp->start(launcher.first(), launcher.mid(1) + QStringList{mCopy.executable()} + arguments);
        if (!mApp->waitForStarted(10000))
            return false;
        // Ready once both ends of the link are open and the agent polls; where no link can
        // be had, once the agent runs.
        const QString socket = ae::AEEndpoint::socketPathFor(mCopy.appID);
        if (mIsLinkExpected
            && (!QTest::qWaitFor([&] { return QFile::exists(socket) || mApp->state() == QProcess::NotRunning; }, kWait)
                || mApp->state() != QProcess::Running))
            return false;
        if (!QTest::qWaitFor([&] { return !programfixture::agentsOf(mCopy.bundle).isEmpty(); }, kWait))
            return false;
        // The agent clears the scanner's button before it answers the handshake, and the
        // application answers the agent's events only after it: a press from then on is
        // one the agent reports.
        return !mIsLinkExpected || QTest::qWaitFor([&] { return isAnsweringTheAgent(); }, kWait);
    }

    // Presses button 1, to which the first-run presets assign a job that scans into a PDF
    // in the Documents folder.
    bool press(QJsonObject scanner, int seq)
    {
        scanner.insert(QStringLiteral("press"), QJsonObject{{QStringLiteral("seq"), seq}, {QStringLiteral("bits"), 1}});
        return programfixture::writeControl(mControl, scanner);
    }

    // The application's answer to an event of the agent's that changes nothing.
    bool isAnsweringTheAgent() const
    {
        ae::AppleEvent request(ae::fourCC("mqZK"), ae::fourCC("Data"));
        request.setSendMode(ae::kCanInteract | ae::kWaitReply);
        ae::AppleEvent reply;
        return ae::AEEndpoint::send(mCopy.appID, request, &reply, 5000) == ae::noErr;
    }

    // What the application tells its agent: asked as the agent asks, read from the file.
    std::optional<QVariantMap> appSettings() const
    {
        if (!isAnsweringTheAgent())
            return std::nullopt;
        return sharedsettings::readFile(sharedsettings::sharedFilePath(mCopy.appID));
    }

    bool waitForApp(const std::function<bool(const QVariantMap&)>& what) const
    {
        return QTest::qWaitFor([&] {
            const std::optional<QVariantMap> s = appSettings();
            return s && what(*s);
        }, kWait);
    }

    QString defaultsPath() const { return UserDefaults::domainFilePath(mCopy.appID); }
    QString sharedPath() const { return sharedsettings::sharedFilePath(mCopy.appID); }

    // From here on, whatever the settings files hold was written by the quit.
    void forgetStoredSettings() const
    {
        QFile::remove(defaultsPath());
        QFile::remove(sharedPath());
    }

    QVariantMap storedDefaults() const
    {
        const std::optional<QVariant> v = plist::readFile(defaultsPath());
        return v ? v->toMap() : QVariantMap();
    }

    // Page files and output files of ours anywhere in our temporary folder.
    static QStringList pageAndOutputFiles()
    {
        QStringList found;
        const QString own = QDir::tempPath() + QStringLiteral("/vynalis-") + QString::number(::geteuid());
        QDirIterator it(own, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            const QString name = QFileInfo(file).fileName();
            if (name.startsWith(QLatin1String("tmpImg_")) || name.endsWith(QLatin1String(".pdf")))
                found << file;
        }
        return found;
    }

    QStringList documentsPDFs() const { return QDir(mDocuments).entryList({QStringLiteral("*.pdf")}, QDir::Files); }

    // Button 1's job, as a first run stored it, saves into folder (a folder of the user's
    // choice): the settings of that run are made so, for the next start.
    bool storeButton1SavingIn(const QString& folder)
    {
        if (!startApp({}) || ::kill(pid_t(mApp->processId()), SIGTERM) != 0 || !unlessEndsNormally().isEmpty())
            return false;
        programfixture::stopAgentsStartedSince(mCopy.bundle, {});
        QVariantMap stored = storedDefaults();
        QVariantList jobs = stored.value(QStringLiteral("App_JobModel_DictListKey")).toList();
        bool found = false;
        for (QVariant& job : jobs) {
            QVariantMap dict = job.toMap();
            if (dict.value(QStringLiteral("Job_ScanBtnStatusKey")).toLongLong() != 1)
                continue;
            QVariantList outputs = dict.value(QStringLiteral("Job_JobOutputModel_DictListKey")).toList();
            for (QVariant& output : outputs) {
                QVariantMap o = output.toMap();
                o.insert(QStringLiteral("Output_SaveTypeKey"), plist::intValue(3));
                o.insert(QStringLiteral("Output_FileSavePathKey"), folder);
                output = o;
            }
            found = !outputs.isEmpty();
            dict.insert(QStringLiteral("Job_JobOutputModel_DictListKey"), outputs);
            job = dict;
        }
        stored.insert(QStringLiteral("App_JobModel_DictListKey"), jobs);
        return found && plist::writeFile(defaultsPath(), stored);
    }

    // The environment that loads the call holder into the program and its agent; what it
    // holds, and its latch, are for the caller to add.
    static QProcessEnvironment holdingCalls()
    {
        QProcessEnvironment env;
        env.insert(QStringLiteral("LD_PRELOAD"), QString::fromLocal8Bit(VYN_TEST_HOLDCALLS));
        env.insert(QStringLiteral("ASAN_OPTIONS"), qEnvironmentVariable("ASAN_OPTIONS")
                                                       + QStringLiteral(":verify_asan_link_order=0"));
        return env;
    }

    // Whether this process may make a mount namespace of its own (unshare -m needs the
    // right to mount).
    static bool canMakeAMountNamespace()
    {
        int code = -1;
        programfixture::runTool(QStringLiteral("unshare"),
                                {QStringLiteral("-m"), QStringLiteral("--propagation"), QStringLiteral("private"),
                                 QStringLiteral("true")},
                                &code);
        return code == 0;
    }

    // A launcher that runs the program in a mount namespace of its own, with a tmpfs over
    // the temporary folder it puts into *env; none where that folder cannot be made.
    QStringList launcherOnATmpfs(QProcessEnvironment* env) const
    {
        const QString work = mDir.filePath(QStringLiteral("tmpfs-work"));
        if (!QDir().mkpath(work))
            return {};
        env->insert(QStringLiteral("TMPDIR"), work);
        return {QStringLiteral("unshare"), QStringLiteral("-m"), QStringLiteral("--propagation"),
                QStringLiteral("private"), QStringLiteral("sh"), QStringLiteral("-c"),
                QStringLiteral("mount -t tmpfs -o mode=0700 tmpfs \"$TMPDIR\" && exec \"$0\" \"$@\"")};
    }

    // A latch file for the call holder (its name in the test's folder), without what an earlier hold left.
    QString freshLatch(const QString& name) const
    {
        const QString latch = mDir.filePath(name);
        QFile::remove(latch);
        QFile::remove(latch + QStringLiteral(".held"));
        return latch;
    }

    static QByteArray contentsOf(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    static QStringList droppedLines(const QByteArray& err)
    {
        QStringList lines;
        static const QRegularExpression dropped(QStringLiteral("scanned pages? w(as|ere) dropped"));
        for (const QString& line : QString::fromLocal8Bit(err).split(QLatin1Char('\n')))
            if (line.contains(dropped))
                lines << line;
        return lines;
    }

    // Ended by itself with 0; otherwise how it ended, and the end of its standard error.
    QString unlessEndsNormally()
    {
        if (!mApp->waitForFinished(kWait))
            return QStringLiteral("still running");
        mStandardError = mApp->readAllStandardError();
        if (mApp->exitStatus() == QProcess::NormalExit && mApp->exitCode() == 0)
            return QString();
        return QStringLiteral("%1 %2; standard error ends:\n%3")
            .arg(mApp->exitStatus() == QProcess::NormalExit ? QStringLiteral("exit code") : QStringLiteral("crash, signal"))
            .arg(mApp->exitCode())
            .arg(QString::fromLocal8Bit(mStandardError.right(4000)));
    }
};
