// The built program as a new user meets it: a fresh home, the first-run presets, the
// agent it starts from its bundle, a press on the virtual scanner's button that starts the
// job assigned to it, the delivered file, and the quit the agent asks for. A copy of the
// bundle under identifiers of its own keeps this run apart from every other copy on the
// machine.
#include "ProgramFixture.h"

#include "AEEndpoint.h"
#include "AppleEvent.h"
#include "Processes.h"
#include "PropertyList.h"
#include "SharedSettings.h"
#include "UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSaveFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

namespace {

QString runTool(const QString& program, const QStringList& args, int* exitCode = nullptr)
{
    QProcess p;
    p.start(program, args);
    // No time of its own: a tool on a loaded machine takes what it takes, CTest bounds the test.
    if (!p.waitForFinished(-1))
        return QString();
    if (exitCode)
        *exitCode = p.exitCode();
    return QString::fromLocal8Bit(p.readAllStandardOutput());
}

bool replaceInFile(const QString& path, const QByteArray& from, const QByteArray& to)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    QByteArray text = f.readAll();
    f.close();
    if (!text.contains(from))
        return false;
    text.replace(from, to);
    QSaveFile out(path);
    return out.open(QIODevice::WriteOnly) && out.write(text) == text.size() && out.commit();
}

bool writeControl(const QString& path, const QJsonObject& o)
{
    QSaveFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(QJsonDocument(o).toJson()) > 0 && f.commit();
}

}  // namespace

class TestVynalisProgram : public QObject {
    Q_OBJECT

    QTemporaryDir mDir;
    QString mBundle;
    QString mAppID;
    QString mControl;
    QProcess mApp;

private slots:
    void initTestCase()
    {
        QVERIFY(mDir.isValid());
        mBundle = mDir.filePath(QStringLiteral("Vynalis.app"));
        int code = -1;
        runTool(QStringLiteral("cp"), {QStringLiteral("-a"), QStringLiteral(VYN_TEST_BUNDLE), mBundle}, &code);
        QCOMPARE(code, 0);
        const QByteArray suffix = "." + QByteArray::number(QCoreApplication::applicationPid());
        mAppID = QStringLiteral("org.vynalis.Vynalis") + QString::fromLatin1(suffix);
        QVERIFY(replaceInFile(mBundle + QStringLiteral("/Contents/Info.plist"), "<string>org.vynalis.Vynalis</string>",
                              "<string>" + mAppID.toLatin1() + "</string>"));
        QVERIFY(replaceInFile(mBundle + QStringLiteral("/Contents/SharedSupport/TolvaApp.app/Contents/Info.plist"),
                              "<string>org.vynalis.TolvaApp</string>",
                              "<string>org.vynalis.TolvaApp" + suffix + "</string>"));
        mControl = mDir.filePath(QStringLiteral("control.json"));
        QVERIFY(writeControl(mControl, {{QStringLiteral("sheets"), 1}}));
    }

    void cleanupTestCase()
    {
        if (mApp.state() != QProcess::NotRunning) {
            mApp.kill();
            mApp.waitForFinished(5000);
        }
        programfixture::stopAgentsStartedSince(mBundle, {});
    }

    void buttonPressScansTheAssignedJobAndTheAgentQuitsIt()
    {
        const QString documents = QDir::homePath() + QStringLiteral("/Documents");
        QDir(documents).removeRecursively();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VYNALIS_VSCANNER_CONTROL"), mControl);
        mApp.setProcessEnvironment(env);
        mApp.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        mApp.start(mBundle + QStringLiteral("/Contents/bin/Vynalis"), {});
        QVERIFY(mApp.waitForStarted(10000));

        // Both ends of the link are open once the handshake is through.
        const QString appSocket = ae::AEEndpoint::socketPathFor(mAppID);
        QVERIFY(QTest::qWaitFor([&] { return QFile::exists(appSocket) || mApp.state() == QProcess::NotRunning; },
                                30000));
        QCOMPARE(mApp.state(), QProcess::Running);
        QVERIFY(QTest::qWaitFor([&] { return !programfixture::agentsOf(mBundle).isEmpty(); }, 20000));
        QTest::qWait(1500);

        // The first-run job on button 1 makes a searchable PDF in the Documents folder.
        QVERIFY(writeControl(mControl, {{QStringLiteral("sheets"), 1},
                                        {QStringLiteral("press"), QJsonObject{{QStringLiteral("seq"), 1},
                                                                              {QStringLiteral("bits"), 1}}}}));
        QString pdf;
        QVERIFY(QTest::qWaitFor([&] {
            const QStringList files = QDir(documents).entryList({QStringLiteral("*.pdf")}, QDir::Files);
            if (files.isEmpty())
                return false;
            pdf = documents + QLatin1Char('/') + files.first();
            return true;
        }, 180000));
        int code = -1;
        const QString info = runTool(QStringLiteral("pdfinfo"), {pdf}, &code);
        QCOMPARE(code, 0);
        QVERIFY2(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+[12]\\n"))), qPrintable(info));
        runTool(QStringLiteral("qpdf"), {QStringLiteral("--check"), pdf}, &code);
        QCOMPARE(code, 0);
        QVERIFY(runTool(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")}).contains(QLatin1String("Virtual Scanner")));

        // The agent's quit goes through the quit checks: on the main screen it quits.
        QTest::qWait(1000);
        ae::AppleEvent quit(ae::fourCC("aevt"), ae::fourCC("quit"));
        quit.setSendMode(ae::kCanInteract | ae::kNoReply);
        QCOMPARE(ae::AEEndpoint::send(mAppID, quit), ae::noErr);
        QVERIFY(mApp.waitForFinished(30000));
        QCOMPARE(mApp.exitStatus(), QProcess::NormalExit);
        QCOMPARE(mApp.exitCode(), 0);

        // It left the agent its state as it quit.
        const std::optional<QVariantMap> shared = sharedsettings::readFile(sharedsettings::sharedFilePath(mAppID));
        QVERIFY(shared);
        QCOMPARE(shared->value(QStringLiteral("ZK_AppState")).toInt(), 0);
        QCOMPARE(shared->value(QStringLiteral("ZK_IsInitialized")).toBool(), true);
    }

    // The user set the divider of the scan settings, the thumbnails' column and the window
    // as they like them, and asked for button starts to stay hidden. With only the agent
    // running, a press starts the program, which scans, delivers and quits by itself
    // without ever showing its window: what the user set is what the next start shows.
    void hiddenButtonStartKeepsTheUsersLayout()
    {
        programfixture::stopAgentsStartedSince(mBundle, {});
        const QString documents = QDir::homePath() + QStringLiteral("/Documents");
        QDir(documents).removeRecursively();
        QVERIFY(QDir().mkpath(documents));
        const QString defaultsPath = UserDefaults::domainFilePath(mAppID);
        QFile::remove(sharedsettings::sharedFilePath(mAppID));
        const std::optional<QVariant> info = plist::readFile(mBundle + QStringLiteral("/Contents/Info.plist"));
        QVERIFY(info);
        const QVariantMap usersLayout{
            {QStringLiteral("Step1SplitSubView_H_Key"), 280.0},
            {QStringLiteral("ThumbnailSplitSubView_W_Key"), 250.0},
            {QStringLiteral("MainWindowFrameKey"), QStringLiteral("{{100, 80}, {900, 640}}")}};
        QVariantMap defaults = usersLayout;
        defaults.insert(QStringLiteral("FileVerKey"), info->toMap().value(QStringLiteral("QVCurrentFileVersion")));
        defaults.insert(QStringLiteral("Prefs_IsHideAppStartFromButtonKey"), true);
        QVERIFY(QDir().mkpath(QFileInfo(defaultsPath).absolutePath()));
        QVERIFY(plist::writeFile(defaultsPath, defaults));
        QVERIFY(writeControl(mControl, {{QStringLiteral("sheets"), 1}}));

        QProcess agent;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VYNALIS_VSCANNER_CONTROL"), mControl);
        agent.setProcessEnvironment(env);
        agent.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        agent.setStandardOutputFile(QProcess::nullDevice());
        agent.start(mBundle + QStringLiteral("/Contents/SharedSupport/TolvaApp.app/Contents/bin/TolvaApp"), {});
        QVERIFY(agent.waitForStarted(10000));
        const auto stopAgent = qScopeGuard([&] {
            agent.terminate();
            if (!agent.waitForFinished(10000))
                agent.kill();
            agent.waitForFinished(5000);
        });
        const QString agentSocket = ae::AEEndpoint::socketPathFor(
            QStringLiteral("org.vynalis.TolvaApp.") + QString::number(QCoreApplication::applicationPid()));
        QVERIFY(QTest::qWaitFor([&] { return QFile::exists(agentSocket) || agent.state() == QProcess::NotRunning; },
                                30000));
        QCOMPARE(agent.state(), QProcess::Running);
        QTest::qWait(1500);

        QVERIFY(writeControl(mControl, {{QStringLiteral("sheets"), 1},
                                        {QStringLiteral("press"), QJsonObject{{QStringLiteral("seq"), 2},
                                                                              {QStringLiteral("bits"), 1}}}}));
        QVERIFY(QTest::qWaitFor(
            [&] { return !QDir(documents).entryList({QStringLiteral("*.pdf")}, QDir::Files).isEmpty(); }, 180000));
        // It quits by itself once it has delivered.
        const QString app = programfixture::canonical(mBundle);
        const auto isAppRunning = [&] {
            for (const processes::RunningProcess& p : processes::runningProcesses())
                if (!p.bundlePath.isEmpty() && programfixture::canonical(p.bundlePath) == app)
                    return true;
            return false;
        };
        QVERIFY(QTest::qWaitFor([&] { return !isAppRunning(); }, 120000));

        const std::optional<QVariant> stored = plist::readFile(defaultsPath);
        QVERIFY(stored);
        const QVariantMap after = stored->toMap();
        QStringList kept, set;
        for (auto it = usersLayout.cbegin(); it != usersLayout.cend(); ++it) {
            kept << it.key() + QLatin1Char('=') + after.value(it.key()).toString();
            set << it.key() + QLatin1Char('=') + it.value().toString();
        }
        QCOMPARE(kept, set);
    }
};

QTEST_GUILESS_MAIN(TestVynalisProgram)
#include "tst_vynalisprogram.moc"
