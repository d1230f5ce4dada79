// Animates one float value by a decaying push: every tick multiplies the push by the intensity
// and adds it to the value, until the push falls below a threshold. Optionally the value
// bounces between two bounds: a move that reaches a bound is taken back and the push reversed.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

class Timer;

class Impulse : public std::enable_shared_from_this<Impulse> {
public:
    using Callback = std::function<void(Impulse&)>;

    static std::shared_ptr<Impulse> create() { return std::shared_ptr<Impulse>(new Impulse()); }
    // Two-phase creation: construct, then the overridable setup().
    static std::shared_ptr<Impulse> create(std::int64_t frames, float amount, float interval = 0.009f,
                                           float intensity = 0.75f) {
        std::shared_ptr<Impulse> impulse(new Impulse());
        impulse->setup(frames, amount, interval, intensity);
        return impulse;
    }
    virtual ~Impulse() = default;
    Impulse(const Impulse&) = delete;
    Impulse& operator=(const Impulse&) = delete;

    // Loads a push; the value, threshold, bounds, callbacks and any running timer stay.
    virtual void setup(std::int64_t frames, float amount, float interval = 0.009f, float intensity = 0.75f);
    // Bounds for the value, used while enabled.
    virtual void setMinMax(bool enabled, float min, float max);
    // [main thread] Ticks every interval on the main run loop; the timer holds the impulse.
    virtual void start();
    virtual void stop();
    virtual void animate();
    virtual bool isFinished();
    // The start push given to setup.
    virtual float getSourceValue();
    virtual float getValue();
    // The push of the next moving tick, before decay; its sign is the direction.
    virtual float getAmount();

    // On every moving tick.
    Callback onAnimation;
    // Once when a run ends, before the impulse stops.
    Callback onFinished;
    // On every bounce, before onAnimation.
    Callback onCollision;

protected:
    Impulse() { reset(); }

private:
    virtual void reset();

    std::shared_ptr<Timer> _timer;
    std::int64_t _frames = -1;  // only its sign is read
    std::int64_t _step = 0;
    float _amount = 0.0f;
    float _value = 0.0f;
    float _source = 0.0f;
    float _intensity = 0.75f;
    float _threshold = 0.001f;
    float _interval = 0.009f;
    float _minVal = -1024.0f;
    float _maxVal = 1024.0f;
    bool _collision = false;
};
