// A new file written under a hidden name beside its target and given the target's name
// only when complete, so a failed write never leaves half a file at the target. Every
// write, flush and close is checked, but nothing is synced here: these are the run's own
// files (pages, output files on their way), and the delivery makes each output file
// durable once, whole, before it takes its place.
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
    // The descriptor, lent: it stays open here until commit, so that its close is checked.
    // A library that writes through it must let go without closing it (TIFFCleanup).
    int descriptor() const { return mFd; }
    // A stream over the descriptor, owned here until commit.
    FILE* stream();
    // Flushes and closes what is open here, then renames onto the target. False when
    // anything failed; the hidden file is then gone.
    bool commit();
    // errno of the first failure seen here or noted by the writer (a write through the
    // descriptor or the stream that failed); 0 when none is known.
    int error() const { return mError; }
    void noteError(int error);

private:
    QString mTargetPath;
    QString mTmpPath;
    int mFd = -1;
    FILE* mFile = nullptr;
    bool mCommitted = false;
    int mError = 0;
};
