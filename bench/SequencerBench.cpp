// The render-time MIDI player's render call on a dense song: sixteen channels, each with a note
// every sixteenth of a beat, played in a loop at tempo factor 1.0 and at 0.9. items_per_second
// counts frames.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "AudioToolbox/MusicSequence.h"
#include "Dispatch/RunLoop.h"
#include "Foundation/URL.h"
#include "MIDISequences/AUMIDISequencer.h"

namespace {

// Plays the dense song in a loop at `factor` with state.range(0) frames per call.
void runSequencer(benchmark::State& state, double factor) {
    MusicSequence song = nullptr;
    NewMusicSequence(&song);
    for (std::uint8_t channel = 0; channel < 16; ++channel) {
        MusicTrack track = nullptr;
        MusicSequenceNewTrack(song, &track);
        for (int step = 0; step < 64 * 16; ++step) {
            MIDINoteMessage note{channel, static_cast<std::uint8_t>(36 + (step + channel) % 48), 100, 0, 0.05f};
            MusicTrackNewMIDINoteEvent(track, step / 16.0, &note);
        }
    }
    // Through a file, as a host loads a song (a handed-over sequence would print its dump).
    const std::string path = (std::filesystem::temp_directory_path() / "kivo-sequencer-bench.mid").string();
    MusicSequenceFileCreate(song, URL::fileURLWithPath(path), kMusicSequenceFile_MIDIType,
                            kMusicSequenceFileFlags_EraseFile, 0);
    DisposeMusicSequence(song);
    auto player = AUMIDISequencer::make();
    player->loadMIDIFile(URL::fileURLWithPath(path), true);
    std::filesystem::remove(path);
    player->setIsLooping(true);
    player->setTempoFactor(factor);
    player->start(0);
    const std::int64_t frames = state.range(0);
    std::int64_t time = 0;
    std::int64_t events = 0;
    for (auto _ : state) {
        for (const AURenderEvent* e = player->process(time, frames); e; e = e->MIDI.next) ++events;
        time += frames;
    }
    state.SetItemsProcessed(state.iterations() * frames);
    state.counters["events"] = benchmark::Counter(static_cast<double>(events), benchmark::Counter::kIsRate);
    player.reset();
    kivo::RunLoop::main().runUntilIdle();
}
void BM_SequencerProcess(benchmark::State& state) { runSequencer(state, 1.0); }
// A factor whose frames × factor leaves a fraction every call.
void BM_SequencerProcessFractional(benchmark::State& state) { runSequencer(state, 0.9); }
BENCHMARK(BM_SequencerProcess)->Arg(64)->Arg(512)->Arg(4096);
BENCHMARK(BM_SequencerProcessFractional)->Arg(512);

}  // namespace
