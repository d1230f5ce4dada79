// Moves one float value from a source to a destination in a whole number of ticks along an
// easing curve (Penner's easing equations plus an Out-In form per family). It ticks on its own
// repeating timer after start(), or a container (stack, chain, sequencer) calls animate().
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "Common/EnumEasing.h"

class Timer;

class Animator : public std::enable_shared_from_this<Animator> {
public:
    using Curve = float (Animator::*)(std::int64_t currentFrame, float sourceValue, float amount,
                                      std::int64_t numFrames);
    using ValueCallback = std::function<void(Animator&, float)>;
    using LoopCallback = std::function<void(Animator&)>;

    // Animators alive.
    static inline std::atomic<std::int64_t> classCount{0};

    // Two-phase creation: construct, then set the run up through the overridable setup().
    template <class T = Animator>
    static std::shared_ptr<T> create() {
        return std::shared_ptr<T>(new T());
    }
    template <class T = Animator>
    static std::shared_ptr<T> create(float sourceValue, float destinationValue, std::int64_t frames,
                                     float interval = 0.009f,
                                     EnumEasing type = EnumEasing::EASING_easeNone) {
        std::shared_ptr<T> animator(new T());
        animator->setup(sourceValue, destinationValue, frames, interval, type);
        return animator;
    }

    virtual ~Animator();
    Animator(const Animator&) = delete;
    Animator& operator=(const Animator&) = delete;

    // Loads a run; leaves the timer, looped and the callbacks alone.
    virtual void setup(float source, float destination, std::int64_t frames, float interval = 0.009f,
                       EnumEasing type = EnumEasing::EASING_easeNone);
    // A full-length run from the destination back to the source.
    virtual void reverse();
    // Jumps to the destination within the call (two ticks of a one-frame run).
    virtual void undo();
    virtual float getDestinationValue();
    virtual float getSourceValue();
    virtual float getValue();
    // One tick: n stepping ticks, then one closing tick that sets the destination exactly.
    virtual void animate();
    virtual bool isFinished();
    // [main thread] Ticks every interval on the main run loop; the timer holds the animator.
    virtual void start();
    virtual void stop();
    // The last requested run again from its source, linear, with the default interval.
    virtual void rewind();
    virtual void setType(EnumEasing type);
    // Takes effect at the next start().
    virtual void setInterval(float interval);

    virtual float easeInElastic(std::int64_t currentFrame, float sourceValue, float amount, std::int64_t numFrames);
    virtual float easeOutElastic(std::int64_t currentFrame, float sourceValue, float amount, std::int64_t numFrames);
    virtual float easeInOutElastic(std::int64_t currentFrame, float sourceValue, float amount, std::int64_t numFrames);
    virtual float easeOutInElastic(std::int64_t currentFrame, float sourceValue, float amount, std::int64_t numFrames);
    virtual float easeInBack(std::int64_t currentFrame, float sourceValue, float amount, std::int64_t numFrames);
    virtual float easeOutBack(std::int64_t currentFrame, float sourceValue, float amount, std::int64_t numFrames);
    virtual float easeInOutBack(std::int64_t currentFrame, float sourceValue, float amount, std::int64_t numFrames);
    virtual float easeOutInBack(std::int64_t currentFrame, float sourceValue, float amount, std::int64_t numFrames);

    // At the end of a run, turn back instead of stopping.
    bool looped = false;
    // Before each stepping tick, with the value held before the step.
    ValueCallback onAnimation;
    // After a run without looped has ended and stopped, with the destination.
    ValueCallback onFinished;
    // At each turn of a looped run.
    LoopCallback onLoop;

protected:
    Animator();

private:
    friend class AnimationSequencer;
    // Tests evaluate the private curves directly.
    friend struct AnimatorCurveProbe;

    virtual void reset();
    void selectCurve();

    virtual float easeNone(std::int64_t currentFrame, float sourceValue, float amount, std::int64_t numFrames);
    virtual float easeInQuad(std::int64_t currentFrame, float sourceValue, float amount, std::int64_t numFrames);
    virtual float easeOutQuad(std::int64_t currentFrame, float sourceValue, float amount, std::int64_t numFrames);
    virtual float easeInOutQuad(std::int64_t currentFrame, float sourceValue, float amount, std::int64_t numFrames);
    virtual float easeOutInQuad(std::int64_t currentFrame, float sourceValue, float amount, std::int64_t numFrames);
    virtual float easeInCubic(std::int64_t currentFrame, float sourceValue, float amount, std::int64_t numFrames);
    virtual float easeOutCubic(std::int64_t currentFrame, float sourceValue, float amount, std::int64_t numFrames);
    virtual float easeInOutCubic(std::int64_t currentFrame, float sourceValue, float amount, std::int64_t numFrames);
    virtual float easeOutInCubic(std::int64_t currentFrame, float sourceValue, float amount, std::int64_t numFrames);
    virtual float easeInQuart(std::int64_t currentFrame, float sourceValue, float amount, std::int64_t numFrames);
    virtual float easeOutQuart(std::int64_t currentFrame, float sourceValue, float amount, std::int64_t numFrames);
    virtual float easeInOutQuart(std::int64_t currentFrame, float sourceValue, float amount, std::int64_t numFrames);
    virtual float easeOutInQuart(std::int64_t currentFrame, float sourceValue, float amount, std::int64_t numFrames);
    virtual float easeInQuint(std::int64_t currentFrame, float sourceValue, float amount, std::int64_t numFrames);
    virtual float easeOutQuint(std::int64_t currentFrame, float sourceValue, float amount, std::int64_t numFrames);
    virtual float easeInOutQuint(std::int64_t currentFrame, float sourceValue, float amount, std::int64_t numFrames);
    virtual float easeOutInQuint(std::int64_t currentFrame, float sourceValue, float amount, std::int64_t numFrames);
    virtual float easeInSine(std::int64_t currentFrame, float sourceValue, float amount, std::int64_t numFrames);
    virtual float easeOutSine(std::int64_t currentFrame, float sourceValue, float amount, std::int64_t numFrames);
    virtual float easeInOutSine(std::int64_t currentFrame, float sourceValue, float amount, std::int64_t numFrames);
    virtual float easeOutInSine(std::int64_t currentFrame, float sourceValue, float amount, std::int64_t numFrames);
    virtual float easeInExpo(std::int64_t currentFrame, float sourceValue, float amount, std::int64_t numFrames);
    virtual float easeOutExpo(std::int64_t currentFrame, float sourceValue, float amount, std::int64_t numFrames);
    virtual float easeInOutExpo(std::int64_t currentFrame, float sourceValue, float amount, std::int64_t numFrames);
    virtual float easeOutInExpo(std::int64_t currentFrame, float sourceValue, float amount, std::int64_t numFrames);
    virtual float easeInCirc(std::int64_t currentFrame, float sourceValue, float amount, std::int64_t numFrames);
    virtual float easeOutCirc(std::int64_t currentFrame, float sourceValue, float amount, std::int64_t numFrames);
    virtual float easeInOutCirc(std::int64_t currentFrame, float sourceValue, float amount, std::int64_t numFrames);
    virtual float easeOutInCirc(std::int64_t currentFrame, float sourceValue, float amount, std::int64_t numFrames);
    virtual float easeInBounce(std::int64_t currentFrame, float sourceValue, float amount, std::int64_t numFrames);
    virtual float easeOutBounce(std::int64_t currentFrame, float sourceValue, float amount, std::int64_t numFrames);
    virtual float easeInOutBounce(std::int64_t currentFrame, float sourceValue, float amount, std::int64_t numFrames);
    virtual float easeOutInBounce(std::int64_t currentFrame, float sourceValue, float amount, std::int64_t numFrames);

    std::int64_t _startFrame = 0;  // placed on a timeline by AnimationSequencer
    std::int64_t _frameCount = 0;  // as asked at the last setup, before clamping
    std::shared_ptr<Timer> _timer;
    float _source = 0.0f;
    float _value = 0.0f;
    float _destination = 0.0f;
    float _amount = 0.0f;
    std::int64_t _frames = -1;  // -1: not set up, finished or stopped
    std::int64_t _step = 0;
    float _interval = 0.005f;
    Curve _action;
    EnumEasing _type = EnumEasing::EASING_easeNone;
};
