// A process with two music players playing on the sound card, for the tests of how such a process
// stops and ends. Its one argument says what happens to the sound card before a player stops:
//   quit   SDL_Quit() shuts it, as an application's main does before it returns;
//   held   its callbacks stop coming, as on a lost device;
//   wait   nothing: the probe prints "playing" and waits for a signal.
// It prints "stop <wall ms> cpu <thread CPU ms> waits <voluntary context switches>" for the stop
// of one player, then returns from main with the other one playing.
#include <SDL.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "AudioToolbox/GeneralMIDIPlayback.h"
#include "AudioToolbox/MusicPlayer.h"
#include "AudioToolbox/MusicSequence.h"

namespace {

double threadCpuMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

long threadWaits() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_nvcsw;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode != "quit" && mode != "held" && mode != "wait") return 2;
    MusicSequence sequence = nullptr;
    MusicTrack track = nullptr;
    if (NewMusicSequence(&sequence) != noErr || MusicSequenceNewTrack(sequence, &track) != noErr) return 3;
    for (int i = 0; i < 64; ++i) {
        const MIDINoteMessage note{static_cast<uint8_t>(i % 16), static_cast<uint8_t>(48 + i % 24), 100, 0, 4.0f};
        MusicTrackNewMIDINoteEvent(track, 0.25 * i, &note);
    }
    MusicPlayer players[2] = {nullptr, nullptr};
    for (auto& player : players) {
        if (NewMusicPlayer(&player) != noErr || MusicPlayerSetSequence(player, sequence) != noErr ||
            MusicPlayerStart(player) != noErr)
            return 4;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    if (mode == "wait") {
        std::printf("playing\n");
        std::fflush(stdout);
        for (;;) pause();
    }
    if (mode == "quit") SDL_Quit();
    if (mode == "held") kivo::GeneralMIDIPlayback::holdSoundCard(true);
    const long waitsBefore = threadWaits();
    const double cpuBefore = threadCpuMilliseconds();
    const auto start = std::chrono::steady_clock::now();
    MusicPlayerStop(players[0]);
    const auto took = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const double cpu = threadCpuMilliseconds() - cpuBefore;
    const long waits = threadWaits() - waitsBefore;
    std::printf("stop %.1f cpu %.1f waits %ld\n", took, cpu, waits);
    std::fflush(stdout);
    return 0;
}
