// Files a delivery could not put in their folder when the program had to end (the session
// ended on a failed delivery, or on one whose folder stopped answering): they are kept in a
// folder of ours that outlives the run, with where they were to go, and the next start
// delivers them, or says where they are.
#pragma once

#include <QList>
#include <functional>
#include <QString>
#include <QStringList>

namespace keptdeliveries {

// The folder that holds them: one folder per delivery kept.
QString keptRoot();

// Moves files (those still there) into a new folder below keptRoot, each under the name
// of names at its index, and notes where they were to go. Answers the new folder, or a
// null string with error set (the cause) when not one of them could be kept.
QString keep(const QStringList& files, const QStringList& names, qint32 saveType, const QString& fileSavePath,
             QString* error = nullptr);

// A delivery still kept after deliverAll: its files stay in kept; folder is where they go.
struct Undelivered {
    QString kept;
    QString folder;
    QString cause;
};

// The kept deliveries the user has not been told of yet, by their folders below keptRoot.
QStringList untoldFolders();
// The delivery kept in kept will not be told of again.
void markTold(const QString& kept);
// Where the delivery kept in kept goes, as the user chose it.
QString destinationOf(const QString& kept);

// Moves every kept delivery into its folder, never over a file there (a taken name gets a
// number), and removes what has gone. Answers the ones still kept and not yet told of.
// Any thread; it may wait on a folder that does not answer.
// at, when given, hears each folder before it is touched.
QList<Undelivered> deliverAll(const std::function<void(const QString&)>& at = {});
// Whether anything is kept at all.
bool isAnyKept();

}  // namespace keptdeliveries
