#include "ErrorDetail.h"
#include "FileSizeLimit.h"
#include "PropertyList.h"
#include "SpecialFiles.h"
#include "UserDefaults.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <dirent.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

class TestUserDefaults : public QObject {
    Q_OBJECT

private slots:
    void savesAndReloads()
    {
        UserDefaults d(QStringLiteral("test.save"));
        d.setObject("n", plist::intValue(5));
        d.setObject("s", QStringLiteral("text"));
        QVERIFY(d.synchronize());
        UserDefaults again(QStringLiteral("test.save"));
        QCOMPARE(again.integerForKey("n"), 5);
        QCOMPARE(again.stringForKey("s"), QString("text"));
        QVERIFY(d.filePath().startsWith(qEnvironmentVariable("XDG_CONFIG_HOME")));
    }

    void keepsTheOldFileWhenTheSaveFails()
    {
        UserDefaults d(QStringLiteral("test.atomic"));
        d.setObject("v", plist::intValue(1));
        QVERIFY(d.synchronize());
        const QString dir = QFileInfo(d.filePath()).absolutePath();
        QFile::setPermissions(dir, QFile::ReadOwner | QFile::ExeOwner);
        d.setObject("v", plist::intValue(2));
        const bool saved = d.synchronize();
        QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        if (saved && ::getuid() == 0)
            QSKIP("root writes into read-only folders");
        QVERIFY(!saved);
        QCOMPARE(UserDefaults(QStringLiteral("test.atomic")).integerForKey("v"), 1);
        // Still dirty: the next save writes the new value.
        QVERIFY(d.synchronize());
        QCOMPARE(UserDefaults(QStringLiteral("test.atomic")).integerForKey("v"), 2);
        QVERIFY(QDir(dir).entryList({"*.tmp", "test.atomic.plist.*"}, QDir::Files).isEmpty());
    }

    void keepsTheOldFileWhenTheDiskIsFull()
    {
        UserDefaults d(QStringLiteral("test.full"));
        d.setObject("v", plist::intValue(1));
        QVERIFY(d.synchronize());
        QFile f(d.filePath());
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray before = f.readAll();
        f.close();

        d.setObject("v", plist::intValue(2));
        // Said as every message says the cause.
        QTest::ignoreMessage(QtWarningMsg, qPrintable(QStringLiteral("Settings could not be saved to ") + d.filePath()
                                                      + QStringLiteral(": ")
                                                      + errordetail::causeText(QStringLiteral("ErrCause_FileTooLarge"))));
        bool saved = true;
        QString why;
        {
            FileSizeLimit full(0);
            QVERIFY(full.isOk());
            saved = d.synchronize(&why);
        }
        QVERIFY(!saved);
        QCOMPARE(why, QStringLiteral("ErrCause_FileTooLarge"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before);
        f.close();
        QCOMPARE(UserDefaults(QStringLiteral("test.full")).integerForKey("v"), 1);
        // Still to be saved: once there is room, the new value is written.
        QVERIFY(d.synchronize());
        QCOMPARE(UserDefaults(QStringLiteral("test.full")).integerForKey("v"), 2);
    }

    // Put there while the program runs: a save replaces only a file, the one a link names
    // too, and leaves anything else as it is, with nothing of its own beside it.
    void aSaveLeavesWhatIsNoFileAsItIs_data() { specialfiles::addRows(); }

    void aSaveLeavesWhatIsNoFileAsItIs()
    {
        QFETCH(int, kind);
        QFETCH(bool, throughLink);
        const QString domain = QStringLiteral("test.special.%1.%2").arg(kind).arg(throughLink);
        UserDefaults d(domain);
        const QString path = d.filePath();
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        QTemporaryDir elsewhere;
        QVERIFY(elsewhere.isValid());
        QString node;
        PLACE_SPECIAL_FILE(kind, throughLink, path, elsewhere.path(), node);

        d.setObject("v", plist::intValue(1));
        QTest::ignoreMessage(QtWarningMsg, qPrintable(QStringLiteral("Settings could not be saved to ") + path
                                                      + QStringLiteral(": ")
                                                      + errordetail::causeText(QStringLiteral("ErrCause_NotRegularFile"))));
        QString why;
        QVERIFY(!d.synchronize(&why));
        QCOMPARE(why, QStringLiteral("ErrCause_NotRegularFile"));
        QVERIFY(specialfiles::isStill(specialfiles::Kind(kind), node));
        QCOMPARE(specialfiles::isLink(path), throughLink);
        const QString base = QFileInfo(path).fileName();
        QCOMPARE(QDir(QFileInfo(path).absolutePath()).entryList({"." + base + "*"}, QDir::AllEntries | QDir::System | QDir::Hidden),
                 QStringList());
        QCOMPARE(QDir(elsewhere.path()).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot),
                 throughLink ? QStringList{"node"} : QStringList());
        QVERIFY(QFile::remove(path));
    }

    // A settings file kept elsewhere through a link (a dotfiles folder): the save goes to the
    // file the link names, which it makes where there is none yet, and the link stays.
    void aSaveWritesThroughALinkToAFile_data()
    {
        QTest::addColumn<bool>("isThere");
        QTest::newRow("a link to a file") << true;
        QTest::newRow("a link to nothing yet") << false;
    }

    void aSaveWritesThroughALinkToAFile()
    {
        QFETCH(bool, isThere);
        const QString domain = QStringLiteral("test.linked.%1").arg(isThere);
        UserDefaults d(domain);
        QTemporaryDir elsewhere;
        QVERIFY(elsewhere.isValid());
        const QString target = elsewhere.filePath(QStringLiteral("kept.plist"));
        if (isThere)
            QVERIFY(plist::writeFile(target, QVariantMap{{QStringLiteral("v"), plist::intValue(0)}}));
        QVERIFY(QDir().mkpath(QFileInfo(d.filePath()).absolutePath()));
        QVERIFY(QFile::link(target, d.filePath()));
        d.setObject("v", plist::intValue(7));
        QVERIFY(d.synchronize());
        QVERIFY(specialfiles::isLink(d.filePath()));
        QCOMPARE(QFileInfo(d.filePath()).symLinkTarget(), target);
        QCOMPARE(UserDefaults(domain).integerForKey("v"), 7);
        QCOMPARE(QDir(elsewhere.path()).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"kept.plist"});
        QVERIFY(QFile::remove(d.filePath()));
    }

    // Settings kept in the home folder, whose name is Latin-1 where the system speaks UTF-8:
    // the save fails and says why, and no look-alike of the home is made to take them.
    void aHomeWhoseNameCannotBeHeldGetsNoLookAlike()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QByteArray home = QFile::encodeName(dir.path()) + "/j\xf6rg";
        QVERIFY(::mkdir(home.constData(), 0700) == 0);
        const QByteArray oldHome = qgetenv("HOME");
        const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("HOME", home);
        qunsetenv("XDG_CONFIG_HOME");
        const auto restore = qScopeGuard([&] {
            qputenv("HOME", oldHome);
            qputenv("XDG_CONFIG_HOME", oldConfig);
            // Qt does not list the name, so it does not remove it either.
            ::rmdir(home.constData());
        });
        UserDefaults d(QStringLiteral("test.latin1home"));
        d.setObject("v", plist::intValue(1));
        QTest::ignoreMessage(QtWarningMsg, qPrintable(QStringLiteral("Settings could not be saved to ") + d.filePath()
                                                      + QStringLiteral(": ")
                                                      + errordetail::causeText(QStringLiteral("ErrCause_NameNotHeld"))));
        QString why;
        QVERIFY(!d.synchronize(&why));
        QCOMPARE(why, QStringLiteral("ErrCause_NameNotHeld"));
        // The real home alone, as empty as it was: listed by its bytes, as the text of a name
        // that is not held is not listed at all.
        const auto entriesOf = [](const QByteArray& folder) {
            QList<QByteArray> names;
            if (DIR* d = ::opendir(folder.constData())) {
                while (dirent* e = ::readdir(d))
                    if (qstrcmp(e->d_name, ".") != 0 && qstrcmp(e->d_name, "..") != 0)
                        names << QByteArray(e->d_name);
                ::closedir(d);
            }
            return names;
        };
        QCOMPARE(entriesOf(QFile::encodeName(dir.path())), QList<QByteArray>{"j\xf6rg"});
        QCOMPARE(entriesOf(home), QList<QByteArray>());
    }

    void movesAnUnreadableFileAside()
    {
        const QString path = UserDefaults::domainFilePath("test.corrupt");
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("<plist><dict><key>a</key><integer>1");
        f.close();
        UserDefaults d(QStringLiteral("test.corrupt"));
        QVERIFY(d.dictionaryRepresentation().isEmpty());
        QVERIFY(!d.movedAsidePath().isEmpty());
        QFile aside(d.movedAsidePath());
        QVERIFY(aside.open(QIODevice::ReadOnly));
        QVERIFY(aside.readAll().startsWith("<plist><dict>"));
        d.setObject("b", plist::intValue(2));
        QVERIFY(d.synchronize());
        QVERIFY(QFile::exists(d.movedAsidePath()));
    }

    // Two loads within one millisecond give the same name: the second one must not lose
    // its file. Every name of the next ten seconds is taken, so the load meets a taken one.
    void anUnreadableFileMovesAsideUnderAFreeName()
    {
        const QString path = UserDefaults::domainFilePath("test.corruptagain");
        QDir().mkpath(QFileInfo(path).absolutePath());
        const QDateTime now = QDateTime::currentDateTimeUtc();
        QStringList taken;
        for (int ms = 0; ms <= 10000; ++ms) {
            taken << path + QStringLiteral(".unreadable-")
                    + now.addMSecs(ms).toString(QStringLiteral("yyyyMMddHHmmsszzz"));
            QFile decoy(taken.last());
            QVERIFY(decoy.open(QIODevice::WriteOnly));
        }
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("not a property list");
        f.close();
        UserDefaults d(QStringLiteral("test.corruptagain"));
        const QString aside = d.movedAsidePath();
        QVERIFY2(aside.endsWith(QLatin1String("-2")), qPrintable(aside));
        QVERIFY(taken.contains(aside.chopped(2)));
        QFile kept(aside);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("not a property list"));
        for (const QString& name : std::as_const(taken)) {
            QCOMPARE(QFileInfo(name).size(), 0);
            QFile::remove(name);
        }
        QFile::remove(aside);
    }

    void setsAWholeRecordAtOnce()
    {
        UserDefaults d(QStringLiteral("test.record"));
        d.setObject("gone", plist::intValue(1));
        d.setObjects({{"a", plist::intValue(2)}, {"b", QStringLiteral("x")}, {"gone", QVariant()}});
        QCOMPARE(d.integerForKey("a"), 2);
        QCOMPARE(d.stringForKey("b"), QString("x"));
        QVERIFY(!d.hasKey("gone"));
        QVERIFY(d.synchronize());
        QCOMPARE(UserDefaults(QStringLiteral("test.record")).dictionaryRepresentation().size(), 2);
    }

    void removingThePersistentDomainEmptiesIt()
    {
        UserDefaults d(QStringLiteral("test.remove"));
        d.setObject("a", plist::boolValue(true));
        QVERIFY(d.synchronize());
        d.removePersistentDomain();
        QVERIFY(d.dictionaryRepresentation().isEmpty());
        QVERIFY(!QFile::exists(d.filePath()));
        QVERIFY(UserDefaults(QStringLiteral("test.remove")).dictionaryRepresentation().isEmpty());
    }

    void isSafeFromManyThreads()
    {
        UserDefaults d(QStringLiteral("test.threads"));
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([&d, t] {
                for (int i = 0; i < 500; ++i) {
                    d.setObject(QStringLiteral("k%1_%2").arg(t).arg(i % 10), plist::intValue(i));
                    d.objectForKey(QStringLiteral("k0_0"));
                    if (i % 100 == 0)
                        d.synchronize();
                }
            });
        for (auto& th : threads)
            th.join();
        QVERIFY(d.synchronize());
        QCOMPARE(UserDefaults(QStringLiteral("test.threads")).dictionaryRepresentation().size(), 80);
    }

    // Saves from several threads at once: a save that took its snapshot earlier must not
    // land on the file after a later one, or the later changes are lost from disk while
    // the domain believes it is saved.
    void concurrentSavesKeepTheNewestState()
    {
        constexpr int kRuns = 20, kThreads = 8;
        int lost = 0;
        for (int run = 0; run < kRuns; ++run) {
            const QString domain = QStringLiteral("test.concurrentsaves.%1").arg(run);
            UserDefaults d(domain);
            // A large value makes each write slow, so that the saves overlap.
            d.setObject(QStringLiteral("blob"), QByteArray(512 * 1024, 'x'));
            std::atomic<int> ready{0};
            std::vector<std::thread> threads;
            for (int t = 0; t < kThreads; ++t)
                threads.emplace_back([&d, &ready, t] {
                    ++ready;
                    while (ready < kThreads)
                        std::this_thread::yield();
                    d.setObject(QStringLiteral("t%1").arg(t), plist::intValue(t));
                    d.synchronize();
                });
            for (auto& th : threads)
                th.join();
            QVERIFY(d.synchronize());
            if (UserDefaults(domain).dictionaryRepresentation().size() != kThreads + 1)
                ++lost;
            QFile::remove(d.filePath());
        }
        QCOMPARE(lost, 0);
    }
};

QTEST_GUILESS_MAIN(TestUserDefaults)
#include "tst_userdefaults.moc"
