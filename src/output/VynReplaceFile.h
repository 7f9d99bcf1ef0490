// A new file written under a hidden name beside its target and given the target's name
// only when complete, so a failed write never leaves half a file at the target.
#pragma once

#include <QString>

#include <cstdio>

class VynReplaceFile {
public:
    explicit VynReplaceFile(const QString& targetPath);
    ~VynReplaceFile();  // removes the hidden file unless committed
    VynReplaceFile(const VynReplaceFile&) = delete;
    VynReplaceFile& operator=(const VynReplaceFile&) = delete;

    bool isOpen() const { return mFd >= 0 || mFile; }
    const QString& tmpPath() const { return mTmpPath; }
    // The descriptor, handed over: the caller's library closes it.
    int takeDescriptor();
    // A stream over the descriptor, owned here until commit.
    FILE* stream();
    // Flushes, syncs and closes what is still open here (syncs the file the library closed),
    // then renames onto the target. False when anything failed; the hidden file is then gone.
    bool commit();

private:
    QString mTargetPath;
    QString mTmpPath;
    int mFd = -1;
    FILE* mFile = nullptr;
    bool mCommitted = false;
};
