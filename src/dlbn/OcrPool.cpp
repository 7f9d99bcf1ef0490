#include "OcrPool.h"

#include "DlbnFailure.h"
#include "dlbn.h"
#include "ShortMemory.h"
#include "ThreadStart.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <new>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace dlbn {

bool OcrJob::isDone() const
{
    return mLines.valid()
            && mLines.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

std::vector<OcrLine> OcrJob::take()
{
    if (!mLines.valid())
        throw DlbnFailure(DLBN_ERR_OCR);
    mCancel.reset();
    return mLines.get();
}

namespace {

OcrPool* sharedPool = nullptr;

void endSharedPool()
{
    sharedPool->shutDown();
}

} // namespace

OcrPool& OcrPool::shared()
{
    // The engines hold caches of tesseract that are made when the first engine loads and go
    // with the other statics at exit. So the pool is ended by a handler registered after that
    // load, which runs before them, and is never destroyed: late callers find it stopped.
    static OcrPool* pool = sharedPool = new OcrPool(
            static_cast<int>(std::max(1u, std::thread::hardware_concurrency())),
            [](const OcrLanguageSet& set) -> std::unique_ptr<OcrRecognizer> {
                auto engine = std::make_unique<OcrEngine>();
                if (engine->load(set.dataFolder, set.names) != DLBN_OK)
                    return nullptr;
                static std::once_flag registered;
                std::call_once(registered, [] { std::atexit(endSharedPool); });
                return engine;
            });
    return *pool;
}

OcrPool::OcrPool(int workers, EngineFactory factory, std::chrono::milliseconds keepEngines)
    : mMaxWorkers(std::max(1, workers)), mFactory(std::move(factory)), mKeepEngines(keepEngines)
{
}

OcrPool::~OcrPool()
{
    shutDown();
}

void OcrPool::shutDown()
{
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> lock(mLock);
        mStopping = true;
        mTasks.clear();
        for (auto& flag : mRunning)
            if (flag)
                *flag = true;
        threads.swap(mThreads);
    }
    mWake.notify_all();
    mMemoryFreed.notify_all();
    for (auto& t : threads)
        t.join();
    std::lock_guard<std::mutex> lock(mLock);
    mSpares.clear();
}

int OcrPool::workers()
{
    std::lock_guard<std::mutex> lock(mLock);
    return std::max(1, static_cast<int>(mThreads.size()));
}

bool OcrPool::hasEngineLocked(const OcrLanguageSet& languages) const
{
    for (const auto& l : mWorkerLanguages)
        if (l == languages)
            return true;
    for (const auto& e : mSpares)
        if (e.languages == languages)
            return true;
    return false;
}

int32_t OcrPool::prepare(const OcrLanguageSet& languages)
{
    {
        std::lock_guard<std::mutex> lock(mLock);
        if (mStopping)
            return DLBN_ERR_LOAD_MODULE;
        if (hasEngineLocked(languages))
            return DLBN_OK;
    }
    if (!shortmemory::canHave("OCR engine", kEngineMemory))
        return DLBN_ERR_MEMORY;
    std::unique_ptr<OcrRecognizer> engine = mFactory(languages);
    if (!engine)
        return DLBN_ERR_LOAD_MODULE;
    std::lock_guard<std::mutex> lock(mLock);
    if (!mStopping && !hasEngineLocked(languages))
        mSpares.push_back({languages, std::move(engine)});
    return DLBN_OK;
}

OcrJob OcrPool::recognize(const OcrLanguageSet& languages, OcrImage image)
{
    Task task{languages, std::move(image), {}, std::make_shared<std::atomic<bool>>(false)};
    OcrJob job;
    job.mLines = task.lines.get_future();
    job.mCancel = task.cancel;
    std::unique_lock<std::mutex> lock(mLock);
    if (mStopping) {
        task.lines.set_exception(std::make_exception_ptr(DlbnFailure(DLBN_ERR_OCR)));
        return job;
    }
    mTasks.push_back(std::move(task));
    // Workers are started as pages come, so a process that never recognises has none.
    // Each worker more holds an engine and a page of its own: under an address-space limit
    // only as many as there is room for, so that a page is done by fewer workers rather than
    // failed by many.
    // The room is had beside what the workers started before still take: the pages booked,
    // the engines not loaded yet, and the two pages more that the document holds a worker.
    const OcrImage& latest = mTasks.back().image;
    size_t enginesToCome = 0;
    for (const auto& l : mWorkerLanguages)
        if (l == OcrLanguageSet())
            ++enginesToCome;
    enginesToCome -= std::min(enginesToCome, mSpares.size());
    const size_t worker = mBooked + enginesToCome * kEngineMemory + kWorkerMemory
            + OcrEngine::workingMemoryFor(latest) + 2 * latest.pixels.size();
    if (mIdle < static_cast<int>(mTasks.size())
            && static_cast<int>(mThreads.size()) < mMaxWorkers
            && (mThreads.empty() || shortmemory::canHave("OCR worker", worker))) {
        mThreads.reserve(mThreads.size() + 1);
        mWorkerLanguages.emplace_back();
        mRunning.emplace_back();
        const size_t slot = mThreads.size();
        std::thread thread = threadstart::start("OCR", [this, slot] { work(slot); });
        if (thread.joinable()) {
            mThreads.push_back(std::move(thread));
        } else {
            mWorkerLanguages.pop_back();
            mRunning.pop_back();
            if (mThreads.empty()) {
                // No worker at all: the page fails as short of memory.
                mTasks.pop_back();
                throw std::bad_alloc();
            }
            // The workers there are will come to the page.
        }
    }
    lock.unlock();
    mWake.notify_one();
    return job;
}

void OcrPool::work(size_t slot)
{
    std::unique_ptr<OcrRecognizer> engine;
    std::unique_lock<std::mutex> lock(mLock);
    const auto hasWork = [this] { return mStopping || !mTasks.empty(); };
    for (;;) {
        ++mIdle;
        if (!mWake.wait_for(lock, mKeepEngines, hasWork)) {
            // Long without pages: the engine's memory goes back, the next page loads one.
            mWorkerLanguages[slot] = OcrLanguageSet();
            std::unique_ptr<OcrRecognizer> old = std::move(engine);
            lock.unlock();
            old.reset();
            releaseFreedMemory();
            lock.lock();
            mWake.wait(lock, hasWork);
        }
        --mIdle;
        if (mStopping)
            break;
        Task task = std::move(mTasks.front());
        mTasks.pop_front();
        if (*task.cancel)
            continue;
        int32_t loadFailure = DLBN_ERR_LOAD_MODULE;
        mRunning[slot] = task.cancel;
        if (!engine || !(mWorkerLanguages[slot] == task.languages)) {
            mWorkerLanguages[slot] = OcrLanguageSet();
            std::unique_ptr<OcrRecognizer> old = std::move(engine);
            const auto spare = std::find_if(mSpares.begin(), mSpares.end(), [&](const Engine& e) {
                return e.languages == task.languages;
            });
            if (spare != mSpares.end()) {
                engine = std::move(spare->recognizer);
                mSpares.erase(spare);
            }
            lock.unlock();
            old.reset();
            lock.lock();
            // A load that cannot have its memory would fail somewhere inside the engine. It
            // waits for the pages in work on other workers, as a page waits for its room below,
            // and is booked while it loads; alone without room, the page cannot be done.
            bool loadable = engine != nullptr;
            bool trimmed = false;
            while (!engine && !mStopping && !*task.cancel) {
                loadable = shortmemory::canHave("OCR engine", mBooked + kEngineMemory);
                if (loadable)
                    break;
                if (mBooked != 0) {
                    mMemoryFreed.wait(lock);
                } else if (!trimmed) {
                    // What the other engines freed may still be kept by the allocator.
                    lock.unlock();
                    releaseFreedMemory();
                    lock.lock();
                    trimmed = true;
                } else {
                    loadFailure = DLBN_ERR_MEMORY;
                    break;
                }
            }
            if (!engine && loadable) {
                mBooked += kEngineMemory;
                lock.unlock();
                try {
                    engine = mFactory(task.languages);
                } catch (const std::bad_alloc&) {
                    engine.reset();
                    loadFailure = DLBN_ERR_MEMORY;
                }
                lock.lock();
                mBooked -= kEngineMemory;
                mMemoryFreed.notify_all();
            }
            if (engine)
                mWorkerLanguages[slot] = task.languages;
        }
        // The pages in work on other workers have not all taken their memory yet: the room
        // is had for theirs and this one together, or this one waits for them. Alone without
        // room, the page cannot be done.
        const size_t need = engine ? OcrEngine::workingMemoryFor(task.image) : 0;
        bool room = false;
        while (engine && !mStopping && !*task.cancel) {
            room = shortmemory::canHave("OCR page", mBooked + need);
            if (room || mBooked == 0)
                break;
            mMemoryFreed.wait(lock);
        }
        if (room)
            mBooked += need;
        lock.unlock();
        try {
            if (!engine)
                throw DlbnFailure(loadFailure);
            if (!room)
                throw DlbnFailure(DLBN_ERR_MEMORY);
            std::vector<OcrLine> lines = engine->recognize(task.image, task.cancel.get());
            task.image = OcrImage(); // the page's pixels go before the next page comes
            task.lines.set_value(std::move(lines));
        } catch (const std::bad_alloc&) {
            // Cut short inside the engine, which may not be whole afterwards: the next page
            // loads a new one.
            task.lines.set_exception(std::current_exception());
            engine.reset();
        } catch (...) {
            task.lines.set_exception(std::current_exception());
        }
        lock.lock();
        if (!engine)
            mWorkerLanguages[slot] = OcrLanguageSet();
        if (room) {
            mBooked -= need;
            mMemoryFreed.notify_all();
        }
        mRunning[slot].reset();
        if (mTasks.empty() && mIdle + 1 == static_cast<int>(mThreads.size())) {
            // The last page of a batch: what the engines freed goes back to the system
            // instead of staying with each worker's heap.
            lock.unlock();
            releaseFreedMemory();
            lock.lock();
        }
    }
}

void OcrPool::releaseFreedMemory()
{
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

} // namespace dlbn
