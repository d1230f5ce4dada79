// Runs several animators side by side from one repeating timer: every tick steps each member
// that still has a run, drops it in the tick in which it finishes, and finishes itself in the
// first tick that steps nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "Common/Animator.h"

class Timer;

class AnimatorStack : public std::enable_shared_from_this<AnimatorStack> {
public:
    using MemberCallback = std::function<void(AnimatorStack&, const std::shared_ptr<Animator>&)>;
    using FinishedCallback = std::function<void(AnimatorStack&)>;

    static std::shared_ptr<AnimatorStack> create() { return std::shared_ptr<AnimatorStack>(new AnimatorStack()); }
    virtual ~AnimatorStack() = default;
    AnimatorStack(const AnimatorStack&) = delete;
    AnimatorStack& operator=(const AnimatorStack&) = delete;

    // Appends a member as it is (neither set up nor started); null is ignored.
    virtual void add(std::shared_ptr<Animator> item);
    virtual std::int64_t getCount();
    virtual std::vector<std::shared_ptr<Animator>> getItems();
    // [main thread] Ticks every interval on the main run loop; the timer holds the stack.
    virtual void start();
    // Same as reset().
    virtual void stop();
    virtual void animate();
    // Stops the timer and empties the list; the members keep their state.
    virtual void reset();

    // Read by start() only.
    float interval = 0.005f;
    // Before a member is stepped.
    MemberCallback onAnimation;
    // In the tick that stepped no member, before the stack stops itself.
    FinishedCallback onFinished;
    // After a finished member was taken out of the list.
    MemberCallback onRemovedItem;

protected:
    AnimatorStack() = default;

private:
    std::shared_ptr<Timer> _timer;
    std::vector<std::shared_ptr<Animator>> _animators;
};
