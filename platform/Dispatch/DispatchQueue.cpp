/*
 * Runs dispatch work either through the main run loop or on worker threads that each queue starts
 * only when work arrives, all sharing one State record. async appends to State's deque and adds a
 * thread while fewer than maxThreads exist; each worker pops items under the mutex and runs them
 * with it released. asyncAfter goes through a one-shot main-loop timer, and sync either runs the
 * work inline or waits on a Completion. A thread-local pointer names the queue the current thread
 * is working for, and isCurrent reads it.
 */
#include "Dispatch/DispatchQueue.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "Dispatch/RunLoop.h"
#include "Dispatch/Timer.h"

namespace {
// The queue whose work the current thread is running.
thread_local const DispatchQueue* tlsCurrentQueue = nullptr;

struct CurrentQueueScope {
    // Keeps the previous pointer so nested scopes, such as sync run inline from another queue's
    // work, restore the outer queue on exit.
    explicit CurrentQueueScope(const DispatchQueue* queue) : previous(tlsCurrentQueue) { tlsCurrentQueue = queue; }
    ~CurrentQueueScope() { tlsCurrentQueue = previous; }
    const DispatchQueue* previous;
};

// A one-shot signal for sync callers.
struct Completion {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    void signal() {
        std::lock_guard lock(mutex);
        finished = true;
        done.notify_all();
    }
    void wait() {
        std::unique_lock lock(mutex);
        // The predicate covers spurious wakeups and a signal that arrives before the wait starts.
        done.wait(lock, [this] { return finished; });
    }
};
}  // namespace

// Worker threads and their pending work; shared with the threads so that a queue released from
// its own work does not pull the state away from under them.
struct DispatchQueue::State {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> work;
    std::vector<std::thread> threads;
    std::size_t maxThreads = 1;
    bool stopping = false;

    // Holds State by shared_ptr, so a worker keeps it alive after the queue is destroyed or its
    // thread detached.
    static void runWorker(std::shared_ptr<State> state, const DispatchQueue* queue) {
        CurrentQueueScope scope(queue);
        std::unique_lock lock(state->mutex);
        for (;;) {
            state->wake.wait(lock, [&] { return state->stopping || !state->work.empty(); });
            // The deque is empty here only once stopping is set, so work queued before destruction
            // still drains before the thread exits.
            if (state->work.empty()) return;
            auto item = std::move(state->work.front());
            state->work.pop_front();
            lock.unlock();
            item();
            // Destroys the item and its captures before retaking the lock, so their destructors do
            // not run while the mutex is held.
            item = nullptr;
            lock.lock();
        }
    }
};

DispatchQueue& DispatchQueue::main() {
    static DispatchQueue* queue = new DispatchQueue(Kind::main, "main-thread");
    return *queue;
}

DispatchQueue& DispatchQueue::global() {
    // Never destroyed: its idle threads may outlive static destruction.
    static DispatchQueue* queue = new DispatchQueue(Kind::concurrent, "global-default");
    return *queue;
}

DispatchQueue::DispatchQueue(std::string label) : DispatchQueue(Kind::serial, std::move(label)) {}

DispatchQueue::DispatchQueue(std::string label, std::size_t width) : DispatchQueue(Kind::concurrent, std::move(label)) {
    state_->maxThreads = std::max<std::size_t>(1, width);
}

DispatchQueue::DispatchQueue(Kind kind, std::string label)
    : kind_(kind), label_(std::move(label)), state_(std::make_shared<State>()) {
    // At least two threads, even when hardware_concurrency reports zero or one.
    if (kind_ == Kind::concurrent) state_->maxThreads = std::max(2u, std::thread::hardware_concurrency());
}

DispatchQueue::~DispatchQueue() {
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
        threads.swap(state_->threads);
    }
    state_->wake.notify_all();
    for (auto& thread : threads) {
        // A worker that runs this destructor cannot join itself; it is detached and returns once
        // it finds the deque empty with stopping set.
        if (thread.get_id() == std::this_thread::get_id())
            thread.detach();
        else
            thread.join();
    }
}

bool DispatchQueue::isCurrent() const {
    if (kind_ == Kind::main) return kivo::isMainThread();
    return tlsCurrentQueue == this;
}

void DispatchQueue::asyncAfter(double seconds, std::function<void()> work) {
    // The run loop takes timers from any thread.
    if (kind_ == Kind::main) {
        Timer::scheduledTimer(seconds, false, [work = std::move(work)](Timer&) { work(); });
        return;
    }
    // When the timer fires, the work is resubmitted to this queue, so the delay is measured on the
    // main clock but the work runs on this queue's threads.
    Timer::scheduledTimer(seconds, false, [this, work = std::move(work)](Timer&) mutable { async(std::move(work)); });
}

void DispatchQueue::async(std::function<void()> work) {
    if (kind_ == Kind::main) {
        kivo::RunLoop::main().enqueue(std::move(work));
        return;
    }
    {
        std::lock_guard lock(state_->mutex);
        state_->work.push_back(std::move(work));
        // Threads start with the first work; a serial queue has one, the global queue a few.
        if (state_->threads.size() < state_->maxThreads) state_->threads.emplace_back(&State::runWorker, state_, this);
    }
    state_->wake.notify_one();
}

void DispatchQueue::syncRun(const std::function<void()>& work) {
    // Concurrent queues run sync work inline on the caller, as does work already running on this
    // queue; a serial queue called from elsewhere is waited on.
    if (isCurrent() || kind_ == Kind::concurrent) {
        // For main, the thread-local pointer stays as it is, because isCurrent for main checks the
        // main thread instead.
        CurrentQueueScope scope(kind_ == Kind::main ? tlsCurrentQueue : this);
        work();
        return;
    }
    Completion completion;
    // Captures locals by reference; they stay valid because this frame blocks below until the work
    // signals.
    async([&] {
        work();
        completion.signal();
    });
    completion.wait();
}
