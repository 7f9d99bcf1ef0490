// The built program at the end of a session whose delivery failed or got stuck: nothing
// scanned is lost. A log-out tries a failed output once more; what still cannot go to its
// folder, or waits on a folder whose writes do not answer, is kept for the next start, and
// standard error says where. The next start delivers it, or says once in an alert where it
// is.
#include "SessionProgram.h"

#include <QScopeGuard>
#include <QStandardPaths>

class TestKeptDeliveries : public QObject, public SessionProgram {
    Q_OBJECT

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

    // A folder of its own, with no file of an earlier test's in it, into which button 1's
    // job saves from the next start on: its path, or none.
    QString button1SavesInAFolderOfItsOwn(const QString& name)
    {
        const QString folder = mDir.filePath(name);
        if (!QDir(folder).removeRecursively() || !QDir().mkpath(folder))
            return QString();
        const QString share = programfixture::canonical(folder);
        return storeButton1SavingIn(share) ? share : QString();
    }

private slots:
    void initTestCase() { QVERIFY(setUp()); }

    // Every test meets the program as on its first run.
    void init()
    {
        startAfresh();
        // Nothing kept by an earlier test's session.
        const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        for (const QString& app : QDir(data).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            QDir(data + QLatin1Char('/') + app + QStringLiteral("/Undelivered")).removeRecursively();
    }

    void cleanup() { endTheProgram(); }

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
        const QString share =
            button1SavesInAFolderOfItsOwn(isFolderBack ? QStringLiteral("kept-back") : QStringLiteral("kept-gone"));
        QVERIFY(!share.isEmpty());
        // The PDF's close is held until the folder has gone.
        const QString latch = freshLatch(QStringLiteral("latch"));
        const auto letGo = qScopeGuard([&] { QFile(latch).open(QIODevice::WriteOnly); });
        QProcessEnvironment env = holdingCalls();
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
        if (!canMakeAMountNamespace())
            QSKIP("no mount namespace can be made here (unshare -m needs the right to mount)");
        const QString share = button1SavesInAFolderOfItsOwn(QStringLiteral("kept-writes"));
        QVERIFY(!share.isEmpty());
        const QString latch = freshLatch(QStringLiteral("write-latch"));
        const auto letGo = qScopeGuard([&] { QFile(latch).open(QIODevice::WriteOnly); });
        QProcessEnvironment env = holdingCalls();
        env.insert(QStringLiteral("VYN_HOLD_WRITE_OF"), share);
        env.insert(QStringLiteral("VYN_HOLD_WRITE_LATCH"), latch);
        const QStringList launcher = launcherOnATmpfs(&env);
        QVERIFY(!launcher.isEmpty());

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
