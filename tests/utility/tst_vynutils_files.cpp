/*
 * Exercises the file, naming, archive and bundle helpers of VynUtilsMethod, the rename and
 * leftover-removal functions of safefs, and the launching of a desktop opener, through Qt Test.
 * Before every run init() creates a fresh folder, points TMPDIR at it and selects the test bundle
 * again, so paths the helpers derive land in that folder. A slot ending in _data fills the rows
 * that the slot of the same name then fetches one at a time. Where another process is needed, such
 * as a second running copy, another user or a move killed half way, the tests start the program at
 * VYN_TMP_PROBE and judge it by its output, its exit and what it left on disk. The opener tests
 * put a fake opener in place and wait until no opener is still running.
 */
#include "FakeBundle.h"
#include "FakeDesktopOpener.h"

#include <QV_Func.h>
#include <SafeFileOps.h>
#include <VynUtilsMethod.h>

#include <Bundle.h>
#include <DesktopOpener.h>

#include <QApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include <cerrno>
#include <memory>

#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

// Far more than a stand-in opener takes to answer, even on a busy machine.
constexpr int kOpenerWaitMs = 60000;

// The openers still running, started for whoever asked.
int runningOpeners()
{
    // The opener tests poll this until it is 0 before they return, because their callbacks capture
    // local variables by reference and must not be called after those are gone.
    return desktopopener::runningOpeners();
}

// Qt Test calls the private slots in the order declared, with initTestCase() once at the start and
// init() before each test, and again before each data row of it. The order carries no state from
// one test to the next apart from mScratch and mCount.
class TstVynUtilsFiles : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void userFolderIsPrivate();
    void userFolderSetsAsideWhatIsNotOurs_data();
    void userFolderSetsAsideWhatIsNotOurs();
    void userFolderThatCannotBeSetAside();

    void tmpTree();
    void tmpTreeRemovalKeepsLinkTargets();
    void subfoldersNeedTheRoot();
    void disusedTmpFoldersGo();

    void makeTargetDirectory();

    void validNames_data();
    void validNames();
    void headDot_data();
    void headDot();
    void trimmed_data();
    void trimmed();
    void deleteString_data();
    void deleteString();
    void maxDigits_data();
    void maxDigits();
    void rangeOfChar_data();
    void rangeOfChar();

    void moveOnSameFileSystem();
    void moveNeverReplaces_data();
    void moveNeverReplaces();
    void renameStrategies_data();
    void renameStrategies();
    void moveAcrossFileSystems();
    void moveAcrossFileSystemsOntoExistingName();
    void moveAcrossFileSystemsIntoReadOnlyFolder();
    void moveKilledMidCopy_data();
    void moveKilledMidCopy();
    void unfinishedCopiesThatGo_data();
    void unfinishedCopiesThatGo();

    void readsAndArchives();
    void infoLookups();
    void pluginNames();
    void openLink_data();
    void openLink();
    void anOpenerThatStaysRunningIsNoFailure();
    void anOpenerOutlivesTheProgram();
    void aLoudOpenersAnswerIsBounded();
    void anOpenerThatCannotRunIsSaid_data();
    void anOpenerThatCannotRunIsSaid();
    void theOpenersAnswerInWords_data();
    void theOpenersAnswerInWords();

private:
    QString mTmp;  // the TMPDIR of the running test function
    // Parent of every per-run folder and of the "elsewhere" and "precious" folders next to them.
    // It is deleted with its contents when the test object goes.
    QTemporaryDir mScratch;
    // Goes up once per init(), so once per data row and not once per function: a test with six
    // rows uses six different numbers. Folders that tests place straight under mScratch carry it
    // too, which keeps one row from finding what another left there.
    int mCount = 0;
};

// A failure here stops Qt Test from running the other slots, which would have no scratch folder to
// work in.
void TstVynUtilsFiles::initTestCase()
{
    QVERIFY(mScratch.isValid());
    Bundle::setMainBundlePath(QStringLiteral(VYN_TEST_BUNDLE));
}

// Sets the two pieces of global state that the helpers read, the environment and the main bundle,
// so a test that changes either need not put it back for the next one.
void TstVynUtilsFiles::init()
{
    // Every function gets its own temporary folder, so that none sees another's tree.
    mTmp = mScratch.path() + QStringLiteral("/tmp%1").arg(++mCount);
    QVERIFY(QDir().mkpath(mTmp));
    // Set in the process environment, so the probe programs started by a test inherit the same
    // temporary folder unless the test gives them another. It has to come before the first call
    // that asks for a temporary path.
    qputenv("TMPDIR", QFile::encodeName(mTmp));
    // Repeated from initTestCase() because infoLookups() and pluginNames() switch to bundles of
    // their own and leave them selected.
    Bundle::setMainBundlePath(QStringLiteral(VYN_TEST_BUNDLE));
}

// Permission bits of the item itself: lstat does not follow a link. The mask 07777 drops the file
// type and keeps setuid, setgid and sticky, so 0100640 becomes 0640. When the item cannot be read
// the result is mode_t(-1), which no masked mode can equal, and the comparison in the caller
// fails.
static mode_t modeOf(const QString& path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : mode_t(-1);
}

// Asks for the folder twice: the first call has to create it with mode 0700 under the effective
// user's number, the second has to find it opened to 0777 and narrow it in place, returning the
// same path.
void TstVynUtilsFiles::userFolderIsPrivate()
{
    const QString own = VynUtilsMethod::userTmpFolderPath();
    QCOMPARE(own, mTmp + QStringLiteral("/vynalis-") + QString::number(::geteuid()));
    QCOMPARE(modeOf(own), mode_t(0700));
    struct stat st;
    QVERIFY(::lstat(QFile::encodeName(own).constData(), &st) == 0);
    QCOMPARE(st.st_uid, ::geteuid());

    // Left open by someone: narrowed again.
    QVERIFY(::chmod(QFile::encodeName(own).constData(), 0777) == 0);
    QCOMPARE(VynUtilsMethod::userTmpFolderPath(), own);
    QCOMPARE(modeOf(own), mode_t(0700));

    // The image tree lies below the user folder, so the 0700 mode checked above shields it as
    // well.
    QVERIFY(VynUtilsMethod::tmpImageFolderPath().startsWith(own + QLatin1Char('/')));
}

// "kind" selects what the test puts in the folder's place, and "cause" is the wording expected
// inside the warning. Several kinds share a cause: both link rows give the link text, and both the
// group-writable and the world-writable folder give the one about other users.
void TstVynUtilsFiles::userFolderSetsAsideWhatIsNotOurs_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("cause");
    QTest::newRow("a link to another folder") << "link" << "a link stands where the folder should be";
    QTest::newRow("a dangling link") << "dangling" << "a link stands where the folder should be";
    QTest::newRow("a plain file") << "file" << "a file stands where the folder should be";
    QTest::newRow("a folder others may write to") << "open" << "other users can write to the folder";
    QTest::newRow("a folder its group may write to") << "group" << "other users can write to the folder";
    QTest::newRow("another user's folder") << "other" << "the folder belongs to another user";
}

// Whatever holds the folder's name and is not this user's own folder is moved aside as it
// is, never followed nor emptied, and the tree is made afresh in a new folder of ours.
void TstVynUtilsFiles::userFolderSetsAsideWhatIsNotOurs()
{
    QFETCH(QString, kind);
    QFETCH(QString, cause);
    const QString leaf = QStringLiteral("vynalis-") + QString::number(::geteuid());
    const QString name = mTmp + QLatin1Char('/') + leaf;
    // The numbered name gives each row an empty folder, so the check at the end that nothing was
    // made in it speaks for this row alone.
    const QString elsewhere = mScratch.path() + QStringLiteral("/elsewhere%1").arg(mCount);
    QVERIFY(QDir().mkpath(elsewhere));
    const QByteArray n = QFile::encodeName(name);
    if (kind == QLatin1String("link")) {
        QVERIFY(QFile::link(elsewhere, name));
    } else if (kind == QLatin1String("dangling")) {
        QVERIFY(QFile::link(elsewhere + QStringLiteral("/none"), name));
    } else if (kind == QLatin1String("file")) {
        QVERIFY(fakebundle::writeFile(name, "x"));
    } else {
        // Skipped before anything is created. chown to another user is refused to an ordinary
        // user, so this row needs root.
        if (kind == QLatin1String("other") && ::geteuid() != 0)
            QSKIP("giving a folder to another user needs root; the mode rows cover the check meanwhile");
        // Someone put a copy folder of theirs in while they could.
        QVERIFY(fakebundle::writeFile(name + QStringLiteral("/copy-1-AbCdEf/planted"), "theirs"));
        // An explicit chmod, since the umask may have removed the write bits when the folder was
        // made. The "other" row gets 0777 as well and still expects the ownership cause, so
        // ownership has to be judged before the write bits.
        QVERIFY(::chmod(n.constData(), kind == QLatin1String("group") ? 0770 : 0777) == 0);
        if (kind == QLatin1String("other"))
            QVERIFY(::chown(n.constData(), 65534, 65534) == 0);
    }

    // Has to be registered before the call that warns. It is a check too: Qt Test fails the
    // function when an announced message does not come. The path and the cause are escaped because
    // they are literal text inside a pattern, while the suffix may be any six word characters.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QRegularExpression::escape(name) + " was not this user's own folder \\("
                                                          + QRegularExpression::escape(cause) + "\\); it was set aside as "
                                                          + QRegularExpression::escape(name) + "\\.set-aside-\\w{6}\\."));
    // The caller gets the usual name back even though something else held it a moment ago, so the
    // old item must have been moved away before the new folder was made.
    QCOMPARE(VynUtilsMethod::userTmpFolderPath(), name);
    struct stat st;
    // lstat again, so that a link to a folder would not pass for a folder of our own.
    QVERIFY(::lstat(n.constData(), &st) == 0);
    QVERIFY(S_ISDIR(st.st_mode));
    QCOMPARE(st.st_uid, ::geteuid());
    QCOMPARE(st.st_mode & 07777, mode_t(0700));
    QVERIFY(QDir(name).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());

    // The one moved aside is what was there, untouched.
    const QStringList aside = QDir(mTmp).entryList({leaf + QStringLiteral(".set-aside-*")},
                                                   QDir::AllEntries | QDir::System | QDir::Hidden);
    // One item and no more may have been set aside. The listing above asks for QDir::System as
    // well, because Qt leaves broken links out without it and the dangling row would find nothing.
    QCOMPARE(aside.size(), 1);
    const QString moved = mTmp + QLatin1Char('/') + aside.first();
    // Each kind is recognised by what it held before: the link by its target, the file by its
    // single byte "x", the folders by the file planted in them. A folder that had been emptied or
    // copied without its contents would fail the last branch.
    if (kind == QLatin1String("link"))
        QCOMPARE(QFile::symLinkTarget(moved), elsewhere);
    else if (kind == QLatin1String("dangling"))
        QVERIFY(QFileInfo(moved).isSymLink());
    else if (kind == QLatin1String("file"))
        QCOMPARE(QFileInfo(moved).size(), qint64(1));
    else
        QVERIFY(QFileInfo(moved + QStringLiteral("/copy-1-AbCdEf/planted")).isFile());

    // The new folder has to be usable at once: the tree is created in it, and then even the
    // removal that includes this copy's own folder must leave the item set aside alone.
    QVERIFY(VynUtilsMethod::createTmpFolder());
    QVERIFY(VynUtilsMethod::tmpBaseImageFilePathFormat().startsWith(name + QLatin1Char('/')));
    VynUtilsMethod::removeDisusedTmpFolders(true);
    // exists() follows links and reports false for a dangling one, hence the second test for the
    // link itself.
    QVERIFY(QFileInfo::exists(moved) || QFileInfo(moved).isSymLink());
    // Nothing was made where the link points.
    QVERIFY(QDir(elsewhere).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
}

// In a folder where only owners may rename (sticky, as /tmp is), another user's item under
// the name cannot be moved: this user gets a folder of its own under another name, and every
// start finds that same one again.
void TstVynUtilsFiles::userFolderThatCannotBeSetAside()
{
#if defined(__SANITIZE_ADDRESS__)
    // The probe runs as another user, whose sanitizer runtime cannot read the probe's own
    // /proc entries (its options and its leak check among them).
    QSKIP("not in a sanitized build");
#endif
    // Root is needed twice over: to let the probe change its user, and to own the item that this
    // other user must be unable to move.
    if (::geteuid() != 0)
        QSKIP("a second user is needed, and making one's folder needs root");
    const uid_t other = 65534;
    // A sticky folder the other user can reach, outside this test's private folders.
    QTemporaryDir sticky(QStringLiteral("/tmp/vyn-sticky-XXXXXX"));
    QVERIFY(sticky.isValid());
    // QTemporaryDir makes its folder with mode 0700, which would keep the other user out. Mode
    // 01777 lets anyone create entries, while the sticky bit limits renaming and deleting to the
    // owner of the entry or of the folder.
    QVERIFY(::chmod(QFile::encodeName(sticky.path()).constData(), 01777) == 0);
    // This is the name the probe will want, since it runs with user number 65534: vynalis-65534.
    // The test creates it as root, so the probe neither owns it nor may rename it.
    const QString taken = sticky.path() + QStringLiteral("/vynalis-%1").arg(other);
    QVERIFY(::mkdir(QFile::encodeName(taken).constData(), 0755) == 0);

    // Runs the probe once as the other user and returns the path it printed. On failure the result
    // is a text starting with "probe failed: ", which cannot pass the name check below and is
    // shown by it.
    const auto runAsOther = [&]() -> QString {
        QProcess probe;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TMPDIR"), sticky.path());
        probe.setProcessEnvironment(env);
        probe.setWorkingDirectory(sticky.path());
        // Runs in the child between fork and exec. The order matters: supplementary groups and the
        // group go first, because after setuid the process has no right left to change them. _exit
        // ends the child without running the exit handlers copied from the parent, and status 3
        // then shows up in the exitCode check.
        probe.setChildProcessModifier([other] {
            if (::setgroups(0, nullptr) != 0 || ::setgid(other) != 0 || ::setuid(other) != 0)
                ::_exit(3);
        });
        probe.start(QStringLiteral(VYN_TMP_PROBE), {QStringLiteral("base")});
        if (!probe.waitForFinished(20000) || probe.exitCode() != 0)
            return QStringLiteral("probe failed: ") + QString::fromLocal8Bit(probe.readAllStandardError());
        return QString::fromLocal8Bit(probe.readAllStandardOutput()).trimmed();
    };
    const QString first = runAsOther();
    // The trailing hyphen in the prefix is what tells the substitute apart: the occupied name
    // vynalis-65534 does not start with vynalis-65534- and would fail here.
    QVERIFY2(QFileInfo(first).fileName().startsWith(QStringLiteral("vynalis-%1-").arg(other)), qPrintable(first));
    QCOMPARE(QFileInfo(first).path(), sticky.path());
    struct stat st;
    QVERIFY(::lstat(QFile::encodeName(first).constData(), &st) == 0);
    QVERIFY(S_ISDIR(st.st_mode));
    QCOMPARE(st.st_uid, other);
    QCOMPARE(st.st_mode & 07777, mode_t(0700));
    // A second process, sharing nothing with the first but the disk, has to arrive at the same
    // folder. Without this a new substitute could pile up at every start.
    QCOMPARE(runAsOther(), first);
    // The item in the way stays as it was, where it was.
    QVERIFY(::lstat(QFile::encodeName(taken).constData(), &st) == 0);
    // Still owned by user 0, so the item was neither replaced nor handed over.
    QCOMPARE(st.st_uid, uid_t(0));
}

// Follows the image tree through its life: named, created, refilled, partly removed and removed as
// a whole. tmpImageFolderPath() names the root without making it; createTmpFolder() makes the root
// with tmpImg and dstImg, and Multi appears when createAndMultiFolderPath() is called for it.
void TstVynUtilsFiles::tmpTree()
{
    const QString device = VynUtilsMethod::objectFromInfoDict(QStringLiteral("QVDeviceName")).toString();
    QVERIFY(!device.isEmpty());
    const QString root = VynUtilsMethod::tmpImageFolderPath();
    QCOMPARE(QFileInfo(root).fileName(), QStringLiteral("Vyn_%1_Tmp").arg(device));
    QVERIFY(!QFileInfo::exists(root));  // only named, not made

    QVERIFY(VynUtilsMethod::createTmpFolder());
    QVERIFY(QFileInfo(root + QStringLiteral("/tmpImg")).isDir());
    QVERIFY(QFileInfo(root + QStringLiteral("/dstImg")).isDir());
    QVERIFY(!QFileInfo::exists(root + QStringLiteral("/Multi")));
    QCOMPARE(VynUtilsMethod::tmpBaseImageFilePathFormat(), root + QStringLiteral("/tmpImg/tmpImg_%d"));
    QCOMPARE(VynUtilsMethod::tmpDstImageFilePathFormat(), root + QStringLiteral("/dstImg/dstImg_%d"));
    // The returned path doubles as a printf format for the page number. With 3 the name becomes
    // tmpImg_3 in the tmpImg folder, which is how a caller gets the path of one page.
    QCOMPARE(QString::asprintf(qPrintable(VynUtilsMethod::tmpBaseImageFilePathFormat()), 3),
             root + QStringLiteral("/tmpImg/tmpImg_3"));
    QCOMPARE(VynUtilsMethod::createAndMultiFolderPath(), root + QStringLiteral("/Multi"));
    QVERIFY(QFileInfo(root + QStringLiteral("/Multi")).isDir());

    // A new tree starts empty.
    QVERIFY(fakebundle::writeFile(root + QStringLiteral("/tmpImg/tmpImg_1"), "page"));
    // Calling createTmpFolder() over an existing tree discards its pages, so pages of an earlier
    // job cannot mix with those of the next. A caller must not call it again while it still needs
    // them.
    QVERIFY(VynUtilsMethod::createTmpFolder());
    QVERIFY(!QFileInfo::exists(root + QStringLiteral("/tmpImg/tmpImg_1")));

    // Run once with the folder there, then again after it was made anew. Removing Multi must not
    // touch its sibling tmpImg.
    VynUtilsMethod::removeMultiFolder();
    VynUtilsMethod::createAndMultiFolderPath();
    VynUtilsMethod::removeMultiFolder();
    QVERIFY(!QFileInfo::exists(root + QStringLiteral("/Multi")));
    QVERIFY(QFileInfo(root + QStringLiteral("/tmpImg")).isDir());

    VynUtilsMethod::removeTmpFolder();
    QVERIFY(!QFileInfo::exists(root));
    VynUtilsMethod::removeTmpFolder();  // nothing there: no harm
}

// Removal has to delete links as links. It is tried with a link to a folder and a link to a file
// inside the tree, and then with the root itself being a link; the page outside must survive all
// three.
void TstVynUtilsFiles::tmpTreeRemovalKeepsLinkTargets()
{
    const QString outside = mScratch.path() + QStringLiteral("/precious%1").arg(mCount);
    QVERIFY(fakebundle::writeFile(outside + QStringLiteral("/page.pdf"), "keep"));
    QVERIFY(VynUtilsMethod::createTmpFolder());
    const QString root = VynUtilsMethod::tmpImageFolderPath();
    QVERIFY(QFile::link(outside, root + QStringLiteral("/tmpImg/link")));
    QVERIFY(QFile::link(outside + QStringLiteral("/page.pdf"), root + QStringLiteral("/dstImg/fileLink")));

    VynUtilsMethod::removeTmpFolder();
    QVERIFY(!QFileInfo::exists(root));
    QVERIFY(QFileInfo::exists(outside + QStringLiteral("/page.pdf")));

    // The root itself replaced by a link: not followed, not removed through.
    QVERIFY(QFile::link(outside, root));
    VynUtilsMethod::removeTmpFolder();
    QVERIFY(QFileInfo::exists(outside + QStringLiteral("/page.pdf")));
    // With a link in the root's place no subfolder may be created either: the answer is an empty
    // path, and no tmpImg appears in the folder that the link leads to.
    QVERIFY(VynUtilsMethod::createAndTmpImgFolderPath().isEmpty());
    QVERIFY(!QFileInfo::exists(outside + QStringLiteral("/tmpImg")));
}

// The subfolder helpers do not create the root on their own. Without it they answer with an empty
// string and leave the disk as it was, so a caller has to run createTmpFolder() first and check
// for an empty path.
void TstVynUtilsFiles::subfoldersNeedTheRoot()
{
    VynUtilsMethod::removeTmpFolder();
    QVERIFY(VynUtilsMethod::createAndTmpImgFolderPath().isEmpty());
    QVERIFY(VynUtilsMethod::createAndDstImgFolderPath().isEmpty());
    QVERIFY(VynUtilsMethod::tmpDstImageFilePathFormat().isEmpty());
    QVERIFY(!QFileInfo::exists(VynUtilsMethod::tmpImageFolderPath()));
}

// Names in a folder, including hidden ones and broken links, which plain AllEntries would leave
// out. Sorted by name so that lists can be compared; a missing folder gives an empty list.
static QStringList entriesOf(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
}

// Another copy of the application that holds its temporary folder until its input ends.
static QString startHoldingCopy(QProcess& copy)
{
    // The probe prints the path of its folder as its first line, and that line tells the test that
    // the folder exists and is held. The caller's QProcess keeps the probe's input open, so the
    // folder stays held until the caller closes the write channel or kills the process.
    copy.start(QStringLiteral(VYN_TMP_PROBE), {QStringLiteral("hold")});
    // An empty string stands for a probe that did not start or said nothing within ten seconds;
    // callers have to test for it.
    if (!copy.waitForStarted() || !copy.waitForReadyRead(10000))
        return QString();
    return QString::fromLocal8Bit(copy.readLine()).trimmed();
}

// What no running copy holds goes: the folder of a copy that was killed with its work
// file, the leftovers of the earlier layout, links as links. A running copy's folder and
// this copy's own stay, until this one quits.
void TstVynUtilsFiles::disusedTmpFoldersGo()
{
    // Two paths at work here: the user folder shared by all copies of the application, and below
    // it one folder per copy, named copy-<process id>- plus a suffix. Asking twice for the copy's
    // folder must give the same one.
    const QString base = VynUtilsMethod::userTmpFolderPath();
    const QString own = VynUtilsMethod::copyTmpFolderPath();
    QVERIFY(!own.isEmpty());
    QCOMPARE(QFileInfo(own).path(), base);
    QVERIFY(QFileInfo(own).fileName().startsWith(QStringLiteral("copy-%1-").arg(::getpid())));
    QCOMPARE(VynUtilsMethod::copyTmpFolderPath(), own);
    QVERIFY(VynUtilsMethod::tmpImageFolderPath().startsWith(own + QLatin1Char('/')));
    QVERIFY(VynUtilsMethod::createTmpFolder());
    QVERIFY(fakebundle::writeFile(own + QStringLiteral("/3F2504E0-4F89-11D3-9A0C-0305E82C3301/doc.pdf"), "mine"));

    // Two holders, so that one and the same sweep has to tell a live copy from a dead one.
    QProcess running, killed;
    const QString runningFolder = startHoldingCopy(running);
    const QString killedFolder = startHoldingCopy(killed);
    QVERIFY(!runningFolder.isEmpty() && !killedFolder.isEmpty());
    QVERIFY(QFileInfo(killedFolder + QStringLiteral("/work.pdf")).isFile());
    // kill() sends a signal the probe cannot catch, so it has no chance to remove its folder.
    // Waiting for the end matters: until the process is gone, the system may still count what it
    // held as held.
    killed.kill();
    QVERIFY(killed.waitForFinished());

    const QString outside = mScratch.path() + QStringLiteral("/precious%1").arg(mCount);
    QVERIFY(fakebundle::writeFile(outside + QStringLiteral("/page.pdf"), "keep"));
    // Five things the sweep has to delete: a link inside the dead copy's folder, a link whose name
    // has the form of a copy folder, an old-style image tree, and a folder and a plain file named
    // by a UUID. Both links lead to the "precious" folder, whose page must outlive them.
    QVERIFY(QFile::link(outside, killedFolder + QStringLiteral("/link")));
    QVERIFY(QFile::link(outside, base + QStringLiteral("/copy-1-AbCdEf")));
    QVERIFY(fakebundle::writeFile(base + QStringLiteral("/Vyn_Quenby_Tmp/tmpImg/tmpImg_0"), "page"));
    QVERIFY(fakebundle::writeFile(base + QStringLiteral("/9B2C4E1A-0000-4000-8000-000000000001/doc.pdf"), "half"));
    QVERIFY(fakebundle::writeFile(base + QStringLiteral("/A1B2C3D4-0000-4000-8000-000000000002"), "stray"));

    // With false this copy's own folder is spared, as for a start of the program; with true,
    // further down, it goes as well, as when quitting.
    VynUtilsMethod::removeDisusedTmpFolders(false);
    // As sets: the names' order follows the process ids as text.
    QStringList kept = entriesOf(base);
    // Of everything in the user folder just two names may remain: this copy's and that of the
    // probe still running.
    QStringList expected{QFileInfo(own).fileName(), QFileInfo(runningFolder).fileName()};
    kept.sort();
    expected.sort();
    QCOMPARE(kept, expected);
    QVERIFY(QFileInfo(own + QStringLiteral("/3F2504E0-4F89-11D3-9A0C-0305E82C3301/doc.pdf")).isFile());
    QVERIFY(QFileInfo(VynUtilsMethod::tmpImageFolderPath() + QStringLiteral("/tmpImg")).isDir());
    QVERIFY(QFileInfo(runningFolder + QStringLiteral("/work.pdf")).isFile());
    QVERIFY(QFileInfo(outside + QStringLiteral("/page.pdf")).isFile());

    // The other copy ends without tidying up; this one quits.
    running.closeWriteChannel();
    // Closing the write channel, just above, is the end of input the probe waits for. It exits
    // with status 0 and leaves its folder behind, now held by nobody.
    QVERIFY(running.waitForFinished());
    QCOMPARE(running.exitCode(), 0);
    // Now both remaining folders have to go: the other copy's because its holder ended, our own
    // because true includes it.
    VynUtilsMethod::removeDisusedTmpFolders(true);
    QCOMPARE(entriesOf(base), QStringList());
    QVERIFY(QFileInfo(outside + QStringLiteral("/page.pdf")).isFile());

    // Asked again, a new folder of its own.
    const QString again = VynUtilsMethod::copyTmpFolderPath();
    // The remembered path must not be handed out once its folder is deleted. The process id is the
    // same as before, so the difference has to come from the suffix.
    QVERIFY(!again.isEmpty() && again != own);
    QVERIFY(QFileInfo(again).isDir());
}

// Missing levels are created in one call, and a folder that exists already counts as success. A
// plain file in the way, a relative path and an empty path are refused; the relative one must not
// end up created under the current directory.
void TstVynUtilsFiles::makeTargetDirectory()
{
    const QString base = mTmp + QStringLiteral("/mk");
    QVERIFY(VynUtilsMethod::checkAndMakeTargetDirectory(base + QStringLiteral("/a/b/c")));
    QVERIFY(QFileInfo(base + QStringLiteral("/a/b/c")).isDir());
    QVERIFY(VynUtilsMethod::checkAndMakeTargetDirectory(base + QStringLiteral("/a/b/c")));  // already there

    QVERIFY(fakebundle::writeFile(base + QStringLiteral("/file"), "x"));
    QVERIFY(!VynUtilsMethod::checkAndMakeTargetDirectory(base + QStringLiteral("/file/x/y")));
    QVERIFY(QFileInfo(base + QStringLiteral("/file")).isFile());
    QVERIFY(!VynUtilsMethod::checkAndMakeTargetDirectory(QStringLiteral("relative/path")));
    QVERIFY(!QFileInfo::exists(QStringLiteral("relative")));
    QVERIFY(!VynUtilsMethod::checkAndMakeTargetDirectory(QString()));
}

// The check looks for forbidden characters and nothing else, so an empty name counts as valid and
// a caller that needs a name has to test for that separately. The backslash is accepted while the
// yen sign, U+00A5, is not.
void TstVynUtilsFiles::validNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("valid");
    QTest::newRow("letters, digits, hyphen, underscore") << QStringLiteral("Scan_2024-01") << true;
    QTest::newRow("empty") << QString() << true;
    QTest::newRow("spaces and dots") << QStringLiteral("my scan.v2") << true;
    QTest::newRow("yen sign") << QStringLiteral("a\u00A5b") << false;
    QTest::newRow("backslash is allowed") << QStringLiteral("a\\b") << true;
    const char* const refused[] = {"/", ":", "*", "?", "<", ">", "|", "\""};
    // Builds one row per character, with the character in the middle of the name: for the colon
    // the input is "ab:cd".
    for (const char* c : refused)
        QTest::addRow("contains %s", c) << QStringLiteral("ab") + QLatin1String(c) + QStringLiteral("cd") << false;
}

void TstVynUtilsFiles::validNames()
{
    QFETCH(QString, name);
    QFETCH(bool, valid);
    QCOMPARE(VynUtilsMethod::isValidNameInString(name), valid);
}

// Just the first character counts. An empty name has none and gives false, so callers need no test
// of their own for it.
void TstVynUtilsFiles::headDot_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("head");
    QTest::newRow("leading dot") << QStringLiteral(".hidden") << true;
    QTest::newRow("dot inside") << QStringLiteral("a.b") << false;
    QTest::newRow("empty") << QString() << false;
}

void TstVynUtilsFiles::headDot()
{
    QFETCH(QString, name);
    QFETCH(bool, head);
    QCOMPARE(VynUtilsMethod::isHeadCharDotInString(name), head);
}

// "some" tells whether a value comes back at all. An empty input gives no value, while three
// spaces give a value that is the empty string. Spaces and tabs are cut from both ends up to the
// first other character, and a line break is such a character: " \nword\n " loses its outer spaces
// and keeps both breaks.
void TstVynUtilsFiles::trimmed_data()
{
    QTest::addColumn<QString>("in");
    QTest::addColumn<bool>("some");
    QTest::addColumn<QString>("out");
    QTest::newRow("two spaces each side") << QStringLiteral("  word  ") << true << QStringLiteral("word");
    QTest::newRow("tabs") << QStringLiteral("\tword \t") << true << QStringLiteral("word");
    QTest::newRow("line breaks stay") << QStringLiteral(" \nword\n ") << true << QStringLiteral("\nword\n");
    QTest::newRow("inner spaces stay") << QStringLiteral(" a b ") << true << QStringLiteral("a b");
    QTest::newRow("only spaces") << QStringLiteral("   ") << true << QString();
    QTest::newRow("empty") << QString() << false << QString();
}

void TstVynUtilsFiles::trimmed()
{
    QFETCH(QString, in);
    QFETCH(bool, some);
    QFETCH(QString, out);
    const auto got = VynUtilsMethod::deleteSpaceHeadAndTail(in);
    QCOMPARE(got.has_value(), some);
    // The result is read just when one is expected, since dereferencing an empty optional is
    // undefined behaviour.
    if (some) {
        QCOMPARE(*got, out);
    }
}

// The first match alone is cut out: "abcabc" without "bc" drops positions 1 and 2 and leaves
// "aabc". No value means nothing was deleted, because the part is absent or empty. Deleting the
// whole string does give a value, the empty string, so callers must not treat the two alike.
void TstVynUtilsFiles::deleteString_data()
{
    QTest::addColumn<QString>("str");
    QTest::addColumn<QString>("part");
    QTest::addColumn<bool>("some");
    QTest::addColumn<QString>("out");
    QTest::newRow("first occurrence only") << QStringLiteral("abcabc") << QStringLiteral("bc") << true
                                           << QStringLiteral("aabc");
    QTest::newRow("whole string") << QStringLiteral("abc") << QStringLiteral("abc") << true << QString();
    QTest::newRow("not there") << QStringLiteral("abc") << QStringLiteral("x") << false << QString();
    QTest::newRow("empty part") << QStringLiteral("abc") << QString() << false << QString();
}

void TstVynUtilsFiles::deleteString()
{
    QFETCH(QString, str);
    QFETCH(QString, part);
    QFETCH(bool, some);
    QFETCH(QString, out);
    const auto got = VynUtilsMethod::deleteString(str, part);
    QCOMPARE(got.has_value(), some);
    if (some) {
        QCOMPARE(*got, out);
    }
}

// The largest number that can be written with so many decimal digits, 10^n - 1: three digits give
// 999. Zero and negative counts give 0. Eighteen nines still fit in a qint64, whose maximum is
// 9223372036854775807; nineteen nines do not, so from 19 on the result stays at that maximum
// instead of overflowing.
void TstVynUtilsFiles::maxDigits_data()
{
    QTest::addColumn<qint64>("digits");
    QTest::addColumn<qint64>("max");
    QTest::newRow("3") << qint64(3) << qint64(999);
    QTest::newRow("1") << qint64(1) << qint64(9);
    QTest::newRow("0") << qint64(0) << qint64(0);
    QTest::newRow("negative") << qint64(-2) << qint64(0);
    QTest::newRow("18") << qint64(18) << qint64(999999999999999999LL);
    QTest::newRow("19 does not fit") << qint64(19) << std::numeric_limits<qint64>::max();
    QTest::newRow("40 does not fit") << qint64(40) << std::numeric_limits<qint64>::max();
}

void TstVynUtilsFiles::maxDigits()
{
    QFETCH(qint64, digits);
    QFETCH(qint64, max);
    QCOMPARE(VynUtilsMethod::maxDigNumForFileWrite(digits), max);
}

// Searches for any one character out of a set and returns where it is and how long it is. Not
// found is location -1 with length 0, whereas an empty set or an empty string gives 0 and 0, so a
// caller has to look at the length as well before using location 0.
void TstVynUtilsFiles::rangeOfChar_data()
{
    QTest::addColumn<QString>("chars");
    QTest::addColumn<QString>("str");
    QTest::addColumn<uint>("option");
    QTest::addColumn<qsizetype>("location");
    QTest::addColumn<qsizetype>("length");
    // In "scan_001_002" the underscores stand at 4 and 8, counted from 0. The forward search gives
    // 4, and the backward one below gives 8, still counted from the start of the string.
    QTest::newRow("first underscore") << QStringLiteral("_") << QStringLiteral("scan_001_002") << 0u << qsizetype(4)
                                      << qsizetype(1);
    QTest::newRow("last underscore, from the end")
        << QStringLiteral("_") << QStringLiteral("scan_001_002") << uint(VynUtilsMethod::BackwardsSearch)
        << qsizetype(8) << qsizetype(1);
    QTest::newRow("any of several") << QStringLiteral("-_") << QStringLiteral("ab-c_d") << 0u << qsizetype(2)
                                    << qsizetype(1);
    QTest::newRow("not found") << QStringLiteral("_") << QStringLiteral("scan") << 0u << qsizetype(-1) << qsizetype(0);
    QTest::newRow("case-insensitive") << QStringLiteral("X") << QStringLiteral("abxd")
                                      << uint(VynUtilsMethod::CaseInsensitiveSearch) << qsizetype(2) << qsizetype(1);
    QTest::newRow("case matters otherwise") << QStringLiteral("X") << QStringLiteral("abxd") << 0u << qsizetype(-1)
                                            << qsizetype(0);
    // Anchored means that the match has to be at the very start. The underscore in "a_" is at
    // position 1, so there is no match.
    QTest::newRow("anchored at the start fails") << QStringLiteral("_") << QStringLiteral("a_") << uint(VynUtilsMethod::AnchoredSearch)
                                                 << qsizetype(-1) << qsizetype(0);
    // Positions and lengths count UTF-16 units. U+1F600 takes two of them, so it is found at 1
    // with length 2; a search by single units would report length 1 and cut the character in half.
    QTest::newRow("a character outside the BMP counts as one")
        << QString::fromUcs4(U"\U0001F600") << QString::fromUcs4(U"a\U0001F600b") << 0u << qsizetype(1) << qsizetype(2);
    QTest::newRow("empty characters") << QString() << QStringLiteral("abc") << 0u << qsizetype(0) << qsizetype(0);
    QTest::newRow("empty string") << QStringLiteral("a") << QString() << 0u << qsizetype(0) << qsizetype(0);
}

void TstVynUtilsFiles::rangeOfChar()
{
    QFETCH(QString, chars);
    QFETCH(QString, str);
    QFETCH(uint, option);
    QFETCH(qsizetype, location);
    QFETCH(qsizetype, length);
    const VynUtilsMethod::Range r = VynUtilsMethod::rangeOfCharInStrByOption(chars, str, option);
    QCOMPARE(r.location, location);
    QCOMPARE(r.length, length);
}

// The plain case, in which source and destination share a file system, followed by the refused
// calls: an empty source, a source that is gone, an empty destination. After all of these the
// delivered file has to be there still.
void TstVynUtilsFiles::moveOnSameFileSystem()
{
    const QString src = mTmp + QStringLiteral("/page.tif");
    const QString dst = mTmp + QStringLiteral("/out/Scan_001.tif");
    QVERIFY(QDir().mkpath(mTmp + QStringLiteral("/out")));
    QVERIFY(fakebundle::writeFile(src, "content"));
    QVERIFY(VynUtilsMethod::enhancedMovePath(src, dst));
    QVERIFY(!QFileInfo::exists(src));
    // dataFromPath() gives an optional. value_or turns an unreadable file into empty bytes, so the
    // comparison fails with a message instead of reading a missing value.
    QCOMPARE(VynUtilsMethod::dataFromPath(dst).value_or(QByteArray()), QByteArray("content"));

    QVERIFY(!VynUtilsMethod::enhancedMovePath(QString(), dst));
    QVERIFY(!VynUtilsMethod::enhancedMovePath(src, dst));  // source gone
    QVERIFY(!VynUtilsMethod::enhancedMovePath(dst, QString()));
    QVERIFY(QFileInfo::exists(dst));
}

// Three kinds of occupant. The dangling link is the one an ordinary existence test misses, because
// such a test follows the link and finds nothing.
void TstVynUtilsFiles::moveNeverReplaces_data()
{
    QTest::addColumn<QString>("existing");
    QTest::newRow("onto a file") << QStringLiteral("file");
    QTest::newRow("onto a folder") << QStringLiteral("folder");
    QTest::newRow("onto a dangling link") << QStringLiteral("dangling");
}

void TstVynUtilsFiles::moveNeverReplaces()
{
    QFETCH(QString, existing);
    const QString src = mTmp + QStringLiteral("/new.pdf");
    const QString dst = mTmp + QStringLiteral("/old.pdf");
    QVERIFY(fakebundle::writeFile(src, "new"));
    if (existing == QLatin1String("file"))
        QVERIFY(fakebundle::writeFile(dst, "old"));
    else if (existing == QLatin1String("folder"))
        QVERIFY(QDir().mkpath(dst));
    else
        QVERIFY(QFile::link(mTmp + QStringLiteral("/nowhere"), dst));

    // The optional third argument receives an errno value when the move fails, so the caller can
    // name the cause. An occupied name of any of the three kinds has to give EEXIST.
    int error = 0;
    QVERIFY(!VynUtilsMethod::enhancedMovePath(src, dst, &error));
    QCOMPARE(error, EEXIST);  // the cause the message names
    QCOMPARE(VynUtilsMethod::dataFromPath(src).value_or(QByteArray()), QByteArray("new"));
    if (existing == QLatin1String("file")) {
        QCOMPARE(VynUtilsMethod::dataFromPath(dst).value_or(QByteArray()), QByteArray("old"));
    }
    // Writing through the dangling link would have created the file it points to, so its absence
    // shows that the link was not followed.
    if (existing == QLatin1String("dangling")) {
        QVERIFY(!QFileInfo::exists(mTmp + QStringLiteral("/nowhere")));
    }
}

// Each way of renaming without replacing, as file systems without an atomic one get them.
void TstVynUtilsFiles::renameStrategies_data()
{
    QTest::addColumn<int>("strategy");
    QTest::addColumn<bool>("folder");
    QTest::addColumn<bool>("taken");
    const char* const names[] = {"no-replace rename", "hard link", "placeholder"};
    // Three strategies times four cases make twelve rows. The number s is both the index into the
    // names above and the value by which the test picks the function to call, so the two orders
    // have to agree.
    for (int s = 0; s < 3; ++s) {
        QTest::addRow("%s, free name", names[s]) << s << false << false;
        QTest::addRow("%s, name taken", names[s]) << s << false << true;
        QTest::addRow("%s, folder, free name", names[s]) << s << true << false;
        QTest::addRow("%s, folder, name taken", names[s]) << s << true << true;
    }
}

// Calls each strategy directly, whatever the file system here supports. Each returns 0 or an errno
// value and has to behave alike: an occupied name stays as it was and the source stays too.
void TstVynUtilsFiles::renameStrategies()
{
    QFETCH(int, strategy);
    QFETCH(bool, folder);
    QFETCH(bool, taken);
    const QString from = mTmp + QStringLiteral("/from");
    const QString to = mTmp + QStringLiteral("/to");
    if (folder)
        QVERIFY(fakebundle::writeFile(from + QStringLiteral("/inner"), "new"));
    else
        QVERIFY(fakebundle::writeFile(from, "new"));
    if (taken)
        QVERIFY(fakebundle::writeFile(to, "old"));

    // Linux does not allow hard links to folders, yet the folder rows expect the same outcome from
    // renameByLink, so it needs another way to move those.
    const int e = strategy == 0   ? safefs::renameNoReplace(from, to)
                  : strategy == 1 ? safefs::renameByLink(from, to)
                                  : safefs::renameByPlaceholder(from, to);
    if (taken) {
        QCOMPARE(e, EEXIST);
        QVERIFY(QFileInfo::exists(from));
        QCOMPARE(VynUtilsMethod::dataFromPath(to).value_or(QByteArray()), QByteArray("old"));
    } else {
        QCOMPARE(e, 0);
        QVERIFY(!QFileInfo::exists(from));
        const QString moved = folder ? to + QStringLiteral("/inner") : to;
        QCOMPARE(VynUtilsMethod::dataFromPath(moved).value_or(QByteArray()), QByteArray("new"));
    }
    // Two entries remain when the name was taken, the source and the old file, and 2 - 1 = 1 when
    // it was free. Hidden entries count, so a leftover placeholder or a second link would be
    // noticed.
    QCOMPARE(QDir(mTmp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).size(), 2 - int(!taken));
}

// A folder on a different file system than the given one, told by the device numbers, or an empty
// string when /dev/shm is missing or on the same device. Tests skip on the empty string, since
// rename would work there and the copying path would not be reached.
static QString otherFileSystemFolder(const QString& than)
{
    struct stat a, b;
    if (::stat("/dev/shm", &a) != 0 || ::stat(QFile::encodeName(than).constData(), &b) != 0 || a.st_dev == b.st_dev)
        return QString();
    return QStringLiteral("/dev/shm");
}

// A rename cannot cross file systems, so the move has to copy and then delete the source.
// Contents, mode and modification time are compared, because a fresh copy would not carry the last
// two along by itself.
void TstVynUtilsFiles::moveAcrossFileSystems()
{
    const QString other = otherFileSystemFolder(mTmp);
    if (other.isEmpty())
        QSKIP("/dev/shm is on the same file system as the temporary folder");
    QTemporaryDir dest(other + QStringLiteral("/vyn-move-test-XXXXXX"));
    QVERIFY(dest.isValid());

    const QString src = mTmp + QStringLiteral("/page.tif");
    // The extra 17 bytes make the size no multiple of any usual block size, so the last, partial
    // block is tested too.
    QByteArray content(3 * 1024 * 1024 + 17, '\0');
    // i * 7 alone repeats every 256 bytes. Adding i >> 11 shifts the pattern by one every 2048
    // bytes, so a block copied twice or swapped with its neighbour changes the contents.
    for (int i = 0; i < content.size(); ++i)
        content[i] = char(i * 7 + (i >> 11));
    QVERIFY(fakebundle::writeFile(src, content));
    QVERIFY(::chmod(QFile::encodeName(src).constData(), 0640) == 0);
    // A time well in the past and in whole seconds: a copy that simply got the current time would
    // differ, and rounding of fractions cannot matter.
    const QDateTime mtime = QDateTime::fromSecsSinceEpoch(1500000000);
    {
        // Qt sets a file's time through an open file. The inner scope closes it before the move
        // begins.
        QFile f(src);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.setFileTime(mtime, QFileDevice::FileModificationTime));
    }

    const QString dst = dest.path() + QStringLiteral("/Scan_001.tif");
    QVERIFY(VynUtilsMethod::enhancedMovePath(src, dst));
    QVERIFY(!QFileInfo::exists(src));
    QCOMPARE(VynUtilsMethod::dataFromPath(dst).value_or(QByteArray()), content);
    QCOMPARE(modeOf(dst), mode_t(0640));
    QCOMPARE(QFileInfo(dst).lastModified(), mtime);
    // The delivered file has to be the sole entry, hidden ones included, so no intermediate copy
    // stays behind.
    QCOMPARE(QDir(dest.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList({QStringLiteral("Scan_001.tif")}));
}

// The refusal has to hold on the copying path as well. The source and the old file keep their
// contents, and the count of 1 shows that the attempt left no partial copy next to the old file.
void TstVynUtilsFiles::moveAcrossFileSystemsOntoExistingName()
{
    const QString other = otherFileSystemFolder(mTmp);
    if (other.isEmpty())
        QSKIP("/dev/shm is on the same file system as the temporary folder");
    QTemporaryDir dest(other + QStringLiteral("/vyn-move-test-XXXXXX"));
    QVERIFY(dest.isValid());
    const QString src = mTmp + QStringLiteral("/page.tif");
    const QString dst = dest.path() + QStringLiteral("/Scan_001.tif");
    QVERIFY(fakebundle::writeFile(src, "new"));
    QVERIFY(fakebundle::writeFile(dst, "old"));
    QVERIFY(!VynUtilsMethod::enhancedMovePath(src, dst));
    QCOMPARE(VynUtilsMethod::dataFromPath(src).value_or(QByteArray()), QByteArray("new"));
    QCOMPARE(VynUtilsMethod::dataFromPath(dst).value_or(QByteArray()), QByteArray("old"));
    QCOMPARE(QDir(dest.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).size(), 1);
}

void TstVynUtilsFiles::moveAcrossFileSystemsIntoReadOnlyFolder()
{
    if (::geteuid() == 0)
        QSKIP("root writes into read-only folders");
    const QString other = otherFileSystemFolder(mTmp);
    if (other.isEmpty())
        QSKIP("/dev/shm is on the same file system as the temporary folder");
    QTemporaryDir dest(other + QStringLiteral("/vyn-move-test-XXXXXX"));
    QVERIFY(dest.isValid());
    const QString src = mTmp + QStringLiteral("/page.tif");
    QVERIFY(fakebundle::writeFile(src, "page"));
    // Mode 0500 still allows listing and entering the folder but not creating a file in it. Root
    // is not bound by that, hence the skip at the top.
    QVERIFY(::chmod(QFile::encodeName(dest.path()).constData(), 0500) == 0);
    int error = 0;
    const bool moved = VynUtilsMethod::enhancedMovePath(src, dest.path() + QStringLiteral("/x.tif"), &error);
    ::chmod(QFile::encodeName(dest.path()).constData(), 0700);
    // Checked after the mode is back at 0700. A failing QVERIFY returns at once, and with the
    // folder still read-only QTemporaryDir could not delete anything inside it.
    QVERIFY(!moved);
    QCOMPARE(error, EACCES);
    QCOMPARE(VynUtilsMethod::dataFromPath(src).value_or(QByteArray()), QByteArray("page"));
}

// "way" is handed to the probe as its first argument, and "leavesName" tells whether a kill leaves
// an entry in the folder. An unnamed file vanishes with the process that had it open, while a
// named one stays until someone removes it.
void TstVynUtilsFiles::moveKilledMidCopy_data()
{
    QTest::addColumn<QString>("way");
    QTest::addColumn<bool>("leavesName");
    QTest::newRow("unnamed copy") << "move" << false;
    QTest::newRow("named copy, where there are no unnamed files") << "named" << true;
}

// A delivery to another file system killed half way through the copy: nothing half written
// shows under the destination's name or any other, or what does is ours and the next start
// takes it away; the source stays whole for the next try.
void TstVynUtilsFiles::moveKilledMidCopy()
{
    QFETCH(QString, way);
    QFETCH(bool, leavesName);
    const QString other = otherFileSystemFolder(mTmp);
    if (other.isEmpty())
        QSKIP("/dev/shm is on the same file system as the temporary folder");
    QTemporaryDir dest(other + QStringLiteral("/vyn-move-test-XXXXXX"));
    QVERIFY(dest.isValid());
    const QString src = mTmp + QStringLiteral("/work.pdf");
    // 4 MiB, well beyond the 1.5 MiB passed to the probe below, so the interruption falls inside
    // the copy.
    QByteArray content(4 * 1024 * 1024, '\0');
    for (int i = 0; i < content.size(); ++i)
        content[i] = char(i * 13 + (i >> 12));
    QVERIFY(fakebundle::writeFile(src, content));
    const QString dst = dest.path() + QStringLiteral("/Scan_001.pdf");

    QProcess copy;
    // The last argument is 3 * 1024 * 1024 / 2 = 1572864 bytes, the point in the copy that the
    // probe is told to stop at.
    copy.start(QStringLiteral(VYN_TMP_PROBE), {way, src, dst, QString::number(3 * 1024 * 1024 / 2)});
    QVERIFY(copy.waitForFinished(30000));
    // QProcess reports CrashExit for a process ended by a signal. A probe that finished the move
    // or gave up with an error code would fail here, so the checks below do look at an interrupted
    // copy.
    QCOMPARE(copy.exitStatus(), QProcess::CrashExit);
    QCOMPARE(VynUtilsMethod::dataFromPath(src).value_or(QByteArray()), content);
    const QStringList left = entriesOf(dest.path());
    if (leavesName) {
        QCOMPARE(left.size(), 1);
        // The leftover has to carry the common prefix, because that is how a later sweep can tell
        // it from the user's own files.
        QVERIFY2(left.first().startsWith(QLatin1String(safefs::kUnfinishedCopyPrefix)), qPrintable(left.first()));
    } else {
        QCOMPARE(left, QStringList());
    }

    // The return value is the number of copies removed: 1 for the named way, 0 for the unnamed
    // one. Once the leftover is gone, the same move has to succeed from the untouched source.
    QCOMPARE(safefs::removeUnfinishedCopies(dest.path()), int(leavesName));
    QCOMPARE(entriesOf(dest.path()), QStringList());
    QVERIFY(VynUtilsMethod::enhancedMovePath(src, dst));
    QCOMPARE(VynUtilsMethod::dataFromPath(dst).value_or(QByteArray()), content);
    QCOMPARE(entriesOf(dest.path()), QStringList{QStringLiteral("Scan_001.pdf")});
}

// What may be deleted from a folder that belongs to the user is narrow: the prefix followed by six
// letters or digits and nothing more, a regular file, and not locked. "Ab12Cd" fits, "Ab12Cd7" is
// one too long and "notes.txt" has a dot. Links and folders stay even when their names fit.
void TstVynUtilsFiles::unfinishedCopiesThatGo_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("goes");
    QTest::newRow("ours, left by a kill") << ".vyn-move-Ab12Cd" << "file" << true;
    QTest::newRow("ours, being written by a running copy") << ".vyn-move-Zz99Yy" << "locked" << false;
    QTest::newRow("a user's file of a like name") << ".vyn-move-notes.txt" << "file" << false;
    QTest::newRow("a user's file with a longer name") << ".vyn-move-Ab12Cd7" << "file" << false;
    QTest::newRow("a link of our form") << ".vyn-move-Lk00Lk" << "link" << false;
    QTest::newRow("a folder of our form") << ".vyn-move-Dir000" << "folder" << false;
    QTest::newRow("a delivered file") << "Scan_001.pdf" << "file" << false;
}

void TstVynUtilsFiles::unfinishedCopiesThatGo()
{
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(bool, goes);
    const QString folder = mTmp + QStringLiteral("/Documents");
    const QString path = folder + QLatin1Char('/') + name;
    const QString precious = mTmp + QStringLiteral("/precious.pdf");
    QVERIFY(fakebundle::writeFile(precious, "keep"));
    // -1 means that no lock is held, and the close further down is skipped then.
    int held = -1;
    if (kind == QLatin1String("link")) {
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(QFile::link(precious, path));
    } else if (kind == QLatin1String("folder")) {
        QVERIFY(QDir().mkpath(path));
    } else {
        QVERIFY(fakebundle::writeFile(path, "half"));
    }
    if (kind == QLatin1String("locked")) {
        // Plays the part of a copy still being written. A flock lock belongs to the open file and
        // not to the process, so a second open of the same path meets it as taken even within this
        // program. O_CLOEXEC keeps a child process from inheriting the descriptor and with it the
        // lock.
        held = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
        QVERIFY(held >= 0);
        QVERIFY(::flock(held, LOCK_EX) == 0);
    }

    QCOMPARE(safefs::removeUnfinishedCopies(folder), int(goes));
    if (held >= 0)
        ::close(held);
    // A broken link would not count as existing, so the link itself is asked for as well. The file
    // the link points to has to keep its contents in every row.
    QCOMPARE(QFileInfo::exists(path) || QFileInfo(path).isSymLink(), !goes);
    QCOMPARE(VynUtilsMethod::dataFromPath(precious).value_or(QByteArray()), QByteArray("keep"));
    // A folder that is not there counts as one with nothing to remove and gives 0.
    QCOMPARE(safefs::removeUnfinishedCopies(mTmp + QStringLiteral("/missing")), 0);
}

void TstVynUtilsFiles::readsAndArchives()
{
    const QString file = mTmp + QStringLiteral("/data.bin");
    // The length is given because the data starts with a zero byte; without it QByteArray would
    // take the literal for an empty string.
    QVERIFY(fakebundle::writeFile(file, QByteArray("\0\1\2", 3)));
    QCOMPARE(VynUtilsMethod::dataFromPath(file).value_or(QByteArray()), QByteArray("\0\1\2", 3));
    QCOMPARE(VynUtilsMethod::fileBytesByPath(file), qint64(3));
    // A folder has no size of its own here: the answer is 0 and not what the file system reports
    // for the directory entry.
    QCOMPARE(VynUtilsMethod::fileBytesByPath(mTmp), qint64(0));
    QVERIFY(!VynUtilsMethod::dataFromPath(mTmp + QStringLiteral("/missing")).has_value());
    QVERIFY(fakebundle::writeFile(mTmp + QStringLiteral("/empty"), QByteArray()));
    const auto empty = VynUtilsMethod::dataFromPath(mTmp + QStringLiteral("/empty"));
    // An empty file gives a value holding no bytes and a missing one gives no value. Callers can
    // tell them apart by has_value(), not by looking at the size.
    QVERIFY(empty.has_value());
    QVERIFY(empty->isEmpty());

    QVariantMap dict;
    dict.insert(QStringLiteral("LaunchType"), QVariant::fromValue<qint64>(2));
    dict.insert(QStringLiteral("Title"), QStringLiteral("Job"));
    dict.insert(QStringLiteral("List"), QVariantList({true, 1.5}));
    // Encoding and decoding have to bring the entries back by key. An invalid variant cannot be
    // encoded, and neither empty bytes nor arbitrary text decode; each of these gives no value.
    const auto bytes = VynUtilsMethod::encodeDictToData(dict);
    QVERIFY(bytes.has_value());
    const auto back = VynUtilsMethod::decodeDataToDict(*bytes);
    QVERIFY(back.has_value());
    QCOMPARE(back->toMap().value(QStringLiteral("Title")).toString(), QStringLiteral("Job"));
    QCOMPARE(back->toMap().value(QStringLiteral("LaunchType")).toLongLong(), 2);
    QVERIFY(!VynUtilsMethod::encodeDictToData(QVariant()).has_value());
    QVERIFY(!VynUtilsMethod::decodeDataToDict(QByteArray()).has_value());
    QVERIFY(!VynUtilsMethod::decodeDataToDict(QByteArray("not an archive")).has_value());

    QVERIFY(VynUtilsMethod::fileIcnImage(mTmp + QStringLiteral("/missing")).isNull());
    QVERIFY(VynUtilsMethod::fileIcnImage(QString()).isNull());
}

void TstVynUtilsFiles::infoLookups()
{
    QCOMPARE(VynUtilsMethod::appName(), QStringLiteral("Vynalis"));
    QCOMPARE(VynUtilsMethod::objectFromInfoDict(QStringLiteral("QVTaskAppName")).toString(),
             QStringLiteral("TolvaApp.app"));
    // An invalid QVariant stands for a missing key, and an empty key is treated as missing too.
    QVERIFY(!VynUtilsMethod::objectFromInfoDict(QString()).isValid());
    QVERIFY(!VynUtilsMethod::objectFromInfoDict(QStringLiteral("NoSuchKey")).isValid());
    QCOMPARE(VynUtilsMethod::targetAppPath(), QStringLiteral(VYN_TEST_BUNDLE "/Contents/SharedSupport/TolvaApp.app"));
    QCOMPARE(VynUtilsMethod::installedPluginPath(), QStringLiteral(VYN_TEST_BUNDLE "/Contents/PlugIns"));

    QCOMPARE(VynUtilsMethod::currentLocaleStr(), QStringLiteral("en"));
    QVERIFY(VynUtilsMethod::isEqualToLocaleStr(QStringLiteral("en")));
    QVERIFY(!VynUtilsMethod::isEqualToLocaleStr(QStringLiteral("ja")));
    QVERIFY(!VynUtilsMethod::isEqualToLocaleStr(QString()));

    // Upper-case hexadecimal in groups of 8, 4, 4, 4 and 12, without braces. The same form appears
    // in the work folder names used in disusedTmpFoldersGo().
    const QRegularExpression form(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    const QString a = VynUtilsMethod::uuidString(), b = VynUtilsMethod::uuidString();
    QVERIFY2(form.match(a).hasMatch(), qPrintable(a));
    QVERIFY(a != b);

    // A bundle whose agent entry is missing, or not a folder.
    const QString fake = mTmp + QStringLiteral("/Fake.app");
    // This bundle names an agent in its info but has no such item. The path has to come back empty
    // at first, and again after a plain file is put in its place, because the agent is expected to
    // be a folder.
    QVERIFY(fakebundle::writeInfo(fake, {{QStringLiteral("CFBundleIdentifier"), QStringLiteral("org.test.fake")},
                                         {QStringLiteral("QVTaskAppName"), QStringLiteral("Agent.app")}}));
    Bundle::setMainBundlePath(fake);
    QVERIFY(VynUtilsMethod::targetAppPath().isEmpty());
    QVERIFY(fakebundle::writeFile(fake + QStringLiteral("/Contents/SharedSupport/Agent.app"), "not a folder"));
    QVERIFY(VynUtilsMethod::targetAppPath().isEmpty());
    QVERIFY(VynUtilsMethod::currentLocaleStr().isEmpty());
    // Here the current locale is empty, and an empty argument still must not count as equal to it.
    QVERIFY(!VynUtilsMethod::isEqualToLocaleStr(QString()));
    // The fake info gives no QVDeviceName, so the folder's name falls back to Vynalis instead of
    // containing an empty part.
    QVERIFY(VynUtilsMethod::tmpImageFolderPath().endsWith(QStringLiteral("/Vyn_Vynalis_Tmp")));
}

void TstVynUtilsFiles::pluginNames()
{
    const QString fake = mTmp + QStringLiteral("/Plug.app");
    QVERIFY(fakebundle::writeInfo(fake, {{QStringLiteral("CFBundleIdentifier"), QStringLiteral("org.test.plug")}}));
    Bundle::setMainBundlePath(fake);
    // A bundle without a PlugIns folder gives an empty list, not an error.
    QVERIFY(VynUtilsMethod::pluginNameList().isEmpty());  // no PlugIns folder

    const QString plugins = fake + QStringLiteral("/Contents/PlugIns/");
    // The folders are made in unsorted order on purpose of the check below: three names end in
    // ".plugin" and have something before it. The others differ in case, have one letter too many,
    // lack the extension, or consist of nothing but the extension.
    for (const char* dir : {"Fetra2Mail.plugin", "Zeta.plugin", "Alpha.plugin", "Upper.PLUGIN", "x.plugins",
                            "NoExtension", ".plugin"})
        QVERIFY(QDir().mkpath(plugins + QLatin1String(dir) + QStringLiteral("/Contents")));
    QVERIFY(fakebundle::writeFile(plugins + QStringLiteral("readme.txt"), "x"));
    // The three come back sorted by name, with their extension. The plain file readme.txt is left
    // out too.
    QCOMPARE(VynUtilsMethod::pluginNameList(),
             QStringList({QStringLiteral("Alpha.plugin"), QStringLiteral("Fetra2Mail.plugin"),
                          QStringLiteral("Zeta.plugin")}));
}

void TstVynUtilsFiles::openLink_data()
{
    using fakeopener::Opener;
    QTest::addColumn<Opener>("opener");
    QTest::addColumn<int>("exitStatus");
    QTest::addColumn<QByteArray>("errorOutput");  // what the opener writes on its error output; "%1" the URL
    QTest::addColumn<bool>("askerGoes");
    QTest::addColumn<QString>("arguments");  // "%1": the folder's URL; empty: no call
    QTest::addColumn<bool>("isSaid");
    QTest::addColumn<QString>("saidOpener");  // the failure's opener; empty: none was found
    QTest::addColumn<QString>("saidWords");
    // After the "xdg-open: " prefix come 300 letters. The expected text further down is 199 of
    // them and an ellipsis, so the words are limited to 200 characters in total.
    const QByteArray longWords = "xdg-open: " + QByteArray(300, 'w');
    QTest::newRow("xdg-open shows it") << Opener::XdgOpen << 0 << QByteArray() << false << "%1" << false << "" << "";
    QTest::newRow("gio shows it") << Opener::Gio << 0 << QByteArray() << false << "open %1" << false << "" << "";
    QTest::newRow("xdg-open finds no program")
        << Opener::XdgOpen << 3 << QByteArray("xdg-open: no method available for opening 'the folder'") << false
        << "%1" << true << "xdg-open" << "no method available for opening 'the folder'";
    // Here two leading parts have to go, the program's name and the URL it was given, so that just
    // the reason is left. The test fills in the URL for %1 before the fake opener gets the text.
    QTest::newRow("gio finds no program")
        << Opener::Gio << 2
        << QByteArray("gio: %1: Failed to find default application for content type \xe2\x80\x98inode/directory\xe2\x80\x99")
        << false << "open %1" << true << "gio"
        << QString::fromUtf8("Failed to find default application for content type \u2018inode/directory\u2019");
    QTest::newRow("a failure without words") << Opener::XdgOpen << 4 << QByteArray() << false << "%1" << true
                                             << "xdg-open" << "";
    // The reason is the last line that is not blank, with the space around it removed: "\tthe
    // reason " becomes "the reason", and the warning before it is dropped.
    QTest::newRow("the last of several lines") << Opener::XdgOpen << 4 << QByteArray("a warning\n\tthe reason \n\n")
                                               << false << "%1" << true << "xdg-open" << "the reason";
    QTest::newRow("long words, cut short") << Opener::XdgOpen << 4 << longWords << false << "%1" << true
                                           << "xdg-open" << QString(199, QLatin1Char('w')) + QChar(0x2026);
    // Without an opener a failure is reported whose opener is empty, and no call is recorded. In
    // the row after it the opener does fail, but nothing may be said, because the object that
    // asked is gone.
    QTest::newRow("no opener at all") << Opener::None << 0 << QByteArray() << false << "" << true << "" << "";
    QTest::newRow("the asker has gone by then") << Opener::XdgOpen << 3 << QByteArray() << true << "%1" << false
                                                << "" << "";
}

// Starts the fake opener through openLinkPath() and compares both ends: the arguments the opener
// received and the failure, if any, given to the callback. The callback writes into the local
// list, so the test has to wait for the opener's end before returning.
void TstVynUtilsFiles::openLink()
{
    QFETCH(fakeopener::Opener, opener);
    QFETCH(int, exitStatus);
    QFETCH(QByteArray, errorOutput);
    QFETCH(bool, askerGoes);
    QFETCH(QString, arguments);
    QFETCH(bool, isSaid);
    QFETCH(QString, saidOpener);
    QFETCH(QString, saidWords);
    // A folder whose name looks like an option reaches the opener only as a file URL.
    const QString folder = mTmp + QStringLiteral("/--help");
    const QString url = QUrl::fromLocalFile(folder).toString(QUrl::FullyEncoded);
    QVERIFY(url.startsWith(QStringLiteral("file:///")));
    fakeopener::FakeDesktopOpener desktop(opener, exitStatus, errorOutput.replace("%1", url.toUtf8()));
    QVERIFY(desktop.isOk());
    // Held by pointer so that a row can destroy the asker while the opener is still at work.
    auto asker = std::make_unique<QObject>();
    QList<desktopopener::Failure> said;
    const auto notOpened = [&said](const desktopopener::Failure& failure) { said << failure; };

    // Only a folder is handed on.
    QVERIFY(fakebundle::writeFile(mTmp + QStringLiteral("/file.txt"), "x"));
    // A plain file and an empty path have to be dropped in silence. Had either reached an opener
    // or the callback, the counts checked below would be one too high.
    VynUtilsMethod::openLinkPath(mTmp + QStringLiteral("/file.txt"), asker.get(), notOpened);
    VynUtilsMethod::openLinkPath(QString(), asker.get(), notOpened);
    QVERIFY(QDir().mkpath(folder));
    VynUtilsMethod::openLinkPath(folder, asker.get(), notOpened);
    if (askerGoes)
        asker.reset();

    // Waited for just in the rows that expect a failure; elsewhere the wait would run its full
    // minute. The end of the opener is awaited in every row.
    if (isSaid)
        QTRY_COMPARE_WITH_TIMEOUT(said.size(), 1, kOpenerWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(runningOpeners(), 0, kOpenerWaitMs);
    // Delivers whatever is still queued, so that an unexpected or second failure is in the list
    // before it is counted.
    QCoreApplication::processEvents();
    QCOMPARE(said.size(), isSaid ? 1 : 0);
    QCOMPARE(desktop.calls(), arguments.isEmpty() ? QStringList() : QStringList{arguments.arg(url)});
    if (!isSaid)
        return;
    const desktopopener::Failure& failure = said.first();
    QCOMPARE(failure.isOpenerMissing(), saidOpener.isEmpty());
    QCOMPARE(failure.opener, saidOpener);
    if (failure.isOpenerMissing())
        return;
    QVERIFY(failure.isStarted);
    QVERIFY(!failure.isCrashed);
    QCOMPARE(failure.exitStatus, exitStatus);
    QCOMPARE(failure.words, saidWords);
}

// An opener that stays running as the program it started has shown the folder: it is
// not waited for, nothing is said while it runs, and its end, failed or not, is no answer
// once the time for one is over.
void TstVynUtilsFiles::anOpenerThatStaysRunningIsNoFailure()
{
    // The last argument makes the fake opener stay running until release(). It then ends with
    // status 3 and an error text, which would be a reported failure had it come in time.
    fakeopener::FakeDesktopOpener desktop(fakeopener::Opener::XdgOpen, 3, "xdg-open: the browser crashed", true);
    QVERIFY(desktop.isOk());
    const QString folder = mTmp + QStringLiteral("/shown");
    QVERIFY(QDir().mkpath(folder));
    int said = 0;
    VynUtilsMethod::openLinkPath(folder, nullptr, [&said](const desktopopener::Failure&) { ++said; });
    // The opener must have been called before the clock starts, or the wait below could be over
    // before it had even begun to run.
    QTRY_COMPARE_WITH_TIMEOUT(desktop.calls().size(), 1, kOpenerWaitMs);
    QCOMPARE(runningOpeners(), 1);
    // Half a second beyond the time allowed for an answer, so that the later end falls outside it.
    QTest::qWait(desktopopener::kAnswerWaitMs + 500);
    QCOMPARE(said, 0);
    desktop.release();
    QTRY_COMPARE_WITH_TIMEOUT(runningOpeners(), 0, kOpenerWaitMs);
    QCoreApplication::processEvents();
    QCOMPARE(said, 0);
}

// The browser an opener became stays when the program quits: not ended, not waited for.
void TstVynUtilsFiles::anOpenerOutlivesTheProgram()
{
    // The opener stays running here too. This time the probe program starts it and quits, and the
    // test then looks at the opener from outside.
    fakeopener::FakeDesktopOpener desktop(fakeopener::Opener::XdgOpen, 0, QByteArray(), true);
    QVERIFY(desktop.isOk());
    const QString url = QUrl::fromLocalFile(mTmp).toString(QUrl::FullyEncoded);
    QProcess program;
    program.start(QStringLiteral(VYN_TMP_PROBE), {QStringLiteral("open"), url});
    QVERIFY(program.waitForFinished(kOpenerWaitMs));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    // Polled, because the opener may record its call after the program that started it has already
    // ended.
    QTRY_COMPARE_WITH_TIMEOUT(desktop.calls(), QStringList{url}, kOpenerWaitMs);
    // No end recorded although its parent is gone: the opener was not stopped along with the
    // program. It ends after release(), which also keeps it from outliving the test.
    QCOMPARE(desktop.ends(), 0);
    desktop.release();
    QTRY_COMPARE_WITH_TIMEOUT(desktop.ends(), 1, kOpenerWaitMs);
}

// An opener (or the browser it became) that writes without end on its error output fills
// only what is kept of it; its answer is the last whole line kept.
void TstVynUtilsFiles::aLoudOpenersAnswerIsBounded()
{
    // sizeof counts the terminating zero, so 15 - 1 gives the 14 bytes of one warning line.
    const int lineSize = int(sizeof("warning 00000\n")) - 1;
    // Enough lines for about twice what is kept, so the real reason, written after them, lies
    // beyond the limit.
    const int warnings = int(2 * desktopopener::kAnswerCaptureBytes / lineSize);
    fakeopener::FakeDesktopOpener desktop(fakeopener::Opener::XdgOpen, 5, "xdg-open: the reason, past the end",
                                          false, warnings);
    QVERIFY(desktop.isOk());
    QList<desktopopener::Failure> said;
    VynUtilsMethod::openLinkPath(mTmp, nullptr, [&said](const desktopopener::Failure& failure) { said << failure; });
    QTRY_COMPARE_WITH_TIMEOUT(said.size(), 1, kOpenerWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(runningOpeners(), 0, kOpenerWaitMs);
    QCOMPARE(desktop.errorOutputSize(), desktopopener::kAnswerCaptureBytes);
    QCOMPARE(said.first().exitStatus, 5);
    // The warnings are numbered from 0, so the last whole one kept has the number of whole lines
    // minus 1. With room for 100 bytes, for example, 100 / 14 = 7 lines would fit and the last
    // would be 00006. A line cut off at the limit does not count.
    const int lastKept = int(desktopopener::kAnswerCaptureBytes / lineSize) - 1;
    QCOMPARE(said.first().words, QStringLiteral("warning %1").arg(lastKept, 5, 10, QLatin1Char('0')));
}

// An opener that is there but cannot be run is a failure of that opener, not a missing
// one, said as every cause is.
void TstVynUtilsFiles::anOpenerThatCannotRunIsSaid_data()
{
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<QString>("words");
    // The file exists in both rows, and it is the start that fails. In the first the system cannot
    // find the interpreter named after "#!"; in the second the file has neither that line nor a
    // format the system can load.
    QTest::newRow("its interpreter gone") << QByteArray("#!/nonexistent/sh\n") << "a program it needs to run is missing";
    QTest::newRow("not a program") << QByteArray("words, no program\n") << "it is not a program this system can run";
}

void TstVynUtilsFiles::anOpenerThatCannotRunIsSaid()
{
    QFETCH(QByteArray, script);
    QFETCH(QString, words);
    const QByteArray oldPath = qgetenv("PATH");
    // A scope guard, because a failing check returns from the middle of the function and PATH
    // would stay changed for the tests after it.
    const auto restore = qScopeGuard([oldPath] { qputenv("PATH", oldPath); });
    const QString bin = mTmp + QStringLiteral("/bin");
    QVERIFY(QDir().mkpath(bin));
    QVERIFY(fakebundle::writeFile(bin + QStringLiteral("/xdg-open"), script));
    // The execute bit is needed for the search in PATH to take the file for a program at all.
    QVERIFY(QFile::setPermissions(bin + QStringLiteral("/xdg-open"), QFile::ReadOwner | QFile::ExeOwner));
    // Replaces PATH instead of adding to it, so an opener installed on the machine cannot be found
    // and started in place of the script.
    qputenv("PATH", QFile::encodeName(bin));
    const QString folder = mTmp + QStringLiteral("/shown");
    QVERIFY(QDir().mkpath(folder));
    QList<desktopopener::Failure> said;
    VynUtilsMethod::openLinkPath(folder, nullptr, [&said](const desktopopener::Failure& failure) { said << failure; });
    QTRY_COMPARE_WITH_TIMEOUT(said.size(), 1, kOpenerWaitMs);
    QCOMPARE(said.first().opener, QStringLiteral("xdg-open"));
    QVERIFY(!said.first().isStarted);
    QCOMPARE(said.first().words, words);
    QTRY_COMPARE_WITH_TIMEOUT(runningOpeners(), 0, kOpenerWaitMs);
}

// What the user reads of an opener's failure, in the program's own words.
void TstVynUtilsFiles::theOpenersAnswerInWords_data()
{
    // The form of the sentence follows from the fields: not started, stopped by a signal, ended
    // with words, or ended without. A crash leaves out the exit status, and a failure without an
    // opener gives an empty text.
    QTest::addColumn<QString>("opener");
    QTest::addColumn<bool>("isStarted");
    QTest::addColumn<bool>("isCrashed");
    QTest::addColumn<int>("exitStatus");
    QTest::addColumn<QString>("words");
    QTest::addColumn<QString>("text");
    QTest::newRow("with its words") << "xdg-open" << true << false << 3 << "no method available for opening 'x'"
                                    << "xdg-open answered \"no method available for opening 'x'\" (exit status 3)";
    // The opener's words are outside text and may contain "%1". They have to come through
    // unchanged, which filling the placeholders one after another would not ensure, since a later
    // value would land inside the words.
    QTest::newRow("words that look like placeholders") << "gio" << true << false << 2 << "%1 %2 %3"
                                                       << "gio answered \"%1 %2 %3\" (exit status 2)";
    QTest::newRow("without words") << "xdg-open" << true << false << 4 << "" << "xdg-open ended with exit status 4";
    QTest::newRow("stopped by a signal") << "gio" << true << true << 0 << "" << "gio stopped before it had finished";
    QTest::newRow("not started") << "xdg-open" << false << false << 0 << "execve: Exec format error"
                                 << "xdg-open could not be started (execve: Exec format error)";
    QTest::newRow("no opener") << "" << true << false << 0 << "" << "";
}

void TstVynUtilsFiles::theOpenersAnswerInWords()
{
    QFETCH(QString, opener);
    QFETCH(bool, isStarted);
    QFETCH(bool, isCrashed);
    QFETCH(int, exitStatus);
    QFETCH(QString, words);
    QFETCH(QString, text);
    desktopopener::Failure failure;
    failure.opener = opener;
    failure.isStarted = isStarted;
    failure.isCrashed = isCrashed;
    failure.exitStatus = exitStatus;
    failure.words = words;
    // answerText() gets the lookup of translations as a function. The test bundle supplies the
    // sentences here, so the expected texts depend on its language.
    const QString answer =
        desktopopener::answerText(failure, [](const QString& key) { return Bundle::main().localizedString(key); });
    QCOMPARE(answer, text);
}

// Supplies main() with the application object whose event loop delivers the openers' answers. The
// moc file is included after the class because the class is declared in a source file and not in a
// header.
QTEST_MAIN(TstVynUtilsFiles)
#include "tst_vynutils_files.moc"
