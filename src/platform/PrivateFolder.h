// A folder meant to be this user's alone (run-time files, working folders): made and
// checked without following a link or trusting a folder another user reached first.
#pragma once

#include <QString>

namespace safefs {

// What holds the name of a folder meant to be this user's alone.
enum class PrivateFolder {
    Usable,   // a real folder of this user that nobody else can write to, now mode 0700
    NotOurs,  // something else: a link, a file, another user's folder, one others may write to
    Failed,   // nothing there, or it could not be made or looked at
};
// Makes the folder (one level, mode 0700) when missing and isMakeWhenMissing, and checks
// it without following a link; a folder of this user that others can read but not write
// is narrowed to 0700. For NotOurs, cause receives why (an errordetail cause key); for
// Failed, error receives the errno, and cause kCauseModeNotKept where the folder's file
// system cannot keep it private (nothing there is set aside: a new one would be no better).
PrivateFolder checkPrivateFolder(const QString& path, bool isMakeWhenMissing, QString* cause = nullptr,
                                 int* error = nullptr);
// The same as a yes or no.
bool ensurePrivateFolder(const QString& path);

}  // namespace safefs
