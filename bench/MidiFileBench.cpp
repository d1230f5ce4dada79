// Reading a standard MIDI file into a music sequence: one track of notes with a controller change
// every eighth event. items_per_second counts the sequence's events (a note is one).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "AudioToolbox/MusicSequence.h"

namespace {

// A format 1 file written by the sequence: a tempo track and one track of `events` events.
std::vector<uint8_t> makeFile(int64_t events) {
    MusicSequence sequence = nullptr;
    MusicTrack tempo = nullptr, track = nullptr;
    NewMusicSequence(&sequence);
    MusicSequenceGetTempoTrack(sequence, &tempo);
    MusicTrackNewExtendedTempoEvent(tempo, 0, 120.0);
    MusicSequenceNewTrack(sequence, &track);
    for (int64_t i = 0; i < events; ++i) {
        const double beat = static_cast<double>(i / 4) * 0.25;
        if (i % 8 == 7) {
            const MIDIChannelMessage message{0xB0, 1, static_cast<uint8_t>(i % 128), 0};
            MusicTrackNewMIDIChannelEvent(track, beat, &message);
        } else {
            const MIDINoteMessage note{0, static_cast<uint8_t>(36 + i % 48), 100, 0, 0.25f};
            MusicTrackNewMIDINoteEvent(track, beat, &note);
        }
    }
    std::vector<uint8_t> file;
    MusicSequenceFileCreateData(sequence, kMusicSequenceFile_MIDIType, 0, 0, &file);
    DisposeMusicSequence(sequence);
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
