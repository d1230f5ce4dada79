// Dispatch queues: the main queue (run by the main run loop), serial queues with a thread of
// their own, concurrent queues with a few threads of their own, and one concurrent global queue.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

class DispatchQueue {
public:
    // The queue that the main run loop runs (kivo::RunLoop::main()).
    static DispatchQueue& main();
    // A concurrent queue shared by the process.
    static DispatchQueue& global();

    // A serial queue: work runs one item at a time, in submission order, on its own thread.
    explicit DispatchQueue(std::string label);
    // A concurrent queue: work starts in submission order, at most `width` items at a time (at
    // least one), on threads of its own.
    DispatchQueue(std::string label, std::size_t width);
    // Runs the work already submitted, then ends the queue's thread.
    ~DispatchQueue();
    DispatchQueue(const DispatchQueue&) = delete;
    DispatchQueue& operator=(const DispatchQueue&) = delete;

    const std::string& label() const { return label_; }

    // [any thread] Submits work and returns at once.
    void async(std::function<void()> work);

    // [any thread] Submits work once `seconds` have passed on the main run loop's clock (a
    // one-shot timer there; virtual time in tests). A serial queue must outlive the delay.
    void asyncAfter(double seconds, std::function<void()> work);

    // [any thread] Runs work on the queue and waits for it; returns what it returns. Called
    // from work already running on this queue (or on the main thread for the main queue),
    // the work runs at once instead of waiting for itself.
    template <typename F>
    auto sync(F&& work) {
        using R = std::invoke_result_t<F&>;
        if constexpr (std::is_void_v<R>) {
            syncRun([&work] { work(); });
        } else {
            std::optional<R> result;
            syncRun([&] { result.emplace(work()); });
            return std::move(*result);
        }
    }

    // [any thread] True while the calling thread runs work of this queue.
    bool isCurrent() const;

private:
    enum class Kind { main, serial, concurrent };
    struct State;
    DispatchQueue(Kind kind, std::string label);
    void syncRun(const std::function<void()>& work);

    Kind kind_;
    std::string label_;
    std::shared_ptr<State> state_;
};
