// Process-wide values of the engine, shared by every kernel, effect and filter.
#pragma once

#include <atomic>

namespace kivo {
class RandomGenerator;
}

// Sample rate of the engine, as an integer. One per thread: every kernel sets its own rate
// before it builds, resets or renders its effects, so instances at different rates never see
// each other's.
extern __attribute__((tls_model("initial-exec"))) thread_local std::atomic<int> SAMPLE_RATE;
// Frame count of the piece being rendered (4096 until the first rendered piece). One per
// thread, so that instances rendered in parallel never see each other's piece length.
extern __attribute__((tls_model("initial-exec"))) thread_local std::atomic<int> SOUND_BUFFER_SIZE;
// 4096 values of tiny noise that keep recursive filters away from denormals; valid while
// any kernel lives (see DenormalKillBuffer).
extern float* denormalkillbuf;

namespace kivo {
// ln 10 to the ten digits the decibel conversions of the filters and effects use.
constexpr double kLn10 = 2.302585093;
// pi to the ten decimals the filter and effect formulas use.
constexpr double kPi = 3.1415926536;
constexpr auto kRelaxed = std::memory_order_relaxed;

// Frames of the largest rendered piece; every buffer sized from SOUND_BUFFER_SIZE uses this.
constexpr int kMaxPieceFrames = 4096;
// Highest sample rate that buffers sized from the rate are built for.
constexpr int kMaxSampleRate = 192000;

// Keeps `denormalkillbuf` valid and kMaxPieceFrames long from the first acquire to the
// last release (one per kernel).
void acquireDenormalKillBuffer();
void releaseDenormalKillBuffer();

// The random generator of the kernel working on this thread, null outside one.
RandomGenerator* engineRandomGenerator() noexcept;

// Gives the engine on this thread a kernel's rate and random generator for the lifetime of the
// scope; the rate stays set afterwards, the generator is taken back.
class EngineScope {
public:
    EngineScope(int sampleRate, RandomGenerator* random) noexcept;
    ~EngineScope();
    EngineScope(const EngineScope&) = delete;
    EngineScope& operator=(const EngineScope&) = delete;

private:
    RandomGenerator* previous_;
};
}  // namespace kivo
