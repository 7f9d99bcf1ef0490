// The built program at the end of a session whose delivery failed or got stuck: nothing
// scanned is lost. A log-out tries a failed output once more; what still cannot go to its
// folder, or waits on a folder whose writes do not answer, is kept for the next start, and
// standard error says where. The next start delivers it, or says once in an alert where it
// is.
#include "ProgramFixture.h"

#include "AEEndpoint.h"
#include "AppleEvent.h"
#include "PlistValue.h"
#include "PropertyList.h"
#include "SharedSettings.h"
#include "UserDefaults.h"

#include <QDirIterator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstring>
#include <memory>
#include <optional>

#include <sys/resource.h>
#include <unistd.h>

namespace {

using programfixture::writeControl;

constexpr int kWait = 30000;

QJsonObject pressOfButton1(int seq)
{
    return {{QStringLiteral("seq"), seq}, {QStringLiteral("bits"), 1}};
}

}  // namespace

class TestKeptDeliveries : public QObject {
    Q_OBJECT

    QTemporaryDir mDir;
    programfixture::BundleCopy mCopy;
    QString mControl;
    QString mDocuments;
    std::unique_ptr<QProcess> mApp;
    QByteArray mStandardError;
    bool mIsLinkExpected = true;

    // fileSizeLimit: a limit on the size of every file the program (and its agent) writes,
    // in force from its start: a full disk without a mount. 0: none.
    // launcher: a program (with its arguments) that ends by running the program in its place.
    bool startApp(QJsonObject scanner, const QStringList& arguments = {},
                  const QProcessEnvironment& more = QProcessEnvironment(), rlim_t fileSizeLimit = 0,
                  const QStringList& launcher = {})
    {
        if (!writeControl(mControl, scanner))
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
        // be had, once the agent polls.
        const QString socket = ae::AEEndpoint::socketPathFor(mCopy.appID);
        if (mIsLinkExpected
            && (!QTest::qWaitFor([&] { return QFile::exists(socket) || mApp->state() == QProcess::NotRunning; }, kWait)
                || mApp->state() != QProcess::Running))
            return false;
        if (!QTest::qWaitFor([&] { return !programfixture::agentsOf(mCopy.bundle).isEmpty(); }, 20000))
            return false;
        QTest::qWait(1500);
        return true;
    }

    // Presses button 1, to which the first-run presets assign a job that scans into a PDF
    // in the Documents folder.
    bool press(QJsonObject scanner, int seq)
    {
        scanner.insert(QStringLiteral("press"), pressOfButton1(seq));
        return writeControl(mControl, scanner);
    }

    // What the application tells its agent: asked as the agent asks, read from the file.
    std::optional<QVariantMap> appSettings() const
    {
        ae::AppleEvent request(ae::fourCC("mqZK"), ae::fourCC("Data"));
        request.setSendMode(ae::kCanInteract | ae::kWaitReply);
        ae::AppleEvent reply;
        if (ae::AEEndpoint::send(mCopy.appID, request, &reply, 5000) != ae::noErr)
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

    // The PDFs kept for a later start, below the user's data folder.
    static QStringList keptPDFs()
    {
        QStringList found;
        QDirIterator it(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation), {QStringLiteral("*.pdf")},
                        QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            found << it.next();
        return found;
    }

    static QStringList entriesOf(const QString& folder)
    {
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }

    // One whole PDF of pageCount pages in folder; with isAlone, and nothing else.
    static void checkOneWholePDFIn(const QString& folder, int pageCount, bool isAlone = true)
    {
        const QStringList pdfs = QDir(folder).entryList({QStringLiteral("*.pdf")}, QDir::Files);
        QCOMPARE(pdfs.size(), 1);
        if (isAlone)
            QCOMPARE(entriesOf(folder), pdfs);
        const QString pdf = folder + QLatin1Char('/') + pdfs.first();
        int code = -1;
        const QString info = programfixture::runTool(QStringLiteral("pdfinfo"), {pdf}, &code);
        QCOMPARE(code, 0);
        QVERIFY2(info.contains(QRegularExpression(QStringLiteral("^Pages:\\s+%1$").arg(pageCount),
                                                  QRegularExpression::MultilineOption)),
                 qPrintable(info));
        programfixture::runTool(QStringLiteral("qpdf"), {QStringLiteral("--check"), pdf}, &code);
        QCOMPARE(code, 0);
    }

    // A start with the kept files' folder there: they arrive in it, and nothing stays kept.
    void checkTheNextStartDeliversTo(const QString& folder, int pageCount)
    {
        QVERIFY(startApp({}));
        QVERIFY2(QTest::qWaitFor([&] { return !QDir(folder).entryList({QStringLiteral("*.pdf")}, QDir::Files).isEmpty(); },
                                 kWait),
                 qPrintable(keptPDFs().join(QLatin1Char(' '))));
        QVERIFY(QTest::qWaitFor([&] { return keptPDFs().isEmpty(); }, kWait));
        checkOneWholePDFIn(folder, pageCount);
        QCOMPARE(::kill(pid_t(mApp->processId()), SIGTERM), 0);
        const QString how = unlessEndsNormally();
        QVERIFY2(how.isEmpty(), qPrintable(how));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(mDir.isValid());
        QVERIFY(mCopy.make(mDir.path()));
        mControl = mDir.filePath(QStringLiteral("control.json"));
        mDocuments = QDir::homePath() + QStringLiteral("/Documents");
    }

    // Every test meets the program as on its first run.
    void init()
    {
        mIsLinkExpected = true;
        forgetStoredSettings();
        QDir(mDocuments).removeRecursively();
        QDir().mkpath(mDocuments);
        // Nothing kept by an earlier test's session.
        const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        for (const QString& app : QDir(data).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            QDir(data + QLatin1Char('/') + app + QStringLiteral("/Undelivered")).removeRecursively();
    }

    void cleanup()
    {
        if (mApp && mApp->state() != QProcess::NotRunning) {
            mApp->kill();
            mApp->waitForFinished(5000);
        }
        programfixture::stopAgentsStartedSince(mCopy.bundle, {});
    }

    void aLogOutKeepsWhatAFailedDeliveryHolds_data()
    {
        QTest::addColumn<bool>("isFolderBack");
        QTest::newRow("the folder is back before the log-out") << true;
        QTest::newRow("the folder is still gone") << false;
    }

    // Button 1's job saves into a folder that goes away while the pages are scanned: the
    // delivery fails, its alert is up and the pages wait on the scan screen. A log-out tries
    // the output once more: into the folder when it is back; else the PDF is kept, standard
    // error says where, and a later start says so in an alert (the folder still gone), or
    // delivers it (the folder back). Nothing scanned is dropped.
    void aLogOutKeepsWhatAFailedDeliveryHolds()
    {
        QFETCH(bool, isFolderBack);
        constexpr int kSheets = 2;
        // A folder of its own: no file of an earlier test's in it.
        const QString name = mDir.filePath(isFolderBack ? QStringLiteral("kept-back") : QStringLiteral("kept-gone"));
        QVERIFY(QDir(name).removeRecursively());
        QVERIFY(QDir().mkpath(name));
        const QString share = programfixture::canonical(name);
        QVERIFY(storeButton1SavingIn(share));
        // The PDF's close is held until the folder has gone.
        const QString latch = mDir.filePath(QStringLiteral("latch"));
        QFile::remove(latch);
        QFile::remove(latch + QStringLiteral(".held"));
        const auto letGo = qScopeGuard([&] { QFile(latch).open(QIODevice::WriteOnly); });
        QProcessEnvironment env;
        env.insert(QStringLiteral("LD_PRELOAD"), QString::fromLocal8Bit(VYN_TEST_HOLDCALLS));
        env.insert(QStringLiteral("ASAN_OPTIONS"), qEnvironmentVariable("ASAN_OPTIONS")
                                                       + QStringLiteral(":verify_asan_link_order=0"));
        env.insert(QStringLiteral("VYN_HOLD_LATCH"), latch);
        env.insert(QStringLiteral("VYN_HOLD_SYNC_OF"), QStringLiteral(".pdf"));

        const QJsonObject scanner{{QStringLiteral("sheets"), kSheets}};
        QVERIFY(startApp(scanner, {}, env));
        QVERIFY(press(scanner, 1));
        QVERIFY(QTest::qWaitFor([&] { return QFile::exists(latch + QStringLiteral(".held")); }, 180000));
        QVERIFY(QDir(share).removeRecursively());
        QVERIFY(QFile(latch).open(QIODevice::WriteOnly));
        // The delivery's alert, over the scan screen with its pages.
        QVERIFY(waitForApp([](const QVariantMap& s) { return s.value(QStringLiteral("ZK_IsModal")).toBool(); }));
        if (isFolderBack)
            QVERIFY(QDir().mkpath(share));

        QCOMPARE(::kill(pid_t(mApp->processId()), SIGTERM), 0);
        QString how = unlessEndsNormally();
        QVERIFY2(how.isEmpty(), qPrintable(how));
        QCOMPARE(droppedLines(mStandardError), QStringList());
        QCOMPARE(pageAndOutputFiles(), QStringList());
        if (isFolderBack) {
            checkOneWholePDFIn(share, 2 * kSheets);
            QCOMPARE(keptPDFs(), QStringList());
            return;
        }
        const QStringList kept = keptPDFs();
        QCOMPARE(kept.size(), 1);
        const QString keptFolder = QFileInfo(kept.first()).absolutePath();
        QVERIFY2(mStandardError.contains(" for " + share.toLocal8Bit() + " could not be delivered"),
                 mStandardError.constData());
        QVERIFY2(mStandardError.contains("kept in " + keptFolder.toLocal8Bit()), mStandardError.constData());
        checkOneWholePDFIn(keptFolder, 2 * kSheets, false);

        // The next start, the folder still gone: an alert says where the files are.
        QVERIFY(startApp({}));
        QVERIFY(waitForApp([](const QVariantMap& s) { return s.value(QStringLiteral("ZK_IsModal")).toBool(); }));
        QCOMPARE(::kill(pid_t(mApp->processId()), SIGTERM), 0);
        how = unlessEndsNormally();
        QVERIFY2(how.isEmpty(), qPrintable(how));
        QVERIFY2(mStandardError.contains("could not go to " + share.toLocal8Bit()), mStandardError.constData());
        QVERIFY2(mStandardError.contains("kept in " + keptFolder.toLocal8Bit()), mStandardError.constData());
        QCOMPARE(keptPDFs(), kept);

        // Once the folder is back, a start puts them there.
        QVERIFY(QDir().mkpath(share));
        checkTheNextStartDeliversTo(share, 2 * kSheets);
    }

    // Button 1's job saves into a folder on a share that answers looks but whose writes
    // block (a server gone away mid-copy); the working folder is on a tmpfs of the program's
    // own, so the PDF is copied there. A log-out ends the program within its usual wait, which says
    // which folder did not answer and where the PDF is kept; the next start delivers it.
    void aLogOutEndsADeliveryWhoseWritesDoNotAnswer()
    {
        int code = -1;
        programfixture::runTool(QStringLiteral("unshare"),
                                {QStringLiteral("-m"), QStringLiteral("--propagation"), QStringLiteral("private"),
                                 QStringLiteral("true")},
                                &code);
        if (code != 0)
            QSKIP("no mount namespace can be made here (unshare -m needs the right to mount)");
        const QString work = mDir.filePath(QStringLiteral("tmpfs-work"));
        QVERIFY(QDir().mkpath(work));
        const QStringList launcher{QStringLiteral("unshare"), QStringLiteral("-m"), QStringLiteral("--propagation"),
                                   QStringLiteral("private"), QStringLiteral("sh"), QStringLiteral("-c"),
                                   QStringLiteral("mount -t tmpfs -o mode=0700 tmpfs \"$TMPDIR\" && exec \"$0\" \"$@\"")};
        // A folder of its own: no file of an earlier test's in it.
        const QString name = mDir.filePath(QStringLiteral("kept-writes"));
        QVERIFY(QDir(name).removeRecursively());
        QVERIFY(QDir().mkpath(name));
        const QString share = programfixture::canonical(name);
        QVERIFY(storeButton1SavingIn(share));
        const QString latch = mDir.filePath(QStringLiteral("write-latch"));
        QFile::remove(latch);
        QFile::remove(latch + QStringLiteral(".held"));
        const auto letGo = qScopeGuard([&] { QFile(latch).open(QIODevice::WriteOnly); });
        QProcessEnvironment env;
        env.insert(QStringLiteral("LD_PRELOAD"), QString::fromLocal8Bit(VYN_TEST_HOLDCALLS));
        env.insert(QStringLiteral("ASAN_OPTIONS"), qEnvironmentVariable("ASAN_OPTIONS")
                                                       + QStringLiteral(":verify_asan_link_order=0"));
        env.insert(QStringLiteral("VYN_HOLD_WRITE_OF"), share);
        env.insert(QStringLiteral("VYN_HOLD_WRITE_LATCH"), latch);
        env.insert(QStringLiteral("TMPDIR"), work);

        constexpr int kSheets = 2;
        const QJsonObject scanner{{QStringLiteral("sheets"), kSheets}};
        QVERIFY(startApp(scanner, {}, env, 0, launcher));
        QVERIFY(press(scanner, 1));
        QVERIFY(QTest::qWaitFor([&] { return QFile::exists(latch + QStringLiteral(".held")); }, 180000));
        QVERIFY2(waitForApp([](const QVariantMap& s) { return s.value(QStringLiteral("ZK_AppState")).toInt() == 202; }),
                 "the window does not answer under the hold of " + contentsOf(latch + QStringLiteral(".held")));

        QCOMPARE(::kill(pid_t(mApp->processId()), SIGTERM), 0);
        const QString how = unlessEndsNormally();
        QVERIFY2(how.isEmpty(), qPrintable(how));
        QVERIFY2(mStandardError.contains("the folder " + share.toLocal8Bit() + " does not answer"),
                 mStandardError.constData());
        const QStringList kept = keptPDFs();
        QCOMPARE(kept.size(), 1);
        QVERIFY2(mStandardError.contains("kept in " + QFileInfo(kept.first()).absolutePath().toLocal8Bit()),
                 mStandardError.constData());
        QCOMPARE(entriesOf(share), QStringList());
        QCOMPARE(pageAndOutputFiles(), QStringList());

        QVERIFY(QFile(latch).open(QIODevice::WriteOnly));
        checkTheNextStartDeliversTo(share, 2 * kSheets);
    }

};

QTEST_GUILESS_MAIN(TestKeptDeliveries)
#include "tst_keptdeliveries.moc"
