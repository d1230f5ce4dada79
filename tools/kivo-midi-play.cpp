// Plays a MIDI file through the render-time MIDI player in render cycles, as a host's render
// thread would, and records what comes out into another MIDI file.
//   kivo-midi-play IN.mid OUT.mid [--rate R] [--block N] [--tempo-factor F]
// R is the sample rate (48000), N the frames per render cycle (512, at most 1048576), F the
// player's tempo factor (1.0). The recording keeps the player's render times, so a factor of
// 2.0 gives a file that plays twice as fast.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Dispatch/RunLoop.h"
#include "Foundation/URL.h"
#include "MIDISequences/AUMIDIRecorder.h"
#include "MIDISequences/AUMIDISequencer.h"

namespace {

void usage() {
    std::fprintf(stderr, "usage: kivo-midi-play IN.mid OUT.mid [--rate R] [--block N] [--tempo-factor F]\n");
}

bool number(const char* text, double& out) {
    char* end = nullptr;
    out = std::strtod(text, &end);
    return end != text && *end == 0 && std::isfinite(out);
}

}  // namespace

int main(int argc, char** argv) {
    std::string in, out;
    double rate = 48000.0, block = 512.0, factor = 1.0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        double* target = arg == "--rate" ? &rate : arg == "--block" ? &block : arg == "--tempo-factor" ? &factor : nullptr;
        if (target) {
            if (i + 1 >= argc || !number(argv[++i], *target)) {
                usage();
                return 2;
            }
        } else if (in.empty()) {
            in = arg;
        } else if (out.empty()) {
            out = arg;
        } else {
            usage();
            return 2;
        }
    }
    if (in.empty() || out.empty() || !(rate >= 1.0 && rate <= 1e7) || !(block >= 1.0 && block <= 1048576.0) ||
        block != std::floor(block)) {
        usage();
        return 2;
    }
    auto& loop = kivo::RunLoop::main();
    auto player = AUMIDISequencer::make();
    player->setSamplerate(rate);
    player->loadMIDIFile(URL::fileURLWithPath(in), true);
    loop.runUntilIdle();
    if (player->getEventList().empty()) {
        std::fprintf(stderr, "kivo-midi-play: %s holds no MIDI events that could be read\n", in.c_str());
        return 1;
    }
    player->setTempoFactor(factor);

    const auto frames = static_cast<std::int64_t>(block);
    // The host's timeline starts one cycle in: the player holds playback back while the cycle's
    // time is not past its suspend time, which a stop leaves at 0.
    std::int64_t time = frames;
    auto recorder = AUMIDIRecorder::make();
    recorder->setSamplerate(static_cast<float>(rate));
    recorder->start(time);
    player->start(time);
    // Enough cycles for the whole song at the slowest factor, and the cycle after the end.
    const std::int64_t duration = player->getDurationInSamples();
    const std::int64_t limit = duration / frames * 10 / std::max(0.1, player->getTempoFactor()) + 16;
    for (std::int64_t cycle = 0; cycle < limit; ++cycle) {
        const bool playing = player->isPlaying();
        for (const AURenderEvent* e = player->process(time, frames); e; e = e->MIDI.next) {
            AUMIDIEventEx event(e->MIDI);
            if (event.pEvent()->eventSampleTime == AUEventSampleTimeImmediate) event.pEvent()->eventSampleTime = time;
            recorder->record(event);
        }
        time += frames;
        loop.runUntilIdle();
        if (!playing && !player->isPlaying()) break;
    }
    recorder->stop();
    recorder->save(URL::fileURLWithPath(out));
    loop.runUntilIdle();
    if (FILE* written = std::fopen(out.c_str(), "rb")) {
        std::fclose(written);
        return 0;
    }
    std::fprintf(stderr, "kivo-midi-play: %s could not be written\n", out.c_str());
    return 1;
}
