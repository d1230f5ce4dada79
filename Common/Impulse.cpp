#include "Common/Impulse.h"

#include <cmath>

#include "Dispatch/Timer.h"

void Impulse::setup(std::int64_t frames, float amount, float interval, float intensity) {
    _frames = frames;
    _step = 0;
    if (_frames < 0) _frames = 0;
    _source = amount;
    _amount = amount;
    _intensity = intensity;
    _interval = interval;
}

void Impulse::setMinMax(bool enabled, float min, float max) {
    _collision = enabled;
    _minVal = min;
    _maxVal = max;
}

void Impulse::start() {
    // Taken first: the old timer's block may hold the last reference.
    auto self = shared_from_this();
    // A second start replaces the running timer; none is left ticking out of reach of stop().
    if (_timer) _timer->invalidate();
    _timer = Timer::scheduledTimer(static_cast<double>(_interval), true,
                                   [self](Timer&) { self->animate(); });
}

void Impulse::stop() {
    // Invalidating releases the timer's block, which may hold the last reference.
    const auto keepAlive = weak_from_this().lock();
    if (_timer) {
        _timer->invalidate();
        _timer = nullptr;
    }
    reset();
}

void Impulse::animate() {
    _amount = _amount * _intensity;
    if (std::fabs(_amount) < _threshold) {
        _amount = 0.0f;
        if (onFinished) onFinished(*this);
        stop();
        return;
    }
    _step += 1;
    _value = _value + _amount;
    if (_collision && (_value <= _minVal || _value >= _maxVal)) {
        // Takes back this tick's move and turns the push around.
        _amount = -_amount;
        _value = _value + _amount;
        if (onCollision) onCollision(*this);
    }
    if (onAnimation) onAnimation(*this);
}

bool Impulse::isFinished() { return _frames < 0; }
float Impulse::getSourceValue() { return _source; }
float Impulse::getValue() { return _value; }
float Impulse::getAmount() { return _amount; }

void Impulse::reset() {
    _frames = -1;
    _step = 0;
    _amount = 0.0f;
    _value = 0.0f;
}
