// What an error message names besides its ErrorKey: the scanner or the folder it concerns
// and why that folder failed. They travel in the error's user information; the alert adds
// them to the key's text as lines of their own.
#pragma once

#include <QString>
#include <QVariantMap>

namespace errordetail {

// User-information entries.
inline constexpr char kFolderKey[] = "ErrInfo_Folder";  // text: a path
inline constexpr char kCauseKey[] = "ErrInfo_Cause";    // text: a cause key below, or the system's words
inline constexpr char kScannerKey[] = "ErrInfo_Scanner";  // text: the scanner a message is about
// An output that failed part-way: how many of its files are in place already, out of how
// many, and in which folder.
inline constexpr char kDeliveredCountKey[] = "ErrInfo_DeliveredCount";    // integer
inline constexpr char kFileCountKey[] = "ErrInfo_FileCount";              // integer
inline constexpr char kDeliveredFolderKey[] = "ErrInfo_DeliveredFolder";  // text: a path

// Causes: keys of the localized strings.
inline constexpr char kCauseDiskFull[] = "ErrCause_DiskFull";
// A file past the largest size this system lets a file have (a limit set on the process,
// or the file system's own), while the disk may well have room.
inline constexpr char kCauseFileTooLarge[] = "ErrCause_FileTooLarge";
inline constexpr char kCauseReadOnly[] = "ErrCause_ReadOnly";
inline constexpr char kCauseNoPermission[] = "ErrCause_NoPermission";
inline constexpr char kCauseMissing[] = "ErrCause_Missing";
inline constexpr char kCauseNotFolder[] = "ErrCause_NotFolder";
inline constexpr char kCauseNameTaken[] = "ErrCause_NameTaken";
inline constexpr char kCauseLink[] = "ErrCause_Link";
// A device, a pipe or a socket where a file is to be written: never replaced.
inline constexpr char kCauseNotRegularFile[] = "ErrCause_NotRegularFile";
// A folder on the way whose name is not in the system's encoding: what the program would
// make there is a look-alike of it.
inline constexpr char kCauseNameNotHeld[] = "ErrCause_NameNotHeld";
inline constexpr char kCauseOtherOwner[] = "ErrCause_OtherOwner";
inline constexpr char kCauseOpenToOthers[] = "ErrCause_OpenToOthers";
// A file system without permissions (FAT, exFAT): no folder on it can be kept to one user.
inline constexpr char kCauseModeNotKept[] = "ErrCause_ModeNotKept";
inline constexpr char kCauseFileGone[] = "ErrCause_FileGone";
inline constexpr char kCauseNameTooLong[] = "ErrCause_NameTooLong";
// The disk answered that it could not read or write the data (a failing disk or device).
inline constexpr char kCauseIOError[] = "ErrCause_IOError";
inline constexpr char kCauseCannotCreate[] = "ErrCause_CannotCreate";  // no better cause known
// A folder whose looks or writes have waited for seconds (a share gone away).
inline constexpr char kCauseNotAnswering[] = "ErrCause_NotAnswering";
// Why a program that is there could not be started.
inline constexpr char kCauseProgramPartMissing[] = "ErrCause_ProgramPartMissing";  // its interpreter or loader
inline constexpr char kCauseNotAProgram[] = "ErrCause_NotAProgram";
inline constexpr char kCauseNotAllowedToRun[] = "ErrCause_NotAllowedToRun";

// The user information naming folder and cause; an empty one leaves its entry out.
QVariantMap info(const QString& folder, const QString& cause);
// The user information naming the scanner; empty for none.
QVariantMap scannerInfo(const QString& scanner);
// info with the delivered-files entries added; info unchanged when none was delivered.
QVariantMap withDelivered(const QVariantMap& info, int delivered, int total, const QString& folder);
// The cause of a failed system call by its errno: a cause key, or else the system's own
// description of the error. Null for 0. Every cause a message or a log names comes from
// here, so that one cause is said one way wherever it shows.
QString causeOfErrno(int error);
// A cause as it is said: the localized text of a cause key; anything else, already in
// words, as it is.
QString causeText(const QString& cause);
// Why a program that is there could not be started, by the errno of its start: a cause key,
// or else the system's own description. Null for 0.
QString causeOfNoStart(int error);
// The system's own description of an errno, for what no cause key speaks of: a failed read,
// whose causes the keys (written of folders and writes) do not fit.
QString systemWords(int error);
// Why the folder cannot take a new file now, as far as can be seen from outside: missing,
// a link or a file in its place, not writable, read-only, full. Null when none is seen.
QString causeOfFolder(const QString& folder);
// The localized lines for the folder, the cause and the delivered files of the user
// information, each on a line of its own; empty when it names none of them.
QString detailText(const QVariantMap& userInfo);
// The text of the message key (localized) followed by the details, after a blank line.
QString messageText(const QString& key, const QVariantMap& userInfo);

}  // namespace errordetail
