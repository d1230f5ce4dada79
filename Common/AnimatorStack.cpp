#include "Common/AnimatorStack.h"

#include <algorithm>

#include "Dispatch/Timer.h"

void AnimatorStack::add(std::shared_ptr<Animator> item) {
    if (item) _animators.push_back(std::move(item));
}

std::int64_t AnimatorStack::getCount() { return static_cast<std::int64_t>(_animators.size()); }

std::vector<std::shared_ptr<Animator>> AnimatorStack::getItems() { return _animators; }

void AnimatorStack::start() {
    // Taken first: the old timer's block may hold the last reference.
    auto self = shared_from_this();
    // A second start replaces the running timer; none is left ticking out of reach of stop().
    if (_timer) _timer->invalidate();
    _timer = Timer::scheduledTimer(static_cast<double>(interval), true,
                                   [self](Timer&) { self->animate(); });
}

void AnimatorStack::stop() { reset(); }

void AnimatorStack::animate() {
    // Members added during the tick are first looked at in the next one.
    const auto snapshot = _animators;
    bool stepped = false;
    for (const auto& member : snapshot) {
        if (member->isFinished()) continue;
        if (onAnimation) onAnimation(*this, member);
        member->animate();
        stepped = true;
        if (member->isFinished()) {
            // A callback may have emptied the list meanwhile; then there is nothing to take out.
            const auto it = std::find(_animators.begin(), _animators.end(), member);
            if (it == _animators.end()) continue;
            _animators.erase(it);
            if (onRemovedItem) onRemovedItem(*this, member);
        }
    }
    if (!stepped) {
        if (onFinished) onFinished(*this);
        stop();
    }
}

void AnimatorStack::reset() {
    // Invalidating releases the timer's block, which may hold the last reference.
    const auto keepAlive = weak_from_this().lock();
    if (_timer) {
        _timer->invalidate();
        _timer = nullptr;
    }
    _animators.clear();
}
