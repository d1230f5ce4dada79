// Offline render host: drives the effect's audio unit the way a host does (instantiate by
// component description, set bus formats and the frame limit, allocate, pull input in host-sized
// blocks through the render block, deallocate), then writes the result. The unit's output
// limiter is part of the path while its parameter is on.
//   kivo-render IN.wav OUT.wav [--block N] [--preset FILE] [--save-state FILE]
//               [address=value | identifier=value ...]
//   kivo-render --demo OUT.wav     writes the generated demo signal
//   kivo-render --effect N[/P] IN.wav OUT.wav [--block F] [n=v ...]
//   kivo-render --spectral KIND IN.wav OUT.wav   runs a spectral processor (tools/SpectralRender)
// --effect renders through an engine effect manager built as the kernel builds its own (in
// insertion mode) holding effect N with preset P, then the parameter bytes n=v, at the file's
// rate in blocks of F <= 4096 frames, with 2 s of silence appended for the effect's tail.
// --preset loads a ".aupreset" file into the unit before rendering (assignments apply after it);
// --save-state writes the unit's full state after rendering, in the preset file format.
// Every mode that reads a file takes it at 1000..192000 Hz, the rates the effect is built for.
// The input is read and the output written block by block; the output goes to a temporary file
// beside OUT that replaces OUT only when everything was written.
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "AVFoundation/AVAudioFormat.h"
#include "AudioToolbox/AUAudioUnit.h"
#include "AudioToolbox/AudioComponent.h"
#include "Dispatch/RunLoop.h"
#include "Presets/KivoPreset.h"
#include "engine/DSP/ScopedFlushDenormals.h"
#include "engine/Effects/EffectKinds.h"
#include "engine/Effects/EffectManager.h"
#include "engine/EngineGlobals.h"
#include "kernel/ParameterTable.h"
#include "tools/RenderInput.h"
#include "tools/SpectralRender.h"
#include "tools/ToolArgs.h"
#include "unit/KivoZellChorusExtension.h"
#include "unit/Kivo_Zell_Chorus_Extension_AudioUnit.h"

namespace {

const kivo::tools::Usage usage("kivo-render",
                               "kivo-render IN.wav OUT.wav [--block N] [--preset FILE] [--save-state FILE]\n"
                               "                   [address=value | identifier=value ...]\n"
                               "       kivo-render --demo OUT.wav\n"
                               "       kivo-render --effect N[/P] IN.wav OUT.wav [--block F] [n=v ...]\n"
                               "       kivo-render --spectral KIND IN.wav OUT.wav");

// A stereo float WAV file (RF64 when `frames` expected frames would not fit a WAV file) written
// to a temporary file beside its path and renamed into place by commit(); a file that is not
// committed is removed, so the old file at the path stays.
class OutputFile {
public:
    OutputFile(const std::string& path, int rate, uint64_t frames) : path_(path), temp_(path + ".XXXXXX") {
        const int fd = ::mkstemp(temp_.data());
        if (fd < 0) {
            std::fprintf(stderr, "kivo-render: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
            temp_.clear();
            return;
        }
        // The permissions a newly created file would get, not mkstemp's private ones.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd, 0666 & ~mask);
        SF_INFO info{};
        file_ = kivo::tools::openFloatOutput(fd, rate, 2, frames, info);
        wave_ = (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAV;
        if (!file_) {
            std::fprintf(stderr, "kivo-render: cannot write %s: %s\n", path.c_str(), sf_strerror(nullptr));
            ::close(fd);
        }
    }
    ~OutputFile() {
        if (file_) sf_close(file_);
        if (!temp_.empty()) std::remove(temp_.c_str());
    }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    bool ok() const { return file_ != nullptr; }

    bool write(const float* interleaved, size_t frames) {
        const auto n = static_cast<sf_count_t>(frames);
        // More frames than expected never wrap a WAV header: the file is refused instead.
        if (wave_ && !kivo::tools::fitsWave(written_ + frames, 2)) {
            fail("it would pass the 4 GiB a WAV file can hold");
            return false;
        }
        if (file_ && sf_writef_float(file_, interleaved, n) == n) {
            written_ += frames;
            return true;
        }
        fail();
        return false;
    }

    // Finishes the file and puts it in place; false (with a message) when that fails.
    bool commit() {
        if (!file_) return false;
        // The header is completed on close; a full disk or a size limit shows up here.
        sf_write_sync(file_);
        const int error = sf_error(file_);
        const int closed = sf_close(file_);
        file_ = nullptr;
        if (error != SF_ERR_NO_ERROR || closed != 0) {
            fail();
            return false;
        }
        if (std::rename(temp_.c_str(), path_.c_str()) != 0) {
            std::fprintf(stderr, "kivo-render: cannot write %s: %s\n", path_.c_str(), std::strerror(errno));
            return false;
        }
        temp_.clear();
        // Whether the library kept RF64 shows only in the finished header.
        kivo::tools::reportRf64(path_);
        return true;
    }

private:
    void fail(const char* reason = nullptr) {
        if (failed_) return;
        failed_ = true;
        std::fprintf(stderr, "kivo-render: writing %s failed (%s); the previous file is left as it was\n",
                     path_.c_str(), reason ? reason : file_ ? sf_strerror(file_) : "not open");
    }

    std::string path_;
    std::string temp_;
    SNDFILE* file_ = nullptr;
    bool wave_ = true;
    uint64_t written_ = 0;
    bool failed_ = false;
};

bool writeStereo(const std::string& path, int rate, const std::vector<float>& interleaved) {
    OutputFile file(path, rate, interleaved.size() / 2);
    return file.ok() && file.write(interleaved.data(), interleaved.size() / 2) && file.commit();
}

// A whole number from 1 to 16384, nothing else.
bool parseBlock(const std::string& text, uint32_t& block) {
    if (text.empty() || text.size() > 5 || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    const long n = std::strtol(text.c_str(), nullptr, 10);
    if (n < 1 || n > 16384) return false;
    block = static_cast<uint32_t>(n);
    return true;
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

// A whole decimal number within lo..hi.
bool parseNumber(const std::string& text, long lo, long hi, long& out) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const long n = std::strtol(text.c_str(), &end, 10);
    if (*end != '\0' || errno != 0 || n < lo || n > hi) return false;
    out = n;
    return true;
}

// kivo-render --effect N[/P] IN.wav OUT.wav [--block F] [n=v ...]
int renderEffect(const std::vector<std::string>& args) {
    if (args.size() < 4) {
        if (args.size() > 1 && kivo::tools::Usage::isOption(args.back())) return usage.unknownOption(args.back());
        return usage.error("--effect needs N[/P], IN.wav and OUT.wav");
    }
    const std::string& spec = args[1];
    const auto slash = spec.find('/');
    long number = 0, preset = -1;
    if (!parseNumber(spec.substr(0, slash), 0, 1000000, number) ||
        (slash != std::string::npos && !parseNumber(spec.substr(slash + 1), 0, 127, preset))) {
        std::fprintf(stderr, "kivo-render: bad effect '%s' (N or N/P, P 0..127)\n", spec.c_str());
        return 2;
    }
    const kivo::EffectKind* kind = kivo::findEffectKind(static_cast<int>(number));
    if (kind == nullptr) {
        std::fprintf(stderr, "kivo-render: no effect number %ld; known:", number);
        for (const auto& known : kivo::effectKinds()) std::fprintf(stderr, " %d (%s)", known.number, known.name);
        std::fprintf(stderr, "\n");
        return 2;
    }
    if (preset >= kind->presets) {
        std::fprintf(stderr, "kivo-render: effect %ld (%s) has no preset %ld; its presets are 0 to %d\n", number,
                     kind->name, preset, kind->presets - 1);
        return 2;
    }
    const std::string inPath = args[2];
    const std::string outPath = args[3];
    for (const auto* path : {&inPath, &outPath})
        if (kivo::tools::Usage::isOption(*path)) return usage.unknownOption(*path);
    long block = 512;
    std::vector<std::pair<int, unsigned char>> bytes;
    for (size_t i = 4; i < args.size(); ++i) {
        if (args[i] == "--block") {
            if (i + 1 >= args.size()) return usage.missingValue(args[i]);
            if (!parseNumber(args[++i], 1, kivo::kMaxPieceFrames, block))
                return usage.badValue("--block", args[i], "block size must be 1.." + std::to_string(kivo::kMaxPieceFrames));
            continue;
        }
        if (kivo::tools::Usage::isOption(args[i])) return usage.unknownOption(args[i]);
        const auto eq = args[i].find('=');
        long n = 0, v = 0;
        if (eq == std::string::npos || !parseNumber(args[i].substr(0, eq), 0, 127, n) ||
            !parseNumber(args[i].substr(eq + 1), 0, 127, v)) {
            std::fprintf(stderr, "kivo-render: bad effect parameter '%s' (n=v, both 0..127)\n", args[i].c_str());
            return 2;
        }
        bytes.emplace_back(static_cast<int>(n), static_cast<unsigned char>(v));
    }

    kivo::tools::RenderInput input(inPath);
    if (!input.ok()) return 1;
    const SF_INFO& info = input.info();
    if (!kivo::tools::renderableRate(info.samplerate)) return 1;
    const auto inputFrames = static_cast<uint64_t>(info.frames > 0 ? info.frames : 0);
    OutputFile output(outPath, info.samplerate, inputFrames + 2 * static_cast<uint64_t>(info.samplerate));
    if (!output.ok()) return 1;

    // Engine globals as the kernel sets them: the rate before the effect is built, the denormal
    // noise for the manager's life, the piece length per block.
    SAMPLE_RATE = info.samplerate;
    kivo::acquireDenormalKillBuffer();
    const int channels = info.channels;
    const auto blockFrames = static_cast<size_t>(block);
    const size_t tail = 2 * static_cast<size_t>(info.samplerate);
    size_t frames = 0;
    bool written = true;
    {
        EffectManager manager(0, 1);
        manager.changeEffect(static_cast<int>(number));
        if (preset >= 0) manager.changePreset(static_cast<unsigned char>(preset));
        for (auto [n, v] : bytes) manager.setParameterChar(n, v);
        std::vector<float> raw(blockFrames * static_cast<size_t>(channels)), l(blockFrames), r(blockFrames),
            interleaved(blockFrames * 2);
        // Whole blocks of input, then the silence for the tail, which starts within the block
        // where the input ends.
        std::optional<size_t> end;
        for (size_t position = 0; !end || position < *end;) {
            size_t got = 0;
            if (!end) {
                got = input.read(raw.data(), blockFrames);
                if (got < blockFrames) end = position + got + tail;
            }
            for (size_t i = 0; i < blockFrames; ++i) {
                l[i] = i < got ? raw[i * channels] : 0.0f;
                r[i] = i < got ? raw[i * channels + (channels > 1 ? 1 : 0)] : 0.0f;
            }
            const size_t n = end ? std::min(blockFrames, *end - position) : blockFrames;
            {
                const kivo::ScopedFlushDenormals flushDenormals;
                SOUND_BUFFER_SIZE.store(static_cast<int>(n), std::memory_order_relaxed);
                manager.process(l.data(), r.data());
            }
            for (size_t i = 0; i < n; ++i) {
                interleaved[2 * i] = l[i];
                interleaved[2 * i + 1] = r[i];
            }
            if (!output.write(interleaved.data(), n)) {
                written = false;
                break;
            }
            position += n;
            frames = position;
        }
    }
    kivo::releaseDenormalKillBuffer();
    if (!written) return 1;
    input.warnIfCut();
    if (!output.commit()) return 1;
    std::printf("kivo-render: wrote %zu frames of effect %ld to %s\n", frames, number, outPath.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    kivo::startProgram();
    if (kivo::tools::Usage::asked(argc, argv)) return usage.help();
    std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && args[0] == "--spectral") return kivo::tools::runSpectral({args.begin() + 1, args.end()});
    if (!args.empty() && args[0] == "--demo") {
        if (args.size() != 2) return args.size() < 2 ? usage.error("--demo needs OUT.wav") : usage.unexpected(args[2]);
        if (kivo::tools::Usage::isOption(args[1])) return usage.unknownOption(args[1]);
        return writeStereo(args[1], 48000, demoSignal(48000)) ? 0 : 1;
    }
    if (!args.empty() && args[0] == "--effect") return renderEffect(args);
    for (size_t i = 0; i < args.size() && i < 2; ++i)
        if (kivo::tools::Usage::isOption(args[i])) return usage.unknownOption(args[i]);
    if (args.size() < 2) return usage.error("needs IN.wav and OUT.wav");
    const std::string inPath = args[0];
    const std::string outPath = args[1];
    uint32_t block = 512;
    std::string presetPath;
    std::string statePath;
    std::vector<std::pair<uint64_t, float>> assignments;
    for (size_t i = 2; i < args.size(); ++i) {
        if (args[i] == "--preset" || args[i] == "--save-state") {
            if (i + 1 >= args.size() || kivo::tools::Usage::isOption(args[i + 1])) return usage.missingValue(args[i]);
            (args[i] == "--preset" ? presetPath : statePath) = args[i + 1];
            ++i;
            continue;
        }
        if (args[i] == "--block") {
            if (i + 1 >= args.size()) return usage.missingValue(args[i]);
            if (!parseBlock(args[++i], block))
                return usage.badValue("--block", args[i], "block size must be a whole number from 1 to 16384");
            continue;
        }
        if (kivo::tools::Usage::isOption(args[i])) return usage.unknownOption(args[i]);
        uint64_t address = 0;
        float value = 0;
        if (!parseAssignment(args[i], address, value)) {
            std::fprintf(stderr, "kivo-render: bad parameter assignment '%s'\n", args[i].c_str());
            return 2;
        }
        assignments.emplace_back(address, value);
    }

    kivo::tools::RenderInput in(inPath);
    if (!in.ok()) return 1;
    const SF_INFO& info = in.info();
    if (!kivo::tools::renderableRate(info.samplerate)) return 1;
    const int channels = info.channels;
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

    // One block of input at a time, deinterleaved for the pull block.
    std::vector<float> raw(static_cast<size_t>(block) * static_cast<size_t>(channels));
    std::vector<float> left(block), right(block);
    AURenderPullInputBlock pull = [&](AudioUnitRenderActionFlags*, const AudioTimeStamp*, AUAudioFrameCount n,
                                      NSInteger, AudioBufferList* list) -> OSStatus {
        std::memcpy(list->mBuffers[0].mData, left.data(), n * sizeof(float));
        std::memcpy(list->mBuffers[1].mData, right.data(), n * sizeof(float));
        return noErr;
    };
    std::vector<float> outL(block), outR(block), interleaved(static_cast<size_t>(block) * 2);
    std::vector<unsigned char> listMemory(AudioBufferListSize(2));
    auto* outList = reinterpret_cast<AudioBufferList*>(listMemory.data());
    OutputFile output(outPath, info.samplerate, static_cast<uint64_t>(info.frames > 0 ? info.frames : 0));
    if (!output.ok()) return 1;
    AudioTimeStamp ts;
    ts.mFlags = kAudioTimeStampSampleTimeValid;
    size_t position = 0;
    for (;;) {
        const size_t got = in.read(raw.data(), block);
        if (got == 0) break;
        const auto n = static_cast<AUAudioFrameCount>(got);
        for (AUAudioFrameCount i = 0; i < n; ++i) {
            left[i] = raw[i * channels];
            right[i] = raw[i * channels + (channels > 1 ? 1 : 0)];
        }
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
            interleaved[2 * i] = outL[i];
            interleaved[2 * i + 1] = outR[i];
        }
        if (!output.write(interleaved.data(), n)) return 1;
        position += n;
    }
    in.warnIfCut();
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
    if (!output.commit()) return 1;
    std::printf("kivo-render: wrote %zu frames to %s\n", position, outPath.c_str());
    return 0;
}
