// Plays animators on a timeline counted in frames: each tick advances the frame counter,
// schedules the members whose start frame has come and steps every scheduled member until it
// finishes. The timeline ends at its end frame, the largest start frame plus frame count.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "Common/Animator.h"

class Timer;

class AnimationSequencer : public std::enable_shared_from_this<AnimationSequencer> {
public:
    using MemberCallback = std::function<void(AnimationSequencer&, const std::shared_ptr<Animator>&)>;
    using FinishedCallback = std::function<void(AnimationSequencer&)>;

    static std::shared_ptr<AnimationSequencer> create() {
        return std::shared_ptr<AnimationSequencer>(new AnimationSequencer());
    }
    virtual ~AnimationSequencer() = default;
    AnimationSequencer(const AnimationSequencer&) = delete;
    AnimationSequencer& operator=(const AnimationSequencer&) = delete;

    // Places a member at a start frame, after those with an equal or earlier one.
    virtual void add(std::shared_ptr<Animator> item, std::int64_t at);
    // Takes the item off the timeline (if scheduled it keeps being stepped); the end frame is
    // recomputed but never lowered.
    virtual void remove(const std::shared_ptr<Animator>& item);
    // Empties the timeline; the end frame becomes 0.
    virtual void removeAll();
    virtual std::int64_t getCount();
    // Scheduled members.
    virtual std::int64_t getCurrentCount();
    virtual std::int64_t getCurrentFrame();
    virtual std::int64_t getCurrentIndex();
    // [main thread] Each tick of the timer advances the frame counter, then animate(); the
    // timer holds the sequencer. The frame counter is not changed here.
    virtual void start();
    // Same as reset().
    virtual void stop();
    // While paused, ticks only count frames.
    virtual void pause();
    virtual void resume();
    // Sets every member up again from its source.
    virtual void rewind();
    // Moves the frame counter: members that began earlier are stopped, the others rewound. Past
    // the end frame the sequencer stops without onFinished.
    virtual void seek(std::int64_t to);
    // The work of one tick after the frame counter has advanced.
    virtual void animate();
    // Raises the end frame to the timeline's end.
    virtual void calculateFrames();

    // Read by start() only.
    float interval = 0.005f;
    // Before a scheduled member is stepped.
    MemberCallback onAnimation;
    // When the frame counter has reached the end frame, before the sequencer stops itself.
    FinishedCallback onFinished;

protected:
    AnimationSequencer() = default;

private:
    virtual void findAnimators();
    virtual void scheduleItem(const std::shared_ptr<Animator>& item);
    // Stops the timer; frame counter and index go back to 0.
    virtual void reset();

    std::shared_ptr<Timer> _timer;
    std::int64_t _currentFrame = 0;
    std::int64_t _maxFrames = 0;
    std::vector<std::shared_ptr<Animator>> _animators;  // by start frame
    std::vector<std::shared_ptr<Animator>> _animatedItems;
    std::int64_t _currentIndex = 0;
    bool _suspended = false;
};
