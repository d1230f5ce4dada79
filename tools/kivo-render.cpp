// Offline render host: drives the effect's audio unit the way a host does (instantiate by
// component description, set bus formats and the frame limit, allocate, pull input in host-sized
// blocks through the render block, deallocate), then writes the result. The unit's output
// limiter is part of the path while its parameter is on.
//   kivo-render IN.wav OUT.wav [--block N] [--preset FILE] [--save-state FILE]
//               [address=value | identifier=value ...]
//   kivo-render --demo OUT.wav     writes the generated demo signal
//   kivo-render --spectral KIND IN.wav OUT.wav   runs a spectral processor (tools/SpectralRender)
// --preset loads a ".aupreset" file into the unit before rendering (assignments apply after it);
// --save-state writes the unit's full state after rendering, in the preset file format.
#include <sndfile.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "AVFoundation/AVAudioFormat.h"
#include "AudioToolbox/AUAudioUnit.h"
#include "AudioToolbox/AudioComponent.h"
#include "Dispatch/RunLoop.h"
#include "Presets/KivoPreset.h"
#include "kernel/ParameterTable.h"
#include "tools/SpectralRender.h"
#include "unit/KivoZellChorusExtension.h"
#include "unit/Kivo_Zell_Chorus_Extension_AudioUnit.h"

namespace {

void usage() {
    std::fprintf(stderr,
                 "usage: kivo-render IN.wav OUT.wav [--block N] [--preset FILE] [--save-state FILE]\n"
                 "                   [address=value | identifier=value ...]\n"
                 "       kivo-render --demo OUT.wav\n"
                 "       kivo-render --spectral KIND IN.wav OUT.wav\n");
}

bool writeStereo(const char* path, int rate, const std::vector<float>& interleaved) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path, SFM_WRITE, &info);
    if (!file) {
        std::fprintf(stderr, "kivo-render: cannot write %s: %s\n", path, sf_strerror(nullptr));
        return false;
    }
    const sf_count_t frames = static_cast<sf_count_t>(interleaved.size() / 2);
    const bool ok = sf_writef_float(file, interleaved.data(), frames) == frames;
    sf_close(file);
    return ok;
}

// Eight seconds of a bass line, a chord in the middle band and hi-hat noise on top.
std::vector<float> demoSignal(int rate) {
    const int frames = rate * 8;
    std::vector<float> out(static_cast<size_t>(frames) * 2);
    uint32_t seed = 12345;
    const double pi2 = 6.283185307179586;
    const double chord[] = {440.0, 554.37, 659.25};
    const double bass[] = {55.0, 55.0, 73.42, 82.41};
    for (int i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        const int beat = static_cast<int>(t * 2.0);
        const double beatPhase = t * 2.0 - beat;
        double mid = 0.0;
        for (double f : chord) mid += std::sin(pi2 * f * t) * 0.12;
        const double low = std::sin(pi2 * bass[beat % 4] * t) * 0.3 * std::exp(-beatPhase * 2.0);
        seed = seed * 1664525u + 1013904223u;
        const double white = (static_cast<double>(seed >> 8) / 16777216.0) * 2.0 - 1.0;
        const double hat = white * 0.08 * std::exp(-std::fmod(t * 4.0, 1.0) * 30.0);
        out[2 * static_cast<size_t>(i)] = static_cast<float>(low + mid + hat);
        out[2 * static_cast<size_t>(i) + 1] = static_cast<float>(low + mid * 0.9 + hat);
    }
    return out;
}

bool parseAssignment(const std::string& arg, uint64_t& address, float& value) {
    const auto eq = arg.find('=');
    if (eq == std::string::npos || eq == 0) return false;
    const std::string key = arg.substr(0, eq);
    const std::string text = arg.substr(eq + 1);
    char* end = nullptr;
    errno = 0;
    value = std::strtof(text.c_str(), &end);
    if (text.empty() || *end != '\0' || errno != 0 || !std::isfinite(value)) return false;
    if (auto byName = kivo::parameterAddress(key)) {
        address = *byName;
        return true;
    }
    const unsigned long long n = std::strtoull(key.c_str(), &end, 10);
    if (*end != '\0' || n >= static_cast<unsigned long long>(kivo::kParameterCount)) return false;
    address = n;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && args[0] == "--spectral") return kivo::tools::runSpectral({args.begin() + 1, args.end()});
    if (args.size() == 2 && args[0] == "--demo") {
        return writeStereo(args[1].c_str(), 48000, demoSignal(48000)) ? 0 : 1;
    }
    if (args.size() < 2) {
        usage();
        return 2;
    }
    const std::string inPath = args[0];
    const std::string outPath = args[1];
    uint32_t block = 512;
    std::string presetPath;
    std::string statePath;
    std::vector<std::pair<uint64_t, float>> assignments;
    for (size_t i = 2; i < args.size(); ++i) {
        if ((args[i] == "--preset" || args[i] == "--save-state") && i + 1 < args.size()) {
            (args[i] == "--preset" ? presetPath : statePath) = args[i + 1];
            ++i;
            continue;
        }
        if (args[i] == "--block" && i + 1 < args.size()) {
            const long n = std::strtol(args[++i].c_str(), nullptr, 10);
            if (n < 1 || n > 16384) {
                std::fprintf(stderr, "kivo-render: block size must be 1..16384\n");
                return 2;
            }
            block = static_cast<uint32_t>(n);
            continue;
        }
        uint64_t address = 0;
        float value = 0;
        if (!parseAssignment(args[i], address, value)) {
            std::fprintf(stderr, "kivo-render: bad parameter assignment '%s'\n", args[i].c_str());
            return 2;
        }
        assignments.emplace_back(address, value);
    }

    SF_INFO info{};
    SNDFILE* in = sf_open(inPath.c_str(), SFM_READ, &info);
    if (!in) {
        std::fprintf(stderr, "kivo-render: cannot read %s: %s\n", inPath.c_str(), sf_strerror(nullptr));
        return 1;
    }
    std::vector<float> raw(static_cast<size_t>(info.frames) * static_cast<size_t>(info.channels));
    const sf_count_t got = sf_readf_float(in, raw.data(), info.frames);
    sf_close(in);
    const size_t frames = got > 0 ? static_cast<size_t>(got) : 0;
    std::vector<float> left(frames), right(frames);
    for (size_t i = 0; i < frames; ++i) {
        left[i] = raw[i * info.channels];
        right[i] = raw[i * info.channels + (info.channels > 1 ? 1 : 0)];
    }

    kivo::registerKivoZellChorusExtension();
    auto made = AudioComponentRegistry::shared().instantiate(Kivo_Zell_Chorus_Extension_AudioUnit::kComponentDescription);
    kivo::RunLoop::main().runUntilIdle();
    if (!made) {
        std::fprintf(stderr, "kivo-render: the effect could not be created: %s\n", made.error().localizedDescription().c_str());
        return 1;
    }
    std::shared_ptr<AUAudioUnit> unit = *made;
    const auto format = AVAudioFormat::standardFormat(static_cast<double>(info.samplerate), 2);
    std::string reason;
    if (!(*unit->outputBusses())[0]->setFormat(format, &reason) || !(*unit->inputBusses())[0]->setFormat(format, &reason)) {
        std::fprintf(stderr, "kivo-render: the effect refuses the file's format: %s\n", reason.c_str());
        return 1;
    }
    unit->setMaximumFramesToRender(block);
    if (auto allocated = unit->allocateRenderResources(); !allocated) {
        kivo::RunLoop::main().runUntilIdle();
        std::fprintf(stderr, "kivo-render: allocation failed: %s\n", allocated.error().localizedDescription().c_str());
        return 1;
    }
    if (!presetPath.empty()) {
        auto effect = std::dynamic_pointer_cast<Kivo_Zell_Chorus_Extension_AudioUnit>(unit);
        const bool loaded = effect && effect->loadPresetFile(URL::fileURLWithPath(presetPath));
        // The unit's own messages say why.
        kivo::RunLoop::main().runUntilIdle();
        if (!loaded) {
            std::fprintf(stderr, "kivo-render: the preset %s could not be loaded\n", presetPath.c_str());
            return 1;
        }
    }
    for (auto [address, value] : assignments) unit->parameterTree()->parameterWithAddress(address)->setValue(value);
    const AUInternalRenderBlock render = unit->internalRenderBlock();
    kivo::RunLoop::main().runUntilIdle();

    size_t position = 0;
    AURenderPullInputBlock pull = [&](AudioUnitRenderActionFlags*, const AudioTimeStamp*, AUAudioFrameCount n,
                                      NSInteger, AudioBufferList* list) -> OSStatus {
        std::memcpy(list->mBuffers[0].mData, left.data() + position, n * sizeof(float));
        std::memcpy(list->mBuffers[1].mData, right.data() + position, n * sizeof(float));
        return noErr;
    };
    std::vector<float> outL(block), outR(block);
    std::vector<unsigned char> listMemory(AudioBufferListSize(2));
    auto* outList = reinterpret_cast<AudioBufferList*>(listMemory.data());
    std::vector<float> result(frames * 2);
    AudioTimeStamp ts;
    ts.mFlags = kAudioTimeStampSampleTimeValid;
    while (position < frames) {
        const auto n = static_cast<AUAudioFrameCount>(std::min<size_t>(block, frames - position));
        outList->mNumberBuffers = 2;
        outList->mBuffers[0] = AudioBuffer{1, n * 4, outL.data()};
        outList->mBuffers[1] = AudioBuffer{1, n * 4, outR.data()};
        ts.mSampleTime = static_cast<double>(position);
        AudioUnitRenderActionFlags flags = 0;
        const OSStatus status = render(&flags, &ts, n, 0, outList, nullptr, &pull);
        // Lines and work the render call queued for the main queue.
        kivo::RunLoop::main().runUntilIdle();
        if (status != noErr) {
            std::fprintf(stderr, "kivo-render: render failed with status %d\n", status);
            return 1;
        }
        for (AUAudioFrameCount i = 0; i < n; ++i) {
            result[2 * (position + i)] = outL[i];
            result[2 * (position + i) + 1] = outR[i];
        }
        position += n;
    }
    unit->deallocateRenderResources();
    kivo::RunLoop::main().runUntilIdle();
    if (!statePath.empty()) {
        KivoPreset state;
        const bool saved = state.makeFromState(unit->fullState()) && state.save(URL::fileURLWithPath(statePath));
        kivo::RunLoop::main().runUntilIdle();
        if (!saved) {
            std::fprintf(stderr, "kivo-render: the state could not be written to %s\n", statePath.c_str());
            return 1;
        }
    }
    if (!writeStereo(outPath.c_str(), info.samplerate, result)) return 1;
    std::printf("kivo-render: wrote %zu frames to %s\n", frames, outPath.c_str());
    return 0;
}
