// Reading a standard MIDI file into a music sequence: notes in running status, with a controller
// change every eighth event, in one track. items_per_second counts file events.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "AudioToolbox/MusicSequence.h"

namespace {

void vlq(std::vector<uint8_t>& out, uint32_t value) {
    uint8_t bytes[4];
    int n = 0;
    do {
        bytes[n++] = value & 0x7F;
        value >>= 7;
    } while (value != 0);
    while (n > 1) out.push_back(bytes[--n] | 0x80);
    out.push_back(bytes[0]);
}

// A format 1 file: a tempo track and one track of `events` events.
std::vector<uint8_t> makeFile(int64_t events) {
    std::vector<uint8_t> track;
    for (int64_t i = 0; i < events; ++i) {
        const auto key = static_cast<uint8_t>(36 + i / 2 % 48);
        if (i % 8 == 7) {
            vlq(track, 0);
            track.insert(track.end(), {0xB0, 1, static_cast<uint8_t>(i % 128)});
        } else {
            vlq(track, i % 2 == 0 ? 0 : 120);
            track.insert(track.end(), {0x90, key, static_cast<uint8_t>(i % 2 == 0 ? 100 : 0)});
        }
    }
    track.insert(track.end(), {0, 0xFF, 0x2F, 0});
    std::vector<uint8_t> file{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 2, 0x01, 0xE0,
                              'M', 'T', 'r', 'k', 0, 0, 0, 11, 0, 0xFF, 0x51, 3, 0x07, 0xA1, 0x20, 0, 0xFF, 0x2F, 0,
                              'M', 'T', 'r', 'k'};
    const auto size = static_cast<uint32_t>(track.size());
    file.insert(file.end(), {static_cast<uint8_t>(size >> 24), static_cast<uint8_t>(size >> 16),
                             static_cast<uint8_t>(size >> 8), static_cast<uint8_t>(size)});
    file.insert(file.end(), track.begin(), track.end());
    return file;
}

void BM_MidiFileLoad(benchmark::State& state) {
    const auto file = makeFile(state.range(0));
    MusicSequence sequence = nullptr;
    NewMusicSequence(&sequence);
    for (auto _ : state) {
        const OSStatus status = MusicSequenceFileLoadData(sequence, file, kMusicSequenceFile_MIDIType, 0);
        if (status != noErr) state.SkipWithError("load failed");
        benchmark::DoNotOptimize(status);
    }
    DisposeMusicSequence(sequence);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_MidiFileLoad)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMillisecond);

}  // namespace
