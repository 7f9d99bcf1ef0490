// The TWAIN source manager: DSM_Entry for the application, which lists the data sources
// in the sources folders, opens and closes them and routes their messages to it.
#pragma once

#include "TwainTypes.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <map>
#include <mutex>
#include <vector>

extern "C" {
// The manager's single entry point; pDest null addresses the manager itself.
TW_UINT16 DSM_Entry(pTW_IDENTITY pOrigin, pTW_IDENTITY pDest, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG,
                    TW_MEMREF pData);
}

// The environment variable that names one more folder of data sources.
#define VYN_TWAIN_SOURCES_ENV "VYNALIS_TWAIN_SOURCES"

class SourceManager {
public:
    static SourceManager& shared();

    // The folders searched: the main bundle's DataSources folder and the folder named by
    // VYNALIS_TWAIN_SOURCES, when set.
    static QStringList sourceFolders();
    // The data source files (names ending in ".ds") of those folders, sorted by file name
    // (the path breaks ties) and then ordered by the data source choice, without loading
    // them.
    static QStringList sourceFiles();

    TW_UINT16 entry(pTW_IDENTITY origin, pTW_IDENTITY dest, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg,
                    TW_MEMREF data);

private:
    SourceManager() = default;

    struct Library {
        void* handle = nullptr;
        DSENTRYPROC entry = nullptr;
    };
    struct Listed {
        QString path;
        DSENTRYPROC entry = nullptr;
        TW_IDENTITY identity{};
    };
    struct Open {
        DSENTRYPROC entry = nullptr;
        TW_IDENTITY identity{};
    };

    TW_UINT16 toManager(pTW_IDENTITY origin, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data);
    TW_UINT16 toSource(pTW_IDENTITY origin, pTW_IDENTITY dest, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg,
                       TW_MEMREF data);
    TW_UINT16 toApplication(pTW_IDENTITY origin, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data);

    TW_UINT16 list(TW_UINT16 msg, pTW_IDENTITY out);
    TW_UINT16 openSource(pTW_IDENTITY identity);
    TW_UINT16 closeSource(pTW_IDENTITY identity);
    std::vector<Listed> scan();
    // quiet: a file that does not load is not said (it is said when listed).
    Library load(const QString& path, bool quiet = false);
    // Sets the manager's condition code and answers rc.
    TW_UINT16 answer(TW_UINT16 rc, TW_UINT16 condition);

    std::mutex mLock;  // never held while a source or the application's callback runs
    bool mIsOpen = false;
    TW_IDENTITY mApp{};
    TW_CALLBACKPROC mCallback = nullptr;
    TW_MEMREF mRefCon = nullptr;
    TW_UINT16 mCondition = TWCC_SUCCESS;
    QByteArray mOpenFailureWords;  // the source's words when it last did not open
    std::vector<Listed> mList;
    std::size_t mNext = 0;
    bool mListed = false;
    std::map<TW_UINTPTR, Open> mOpen;
    std::map<QString, TW_UINTPTR> mIds;
    TW_UINTPTR mNextId = 0x100;
    std::map<QString, Library> mLibraries;  // loaded once, never unloaded: sources may run Qt code
};
