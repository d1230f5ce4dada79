// Shared pieces of the benchmarks: deterministic noise and a stereo buffer list.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "AudioToolbox/AudioToolbox.h"

namespace kivo::bench {

inline std::vector<float> noise(size_t n, uint32_t seed, float amplitude = 0.5f) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> dist(-amplitude, amplitude);
    std::vector<float> v(n);
    for (auto& x : v) x = dist(gen);
    return v;
}

// Two channels of `frames` samples with a buffer list pointing at them.
struct StereoList {
    explicit StereoList(uint32_t frames) : left(frames), right(frames), memory(AudioBufferListSize(2)) {
        list = reinterpret_cast<AudioBufferList*>(memory.data());
        point();
    }
    // Points the list back at the owned channels with full sizes.
    void point() {
        list->mNumberBuffers = 2;
        list->mBuffers[0] = AudioBuffer{1, static_cast<uint32_t>(left.size() * 4), left.data()};
        list->mBuffers[1] = AudioBuffer{1, static_cast<uint32_t>(right.size() * 4), right.data()};
    }
    std::vector<float> left, right;
    std::vector<unsigned char> memory;
    AudioBufferList* list;
};

}  // namespace kivo::bench
