/*
 * Drives one float value from a source to a destination over a count of frames, one step per
 * animate() call, along an easing curve held as a member-function pointer. setup stores the run
 * and picks the curve through selectCurve. animate steps the value until the step count is
 * reached, then snaps the value to the destination and either stops and calls onFinished or, when
 * looped, reverses. start lets a repeating timer call animate, and that timer's block keeps the
 * animator alive until stop. Each curve maps frame t of d, source b and amount c to a value.
 */
#include "Common/Animator.h"

#include <cmath>
#include <limits>
#include <numbers>

#include "Dispatch/Timer.h"

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

float toFloat(std::int64_t frame) { return static_cast<float>(frame); }

// Float tick back to an integer tick, truncating; out-of-range values saturate and NaN gives 0.
std::int64_t toFrame(float x) {
    if (std::isnan(x)) return 0;
    // 2^63 is exact in float, so x >= kLimit catches every value too large for int64_t, while
    // -2^63 itself reaches the cast, which converts it exactly.
    constexpr float kLimit = 9223372036854775808.0f;  // 2^63
    if (x >= kLimit) return std::numeric_limits<std::int64_t>::max();
    if (x < -kLimit) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(x);
}

// 64-bit tick arithmetic of the Out-In forms; wraps instead of overflowing.
std::int64_t doubled(std::int64_t frame) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(frame) * 2u);
}
std::int64_t minus(std::int64_t a, std::int64_t b) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b));
}

}  // namespace

// The curve starts as easeNone, so animate never calls through an empty pointer before setup.
// classCount counts live animators; relaxed ordering is enough because the counter orders no other
// memory.
Animator::Animator() : _action(&Animator::easeNone) { classCount.fetch_add(1, std::memory_order_relaxed); }

Animator::~Animator() { classCount.fetch_sub(1, std::memory_order_relaxed); }

void Animator::selectCurve() {
    static constexpr Curve kCurves[] = {
        &Animator::easeNone,
        &Animator::easeInQuad, &Animator::easeOutQuad, &Animator::easeInOutQuad, &Animator::easeOutInQuad,
        &Animator::easeInCubic, &Animator::easeOutCubic, &Animator::easeInOutCubic, &Animator::easeOutInCubic,
        &Animator::easeInQuart, &Animator::easeOutQuart, &Animator::easeInOutQuart, &Animator::easeOutInQuart,
        &Animator::easeInQuint, &Animator::easeOutQuint, &Animator::easeInOutQuint, &Animator::easeOutInQuint,
        &Animator::easeInSine, &Animator::easeOutSine, &Animator::easeInOutSine, &Animator::easeOutInSine,
        &Animator::easeInExpo, &Animator::easeOutExpo, &Animator::easeInOutExpo, &Animator::easeOutInExpo,
        &Animator::easeInCirc, &Animator::easeOutCirc, &Animator::easeInOutCirc, &Animator::easeOutInCirc,
        &Animator::easeInElastic, &Animator::easeOutElastic, &Animator::easeInOutElastic, &Animator::easeOutInElastic,
        &Animator::easeInBack, &Animator::easeOutBack, &Animator::easeInOutBack, &Animator::easeOutInBack,
        &Animator::easeInBounce, &Animator::easeOutBounce, &Animator::easeInOutBounce, &Animator::easeOutInBounce,
        &Animator::easeNone,  // EASING_easeLast
    };
    // The assertion fails the build if an enumerator is added without a table entry. Entries run
    // None, then In, Out, InOut and OutIn for each family, so value 2 picks easeOutQuad. A value
    // outside the table falls back to easeNone.
    static_assert(std::size(kCurves) == static_cast<std::size_t>(EnumEasing::EASING_easeLast) + 1);
    const auto raw = static_cast<std::int64_t>(_type);
    _action = raw >= 0 && raw < static_cast<std::int64_t>(std::size(kCurves)) ? kCurves[raw] : &Animator::easeNone;
}

void Animator::setup(float source, float destination, std::int64_t frames, float interval, EnumEasing type) {
    _source = source;
    _destination = destination;
    _value = _source;
    _amount = _destination - _source;
    _frames = frames;
    // _frameCount keeps the requested count before clamping, and rewind reuses it after stop has
    // set _frames to -1.
    _frameCount = _frames;
    _step = 0;
    _interval = interval;
    _type = type;
    selectCurve();
    // A negative count or a zero amount leaves 0 frames. The next animate then skips stepping,
    // snaps to the destination and finishes, or reverses when looped.
    if (_frames < 0) _frames = 0;
    if (_amount == 0.0f) _frames = 0;
}

// Swaps the ends and keeps the current frame count, interval, curve and looped flag; setup does
// not touch looped.
void Animator::reverse() { setup(_destination, _source, _frames, _interval, _type); }

void Animator::undo() {
    _frames = 1;
    _step = 0;
    // setup overwrites the two writes above. The interval and curve come from setup's default
    // arguments, not from the current ones.
    setup(_source, _destination, 1);
    // With one frame, the first call steps to the curve's value at frame 1, which is the
    // destination for easeNone. The second call snaps to the destination and stops, firing
    // onFinished. With a zero amount, the first call finishes and the second does nothing.
    animate();
    animate();
}

float Animator::getDestinationValue() { return _destination; }
float Animator::getSourceValue() { return _source; }
float Animator::getValue() { return _value; }

// After setup with n frames there are n stepping calls, then one finishing call. Source 0,
// destination 10, 4 frames and easeNone give 2.5, 5, 7.5 and 10, then the fifth call sets 10
// exactly and stops.
void Animator::animate() {
    if (_frames < 0) return;
    if (_step < _frames) {
        // onAnimation sees the value from before this step, which is the source on the first call.
        if (onAnimation) onAnimation(*this, _value);
        _step += 1;
        // Here 1 <= _step <= _frames and _frames >= 1, so no curve is ever called with d = 0.
        _value = (this->*_action)(_step, _source, _amount, _frames);
        return;
    }
    _value = _destination;
    // A looped run reverses each time it reaches an end and never calls onFinished; stop() clears
    // looped, which ends the cycle.
    if (!looped) {
        // stop runs first, so onFinished sees isFinished() as true and this animator's timer
        // already invalidated.
        stop();
        if (onFinished) onFinished(*this, _value);
    } else {
        if (onLoop) onLoop(*this);
        reverse();
    }
}

bool Animator::isFinished() { return _frames < 0; }

void Animator::start() {
    // Taken first: the old timer's block may hold the last reference.
    auto self = shared_from_this();
    // A second start replaces the running timer; none is left ticking out of reach of stop().
    if (_timer) _timer->invalidate();
    // When the run finishes, animate's call to stop invalidates this timer. A looped run keeps the
    // timer firing until stop is called.
    _timer = Timer::scheduledTimer(static_cast<double>(_interval), true,
                                   [self](Timer&) { self->animate(); });
}

void Animator::stop() {
    // Invalidating releases the timer's block, which may hold the last reference.
    const auto keepAlive = weak_from_this().lock();
    if (_timer) {
        _timer->invalidate();
        _timer = nullptr;
    }
    reset();
}

void Animator::reset() {
    _step = 0;
    // A value of -1 is what isFinished and animate read as finished. Clearing looped means a later
    // rewind plays the run only once.
    _frames = -1;
    looped = false;
}

// Uses _frameCount rather than _frames, so the run restarts at its requested length even after
// stop: setup with 5 frames, then stop, then rewind gives 5 frames again. The interval and curve
// fall back to setup's default arguments.
void Animator::rewind() { setup(_source, _destination, _frameCount); }

void Animator::setType(EnumEasing type) {
    // Reselecting during a run changes the curve from the next step on; the step and frame counts
    // stay as they are.
    _type = type;
    selectCurve();
}

// Only stored: start() reads it, and a timer that is already running keeps its old interval.
void Animator::setInterval(float interval) { _interval = interval; }

// The curves: t and d are the frames as floats, b the source, c the amount, u = t / d and
// h = t / (d / 2). Everything is single precision, evaluated left to right as written.

float Animator::easeNone(std::int64_t currentFrame, float b, float c, std::int64_t numFrames) {
    const float t = toFloat(currentFrame), d = toFloat(numFrames);
    return c * t / d + b;
}

float Animator::easeInQuad(std::int64_t currentFrame, float b, float c, std::int64_t numFrames) {
    const float u = toFloat(currentFrame) / toFloat(numFrames);
    return c * u * u + b;
}

float Animator::easeOutQuad(std::int64_t currentFrame, float b, float c, std::int64_t numFrames) {
    const float u = toFloat(currentFrame) / toFloat(numFrames);
    return -c * u * (u - 2.0f) + b;
}

float Animator::easeInOutQuad(std::int64_t currentFrame, float b, float c, std::int64_t numFrames) {
    const float h = toFloat(currentFrame) / (toFloat(numFrames) / 2.0f);
    if (h < 1.0f) return c / 2.0f * h * h + b;
    const float k = h - 1.0f;
    return -c / 2.0f * (k * (k - 2.0f) - 1.0f) + b;
}

float Animator::easeOutInQuad(std::int64_t t, float b, float c, std::int64_t d) {
    // d / 2 is integer division. With d = 4, t = 1 runs OutQuad(2, b, c/2, 4) = b + 0.375c, t = 2
    // runs InQuad(0, b + c/2, c/2, 4) = b + c/2, and t = 4 ends at b + c. With an odd d = 5, t = 2
    // already takes the second half, with frame -1.
    if (t < d / 2) return Animator::easeOutQuad(doubled(t), b, c / 2.0f, d);
    return Animator::easeInQuad(minus(doubled(t), d), b + c / 2.0f, c / 2.0f, d);
}

float Animator::easeInCubic(std::int64_t currentFrame, float b, float c, std::int64_t numFrames) {
    const float u = toFloat(currentFrame) / toFloat(numFrames);
    return c * u * u * u + b;
}

float Animator::easeOutCubic(std::int64_t currentFrame, float b, float c, std::int64_t numFrames) {
    const float k = toFloat(currentFrame) / toFloat(numFrames) - 1.0f;
    return c * (k * k * k + 1.0f) + b;
}

float Animator::easeInOutCubic(std::int64_t currentFrame, float b, float c, std::int64_t numFrames) {
    const float h = toFloat(currentFrame) / (toFloat(numFrames) / 2.0f);
    if (h < 1.0f) return c / 2.0f * h * h * h + b;
    const float k = h - 2.0f;
    return c / 2.0f * (k * k * k + 2.0f) + b;
}

float Animator::easeOutInCubic(std::int64_t t, float b, float c, std::int64_t d) {
    if (t < d / 2) return Animator::easeOutCubic(doubled(t), b, c / 2.0f, d);
    return Animator::easeInCubic(minus(doubled(t), d), b + c / 2.0f, c / 2.0f, d);
}

float Animator::easeInQuart(std::int64_t currentFrame, float b, float c, std::int64_t numFrames) {
    const float u = toFloat(currentFrame) / toFloat(numFrames);
    return c * u * u * u * u + b;
}

float Animator::easeOutQuart(std::int64_t currentFrame, float b, float c, std::int64_t numFrames) {
    const float k = toFloat(currentFrame) / toFloat(numFrames) - 1.0f;
    return -c * (k * k * k * k - 1.0f) + b;
}

float Animator::easeInOutQuart(std::int64_t currentFrame, float b, float c, std::int64_t numFrames) {
    const float h = toFloat(currentFrame) / (toFloat(numFrames) / 2.0f);
    if (h < 1.0f) return c / 2.0f * h * h * h * h + b;
    const float k = h - 2.0f;
    return -c / 2.0f * (k * k * k * k - 2.0f) + b;
}

float Animator::easeOutInQuart(std::int64_t t, float b, float c, std::int64_t d) {
    if (t < d / 2) return Animator::easeOutQuart(doubled(t), b, c / 2.0f, d);
    return Animator::easeInQuart(minus(doubled(t), d), b + c / 2.0f, c / 2.0f, d);
}

float Animator::easeInQuint(std::int64_t currentFrame, float b, float c, std::int64_t numFrames) {
    const float u = toFloat(currentFrame) / toFloat(numFrames);
    return c * u * u * u * u * u + b;
}

float Animator::easeOutQuint(std::int64_t currentFrame, float b, float c, std::int64_t numFrames) {
    const float k = toFloat(currentFrame) / toFloat(numFrames) - 1.0f;
    return c * (k * k * k * k * k + 1.0f) + b;
}

float Animator::easeInOutQuint(std::int64_t currentFrame, float b, float c, std::int64_t numFrames) {
    const float h = toFloat(currentFrame) / (toFloat(numFrames) / 2.0f);
    if (h < 1.0f) return c / 2.0f * h * h * h * h * h + b;
    const float k = h - 2.0f;
    return c / 2.0f * (k * k * k * k * k + 2.0f) + b;
}

float Animator::easeOutInQuint(std::int64_t t, float b, float c, std::int64_t d) {
    if (t < d / 2) return Animator::easeOutQuint(doubled(t), b, c / 2.0f, d);
    return Animator::easeInQuint(minus(doubled(t), d), b + c / 2.0f, c / 2.0f, d);
}

float Animator::easeInSine(std::int64_t currentFrame, float b, float c, std::int64_t numFrames) {
    const float u = toFloat(currentFrame) / toFloat(numFrames);
    return -c * std::cos(u * kPi / 2.0f) + c + b;
}

float Animator::easeOutSine(std::int64_t currentFrame, float b, float c, std::int64_t numFrames) {
    const float u = toFloat(currentFrame) / toFloat(numFrames);
    return c * std::sin(u * kPi / 2.0f) + b;
}

float Animator::easeInOutSine(std::int64_t currentFrame, float b, float c, std::int64_t numFrames) {
    const float t = toFloat(currentFrame), d = toFloat(numFrames);
    return -c / 2.0f * (std::cos(kPi * t / d) - 1.0f) + b;
}

float Animator::easeOutInSine(std::int64_t t, float b, float c, std::int64_t d) {
    if (t < d / 2) return Animator::easeOutSine(doubled(t), b, c / 2.0f, d);
    return Animator::easeInSine(minus(doubled(t), d), b + c / 2.0f, c / 2.0f, d);
}

float Animator::easeInExpo(std::int64_t currentFrame, float b, float c, std::int64_t numFrames) {
    const float t = toFloat(currentFrame), d = toFloat(numFrames);
    // The guard is needed because the formula at t = 0 gives b + c/1024 rather than b.
    if (t == 0.0f) return b;
    return c * std::pow(2.0f, 10.0f * (t / d - 1.0f)) + b;
}

float Animator::easeOutExpo(std::int64_t currentFrame, float b, float c, std::int64_t numFrames) {
    const float t = toFloat(currentFrame), d = toFloat(numFrames);
    // Likewise, 1 - 2^-10 would leave the last frame short of b + c.
    if (t == d) return b + c;
    return c * (1.0f - std::pow(2.0f, -10.0f * t / d)) + b;
}

float Animator::easeInOutExpo(std::int64_t currentFrame, float b, float c, std::int64_t numFrames) {
    const float t = toFloat(currentFrame), d = toFloat(numFrames);
    if (t == 0.0f) return b;
    if (t == d) return b + c;
    const float h = t / (d / 2.0f);
    // h runs from 0 to 2. Below 1 this is the In half scaled by c/2; otherwise it is the Out half,
    // offset by c/2.
    if (h < 1.0f) return c / 2.0f * std::pow(2.0f, 10.0f * (h - 1.0f)) + b;
    return c / 2.0f * (2.0f - std::pow(2.0f, -10.0f * (h - 1.0f))) + b;
}

float Animator::easeOutInExpo(std::int64_t t, float b, float c, std::int64_t d) {
    if (t < d / 2) return Animator::easeOutExpo(doubled(t), b, c / 2.0f, d);
    return Animator::easeInExpo(minus(doubled(t), d), b + c / 2.0f, c / 2.0f, d);
}

float Animator::easeInCirc(std::int64_t currentFrame, float b, float c, std::int64_t numFrames) {
    const float u = toFloat(currentFrame) / toFloat(numFrames);
    return -c * (std::sqrt(1.0f - u * u) - 1.0f) + b;
}

float Animator::easeOutCirc(std::int64_t currentFrame, float b, float c, std::int64_t numFrames) {
    const float k = toFloat(currentFrame) / toFloat(numFrames) - 1.0f;
    return c * std::sqrt(1.0f - k * k) + b;
}

float Animator::easeInOutCirc(std::int64_t currentFrame, float b, float c, std::int64_t numFrames) {
    const float h = toFloat(currentFrame) / (toFloat(numFrames) / 2.0f);
    if (h < 1.0f) return -c / 2.0f * (std::sqrt(1.0f - h * h) - 1.0f) + b;
    const float k = h - 2.0f;
    return c / 2.0f * (std::sqrt(1.0f - k * k) + 1.0f) + b;
}

float Animator::easeOutInCirc(std::int64_t t, float b, float c, std::int64_t d) {
    if (t < d / 2) return Animator::easeOutCirc(doubled(t), b, c / 2.0f, d);
    return Animator::easeInCirc(minus(doubled(t), d), b + c / 2.0f, c / 2.0f, d);
}

// Elastic: amplitude c, period 0.3 of the run (0.45 for InOut), phase shift a quarter period.

float Animator::easeInElastic(std::int64_t currentFrame, float b, float c, std::int64_t numFrames) {
    const float t = toFloat(currentFrame), d = toFloat(numFrames);
    if (t == 0.0f) return b;
    const float u = t / d;
    if (u == 1.0f) return b + c;
    const float p = d * 0.3f;
    const float s = p / 4.0f;
    const float k = u - 1.0f;
    return -(c * std::pow(2.0f, 10.0f * k) * std::sin((k * d - s) * (2.0f * kPi) / p)) + b;
}

float Animator::easeOutElastic(std::int64_t currentFrame, float b, float c, std::int64_t numFrames) {
    const float t = toFloat(currentFrame), d = toFloat(numFrames);
    if (t == 0.0f) return b;
    const float u = t / d;
    if (u == 1.0f) return b + c;
    const float p = d * 0.3f;
    const float s = p / 4.0f;
    return c * std::pow(2.0f, -10.0f * u) * std::sin((u * d - s) * (2.0f * kPi) / p) + c + b;
}

float Animator::easeInOutElastic(std::int64_t currentFrame, float b, float c, std::int64_t numFrames) {
    const float t = toFloat(currentFrame), d = toFloat(numFrames);
    if (t == 0.0f) return b;
    const float h = t / (d / 2.0f);
    // h equals 2 only when t equals d, which returns the exact end value.
    if (h == 2.0f) return b + c;
    const float p = d * 0.45000002f;
    const float s = p / 4.0f;
    const float k = h - 1.0f;
    const float a = (k * d - s) * 2.0f * kPi / p;
    if (h < 1.0f) return -0.5f * (c * std::pow(2.0f, 10.0f * k) * std::sin(a)) + b;
    return c * std::pow(2.0f, -10.0f * k) * std::sin(a) * 0.5f + c + b;
}

// Reaches its halves through virtual dispatch, so a derived animator's Elastic halves apply.
float Animator::easeOutInElastic(std::int64_t t, float b, float c, std::int64_t d) {
    if (t < d / 2) return easeOutElastic(doubled(t), b, c / 2.0f, d);
    return easeInElastic(minus(doubled(t), d), b + c / 2.0f, c / 2.0f, d);
}

// Back: overshoot 1.70158 (1.70158 * 1.525 for InOut).

float Animator::easeInBack(std::int64_t currentFrame, float b, float c, std::int64_t numFrames) {
    const float u = toFloat(currentFrame) / toFloat(numFrames);
    // This is c·u²·((s+1)u - s) with s = 1.70158 expanded; at u = 1 it gives b + c.
    return c * u * u * (2.70158f * u - 1.70158f) + b;
}

float Animator::easeOutBack(std::int64_t currentFrame, float b, float c, std::int64_t numFrames) {
    const float k = toFloat(currentFrame) / toFloat(numFrames) - 1.0f;
    return c * (k * k * (2.70158f * k + 1.70158f) + 1.0f) + b;
}

float Animator::easeInOutBack(std::int64_t currentFrame, float b, float c, std::int64_t numFrames) {
    const float h = toFloat(currentFrame) / (toFloat(numFrames) / 2.0f);
    // The constants are s' + 1 and s' for s' = 1.70158 × 1.525, applied to each half scaled by
    // c/2.
    if (h < 1.0f) return c / 2.0f * (h * h * (3.5949094f * h - 2.5949094f)) + b;
    const float k = h - 2.0f;
    return c / 2.0f * (k * k * (3.5949094f * k + 2.5949094f) + 2.0f) + b;
}

// Like the Elastic form, through virtual dispatch.
float Animator::easeOutInBack(std::int64_t t, float b, float c, std::int64_t d) {
    if (t < d / 2) return easeOutBack(doubled(t), b, c / 2.0f, d);
    return easeInBack(minus(doubled(t), d), b + c / 2.0f, c / 2.0f, d);
}

// Bounce: segments bounded at 1/2.75, 2/2.75 and 2.5/2.75 of the run, compared strictly.

float Animator::easeOutBounce(std::int64_t currentFrame, float b, float c, std::int64_t numFrames) {
    const float u = toFloat(currentFrame) / toFloat(numFrames);
    // Each segment is 7.5625(u - m)² plus an offset, where 7.5625 = 2.75². The centres m are 1.5,
    // 2.25 and 2.625 over 2.75, which makes each parabola reach 1 at its segment's bounds.
    if (u < 0.36363637f) return c * (7.5625f * u * u) + b;
    if (u < 0.72727275f) {
        const float k = u - 0.54545456f;
        return c * (7.5625f * k * k + 0.75f) + b;
    }
    if (u < 0.90909094f) {
        const float k = u - 0.8181818f;
        return c * (7.5625f * k * k + 0.9375f) + b;
    }
    // At u = 1, k = 0.125/2.75 and the result is c(0.015625 + 0.984375) + b = b + c.
    const float k = u - 0.95454544f;
    return c * (7.5625f * k * k + 0.984375f) + b;
}

float Animator::easeInBounce(std::int64_t currentFrame, float b, float c, std::int64_t numFrames) {
    const float t = toFloat(currentFrame), d = toFloat(numFrames);
    // Mirrors easeOutBounce in both time and value. d - t and d go back through toFrame because
    // easeOutBounce takes frames; the round trip is exact for whole counts below 2^24.
    return c - Animator::easeOutBounce(toFrame(d - t), 0.0f, c, toFrame(d)) + b;
}

float Animator::easeInOutBounce(std::int64_t currentFrame, float b, float c, std::int64_t numFrames) {
    const float t = toFloat(currentFrame), d = toFloat(numFrames);
    // Each half runs a bounce over the doubled frame with the full d and scales it by 0.5; the
    // second half starts at c/2.
    if (t < d / 2.0f) return Animator::easeInBounce(toFrame(t * 2.0f), 0.0f, c, toFrame(d)) * 0.5f + b;
    return Animator::easeOutBounce(toFrame(t * 2.0f - d), 0.0f, c, toFrame(d)) * 0.5f + c * 0.5f + b;
}

float Animator::easeOutInBounce(std::int64_t t, float b, float c, std::int64_t d) {
    // Splits the run the same way as easeOutInQuad; its second half reaches easeInBounce, which
    // mirrors through easeOutBounce.
    if (t < d / 2) return Animator::easeOutBounce(doubled(t), b, c / 2.0f, d);
    return Animator::easeInBounce(minus(doubled(t), d), b + c / 2.0f, c / 2.0f, d);
}
