// Recognises pages on worker threads, as many as there are cores, each with an engine of its
// own that is loaded once and kept for the pages that follow, until the pool has been idle
// for a while. Every document of the process hands its pages to the shared pool; pages start
// in the order they were handed in.
#pragma once

#include "OcrEngine.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace dlbn {

struct OcrLanguageSet {
    std::string dataFolder;
    std::vector<std::string> names;

    bool operator==(const OcrLanguageSet& o) const
    {
        return dataFolder == o.dataFolder && names == o.names;
    }
};

// The recognition of one page. Dropping it before it is taken stops the work on the page.
class OcrJob {
public:
    OcrJob() = default;
    ~OcrJob() { cancel(); }
    OcrJob(OcrJob&&) = default;
    OcrJob& operator=(OcrJob&& o) noexcept
    {
        cancel();
        mLines = std::move(o.mLines);
        mCancel = std::move(o.mCancel);
        return *this;
    }

    bool isDone() const;
    // Waits for the lines; throws what the recognition threw.
    std::vector<OcrLine> take();

private:
    friend class OcrPool;
    void cancel()
    {
        if (mCancel)
            *mCancel = true;
    }

    std::future<std::vector<OcrLine>> mLines;
    std::shared_ptr<std::atomic<bool>> mCancel;
};

class OcrPool {
public:
    // Makes an engine for the languages; none when they cannot be loaded.
    using EngineFactory = std::function<std::unique_ptr<OcrRecognizer>(const OcrLanguageSet&)>;

    static OcrPool& shared();

    OcrPool(int workers, EngineFactory factory,
            std::chrono::milliseconds keepEngines = std::chrono::seconds(30));
    ~OcrPool();
    OcrPool(const OcrPool&) = delete;
    OcrPool& operator=(const OcrPool&) = delete;

    // The workers at work now, at least 1: fewer than there are cores while pages have not
    // needed more, or while the memory that can be had holds no more.
    int workers();

    // DLBN_OK once an engine for the languages is at hand for the workers, else
    // DLBN_ERR_LOAD_MODULE, or DLBN_ERR_MEMORY without the room to load one. Loads on the calling thread when no worker has one yet.
    int32_t prepare(const OcrLanguageSet& languages);

    // Throws std::bad_alloc when no worker can be started.
    OcrJob recognize(const OcrLanguageSet& languages, OcrImage image);

    // Stops the pages in work, ends the workers and frees the engines; pages handed in later
    // fail at once.
    void shutDown();

private:
    struct Task {
        OcrLanguageSet languages;
        OcrImage image;
        std::promise<std::vector<OcrLine>> lines;
        std::shared_ptr<std::atomic<bool>> cancel;
    };
    struct Engine {
        OcrLanguageSet languages;
        std::unique_ptr<OcrRecognizer> recognizer;
    };

    void work(size_t slot);
    static void releaseFreedMemory();
    bool hasEngineLocked(const OcrLanguageSet& languages) const;

    // Address space an engine takes once loaded, and a worker with it (its stack and its
    // share of the allocator's arenas), beside the page it recognises.
    static constexpr size_t kEngineMemory = size_t(160) << 20;
    static constexpr size_t kWorkerMemory = kEngineMemory + (size_t(72) << 20);

    const int mMaxWorkers;
    const EngineFactory mFactory;
    const std::chrono::milliseconds mKeepEngines; // of a worker without pages
    std::mutex mLock;
    std::condition_variable mWake;
    std::deque<Task> mTasks;
    std::vector<std::thread> mThreads;
    std::vector<OcrLanguageSet> mWorkerLanguages; // of each worker's engine; empty names: none
    std::vector<std::shared_ptr<std::atomic<bool>>> mRunning; // cancel flags of the pages in work
    std::vector<Engine> mSpares; // loaded by prepare, for the first worker that needs one
    // What the pages in work may still allocate, and the signal that some of it came back.
    size_t mBooked = 0;
    std::condition_variable mMemoryFreed;
    int mIdle = 0;
    bool mStopping = false;
};

} // namespace dlbn
