// File-system steps that must not be fooled by links or other users: a private folder,
// removal of a tree without following links, and moves that never replace a file.
#pragma once

#include <PrivateFolder.h>

#include <QString>

#include <atomic>

namespace safefs {

// Gives whatever holds path (a link as a link, never followed; a folder with its content)
// a new name beside it, the name of path followed by kSetAsidePart and six letters or
// digits, without replacing anything. Answers the new path, or a null string with the
// errno in error (EPERM: a folder where only owners may rename, and it is not ours).
QString setAside(const QString& path, int* error = nullptr);
inline constexpr char kSetAsidePart[] = ".set-aside-";

// Whether path lies strictly inside folder once both are resolved (path's own last
// component is not resolved, so a link there counts by where it sits).
bool isStrictlyInside(const QString& path, const QString& folder);

// Removes the item at path: a folder with everything in it, a link as a link. Links inside
// are never followed. Refuses an empty path and one not strictly inside folder.
bool removeTree(const QString& path, const QString& insideFolder);

// Removes one non-folder item (a link itself, never its target).
bool removeNonFolder(const QString& path);

// Gives the item at from the name to, failing with EEXIST when to exists; on file systems
// without an atomic no-replace rename, by a hard link or a claimed placeholder name.
// Answers 0 or an errno value (EXDEV across file systems).
int renameNoReplace(const QString& from, const QString& to);
// The two fallbacks of renameNoReplace, in its order (file systems such as NFS or SMB).
int renameByLink(const QString& from, const QString& to);
int renameByPlaceholder(const QString& from, const QString& to);

// Copies the regular file src to dst, with src's permission bits and times, without
// replacing anything and without reading the whole file into memory. The copy is written
// as an unnamed file in dst's folder and linked in only when complete, so nothing half
// written ever shows, not even after a kill; where the file system has no unnamed files,
// by copyFileByNamedFile. Answers whether dst now holds the copy; on failure nothing is left
// and error receives the errno of the step that failed.
bool copyFileNoReplace(const QString& src, const QString& dst, int* error = nullptr);
// The fallback of copyFileNoReplace: the copy is written under a name of ours beside dst
// (kUnfinishedCopyPrefix and six letters or digits), locked while it is written, and
// then renamed. A copy cut short by a kill leaves that name for removeUnfinishedCopies.
bool copyFileByNamedFile(const QString& src, const QString& dst, int* error = nullptr);
inline constexpr char kUnfinishedCopyPrefix[] = ".vyn-move-";
// A copy's writes to its destination, watched: while a write, sync or close of the copy's
// file is under way, the watch holds the monotonic millisecond it began, else 0. The copying
// thread names its watch (nullptr: none); any thread may read it. A destination that
// answers looks but not writes (a share gone away mid-copy) shows as a call that began long
// ago.
using CopyCallWatch = std::atomic<qint64>;
void setCopyCallWatch(CopyCallWatch* watch);
qint64 monotonicMs();
// Removes from folder the files copyFileByNamedFile left unfinished: plain files of this
// user with that form of name that no copy is writing now. Links and folders stay.
// Answers how many went.
int removeUnfinishedCopies(const QString& folder);

// Makes a new folder parent/prefixXXXXXX and holds it locked (flock) for as long as the
// answered descriptor stays open, so that removeTreeUnlessLocked of any process leaves it
// alone. Answers -1 when it cannot be made; path receives its path.
int makeLockedFolder(const QString& parent, const QString& prefix, QString* path);
// removeTree, except for a folder that some open descriptor holds locked (makeLockedFolder):
// that one stays. The lock is taken, and held during the removal, so that nobody can
// claim the folder meanwhile.
bool removeTreeUnlessLocked(const QString& path, const QString& insideFolder);

}  // namespace safefs
