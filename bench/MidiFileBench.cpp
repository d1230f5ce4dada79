// Reading a standard MIDI file into a music sequence: one track of notes with a controller change
// every eighth event. items_per_second counts the sequence's events (a note is one).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <vector>

#include "AudioToolbox/MusicSequence.h"
#include "AudioToolbox/StandardMIDIFile.h"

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

// Loads `file` into one sequence per iteration; every load must answer `expected`.
void loadEachIteration(benchmark::State& state, const std::vector<uint8_t>& file, OSStatus expected) {
    MusicSequence sequence = nullptr;
    NewMusicSequence(&sequence);
    for (auto _ : state) {
        const OSStatus status = MusicSequenceFileLoadData(sequence, file, kMusicSequenceFile_MIDIType, 0);
        if (status != expected) state.SkipWithError("unexpected load status");
        benchmark::DoNotOptimize(status);
    }
    DisposeMusicSequence(sequence);
}

void BM_MidiFileLoad(benchmark::State& state) {
    loadEachIteration(state, makeFile(state.range(0)), noErr);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_MidiFileLoad)->RangeMultiplier(10)->Range(1000, 1000000)->Unit(benchmark::kMillisecond);

// The densest file at the size cap: one format 0 track of running-status program changes, two
// bytes an event (33.5 M of them). It is refused once it passes the event cap; items_per_second
// counts the events read until then.
void BM_MidiFileLoadDensestAtCap(benchmark::State& state) {
    const std::size_t size = kivo::smf::kMaxFileSize;
    const std::size_t header = 14, chunkHead = 8, head = 3, end = 4;
    const std::size_t events = 1 + (size - header - chunkHead - head - end) / 2;
    std::vector<uint8_t> file(header + chunkHead + head + 2 * (events - 1) + end, 0x05);
    const uint8_t start[] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0, 'M', 'T', 'r', 'k'};
    std::copy(std::begin(start), std::end(start), file.begin());
    const auto length = static_cast<uint32_t>(file.size() - header - chunkHead);
    for (int i = 0; i < 4; ++i) file[header + 4 + i] = static_cast<uint8_t>(length >> (24 - 8 * i));
    file[header + chunkHead] = 0x00;
    file[header + chunkHead + 1] = 0xC0;
    for (std::size_t i = 1; i < events; ++i) file[header + chunkHead + 1 + 2 * i] = 0x00;
    const uint8_t endOfTrack[] = {0x00, 0xFF, 0x2F, 0x00};
    std::copy(std::begin(endOfTrack), std::end(endOfTrack), file.end() - 4);
    loadEachIteration(state, file, kAudioFileInvalidFileError);
    state.counters["file_events"] = static_cast<double>(events);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kivo::smf::kMaxEvents));
}
BENCHMARK(BM_MidiFileLoadDensestAtCap)->Unit(benchmark::kMillisecond);

}  // namespace
