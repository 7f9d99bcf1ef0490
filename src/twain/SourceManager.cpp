/*
 * Carries TWAIN requests between the application and data source libraries loaded with dlopen.
 * entry looks at origin and destination: a request without destination is the manager's own, one
 * from an open source goes to the application's callback, and the rest go to the addressed source.
 * The application opens the manager, lists or names a source, opens it, and must close every
 * source before the manager. mLock guards the shared state but is released before a source or the
 * callback is called, because either may call back in and the mutex is not recursive.
 */
#include "SourceManager.h"

#include "Bundle.h"
#include "DataSourceChoice.h"
#include "MemoryHandle.h"
#include "NotificationCenter.h"
#include "TwainContainer.h"

#include <QDir>
#include <QFileInfo>

#include <dlfcn.h>

#include <algorithm>
#include <cstring>

namespace {

// The application's Id; data sources get Ids from a range of their own, so that the
// destination of a request tells at once whether it goes to a source or comes from one.
constexpr TW_UINTPTR kApplicationId = 1;

// Sources get this function's address in their entry point, hence the plain C string; a null name
// posts nothing.
void postNotification(const char* nameUtf8, const void* object)
{
    if (nameUtf8)
        NotificationCenter::defaultCenter().post(QString::fromUtf8(nameUtf8), object);
}

TW_ENTRYPOINT entryPoint()
{
    // The braces zero every member that is not set below, so a source finds null there and not a
    // stray pointer.
    TW_ENTRYPOINT e{};
    e.Size = sizeof(TW_ENTRYPOINT);
    e.DSM_Entry = &DSM_Entry;
    e.PostNotification = &postNotification;
    return e;
}

bool isMessageToApplication(TW_UINT16 msg)
{
    return msg == MSG_XFERREADY || msg == MSG_CLOSEDSREQ || msg == MSG_CLOSEDSOK || msg == MSG_DEVICEEVENT;
}

}  // namespace

extern "C" TW_UINT16 DSM_Entry(pTW_IDENTITY pOrigin, pTW_IDENTITY pDest, TW_UINT32 DG, TW_UINT16 DAT,
                               TW_UINT16 MSG, TW_MEMREF pData)
{
    return SourceManager::shared().entry(pOrigin, pDest, DG, DAT, MSG, pData);
}

SourceManager& SourceManager::shared()
{
    // Never destroyed: data source threads may still call in while the process ends.
    static auto* m = new SourceManager;
    return *m;
}

// The variable names one folder and is not split at separators. It is cleaned so that another
// spelling of the bundle's folder, such as one with a trailing slash, can be dropped as a
// duplicate and its sources are not listed twice.
QStringList SourceManager::sourceFolders()
{
    QStringList folders{Bundle::main().dataSourcesPath()};
    const QString extra = qEnvironmentVariable(VYN_TWAIN_SOURCES_ENV);
    if (!extra.isEmpty())
        folders << QDir::cleanPath(extra);
    folders.removeDuplicates();
    return folders;
}

QStringList SourceManager::sourceFiles()
{
    QList<QFileInfo> files;
    for (const QString& folder : sourceFolders()) {
        const QDir dir(folder);
        if (!dir.exists())
            continue;
        for (const QFileInfo& fi : dir.entryInfoList({QStringLiteral("*.ds")}, QDir::Files | QDir::Readable))
            files << fi;
    }
    // File names are compared by character code, so B.ds comes before a.ds; the full path decides
    // between equal names in two folders. This makes the order independent of the file system,
    // which matters because the first usable source becomes the default.
    std::stable_sort(files.begin(), files.end(), [](const QFileInfo& a, const QFileInfo& b) {
        const int c = QString::compare(a.fileName(), b.fileName(), Qt::CaseSensitive);
        return c != 0 ? c < 0 : a.absoluteFilePath() < b.absoluteFilePath();
    });
    QStringList paths;
    for (const QFileInfo& fi : files)
        paths << fi.absoluteFilePath();
    return DataSourceChoice::current().order(paths);
}

// Takes mLock itself, so calling it with the lock held would deadlock. Code that already holds the
// lock sets mCondition directly instead.
TW_UINT16 SourceManager::answer(TW_UINT16 rc, TW_UINT16 condition)
{
    std::lock_guard<std::mutex> g(mLock);
    mCondition = condition;
    return rc;
}

TW_UINT16 SourceManager::entry(pTW_IDENTITY origin, pTW_IDENTITY dest, TW_UINT32 dg, TW_UINT16 dat,
                               TW_UINT16 msg, TW_MEMREF data)
{
    if (!origin)
        return answer(TWRC_FAILURE, TWCC_BADPROTOCOL);
    if (!dest)
        return toManager(origin, dg, dat, msg, data);

    bool fromSource = false;
    bool destIsOpen = false;
    {
        std::lock_guard<std::mutex> g(mLock);
        // A source counts as open only once openSource has put it into mOpen, which happens after
        // its MSG_OPENDS has returned. Both Ids must fit: the destination the application's, the
        // origin an open source's.
        fromSource = mIsOpen && dest->Id == mApp.Id && mOpen.count(origin->Id) != 0;
        destIsOpen = mOpen.count(dest->Id) != 0;
    }
    if (fromSource)
        return toApplication(origin, dg, dat, msg, data);
    if (!destIsOpen && dg == DG_CONTROL && (dat == DAT_STATUS || dat == DAT_STATUSUTF8) && msg == MSG_GET)
        // The status of a source that is not open is the manager's: why it did not open.
        return toManager(origin, dg, dat, msg, data);
    return toSource(origin, dest, dg, dat, msg, data);
}

TW_UINT16 SourceManager::toManager(pTW_IDENTITY origin, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg,
                                   TW_MEMREF data)
{
    if (dg != DG_CONTROL)
        return answer(TWRC_FAILURE, TWCC_BADPROTOCOL);

    // Both status requests are answered before the check for an open manager, so a failed
    // MSG_OPENDSM can still be explained. Reading the code does not reset it; asking twice gives
    // the same answer.
    if (dat == DAT_STATUS && msg == MSG_GET) {
        if (!data)
            return answer(TWRC_FAILURE, TWCC_BADVALUE);
        auto* status = static_cast<TW_STATUS*>(data);
        std::lock_guard<std::mutex> g(mLock);
        status->ConditionCode = mCondition;
        status->Reserved = 0;
        return TWRC_SUCCESS;
    }

    if (dat == DAT_STATUSUTF8 && msg == MSG_GET) {
        auto* status = static_cast<TW_STATUSUTF8*>(data);
        if (!status)
            return answer(TWRC_FAILURE, TWCC_BADVALUE);
        // Copied under the lock so that the allocation below runs without it.
        QByteArray words;
        {
            std::lock_guard<std::mutex> g(mLock);
            words = mOpenFailureWords;
        }
        status->Size = 0;
        status->UTF8string = nullptr;
        // Having no words is a success with Size 0 and a null handle, so the caller must test the
        // handle before reading through it.
        if (words.isEmpty())
            return TWRC_SUCCESS;
        // One byte more than the text, for the final null that the cleared block already holds: 5
        // bytes of words give Size 6. The handle passes to the caller, who releases it with
        // DisposeHandle.
        TW_HANDLE h = NewHandleClear(TW_UINT32(words.size() + 1));
        if (!h)
            return answer(TWRC_FAILURE, TWCC_LOWMEMORY);
        std::memcpy(*h, words.constData(), std::size_t(words.size()));
        status->Size = TW_UINT32(words.size() + 1);
        status->UTF8string = h;
        return TWRC_SUCCESS;
    }

    if (dat == DAT_PARENT && msg == MSG_OPENDSM) {
        {
            std::lock_guard<std::mutex> g(mLock);
            if (mIsOpen) {
                mCondition = TWCC_SEQERROR;
                return TWRC_FAILURE;
            }
            mIsOpen = true;
            // The Id is written into the caller's own identity, because toSource later accepts
            // only requests whose origin carries it.
            origin->Id = kApplicationId;
            mApp = *origin;
            twain::clampIdentity(mApp);
            // A callback does not outlast a session: it has to be registered again after each
            // MSG_OPENDSM.
            mCallback = nullptr;
            mRefCon = nullptr;
            mListed = false;
            mCondition = TWCC_SUCCESS;
        }
        // The sources are loaded now and learn the manager's entry points, so that one that
        // must look for its devices first (SANE asks the network) does it while the
        // application starts. One that does not load is said when it is listed.
        TW_IDENTITY app = *origin;
        for (const QString& path : sourceFiles()) {
            const Library lib = load(path, true);
            if (!lib.entry)
                continue;
            TW_ENTRYPOINT ep = entryPoint();
            lib.entry(&app, DG_CONTROL, DAT_ENTRYPOINT, MSG_SET, &ep);
        }
        return TWRC_SUCCESS;
    }

    {
        std::lock_guard<std::mutex> g(mLock);
        if (!mIsOpen) {
            mCondition = TWCC_SEQERROR;
            return TWRC_FAILURE;
        }
    }

    switch (dat) {
    case DAT_PARENT:
        if (msg == MSG_CLOSEDSM) {
            std::lock_guard<std::mutex> g(mLock);
            // An open source would lose its way to the application, so closing is refused until
            // mOpen is empty. mLibraries and mIds are kept, so a reopened manager reuses the
            // loaded libraries and gives each file the same Id as before.
            if (!mOpen.empty()) {
                mCondition = TWCC_SEQERROR;
                return TWRC_FAILURE;
            }
            mIsOpen = false;
            mCallback = nullptr;
            mRefCon = nullptr;
            mList.clear();
            mListed = false;
            mCondition = TWCC_SUCCESS;
            return TWRC_SUCCESS;
        }
        break;
    case DAT_CALLBACK:
        if (msg == MSG_REGISTER_CALLBACK) {
            if (!data)
                return answer(TWRC_FAILURE, TWCC_BADVALUE);
            const auto* cb = static_cast<const TW_CALLBACK*>(data);
            std::lock_guard<std::mutex> g(mLock);
            // A later registration replaces the earlier one; a null procedure leaves toApplication
            // with nobody to call, and it then answers failure.
            mCallback = reinterpret_cast<TW_CALLBACKPROC>(cb->CallBackProc);
            mRefCon = cb->RefCon;
            mCondition = TWCC_SUCCESS;
            return TWRC_SUCCESS;
        }
        break;
    case DAT_IDENTITY:
        switch (msg) {
        case MSG_GETFIRST:
        case MSG_GETNEXT:
        case MSG_GETDEFAULT:
            return list(msg, static_cast<pTW_IDENTITY>(data));
        case MSG_OPENDS:
            return openSource(static_cast<pTW_IDENTITY>(data));
        case MSG_CLOSEDS:
            return closeSource(static_cast<pTW_IDENTITY>(data));
        default:
            break;
        }
        break;
    default:
        break;
    }
    return answer(TWRC_FAILURE, TWCC_BADPROTOCOL);
}

// Only successful loads are remembered. A file that failed is tried again on the next call, which
// is how a failure passed over quietly at start is still reported by scan.
SourceManager::Library SourceManager::load(const QString& path, bool quiet)
{
    {
        std::lock_guard<std::mutex> g(mLock);
        const auto it = mLibraries.find(path);
        if (it != mLibraries.end())
            return it->second;
    }
    Library lib;
    // RTLD_NOW makes a library with unresolved symbols fail here and not in the middle of a later
    // call; RTLD_LOCAL keeps its symbols out of the lookup for libraries loaded afterwards, as
    // every source exports the same DS_Entry.
    lib.handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!lib.handle) {
        const char* why = dlerror();
        if (!quiet)
            qWarning("TWAIN: cannot load the data source %s: %s", qPrintable(path), why);
        return lib;
    }
    lib.entry = reinterpret_cast<DSENTRYPROC>(dlsym(lib.handle, "DS_Entry"));
    if (!lib.entry) {
        if (!quiet)
            qWarning("TWAIN: %s exports no DS_Entry", qPrintable(path));
        dlclose(lib.handle);
        lib.handle = nullptr;
        return lib;
    }
    std::lock_guard<std::mutex> g(mLock);
    // If another thread has loaded the same path meanwhile, emplace keeps its entry and both get
    // that one. Entries stay in the map, so the entry pointers copied into mList and mOpen remain
    // valid.
    return mLibraries.emplace(path, lib).first->second;
}

std::vector<SourceManager::Listed> SourceManager::scan()
{
    TW_IDENTITY app;
    {
        std::lock_guard<std::mutex> g(mLock);
        app = mApp;
    }
    std::vector<Listed> found;
    for (const QString& path : sourceFiles()) {
        const Library lib = load(path);
        if (!lib.entry)
            continue;
        Listed l;
        l.path = path;
        l.entry = lib.entry;
        // A source that does not answer with success is left out of the list; this is how one
        // without a device stays hidden.
        if (lib.entry(&app, DG_CONTROL, DAT_IDENTITY, MSG_GET, &l.identity) != TWRC_SUCCESS)
            continue;
        twain::clampIdentity(l.identity);
        std::lock_guard<std::mutex> g(mLock);
        // An Id belongs to a path from its first sighting on and replaces whatever the source
        // wrote there. A later scan may find more or fewer sources, yet an Id the application
        // holds still means the same file.
        auto id = mIds.find(path);
        if (id == mIds.end())
            id = mIds.emplace(path, mNextId++).first;
        l.identity.Id = id->second;
        found.push_back(l);
    }
    return found;
}

TW_UINT16 SourceManager::list(TW_UINT16 msg, pTW_IDENTITY out)
{
    if (!out)
        return answer(TWRC_FAILURE, TWCC_BADVALUE);
    if (msg == MSG_GETFIRST || msg == MSG_GETDEFAULT) {
        // Runs before the lock is taken, since scan locks for itself and calls into the sources.
        std::vector<Listed> found = scan();
        std::lock_guard<std::mutex> g(mLock);
        mList = std::move(found);
        mListed = true;
        mNext = 0;
        if (mList.empty()) {
            mCondition = TWCC_NODS;
            return TWRC_ENDOFLIST;
        }
        *out = mList[0].identity;
        // With two sources, MSG_GETFIRST gives index 0, the next MSG_GETNEXT index 1, and the one
        // after that the end of the list. After MSG_GETDEFAULT the walk starts at 0, so
        // MSG_GETNEXT gives the default source once more.
        mNext = msg == MSG_GETFIRST ? 1 : 0;
        mCondition = TWCC_SUCCESS;
        return TWRC_SUCCESS;
    }
    std::lock_guard<std::mutex> g(mLock);
    if (!mListed) {
        mCondition = TWCC_SEQERROR;
        return TWRC_FAILURE;
    }
    mCondition = TWCC_SUCCESS;
    if (mNext >= mList.size())
        return TWRC_ENDOFLIST;
    *out = mList[mNext++].identity;
    return TWRC_SUCCESS;
}

TW_UINT16 SourceManager::openSource(pTW_IDENTITY identity)
{
    if (!identity)
        return answer(TWRC_FAILURE, TWCC_BADVALUE);
    // Work on a copy: the caller's identity is changed only when the source has opened.
    TW_IDENTITY wanted = *identity;
    twain::clampIdentity(wanted);
    {
        std::lock_guard<std::mutex> g(mLock);
        mOpenFailureWords.clear();  // they were of the last open only
    }

    std::vector<Listed> candidates;
    {
        std::lock_guard<std::mutex> g(mLock);
        // chosen points into this copy, so it stays valid when another thread lists again and
        // replaces mList.
        candidates = mList;
    }
    // An application may open a source by name without listing first; this scan's result is not
    // stored, so MSG_GETNEXT still needs a listing.
    if (candidates.empty())
        candidates = scan();
    const Listed* chosen = nullptr;
    // An Id decides before a name, and 0 means that none was given. The product name is compared
    // only when no Id matched, for instance with an identity that has its Id cleared.
    for (const Listed& l : candidates)
        if (wanted.Id != 0 && l.identity.Id == wanted.Id) {
            chosen = &l;
            break;
        }
    if (!chosen && wanted.ProductName[0] != 0)
        for (const Listed& l : candidates)
            if (twain::stringOf(l.identity.ProductName) == twain::stringOf(wanted.ProductName)) {
                chosen = &l;
                break;
            }
    if (!chosen)
        return answer(TWRC_FAILURE, TWCC_NODS);

    TW_IDENTITY app;
    {
        std::lock_guard<std::mutex> g(mLock);
        // One connection for each source: a second open is refused before the source hears of it.
        if (mOpen.count(chosen->identity.Id)) {
            mCondition = TWCC_MAXCONNECTIONS;
            return TWRC_FAILURE;
        }
        app = mApp;
    }
    // Sent ahead of MSG_OPENDS so that the source can already call the manager while it opens,
    // even if it was not there at MSG_OPENDSM.
    TW_ENTRYPOINT ep = entryPoint();
    chosen->entry(&app, DG_CONTROL, DAT_ENTRYPOINT, MSG_SET, &ep);
    // The source gets a copy, so nothing it writes there can change the Id under which it is
    // entered in mOpen.
    TW_IDENTITY sourceIdentity = chosen->identity;
    const TW_UINT16 rc = chosen->entry(&app, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &sourceIdentity);
    if (rc != TWRC_SUCCESS) {
        // Keep the source's reason as the manager's condition: the source is not open, so
        // the application can only ask the manager.
        TW_STATUS st{};
        // Stands when the source gives no status, or claims success although it did not open.
        TW_UINT16 cc = TWCC_OPERATIONERROR;
        if (chosen->entry(&app, DG_CONTROL, DAT_STATUS, MSG_GET, &st) == TWRC_SUCCESS
            && st.ConditionCode != TWCC_SUCCESS)
            cc = st.ConditionCode;
        // And its words on it, which the application asks the manager for as well.
        TW_STATUSUTF8 words{};
        words.Status = st;
        if (chosen->entry(&app, DG_CONTROL, DAT_STATUSUTF8, MSG_GET, &words) == TWRC_SUCCESS && words.UTF8string) {
            // The smaller size bounds the read: a stated Size of 100 on a 20-byte handle reads at
            // most 20, and strnlen stops earlier at a null. The text must be copied before the
            // handle, which is ours to release, is disposed of.
            const TW_UINT32 size = std::min(words.Size, GetHandleSize(words.UTF8string));
            const QByteArray text(*words.UTF8string, int(strnlen(*words.UTF8string, size)));
            DisposeHandle(words.UTF8string);
            std::lock_guard<std::mutex> g(mLock);
            mOpenFailureWords = text;
        }
        return answer(rc == TWRC_SUCCESS ? TWRC_FAILURE : rc, cc);
    }
    {
        std::lock_guard<std::mutex> g(mLock);
        mOpen[chosen->identity.Id] = Open{chosen->entry, chosen->identity};
        mCondition = TWCC_SUCCESS;
    }
    *identity = chosen->identity;
    return TWRC_SUCCESS;
}

TW_UINT16 SourceManager::closeSource(pTW_IDENTITY identity)
{
    if (!identity)
        return answer(TWRC_FAILURE, TWCC_BADVALUE);
    Open open;
    TW_IDENTITY app;
    {
        std::lock_guard<std::mutex> g(mLock);
        const auto it = mOpen.find(identity->Id);
        if (it == mOpen.end()) {
            mCondition = TWCC_NODS;
            return TWRC_FAILURE;
        }
        // The copy is used because the lock is released during the call. The source stays in mOpen
        // until it has answered, so messages it sends while closing still reach the application.
        open = it->second;
        app = mApp;
    }
    const TW_UINT16 rc = open.entry(&app, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &open.identity);
    std::lock_guard<std::mutex> g(mLock);
    // A source that refuses to close stays in mOpen, so it can be asked again, and MSG_CLOSEDSM is
    // refused until it has closed.
    if (rc == TWRC_SUCCESS) {
        mOpen.erase(identity->Id);
        mCondition = TWCC_SUCCESS;
    } else {
        mCondition = TWCC_SEQERROR;
    }
    return rc;
}

TW_UINT16 SourceManager::toSource(pTW_IDENTITY origin, pTW_IDENTITY dest, TW_UINT32 dg, TW_UINT16 dat,
                                  TW_UINT16 msg, TW_MEMREF data)
{
    DSENTRYPROC entry = nullptr;
    {
        std::lock_guard<std::mutex> g(mLock);
        const auto it = mOpen.find(dest->Id);
        // The source must be open and the origin the application itself; a source cannot address
        // another source.
        if (!mIsOpen || it == mOpen.end() || origin->Id != mApp.Id) {
            mCondition = TWCC_BADDEST;
            return TWRC_FAILURE;
        }
        entry = it->second.entry;
    }
    // The result is the source's own and mCondition is left alone; the application asks that
    // source, not the manager, for the status.
    return entry(origin, dg, dat, msg, data);
}

TW_UINT16 SourceManager::toApplication(pTW_IDENTITY origin, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg,
                                       TW_MEMREF data)
{
    // Refusals here do not touch mCondition, so a source's thread cannot overwrite the condition
    // the application is about to read.
    if (dg != DG_CONTROL || dat != DAT_NULL || !isMessageToApplication(msg))
        return TWRC_FAILURE;
    TW_CALLBACKPROC callback = nullptr;
    TW_IDENTITY source;
    TW_IDENTITY app;
    {
        std::lock_guard<std::mutex> g(mLock);
        const auto it = mOpen.find(origin->Id);
        if (it == mOpen.end())
            return TWRC_FAILURE;  // closed meanwhile
        callback = mCallback;
        // Copies, because the callback runs without the lock and the source may be closed by
        // another thread before it returns.
        source = it->second.identity;
        app = mApp;
    }
    if (!callback)
        return TWRC_FAILURE;
    // Called on the source's own thread, as the source sent it.
    return callback(&source, &app, dg, dat, msg, data);
}
