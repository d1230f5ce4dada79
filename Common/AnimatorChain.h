// Plays animators one after another from one repeating timer: each tick steps the current
// member until it finishes, or, in asynchronous mode, starts one member per tick on its own
// timer. Forward runs go from the first member to the last, backward runs the other way.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "Common/Animator.h"

class Timer;

class AnimatorChain : public std::enable_shared_from_this<AnimatorChain> {
public:
    using MemberCallback = std::function<void(AnimatorChain&, const std::shared_ptr<Animator>&)>;
    using FinishedCallback = std::function<void(AnimatorChain&)>;

    static std::shared_ptr<AnimatorChain> create() { return std::shared_ptr<AnimatorChain>(new AnimatorChain()); }
    virtual ~AnimatorChain() = default;
    AnimatorChain(const AnimatorChain&) = delete;
    AnimatorChain& operator=(const AnimatorChain&) = delete;

    // Appends a member as it is; null is ignored.
    virtual void add(std::shared_ptr<Animator> item);
    // Takes out the item's first entry; the index is not adjusted, the item not stopped.
    virtual void remove(const std::shared_ptr<Animator>& item);
    // stop(), then empties the list.
    virtual void removeAll();
    virtual std::int64_t getCount();
    virtual std::int64_t getCurrentIndex();
    // The member at the index, or null when the index lies outside the list.
    virtual std::shared_ptr<Animator> getCurrentItem();
    // [main thread] Ticks every interval on the main run loop; the timer holds the chain. A
    // backward chain begins at its last member.
    virtual void start();
    // Same as reset().
    virtual void stop();
    // Changes the step only, not the index.
    virtual void setBackwards(bool direction);
    virtual void animate();
    // Stops the timer; the index goes back to 0. The members keep their state.
    virtual void reset();

    // Read by start() only.
    float interval = 0.005f;
    // Start members on their own timers instead of stepping them; read on every tick.
    bool async = false;
    // Before the current member is stepped or started.
    MemberCallback onAnimation;
    // When the index has passed the end, before the chain stops itself.
    FinishedCallback onFinished;

protected:
    AnimatorChain() = default;

private:
    std::shared_ptr<Timer> _timer;
    std::vector<std::shared_ptr<Animator>> _animators;
    std::int64_t _currentIndex = 0;
    std::int64_t _direction = 1;
};
