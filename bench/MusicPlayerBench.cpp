// Starting a music player once the process has its synthesiser: a new player on a sequence of
// a few notes, prerolled, started on the sound card (SDL's dummy driver unless one is set) and
// stopped again. items_per_second counts the starts.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>

#include "AudioToolbox/GeneralMIDIPlayback.h"
#include "AudioToolbox/MusicPlayer.h"
#include "AudioToolbox/MusicSequence.h"

namespace {

// Sixteen notes half a beat apart, all on channel 0 or one on each channel.
MusicSequence sixteenNotes(bool everyChannel) {
    MusicSequence sequence = nullptr;
    MusicTrack track = nullptr;
    NewMusicSequence(&sequence);
    MusicSequenceNewTrack(sequence, &track);
    for (int i = 0; i < 16; ++i) {
        const MIDINoteMessage note{static_cast<uint8_t>(everyChannel ? i : 0), static_cast<uint8_t>(60 + i), 100, 0, 0.5f};
        MusicTrackNewMIDINoteEvent(track, 0.5 * i, &note);
    }
    return sequence;
}

// Times `state`'s iterations of a new player's start on `sequence`; its stop stays outside.
void timeStarts(benchmark::State& state, MusicSequence sequence) {
    for (auto _ : state) {
        MusicPlayer player = nullptr;
        NewMusicPlayer(&player);
        MusicPlayerSetSequence(player, sequence);
        MusicPlayerPreroll(player);
        if (MusicPlayerStart(player) != noErr) state.SkipWithError("the player did not start");
        state.PauseTiming();
        MusicPlayerStop(player);
        DisposeMusicPlayer(player);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_MusicPlayerStart(benchmark::State& state) {
    ::setenv("SDL_AUDIODRIVER", "dummy", 0);
    MusicSequence sequence = sixteenNotes(false);
    // The first making of the synthesiser (the sound font loads) stays outside the timing.
    kivo::GeneralMIDIPlayback::prepareSynth();
    timeStarts(state, sequence);
    DisposeMusicSequence(sequence);
}
BENCHMARK(BM_MusicPlayerStart)->Unit(benchmark::kMillisecond)->Iterations(20);

// The same while another player plays: the sound card is open, and the start takes a channel
// block of the synthesiser and resets it.
void BM_MusicPlayerStartWhileAnotherPlays(benchmark::State& state) {
    ::setenv("SDL_AUDIODRIVER", "dummy", 0);
    MusicSequence sequence = sixteenNotes(true);
    kivo::GeneralMIDIPlayback::prepareSynth();
    MusicPlayer playing = nullptr;
    NewMusicPlayer(&playing);
    MusicPlayerSetSequence(playing, sequence);
    MusicPlayerStart(playing);
    timeStarts(state, sequence);
    DisposeMusicPlayer(playing);
    DisposeMusicSequence(sequence);
}
BENCHMARK(BM_MusicPlayerStartWhileAnotherPlays)->Unit(benchmark::kMicrosecond)->Iterations(200);

}  // namespace
