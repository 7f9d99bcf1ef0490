/*
 * Keeps this user's temporary folder tree and offers helpers for names, running copies, bundles,
 * files and archives. The tree is built from the outside in: userTmpFolderPath takes a private
 * folder, copyTmpFolderPath makes a locked one for this process inside it, and tmpImageFolderPath
 * names the root below that. The first two remember their folders in maps, each behind its own
 * mutex, and check a remembered folder on disk before answering with it. createTmpFolder clears
 * and rebuilds the root, so it belongs before any page is written; the subfolder getters answer a
 * null string while the root does not exist.
 */
#include "VynUtilsMethod.h"

#include "QV_Func.h"
#include "SafeFileOps.h"

#include <Archiver.h>
#include <Bundle.h>
#include <DesktopOpener.h>
#include <ErrorDetail.h>
#include <Processes.h>

#include <QDir>
#include <QFile>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QBuffer>
#include <QGuiApplication>
#include <QImageReader>
#include <QUrl>
#include <QUuid>

#include <cerrno>
#include <limits>
#include <map>
#include <mutex>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A real folder (not a link to one).
bool isRealFolder(const QString& path)
{
    // lstat looks at the name itself, so a link to a folder fails the S_ISDIR test.
    struct stat st;
    return !path.isEmpty() && ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Makes a subfolder on demand but never the root, which createTmpFolder has to have made. The
// closing isRealFolder refuses a link sitting in the subfolder's place.
QString subfolderOfRoot(const QString& name)
{
    const QString root = VynUtilsMethod::tmpImageFolderPath();
    if (!isRealFolder(root))
        return QString();
    const QString sub = root + QLatin1Char('/') + name;
    return VynUtilsMethod::checkAndMakeTargetDirectory(sub) && isRealFolder(sub) ? sub : QString();
}

// canonicalFilePath is empty for a path that does not exist; the cleaned text then stands in, so
// that comparisons still have something to work with.
QString canonical(const QString& path)
{
    const QString c = QFileInfo(path).canonicalFilePath();
    return c.isEmpty() ? QDir::cleanPath(path) : c;
}

}  // namespace

// ---- Temporary folder tree ----

namespace {

// Lists hidden entries and dangling links too, in whatever order the file system gives. A folder
// that cannot be opened looks the same as an empty one.
QStringList entryNamesOf(const QString& folder)
{
    QStringList names;
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return names;
    while (dirent* e = ::readdir(dir)) {
        if (qstrcmp(e->d_name, ".") != 0 && qstrcmp(e->d_name, "..") != 0)
            names << QFile::decodeName(e->d_name);
    }
    ::closedir(dir);
    return names;
}

// The user folder this process took in each temporary folder (tests change TMPDIR), with
// its identity: a folder already in use is never set aside under the pages in it.
struct TakenUserFolder {
    QString path;
    dev_t dev = 0;
    ino_t ino = 0;
};
// Guards both maps below, which are keyed by the cleaned path of the temporary folder.
std::mutex sUserFolderLock;
std::map<QString, TakenUserFolder> sUserFolders;
// Why no user folder could be taken in a temporary folder, when a cause was seen.
std::map<QString, QString> sUserFolderCauses;

// Still the folder taken, ours; a mode opened meanwhile (by the user's hand) is narrowed.
bool isStillTaken(const TakenUserFolder& taken)
{
    // O_NOFOLLOW makes the open fail on a link in the folder's place. The checks and the chmod
    // then work on the descriptor, so a rename in between cannot point them at something else.
    const int fd = ::open(QFile::encodeName(taken.path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    const bool same = ::fstat(fd, &st) == 0 && st.st_dev == taken.dev && st.st_ino == taken.ino
                      && st.st_uid == ::geteuid();
    // The mask takes in the set-id and sticky bits, so a mode such as 01700 is put back to 0700 as
    // well.
    if (same && (st.st_mode & 07777) != 0700)
        ::fchmod(fd, 0700);
    ::close(fd);
    return same;
}

// Where the usual name is held by something that cannot be set aside (another user's,
// in a folder where only owners may rename): a folder of ours named "<name>-XXXXXX".
// Every copy takes the first usable one by name, so that they all share it.
QString alternativeUserFolder(const QString& tmp, const QString& name)
{
    const QString prefix = name + QLatin1Char('-');
    const auto firstUsable = [&]() -> QString {
        QStringList names;
        // Six is the number of characters mkdtemp fills in, so longer and shorter names are passed
        // over.
        for (const QString& n : entryNamesOf(tmp))
            if (n.size() == prefix.size() + 6 && n.startsWith(prefix))
                names << n;
        // readdir order differs between file systems; sorting makes each process try the
        // candidates in the same order.
        names.sort();
        for (const QString& n : std::as_const(names)) {
            const QString path = tmp + QLatin1Char('/') + n;
            if (safefs::checkPrivateFolder(path, false) == safefs::PrivateFolder::Usable)
                return path;
        }
        return QString();
    };
    QString found = firstUsable();
    if (!found.isEmpty())
        return found;
    // mkdtemp overwrites the six X in this buffer with the name it found, so tmpl holds the real
    // path afterwards, and the folder is made with mode 0700.
    QByteArray tmpl = QFile::encodeName(tmp + QLatin1Char('/') + prefix) + "XXXXXX";
    if (!::mkdtemp(tmpl.data()))
        return QString();
    // Copies that started at the same time settle on one of theirs.
    found = firstUsable();
    // When the scan settles on another folder, or on none, the one just made is surplus. rmdir
    // takes only an empty folder, so nothing placed in it meanwhile is lost.
    if (found != QFile::decodeName(tmpl))
        ::rmdir(tmpl.constData());
    return found;
}

// Tries the usual name first, vynalis-1000 for user id 1000. Usable answers it and Failed gives up
// with a cause; NotOurs moves the item aside and makes the folder anew, or goes on to
// alternativeUserFolder. failureCause is written on Failed only, so a null answer from the last
// step leaves it as it was.
QString takeUserFolder(const QString& tmp, QString* failureCause)
{
    const QString name = QStringLiteral("vynalis-") + QString::number(::geteuid());
    const QString path = tmp + QLatin1Char('/') + name;
    QString cause;
    int failure = 0;
    switch (safefs::checkPrivateFolder(path, true, &cause, &failure)) {
    case safefs::PrivateFolder::Usable: return path;
    case safefs::PrivateFolder::Failed:
        *failureCause = cause.isEmpty() ? errordetail::causeOfErrno(failure) : cause;
        return QString();
    case safefs::PrivateFolder::NotOurs: break;
    }
    // Not ours: moved out of the way, never followed nor emptied, and a fresh one made.
    int error = 0;
    const QString aside = safefs::setAside(path, &error);
    if (!aside.isEmpty()) {
        qWarning("Vynalis: %s was not this user's own folder (%s); it was set aside as %s.", qPrintable(path),
                 qPrintable(errordetail::causeText(cause)), qPrintable(aside));
        // The name is free only for a moment and may be taken again before the new folder is made,
        // so the result is checked once more; if it is not usable, the alternative name is the way
        // out.
        if (safefs::checkPrivateFolder(path, true) == safefs::PrivateFolder::Usable)
            return path;
    } else {
        qWarning("Vynalis: %s is not this user's own folder (%s) and cannot be set aside (%s); another one is used.",
                 qPrintable(path), qPrintable(errordetail::causeText(cause)),
                 qPrintable(errordetail::causeText(errordetail::causeOfErrno(error))));
    }
    return alternativeUserFolder(tmp, name);
}

}  // namespace

// The lock is held from the look-up to the new entry, so two threads cannot take a folder at the
// same time. A remembered folder that fails isStillTaken is forgotten and the taking starts over.
// Answers a null string when no folder could be had.
QString VynUtilsMethod::userTmpFolderPath()
{
    // The shared temporary folder is everyone's: the tree lives in a folder of this user
    // alone, so that nobody else can put a folder or a link where our pages go.
    const QString tmp = QDir::cleanPath(QDir::tempPath());
    std::lock_guard<std::mutex> g(sUserFolderLock);
    const auto it = sUserFolders.find(tmp);
    if (it != sUserFolders.end()) {
        if (isStillTaken(it->second))
            return it->second.path;
        sUserFolders.erase(it);
    }
    QString cause;
    const QString path = takeUserFolder(tmp, &cause);
    // Stored after a success as well, when it is empty, so that the cause of an earlier failure is
    // not reported later.
    sUserFolderCauses[tmp] = cause;
    struct stat st;
    // The device and inode are what isStillTaken compares later. If the lstat fails, the path is
    // still answered but not remembered, and the next call takes the folder afresh.
    if (!path.isEmpty() && ::lstat(QFile::encodeName(path).constData(), &st) == 0)
        sUserFolders[tmp] = TakenUserFolder{path, st.st_dev, st.st_ino};
    return path;
}

namespace {

// The folder this process holds in each user folder it was asked for (tests change TMPDIR).
struct HeldCopyFolder {
    QString path;
    int fd = -1;
};
// Guards sCopyFolders, which is keyed by the user folder. userTmpFolderPath is called before this
// mutex is taken, so the two mutexes are never held together.
std::mutex sCopyFolderLock;
std::map<QString, HeldCopyFolder> sCopyFolders;

// Still the folder the descriptor locks, under its name.
bool isStillHeld(const HeldCopyFolder& held)
{
    // The descriptor keeps pointing at the original folder even after it is removed or renamed, so
    // comparing it with what the name shows now reveals a replacement of the same name.
    struct stat locked, named;
    return ::fstat(held.fd, &locked) == 0 && ::lstat(QFile::encodeName(held.path).constData(), &named) == 0 &&
           S_ISDIR(named.st_mode) && locked.st_dev == named.st_dev && locked.st_ino == named.st_ino;
}

}  // namespace

// Answers this process's own folder, for process 4711 one whose name begins with copy-4711-. It is
// made on the first call and answered again for as long as isStillHeld agrees.
QString VynUtilsMethod::copyTmpFolderPath()
{
    const QString base = userTmpFolderPath();
    if (base.isEmpty())
        return QString();
    std::lock_guard<std::mutex> g(sCopyFolderLock);
    const auto it = sCopyFolders.find(base);
    if (it != sCopyFolders.end()) {
        if (isStillHeld(it->second))
            return it->second.path;
        ::close(it->second.fd);
        // The descriptor is closed by now and its number may be given to another file, so the
        // entry must not stay.
        sCopyFolders.erase(it);
    }
    HeldCopyFolder held;
    // The descriptor stays open, and the folder locked, until the process ends.
    held.fd = safefs::makeLockedFolder(base, QStringLiteral("copy-%1-").arg(::getpid()), &held.path);
    if (held.fd < 0)
        return QString();
    sCopyFolders.emplace(base, held);
    return held.path;
}

// Clears leftovers from the user folder. With isOwnIncluded this process's folder goes too, and
// the next copyTmpFolderPath makes a new one; without it the folder is passed over by its path.
void VynUtilsMethod::removeDisusedTmpFolders(bool isOwnIncluded)
{
    const QString base = userTmpFolderPath();
    if (base.isEmpty())
        return;
    std::lock_guard<std::mutex> g(sCopyFolderLock);
    QString own;
    const auto it = sCopyFolders.find(base);
    if (it != sCopyFolders.end()) {
        if (isOwnIncluded) {
            // removeTreeUnlessLocked would leave this folder, since our own descriptor locks it.
            // The descriptor is closed only after the removal, so the lock covers the whole of it.
            safefs::removeTree(it->second.path, base);
            ::close(it->second.fd);
            sCopyFolders.erase(it);
        } else {
            own = it->second.path;
        }
    }
    // Another running copy's folder is locked and stays; everything else is left over.
    for (const QString& name : entryNamesOf(base)) {
        const QString path = base + QLatin1Char('/') + name;
        if (path != own)
            safefs::removeTreeUnlessLocked(path, base);
    }
}

// Names the root without making it, though the copy folder above it is made if needed. When the
// info dictionary has no device name the application's name is used, giving Vyn_Vynalis_Tmp.
QString VynUtilsMethod::tmpImageFolderPath()
{
    const QString base = copyTmpFolderPath();
    if (base.isEmpty())
        return QString();
    QString device = objectFromInfoDict(QStringLiteral("QVDeviceName")).toString();
    if (device.isEmpty())
        device = appName();
    return base + QLatin1Char('/') + QStringLiteral("Vyn_%1_Tmp").arg(device);
}

bool VynUtilsMethod::createTmpFolder()
{
    removeTmpFolder();
    const QString root = tmpImageFolderPath();
    if (root.isEmpty() || !checkAndMakeTargetDirectory(root))
        return false;
    // Both subfolders are attempted before the answer is formed, so a failure of the first does
    // not keep the second from being made.
    const bool tmpImg = !createAndTmpImgFolderPath().isEmpty();
    const bool dstImg = !createAndDstImgFolderPath().isEmpty();
    return tmpImg && dstImg;
}

void VynUtilsMethod::removeTmpFolder()
{
    const QString root = tmpImageFolderPath();
    if (isRealFolder(root))
        safefs::removeTree(root, userTmpFolderPath());
}

QString VynUtilsMethod::createAndTmpImgFolderPath()
{
    return subfolderOfRoot(QStringLiteral("tmpImg"));
}

QString VynUtilsMethod::createAndDstImgFolderPath()
{
    return subfolderOfRoot(QStringLiteral("dstImg"));
}

// createTmpFolder does not make this subfolder; it appears with the first call here and goes with
// removeMultiFolder or the whole root.
QString VynUtilsMethod::createAndMultiFolderPath()
{
    return subfolderOfRoot(QStringLiteral("Multi"));
}

QString VynUtilsMethod::tmpBaseImageFilePathFormat()
{
    const QString dir = createAndTmpImgFolderPath();
    // A printf-style pattern and not a path: the %d is still to be filled in. A null string means
    // the folder could not be had.
    return dir.isEmpty() ? QString() : dir + QStringLiteral("/tmpImg_%d");
}

QString VynUtilsMethod::tmpDstImageFilePathFormat()
{
    const QString dir = createAndDstImgFolderPath();
    return dir.isEmpty() ? QString() : dir + QStringLiteral("/dstImg_%d");
}

// Makes an absolute path with its missing parents: with /a present, /a/b/c makes /a/b and then
// /a/b/c. A relative path is accepted only if it is a folder already. A level that someone else
// makes between the test and the mkdir gives EEXIST and counts as made. Levels made before a
// failure stay.
bool VynUtilsMethod::checkAndMakeTargetDirectory(const QString& path)
{
    if (path.isEmpty())
        return false;
    if (QV_Func::isDirectory(path))
        return true;
    if (!QDir::isAbsolutePath(path))
        return false;
    QString prefix;
    for (const QString& part : QDir::cleanPath(path).split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        prefix += QLatin1Char('/') + part;
        if (QV_Func::isDirectory(prefix))
            continue;
        // One level at a time: a file in the way or a refused level stops the walk.
        if (::mkdir(QFile::encodeName(prefix).constData(), 0777) != 0 && !(errno == EEXIST && QV_Func::isDirectory(prefix)))
            return false;
    }
    return true;
}

// Goes down the tree and reports the first level that is not there: user folder, copy folder,
// root, tmpImg. The path getters try to make the first two again on the way, so the answer
// describes the state now and not at the earlier failure. When every level stands, tmpImg itself
// is examined.
QVariantMap VynUtilsMethod::tmpFolderFailureInfo()
{
    // Something in a level's place is the cause; a level simply missing is its parent's
    // failure to take it.
    const auto at = [](const QString& level, const QString& parent) {
        struct stat st;
        if (!level.isEmpty() && ::lstat(QFile::encodeName(level).constData(), &st) == 0)
            return errordetail::info(level, errordetail::causeOfFolder(level));
        return errordetail::info(parent, errordetail::causeOfFolder(parent));
    };
    const QString tmp = QDir::cleanPath(QDir::tempPath());
    const QString user = userTmpFolderPath();
    if (user.isEmpty()) {
        QString cause;
        {
            // This mutex is not recursive, so it may be taken here only because userTmpFolderPath
            // has already released it.
            std::lock_guard<std::mutex> g(sUserFolderLock);
            cause = sUserFolderCauses[tmp];
        }
        return errordetail::info(tmp, cause.isEmpty() ? errordetail::causeOfFolder(tmp) : cause);
    }
    const QString copy = copyTmpFolderPath();
    if (copy.isEmpty())
        return errordetail::info(user, errordetail::causeOfFolder(user));
    const QString root = tmpImageFolderPath();
    if (!isRealFolder(root))
        return at(root, copy);
    const QString pages = root + QStringLiteral("/tmpImg");
    if (!isRealFolder(pages))
        return at(pages, root);
    return errordetail::info(pages, errordetail::causeOfFolder(pages));
}

void VynUtilsMethod::removeMultiFolder()
{
    const QString root = tmpImageFolderPath();
    const QString multi = root + QStringLiteral("/Multi");
    // With a null root, multi would read /Multi at the top of the file system, so the root is
    // tested as well.
    if (!root.isEmpty() && isRealFolder(multi))
        safefs::removeTree(multi, userTmpFolderPath());
}

// ---- File names and strings ----

bool VynUtilsMethod::isValidNameInString(const QString& name)
{
    // An empty name contains none of these characters and so counts as valid.
    static const QString kRefused = QStringLiteral("\u00A5/:*?<>|\"");
    for (const QChar c : name) {
        if (kRefused.contains(c))
            return false;
    }
    return true;
}

bool VynUtilsMethod::isHeadCharDotInString(const QString& name)
{
    return !name.isEmpty() && name.front() == QLatin1Char('.');
}

// Strips spaces and tabs only; line breaks stay. Empty input gives nullopt, but a text of nothing
// but blanks gives an empty string.
std::optional<QString> VynUtilsMethod::deleteSpaceHeadAndTail(const QString& str)
{
    if (str.isEmpty())
        return std::nullopt;
    const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    qsizetype from = 0, to = str.size();
    while (from < to && blank(str.at(from)))
        ++from;
    while (to > from && blank(str.at(to - 1)))
        --to;
    return str.mid(from, to - from);
}

// Finds the first character of chkStr that occurs in chars and answers its UTF-16 position and
// length. Looking for "xy" in "axby" gives position 1, or 3 with BackwardsSearch. With
// AnchoredSearch only the first character looked at is tested, which is the last one of the text
// when searching backwards. A miss gives position -1 and length 0.
VynUtilsMethod::Range VynUtilsMethod::rangeOfCharInStrByOption(const QString& chars, const QString& chkStr,
                                                               unsigned option)
{
    if (chars.isEmpty() || chkStr.isEmpty())
        return {};
    const bool fold = option & CaseInsensitiveSearch;
    // Both the wanted characters and the text go through key, so case is ignored on both sides or
    // on neither.
    const auto key = [fold](char32_t c) { return fold ? char32_t(QChar::toCaseFolded(c)) : c; };
    QList<char32_t> set;
    for (char32_t c : chars.toUcs4())
        set << key(c);

    // Code points with their UTF-16 position and length, so pairs count as one character.
    struct Cp {
        qsizetype pos;
        qsizetype len;
        char32_t c;
    };
    QList<Cp> cps;
    for (qsizetype i = 0; i < chkStr.size();) {
        const QChar u = chkStr.at(i);
        // Only a complete surrogate pair is joined; a lone half is kept as a character of length
        // 1, so odd input still moves the loop forward.
        if (u.isHighSurrogate() && i + 1 < chkStr.size() && chkStr.at(i + 1).isLowSurrogate()) {
            cps.append({i, 2, QChar::surrogateToUcs4(u, chkStr.at(i + 1))});
            i += 2;
        } else {
            cps.append({i, 1, u.unicode()});
            ++i;
        }
    }
    const bool back = option & BackwardsSearch;
    const bool anchored = option & AnchoredSearch;
    const qsizetype n = cps.size();
    for (qsizetype k = 0; k < n; ++k) {
        const Cp& cp = cps[back ? n - 1 - k : k];
        if (set.contains(key(cp.c)))
            return {cp.pos, cp.len};
        if (anchored)
            break;
    }
    return {-1, 0};
}

// Removes the first occurrence only: "bc" out of "abcabc" leaves "aabc". nullopt tells that
// nothing was removed, because an argument was empty or the text was not found.
std::optional<QString> VynUtilsMethod::deleteString(const QString& str, const QString& intoString)
{
    if (str.isEmpty() || intoString.isEmpty())
        return std::nullopt;
    const qsizetype at = str.indexOf(intoString);
    if (at < 0)
        return std::nullopt;
    QString out = str;
    out.remove(at, intoString.size());
    return out;
}

// The largest number with that many decimal digits, so 3 gives 999.
qint64 VynUtilsMethod::maxDigNumForFileWrite(qint64 digits)
{
    if (digits <= 0)
        return 0;
    // 19 digits and more do not fit: the largest 64-bit value is the bound then.
    if (digits >= 19)
        return std::numeric_limits<qint64>::max();
    qint64 v = 1;
    for (qint64 i = 0; i < digits; ++i)
        v *= 10;
    return v - 1;
}

// ---- Processes and bundles ----

bool VynUtilsMethod::isAppLaunched()
{
    return !runningOtherInstalledCopy().isEmpty();
}

QString VynUtilsMethod::runningOtherInstalledCopy()
{
    const QList<OtherCopy> others = runningOtherInstalledCopies();
    return others.isEmpty() ? QString() : others.first().executablePath;
}

// Another copy is a process with the bundle identifier of this application or of its agent but a
// different executable. A second start of the very same file is therefore not listed. Paths are
// made canonical first, so that one file reached through a link does not look like two.
QList<VynUtilsMethod::OtherCopy> VynUtilsMethod::runningOtherInstalledCopies()
{
    const Bundle& app = Bundle::main();
    const QString appId = app.bundleIdentifier();
    const QString appExe = app.executablePath().isEmpty() ? QString() : canonical(app.executablePath());

    QString agentId, agentExe;
    const QString agentPath = targetAppPath();
    if (!agentPath.isEmpty()) {
        const Bundle agent(agentPath);
        agentId = agent.bundleIdentifier();
        if (!agent.executablePath().isEmpty())
            agentExe = canonical(agent.executablePath());
    }

    QList<OtherCopy> out;
    for (const processes::RunningProcess& p : processes::runningProcesses()) {
        if (p.bundleIdentifier.isEmpty())
            continue;
        const QString exe = canonical(p.executablePath);
        // An unknown path of our own would differ from every executable and make this very process
        // look like another copy, so both own values must be known.
        const bool isApp = !appExe.isEmpty() && !appId.isEmpty() && exe != appExe && p.bundleIdentifier == appId;
        const bool isAgent = !agentExe.isEmpty() && !agentId.isEmpty() && exe != agentExe && p.bundleIdentifier == agentId;
        if (!isApp && !isAgent)
            continue;
        OtherCopy copy;
        copy.pid = p.pid;
        copy.executablePath = exe;
        copy.isAgent = isAgent;
        // The copy is named by its application's bundle, of which an agent is a part.
        QString bundle = p.bundlePath.isEmpty() ? exe : QDir::cleanPath(p.bundlePath);
        // An agent at /opt/Main.app/Contents/SharedSupport/Agent.app is listed under
        // /opt/Main.app. Where the surrounding folders have other names, the agent's own bundle
        // stays as the folder.
        if (isAgent) {
            const QString contents = QFileInfo(QFileInfo(bundle).path()).path();
            if (QFileInfo(bundle).dir().dirName() == QLatin1String("SharedSupport")
                && QFileInfo(contents).fileName() == QLatin1String("Contents"))
                bundle = QFileInfo(contents).path();
        }
        copy.folder = bundle;
        out << copy;
    }
    return out;
}

// Answers the guard only when the claim succeeded; the caller then owns it. Otherwise the guard is
// destroyed on return, which is why what it knows about the holder is copied to the two optional
// outputs first.
std::unique_ptr<InstanceGuard> VynUtilsMethod::claimSingleInstance(bool* holderSilent, QString* unreachable)
{
    // Keyed by bundle identifier: every copy of this program shares the one settings domain.
    const Bundle& b = Bundle::main();
    const QString id = b.bundleIdentifier();
    // Without an identifier the bundle path is the key, so copies in different places then do not
    // exclude each other.
    auto guard = std::make_unique<InstanceGuard>(QStringLiteral("instance:") + (id.isEmpty() ? b.bundlePath() : id));
    const bool first = guard->claim();
    if (holderSilent)
        *holderSilent = !first && guard->isHolderSilent();
    if (unreachable)
        *unreachable = first ? QString() : guard->unreachableHolder();
    if (!first)
        return nullptr;
    return guard;
}

QString VynUtilsMethod::targetAppPath()
{
    const QString name = objectFromInfoDict(QStringLiteral("QVTaskAppName")).toString();
    if (name.isEmpty())
        return QString();
    const QString folder = Bundle::main().sharedSupportPath();
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return QString();
    QString found;
    while (dirent* e = ::readdir(dir)) {
        // Comparing with the real entries demands the exact spelling, even on a file system that
        // ignores case, and a name containing a slash can never match.
        if (QFile::decodeName(e->d_name) != name)
            continue;
        const QString path = folder + QLatin1Char('/') + name;
        if (QV_Func::isDirectory(path)) {
            found = path;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

bool VynUtilsMethod::isLaunchedApp(const QString& bundlePath)
{
    // Requires the bundle to exist, so a program whose bundle was deleted while it runs counts as
    // not launched.
    if (!QV_Func::isExistsFile(bundlePath))
        return false;
    const QString wanted = canonical(bundlePath);
    for (const processes::RunningProcess& p : processes::runningProcesses()) {
        if (!p.bundlePath.isEmpty() && canonical(p.bundlePath) == wanted)
            return true;
    }
    return false;
}

QString VynUtilsMethod::installedPluginPath()
{
    return Bundle::main().builtInPlugInsPath();
}

QStringList VynUtilsMethod::pluginNameList()
{
    static const QString kExt = QStringLiteral(".plugin");
    QStringList names;
    DIR* dir = ::opendir(QFile::encodeName(installedPluginPath()).constData());
    if (!dir)
        return names;
    while (dirent* e = ::readdir(dir)) {
        const QString name = QFile::decodeName(e->d_name);
        // The length test leaves out an entry called just .plugin, which has no name before the
        // extension.
        if (name.size() > kExt.size() && name.endsWith(kExt, Qt::CaseSensitive))
            names << name;
    }
    ::closedir(dir);
    // The list position is a plug-in's tag in the menus: one fixed order, whatever the file system.
    std::sort(names.begin(), names.end());
    return names;
}

QString VynUtilsMethod::appName()
{
    return QStringLiteral("Vynalis");
}

QVariant VynUtilsMethod::objectFromInfoDict(const QString& key)
{
    if (key.isEmpty())
        return QVariant();
    return Bundle::main().objectForInfoDictionaryKey(key);
}

QString VynUtilsMethod::currentLocaleStr()
{
    // value(0) gives an empty string for an empty list, which isEqualToLocaleStr treats as equal
    // to nothing.
    return Bundle::main().preferredLocalizations().value(0);
}

bool VynUtilsMethod::isEqualToLocaleStr(const QString& localeStr)
{
    const QString current = currentLocaleStr();
    return !current.isEmpty() && !localeStr.isEmpty() && current == localeStr;
}

QString VynUtilsMethod::uuidString()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

void VynUtilsMethod::openLinkPath(const QString& path, QObject* context,
                                  std::function<void(const desktopopener::Failure&)> notOpened)
{
    // Only folders are opened. For anything else the call ends here, and notOpened is not called.
    if (!QV_Func::isDirectory(path))
        return;
    desktopopener::openUrl(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()), context, std::move(notOpened));
}

// ---- Files and archives ----

bool VynUtilsMethod::enhancedMovePath(const QString& srcPath, const QString& toPath, int* error)
{
    // Lets each refusal below store its errno and answer false in one step; error may be null.
    const auto failed = [error](int e) {
        if (error)
            *error = e;
        return false;
    };
    if (srcPath.isEmpty() || toPath.isEmpty())
        return failed(ENOENT);
    struct stat st;
    const QByteArray src = QFile::encodeName(srcPath);
    if (::lstat(src.constData(), &st) != 0)
        return failed(errno);
    // lstat also sees a dangling link at the target, which a look through the link would report as
    // free.
    if (::lstat(QFile::encodeName(toPath).constData(), &st) == 0)
        return failed(EEXIST);  // never replace what is there
    // The look above only settles the plain case early; should the name be taken since,
    // renameNoReplace still refuses with EEXIST.
    const int e = safefs::renameNoReplace(srcPath, toPath);
    if (e == 0)
        return true;
    // Only a move between file systems is worth a copy; any other error is final and goes to the
    // caller.
    if (e != EXDEV)
        return failed(e);
    // Another file system: a streamed copy under a new name, then the source goes.
    if (!safefs::copyFileNoReplace(srcPath, toPath, error))
        return false;
    ::unlink(src.constData());
    return true;
}

std::optional<QByteArray> VynUtilsMethod::dataFromPath(const QString& path)
{
    if (path.isEmpty())
        return std::nullopt;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray data = f.readAll();
    // readAll answers what it got before an error, so the error state has to be asked, or a
    // partial read would pass for the whole file. An empty file gives an empty array and not
    // nullopt.
    if (f.error() != QFileDevice::NoError)
        return std::nullopt;
    return data;
}

qint64 VynUtilsMethod::fileBytesByPath(const QString& path)
{
    const QFileInfo fi(path);
    // A missing file, a folder and an empty file all give 0.
    return !path.isEmpty() && fi.isFile() ? fi.size() : 0;
}

QIcon VynUtilsMethod::fileIcnImage(const QString& path)
{
    // Icons need a running GUI application, so without one the answer is a null icon.
    if (!QV_Func::isExistsFile(path) || !QGuiApplication::instance())
        return QIcon();
    return QFileIconProvider().icon(QFileInfo(path));
}

// Reads the file into memory within a size bound, then decodes it. isOtherFile turns true only
// when the content was read but no image reader recognises it; a missing, oversized or damaged
// picture gives a null image with isOtherFile false.
QImage VynUtilsMethod::imageFromIconFile(const QString& path, bool* isOtherFile)
{
    if (isOtherFile)
        *isOtherFile = false;
    if (path.isEmpty())
        return QImage();
    const QByteArray name = QFile::encodeName(path);
    struct stat st;
    if (::stat(name.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return QImage();
    // Non-blocking and checked again on the descriptor: the name may have been swapped
    // for a FIFO or device since the stat.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return QImage();
    QByteArray bytes;
    bool isRead = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 && st.st_size <= kMaxIconFileBytes;
    if (isRead) {
        // One byte more than allowed tells a file that grew past the bound.
        bytes.resize(qsizetype(st.st_size) + 1);
        qsizetype total = 0;
        // A read may deliver less than asked or be interrupted by a signal, so it is repeated
        // until the buffer is full, the file ends or an error stops it.
        while (total < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + total, size_t(bytes.size() - total));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            total += n;
        }
        // A file of exactly kMaxIconFileBytes passes; the extra byte in the buffer is what lets a
        // larger one show.
        isRead = total > 0 && total <= kMaxIconFileBytes;
        bytes.truncate(total);
    }
    ::close(fd);
    if (!isRead)
        return QImage();
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Caps the memory one decoded image may take, since a small file can unpack to a very large
    // picture.
    reader.setAllocationLimit(kMaxIconFileAllocationMB);
    if (!reader.canRead()) {
        if (isOtherFile)
            *isOtherFile = true;
        return QImage();
    }
    // The size is asked before decoding, so that an oversized picture is refused without unpacking
    // its pixels. A reader that cannot tell the size beforehand gives an invalid one and is
    // refused too.
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty() || size.width() > kMaxIconFileSide || size.height() > kMaxIconFileSide)
        return QImage();
    QImage image;
    if (!reader.read(&image))
        return QImage();
    return image;
}

QIcon VynUtilsMethod::defaultOSFolderIcnImage()
{
    if (!QGuiApplication::instance())
        return QIcon();
    return QFileIconProvider().icon(QAbstractFileIconProvider::Folder);
}

std::optional<QByteArray> VynUtilsMethod::encodeDictToData(const QVariant& dict)
{
    // An invalid variant means there is nothing to store; an empty map is valid and goes on to the
    // archiver.
    if (!dict.isValid())
        return std::nullopt;
    return archiver::encode(dict);
}

std::optional<QVariant> VynUtilsMethod::decodeDataToDict(const QByteArray& data)
{
    if (data.isEmpty())
        return std::nullopt;
    return archiver::decode(data);
}
