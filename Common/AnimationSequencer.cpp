/*
 * Runs a timeline of animators. add and remove keep the member list sorted by start frame and
 * raise the end frame through calculateFrames. start drives animate from a repeating timer whose
 * block holds a strong reference to the sequencer. Each animate call schedules the members whose
 * start frame has come, steps the scheduled ones and drops those that have finished. findAnimators
 * resumes its scan at _currentIndex, which seek and reset set back; stop and reset cancel the
 * timer and return the frame counter to 0.
 */
#include "Common/AnimationSequencer.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "Dispatch/Timer.h"

namespace {

// Start frames may be any value; their sums saturate instead of overflowing.
std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    // __builtin_add_overflow stores the wrapped sum and reports whether it overflowed. Overflow
    // needs both operands to have the same sign, so the sign of b tells which limit to return.
    if (!__builtin_add_overflow(a, b, &sum)) return sum;
    return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

}  // namespace

void AnimationSequencer::add(std::shared_ptr<Animator> item, std::int64_t at) {
    if (!item) {
        std::printf("FEHLER: Das Animator Objekt ist ungültig.\n");
        return;
    }
    item->_startFrame = at;
    _animators.push_back(std::move(item));
    // stable_sort keeps insertion order among equal start frames: adding A and then B, both at 10,
    // leaves A before B, so A is scheduled and stepped first.
    std::stable_sort(_animators.begin(), _animators.end(),
                     [](const auto& a, const auto& b) { return a->_startFrame < b->_startFrame; });
    calculateFrames();
}

void AnimationSequencer::remove(const std::shared_ptr<Animator>& item) {
    if (item) {
        const auto it = std::find(_animators.begin(), _animators.end(), item);
        // Only the first matching entry is erased; a member that was added twice stays in the list
        // once.
        if (it != _animators.end()) _animators.erase(it);
    }
    calculateFrames();
}

void AnimationSequencer::removeAll() {
    _animators.clear();
    _maxFrames = 0;
}

std::int64_t AnimationSequencer::getCount() { return static_cast<std::int64_t>(_animators.size()); }
std::int64_t AnimationSequencer::getCurrentCount() { return static_cast<std::int64_t>(_animatedItems.size()); }
std::int64_t AnimationSequencer::getCurrentFrame() { return _currentFrame; }
std::int64_t AnimationSequencer::getCurrentIndex() { return _currentIndex; }

void AnimationSequencer::start() {
    // Taken first: the old timer's block may hold the last reference.
    auto self = shared_from_this();
    // A second start replaces the running timer; none is left ticking out of reach of stop().
    if (_timer) _timer->invalidate();
    // The block captures self strongly, so the sequencer stays alive until stop or a later start
    // invalidates this timer.
    _timer = Timer::scheduledTimer(static_cast<double>(interval), true, [self](Timer&) {
        self->_currentFrame = saturatingAdd(self->_currentFrame, 1);
        self->animate();
    });
}

void AnimationSequencer::stop() { reset(); }

void AnimationSequencer::pause() { _suspended = true; }
void AnimationSequencer::resume() { _suspended = false; }

void AnimationSequencer::rewind() {
    // The members' rewind may call back into the sequencer; walk a copy.
    const auto members = _animators;
    for (const auto& member : members) member->rewind();
}

void AnimationSequencer::seek(std::int64_t to) {
    _currentFrame = to;
    _currentIndex = 0;
    // Past the end, stop() also resets the frame counter to 0, so the value of to is not kept.
    if (to > _maxFrames) {
        stop();
        return;
    }
    const auto members = _animators;
    for (const auto& member : members) {
        // With start frames 0, 10 and 20, seek(15) stops the first two and leaves the index at 2.
        // A member that starts exactly at to is rewound, not stopped.
        if (member->_startFrame < to) {
            member->stop();
            _currentIndex += 1;
        } else {
            member->rewind();
        }
    }
}

void AnimationSequencer::animate() {
    if (_suspended) return;
    if (_animators.empty()) {
        std::printf("WARNUNG: Es sind keine Animator Objekte definiert.\n");
        return;
    }
    findAnimators();
    // Members are stepped from a copy because callbacks and member animate() calls may change
    // _animatedItems; finished members are erased from the live list.
    const auto snapshot = _animatedItems;
    for (const auto& member : snapshot) {
        if (onAnimation) onAnimation(*this, member);
        member->animate();
        if (member->isFinished()) {
            const auto it = std::find(_animatedItems.begin(), _animatedItems.end(), member);
            if (it != _animatedItems.end()) _animatedItems.erase(it);
        }
    }
    // The check runs after stepping, so members still get their step on the last frame before
    // onFinished fires.
    if (_currentFrame >= _maxFrames) {
        if (onFinished) onFinished(*this);
        stop();
    }
}

void AnimationSequencer::findAnimators() {
    // An index left past the end (members were taken out) finds nothing.
    const std::int64_t count = getCount();
    // The scan resumes at _currentIndex, which becomes the last scheduled index. With start frames
    // 0 and 5 at frame 5, both are scheduled and the index is 1, so member 0 is not scanned on the
    // next tick.
    for (std::int64_t i = _currentIndex; i < count && i < getCount(); ++i) {
        const auto member = _animators[static_cast<std::size_t>(i)];
        if (member->_startFrame <= _currentFrame && !member->isFinished()) {
            _currentIndex = i;
            scheduleItem(member);
        }
    }
}

void AnimationSequencer::scheduleItem(const std::shared_ptr<Animator>& item) {
    // Rescanning from _currentIndex visits that member again on every tick, so the duplicate check
    // keeps it from being scheduled twice.
    if (std::find(_animatedItems.begin(), _animatedItems.end(), item) == _animatedItems.end())
        _animatedItems.push_back(item);
}

void AnimationSequencer::calculateFrames() {
    for (const auto& member : _animators) {
        // A member starting at 10 with 30 frames gives an end of 40; the end frame only ever rises
        // here.
        const std::int64_t end = saturatingAdd(member->_startFrame, member->_frames);
        if (end > _maxFrames) _maxFrames = end;
    }
}

void AnimationSequencer::reset() {
    // Invalidating releases the timer's block, which may hold the last reference.
    const auto keepAlive = weak_from_this().lock();
    if (_timer) {
        _timer->invalidate();
        _timer = nullptr;
    }
    _currentIndex = 0;
    _currentFrame = 0;
}
