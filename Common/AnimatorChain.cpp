#include "Common/AnimatorChain.h"

#include <algorithm>
#include <cstdio>

#include "Dispatch/Timer.h"

void AnimatorChain::add(std::shared_ptr<Animator> item) {
    if (item) _animators.push_back(std::move(item));
}

void AnimatorChain::remove(const std::shared_ptr<Animator>& item) {
    if (!item) return;
    const auto it = std::find(_animators.begin(), _animators.end(), item);
    if (it != _animators.end()) _animators.erase(it);
}

void AnimatorChain::removeAll() {
    stop();
    _animators.clear();
}

std::int64_t AnimatorChain::getCount() { return static_cast<std::int64_t>(_animators.size()); }

std::int64_t AnimatorChain::getCurrentIndex() { return _currentIndex; }

std::shared_ptr<Animator> AnimatorChain::getCurrentItem() {
    if (_currentIndex < 0 || _currentIndex >= getCount()) return nullptr;
    return _animators[static_cast<std::size_t>(_currentIndex)];
}

void AnimatorChain::start() {
    // Taken first: the old timer's block may hold the last reference.
    auto self = shared_from_this();
    // A second start replaces the running timer; none is left ticking out of reach of stop().
    if (_timer) _timer->invalidate();
    // Below 0 the first tick moves the index to the last member.
    if (_direction < 0) _currentIndex = -1;
    _timer = Timer::scheduledTimer(static_cast<double>(interval), true,
                                   [self](Timer&) { self->animate(); });
}

void AnimatorChain::stop() { reset(); }

void AnimatorChain::setBackwards(bool direction) { _direction = direction ? -1 : 1; }

void AnimatorChain::animate() {
    if (_animators.empty()) {
        std::printf("WARNUNG: Es sind keine Animator Objekte definiert.\n");
        return;
    }
    const std::int64_t last = getCount() - 1;
    if (_currentIndex < 0 || _currentIndex > last) _currentIndex = last;
    // Held here: a callback may take it out of the list.
    const auto current = _animators[static_cast<std::size_t>(_currentIndex)];
    if (onAnimation) onAnimation(*this, current);
    if (!async) {
        current->animate();
        if (current->isFinished()) _currentIndex += _direction;
    } else {
        current->start();
        _currentIndex += _direction;
    }
    const bool passedEnd = _direction > 0 ? _currentIndex >= getCount() : _currentIndex < 0;
    if (passedEnd) {
        if (onFinished) onFinished(*this);
        stop();
    }
}

void AnimatorChain::reset() {
    // Invalidating releases the timer's block, which may hold the last reference.
    const auto keepAlive = weak_from_this().lock();
    if (_timer) {
        _timer->invalidate();
        _timer = nullptr;
    }
    _currentIndex = 0;
}
