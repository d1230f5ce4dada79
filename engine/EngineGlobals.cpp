#include "engine/EngineGlobals.h"

#include <cstdlib>
#include <mutex>

// Initial-exec: a module loaded with dlopen must not allocate its TLS block lazily on the render thread.
__attribute__((tls_model("initial-exec"))) thread_local std::atomic<int> SAMPLE_RATE{48000};
// Initial-exec: a module loaded with dlopen must not allocate its TLS block lazily on the render thread.
__attribute__((tls_model("initial-exec"))) thread_local std::atomic<int> SOUND_BUFFER_SIZE{4096};
float* denormalkillbuf = nullptr;

namespace kivo {

namespace {
__attribute__((tls_model("initial-exec"))) constinit thread_local RandomGenerator* currentRandom = nullptr;
}  // namespace

RandomGenerator* engineRandomGenerator() noexcept { return currentRandom; }

EngineScope::EngineScope(int sampleRate, RandomGenerator* random) noexcept : previous_(currentRandom) {
    SAMPLE_RATE.store(sampleRate, std::memory_order_relaxed);
    currentRandom = random;
}

EngineScope::~EngineScope() { currentRandom = previous_; }

namespace {
std::mutex& bufferMutex() {
    static std::mutex m;
    return m;
}
int bufferUsers = 0;
}  // namespace

void acquireDenormalKillBuffer() {
    std::lock_guard<std::mutex> lock(bufferMutex());
    if (bufferUsers++ > 0) return;
    auto* buffer = new float[kMaxPieceFrames];
    for (int i = 0; i < kMaxPieceFrames; ++i) {
        const float q = static_cast<float>(static_cast<double>(std::rand()) / 2147483648.0);
        buffer[i] = static_cast<float>((static_cast<double>(q) - 0.5) * 1e-16);
    }
    denormalkillbuf = buffer;
}

void releaseDenormalKillBuffer() {
    std::lock_guard<std::mutex> lock(bufferMutex());
    if (bufferUsers == 0 || --bufferUsers > 0) return;
    delete[] denormalkillbuf;
    denormalkillbuf = nullptr;
}

}  // namespace kivo
