// Plays a MIDI file through the render-time MIDI player in render cycles, as a host's render
// thread would, and records what comes out into another MIDI file.
//   kivo-midi-play IN.mid OUT.mid [--rate R] [--block N] [--tempo-factor F]
// R is the sample rate (48000), N the frames per render cycle (512, at most 1048576), F the
// player's tempo factor (1.0, from 0.1 to 10). The recording keeps the player's render times,
// so a factor of 2.0 gives a file that plays twice as fast. Prints the counts of events emitted
// and recorded; exits 1 when the song did not finish within its cycle limit or the recording was
// not saved, and refuses up front (exit 1) a file it cannot read, one too large for the player, a
// song longer than 24 hours of song time and one whose need exceeds the address-space limit;
// memory running out ends the run with exit 1, the output file as it was; 2 on a wrong argument.
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "Dispatch/RunLoop.h"
#include "Foundation/URL.h"
#include "MIDISequences/AUMIDIRecorder.h"
#include "MIDISequences/AUMIDISequencer.h"
#include "tools/ToolArgs.h"

namespace {

const kivo::tools::Usage usage("kivo-midi-play", "kivo-midi-play IN.mid OUT.mid [--rate R] [--block N] [--tempo-factor F]");

// A number as the user would type it back.
std::string numberText(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

bool number(const char* text, double& out) {
    char* end = nullptr;
    out = std::strtod(text, &end);
    return end != text && *end == 0 && std::isfinite(out);
}

int play(const std::string& in, const std::string& out, double rate, double block, double factor);

}  // namespace

int main(int argc, char** argv) {
    kivo::startProgram();
    if (kivo::tools::Usage::asked(argc, argv)) return usage.help();
    std::string in, out;
    double rate = 48000.0, block = 512.0, factor = 1.0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        double* target = arg == "--rate" ? &rate : arg == "--block" ? &block : arg == "--tempo-factor" ? &factor : nullptr;
        if (target) {
            if (i + 1 >= argc) return usage.missingValue(arg);
            if (!number(argv[++i], *target)) return usage.badValue(arg, argv[i], "a number");
        } else if (kivo::tools::Usage::isOption(arg)) {
            return usage.unknownOption(arg);
        } else if (in.empty()) {
            in = arg;
        } else if (out.empty()) {
            out = arg;
        } else {
            return usage.unexpected(arg);
        }
    }
    if (in.empty() || out.empty()) return usage.error("needs IN.mid and OUT.mid");
    if (!(rate >= 1.0 && rate <= 1e7)) return usage.badValue("--rate", numberText(rate), "1 to 10000000");
    if (!(block >= 1.0 && block <= 1048576.0) || block != std::floor(block))
        return usage.badValue("--block", numberText(block), "a whole number from 1 to 1048576");
    // The player holds its factor within its range: a factor outside it would play at another speed.
    if (!(factor >= AUMIDISequencer::kMinTempoFactor && factor <= AUMIDISequencer::kMaxTempoFactor))
        return usage.badValue("--tempo-factor", numberText(factor),
                              "the player's range is " + numberText(AUMIDISequencer::kMinTempoFactor) + " to " +
                                  numberText(AUMIDISequencer::kMaxTempoFactor));
    try {
        return play(in, out, rate, block, factor);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "kivo-midi-play: memory ran out while playing %s; %s not written\n", in.c_str(),
                     out.c_str());
        return 1;
    }
}

namespace {

int play(const std::string& in, const std::string& out, double rate, double block, double factor) {
    auto& loop = kivo::RunLoop::main();
    auto player = AUMIDISequencer::make();
    player->setSamplerate(rate);
    player->loadMIDIFile(URL::fileURLWithPath(in), true);
    loop.runUntilIdle();
    using Refusal = AUMIDISequencer::LoadRefusal;
    if (player->lastLoadRefusal() == Refusal::tooLarge) {
        std::fprintf(stderr,
                     "kivo-midi-play: %s is too large for the player (at most %zu render records, or %zu MiB at "
                     "%zu bytes a record and %zu a SysEx or meta byte); not played\n",
                     in.c_str(), AUMIDISequencer::kMaxSongRecords, AUMIDISequencer::kMaxSongCost >> 20,
                     AUMIDISequencer::kRecordCost, AUMIDISequencer::kPayloadByteCost);
        return 1;
    }
    if (player->lastLoadRefusal() == Refusal::outOfMemory) {
        std::fprintf(stderr, "kivo-midi-play: memory ran out while %s was loaded; not played\n", in.c_str());
        return 1;
    }
    if (player->getEventList().empty()) {
        std::fprintf(stderr, "kivo-midi-play: %s holds no MIDI events that could be read\n", in.c_str());
        return 1;
    }
    // What playing, recording and saving will take, checked against the address-space limit.
    rlimit space{};
    if (getrlimit(RLIMIT_AS, &space) == 0 && space.rlim_cur != RLIM_INFINITY) {
        const auto events = player->getEventList();
        std::size_t payload = 0;
        for (const auto& event : events)
            if (event->event().length > 3) payload += event->event().length;
        const std::size_t need = AUMIDISequencer::kToolCost + AUMIDISequencer::songCost(events.size(), payload);
        if (need > space.rlim_cur) {
            std::fprintf(stderr,
                         "kivo-midi-play: %s needs about %zu MiB of address space to play, more than the limit of "
                         "%zu MiB; not played\n",
                         in.c_str(), need >> 20, static_cast<std::size_t>(space.rlim_cur >> 20));
            return 1;
        }
    }
    // Song time runs at the player's fixed 120 beats a minute, whatever the tempo factor.
    constexpr double kLongestSong = 24.0 * 3600.0;
    if (static_cast<double>(player->getDurationInSamples()) > kLongestSong * rate) {
        std::fprintf(stderr, "kivo-midi-play: %s lasts longer than 24 hours of song time; not played\n", in.c_str());
        return 1;
    }
    player->setTempoFactor(factor);

    const auto frames = static_cast<std::int64_t>(block);
    std::int64_t time = 0;
    auto recorder = AUMIDIRecorder::make();
    recorder->setSamplerate(static_cast<float>(rate));
    recorder->start(time);
    player->start(time);
    // The song's cycles at this factor, those a full event pool can add, and a margin; the
    // player has stopped long before unless something holds it.
    const double songCycles = static_cast<double>(player->getDurationInSamples()) / (block * player->getTempoFactor());
    const auto poolCycles = static_cast<double>(player->getEventList().size() / AUMIDISequencer::kPoolSize);
    const double limit = std::ceil(songCycles) + poolCycles + 16.0;
    std::int64_t emitted = 0;
    bool finished = false;
    for (double cycle = 0; cycle < limit; ++cycle) {
        // The call after the stop hands on its releases and reset messages; then all is out.
        const bool playing = player->isPlaying();
        bool any = false;
        for (const AURenderEvent* e = player->process(time, frames); e; e = e->MIDI.next) {
            AUMIDIEventEx event(e->MIDI);
            if (event.pEvent()->eventSampleTime == AUEventSampleTimeImmediate) event.pEvent()->eventSampleTime = time;
            recorder->record(event);
            ++emitted;
            any = true;
        }
        time += frames;
        // Render-thread lines and delegate calls wait for the main queue; a silent cycle has none.
        if (any || !playing || static_cast<std::int64_t>(cycle) % 256 == 0) loop.runUntilIdle();
        if (!playing && !player->isPlaying()) {
            finished = true;
            break;
        }
    }
    loop.runUntilIdle();
    recorder->stop();
    if (recorder->allocationFailed()) {
        std::fprintf(stderr, "kivo-midi-play: memory ran out while %s was recorded; %s not written\n", in.c_str(),
                     out.c_str());
        return 1;
    }
    std::printf("kivo-midi-play: %lld events emitted, %lld recorded\n", static_cast<long long>(emitted),
                static_cast<long long>(recorder->getCount()));
    int status = 0;
    if (!finished) {
        std::fprintf(stderr, "kivo-midi-play: the song had not finished after %.0f render cycles\n", limit);
        status = 1;
    }
    recorder->save(URL::fileURLWithPath(out));
    loop.runUntilIdle();
    if (recorder->lastSaveStatus() != noErr) {
        std::fprintf(stderr, "kivo-midi-play: %s could not be written\n", out.c_str());
        status = 1;
    }
    return status;
}

}  // namespace
