// Feeds arbitrary bytes, as a file, to the render-time MIDI player and runs a few hundred render
// cycles with a seek, a tempo change and a queued message on the way. Every chain must end,
// hold no record longer than its three bytes, and keep its times in order within the cycle's
// window (a late event may carry the immediate time).
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "Dispatch/RenderThread.h"
#include "Dispatch/RunLoop.h"
#include "Foundation/URL.h"
#include "MIDISequences/AUMIDISequencer.h"

namespace {

std::string playerInput;

void require(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!std::freopen("/dev/null", "w", stdout)) std::abort();
    char folder[] = "/tmp/fuzz_midi_player.XXXXXX";
    if (!::mkdtemp(folder)) std::abort();
    playerInput = std::string(folder) + "/input.mid";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FILE* file = std::fopen(playerInput.c_str(), "wb");
    if (!file) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, file) != size) std::abort();
    std::fclose(file);

    auto& loop = kivo::RunLoop::main();
    auto player = AUMIDISequencer::make();
    player->setSamplerate(size > 1 && (data[1] & 1) ? 44100.0 : 8000.0);
    player->loadMIDIFile(URL::fileURLWithPath(playerInput), true);
    player->setIsLooping(size > 0 && (data[0] & 1));
    player->start(0);
    // Block sizes from 1 to 4096 frames, taken from the input's last byte.
    const std::int64_t frames = size > 0 ? 1 + (std::int64_t{data[size - 1]} << 4) : 64;
    std::int64_t time = 0;
    for (int call = 0; call < 300; ++call) {
        if (call == 100) player->seekToPosition(0.25);
        if (call == 150) player->setTempoFactor(size > 2 ? 0.1 + data[2] / 32.0 : 1.7);
        if (call == 200) player->sendEvent(3, 0xB0, 7, 64);
        {
            kivo::RenderThreadScope scope;
            std::size_t count = 0;
            AUEventSampleTime last = time;
            for (const AURenderEvent* e = player->process(time, frames); e; e = e->MIDI.next) {
                require(++count <= AUMIDISequencer::kPoolSize);
                require(e->MIDI.length <= 3);
                const AUEventSampleTime t = e->MIDI.eventSampleTime;
                if (t == AUEventSampleTimeImmediate) continue;
                require(t >= last && t < time + frames);
                last = t;
            }
        }
        time += frames;
        if (call % 50 == 0) loop.runUntilIdle();
    }
    player.reset();
    loop.runUntilIdle();
    return 0;
}
