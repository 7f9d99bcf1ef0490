// Looks at folders that may never answer (a network share gone away under a hard mount,
// whose stat and open block for good): each look runs on a thread of its own that nobody
// waits for, so that the main loop goes on and can say which folder does not answer.
#pragma once

#include <QString>
#include <QVariant>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class FolderLook {
public:
    // How long a look may take before its folder counts as not answering.
    static constexpr int kNoAnswerMs = 3000;

    // Runs work on a thread of its own and answers its look at once. While a look under the
    // same key is still out, that one is answered instead, so that a folder that hangs
    // holds one thread, not one per question. Without a thread to be had, work runs here.
    static std::shared_ptr<FolderLook> start(const QString& key, std::function<QVariant(FolderLook&)> work);

    bool isDone() const { return mIsDone.load(); }
    // What the work answered; invalid until it is done.
    QVariant result() const;
    // The folder the work is at now (or was at last), as it named it.
    QString folder() const;
    // Milliseconds since the look began (monotonic).
    qint64 elapsedMs() const;
    // Out for longer than kNoAnswerMs.
    bool isNotAnswering() const { return !isDone() && elapsedMs() >= kNoAnswerMs; }

    // Called by the work before it touches folder.
    void at(const QString& folder);

private:
    explicit FolderLook(const QString& key);
    void finish(const QVariant& result);

    const QString mKey;
    const qint64 mStartNs;
    mutable std::mutex mLock;
    QString mFolder;
    QVariant mResult;
    std::atomic<bool> mIsDone{false};
};

using FolderLookPtr = std::shared_ptr<FolderLook>;
