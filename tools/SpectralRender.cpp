// kivo-render --spectral KIND IN.wav OUT.wav: runs one spectral processor per channel of the
// file (frame 4096, overlap 4, at the file's rate) and writes the result beside OUT.wav under
// a temporary name, renamed into place when complete.
#include "tools/SpectralRender.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>

#include "engine/DSP/FiniteSamples.h"
#include "engine/Spectral/ChromaticPitch.h"
#include "engine/Spectral/CrossModulator.h"
#include "engine/Spectral/PitchShifter.h"
#include "engine/Spectral/SuperSpectro.h"
#include "tools/RenderInput.h"

namespace kivo::tools {

namespace {

// Every processor gets this frame size and overlap, and the usage text promises a lag of this
// frame size.
constexpr int32_t kFrameSize = 4096;
constexpr int32_t kOverlap = 4;
// Frames per read, and the length of the per-channel buffer and the noise buffer, so no processor
// call gets more samples than this.
constexpr int kBlock = 512;

void spectralUsage() {
    std::fprintf(stderr,
                 "usage: kivo-render --spectral KIND IN.wav OUT.wav\n"
                 "  KIND: pitch=R             shift the pitch by the ratio R (0 < R <= 16)\n"
                 "        chromatic=FROM:TO   keep the notes FROM to TO (MIDI numbers -3..136), remove the rest\n"
                 "        chromatic-pitch=R   shift every note of the chromatic scale by the ratio R\n"
                 "        wavelet             resynthesise through wavelets between 110 and 880 Hz\n"
                 "        crossmod            the input modulates generated white noise\n"
                 "  Each channel gets its own processor (frame 4096, overlap 4, at the file's rate);\n"
                 "  the output has the input's length and lags it by the frame size (4096 samples);\n"
                 "  pitch=1 passes the input through unchanged, without the lag.\n");
}

enum class Kind { pitch, chromatic, chromaticPitch, wavelet, crossmod };

// ratio is used by pitch and chromaticPitch, from and to only by chromatic.
struct Request {
    Kind kind = Kind::pitch;
    float ratio = 1.0f;
    int from = 0, to = 0;
};

// Only a number filling the whole string and in (0, 16] passes. `!(v > 0.0)` also refuses NaN,
// errno refuses out-of-range text such as "1e999", and "inf" fails the upper bound.
bool parseRatio(const std::string& text, float& ratio) {
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || errno != 0 || !(v > 0.0) || v > 16.0) return false;
    ratio = static_cast<float>(v);
    return true;
}

// Same whole-string rule for a base-10 integer in -3..136.
bool parseNote(const std::string& text, int& note) {
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || errno != 0 || v < -3 || v > 136) return false;
    note = static_cast<int>(v);
    return true;
}

// Each branch sets the kind and then yields the parse result through the comma operator.
// "chromatic=60:72" gives from 60 and to 72, while "chromatic=72:60" or a range without a colon is
// refused.
bool parseKind(const std::string& text, Request& r) {
    // Returns the text after `prefix` when text starts with it, else null.
    auto value = [&](const char* prefix) -> const char* {
        const size_t n = std::strlen(prefix);
        return text.compare(0, n, prefix) == 0 ? text.c_str() + n : nullptr;
    };
    if (text == "wavelet") return r.kind = Kind::wavelet, true;
    if (text == "crossmod") return r.kind = Kind::crossmod, true;
    if (const char* v = value("pitch=")) return r.kind = Kind::pitch, parseRatio(v, r.ratio);
    if (const char* v = value("chromatic-pitch=")) return r.kind = Kind::chromaticPitch, parseRatio(v, r.ratio);
    if (const char* v = value("chromatic=")) {
        r.kind = Kind::chromatic;
        const std::string range = v;
        const size_t colon = range.find(':');
        return colon != std::string::npos && parseNote(range.substr(0, colon), r.from) &&
               parseNote(range.substr(colon + 1), r.to) && r.from <= r.to;
    }
    return false;
}

// One channel's processor behind a common block call.
class Channel {
public:
    // Builds the processor that the kind names at the file's rate. Only crossmod sizes the noise
    // buffer, to kBlock samples, which bounds the count that process may take.
    Channel(const Request& r, float rate, uint32_t seed) : kind(r.kind), random(seed) {
        switch (r.kind) {
            case Kind::pitch: {
                auto p = std::make_unique<SPECTRO::PitchShifter>(kFrameSize, kOverlap, rate);
                // The whole file at the ratio asked for, without the glide from 1.
                p->shiftGlide.setInitialValue(r.ratio);
                p->setShift(r.ratio);
                processor = std::move(p);
                break;
            }
            case Kind::chromatic: {
                auto f = std::make_unique<SPECTRO::ChromaticFilter>(kFrameSize, kOverlap, rate);
                f->setChromaticFilterRange(r.from, r.to, 0.0f);
                processor = std::move(f);
                break;
            }
            case Kind::chromaticPitch: {
                auto p = std::make_unique<SPECTRO::ChromaticPitch>(kFrameSize, kOverlap, rate);
                float ratios[Scala::kTones];
                // Every tone of the scale gets the same ratio.
                for (float& v : ratios) v = r.ratio;
                p->setChromaticPitches(ratios, 1.0f);
                p->setMode(0);
                processor = std::move(p);
                break;
            }
            case Kind::wavelet:
                processor = std::make_unique<SPECTRO::SuperSpectro>(kFrameSize, kOverlap, rate);
                break;
            case Kind::crossmod:
                processor = std::make_unique<SPECTRO::CrossModulator>(kFrameSize, kOverlap, rate);
                noise.resize(kBlock);
                break;
        }
    }

    // Works in place. For crossmod, fresh uniform noise in [-1, 1) from this channel's generator
    // goes into the noise buffer, the processor's result is taken from that buffer, and then it is
    // copied over samples.
    void process(float* samples, int count) {
        if (kind != Kind::crossmod) {
            processor->process(samples, count);
            return;
        }
        std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
        for (int i = 0; i < count; ++i) noise[static_cast<size_t>(i)] = dist(random);
        static_cast<SPECTRO::CrossModulator&>(*processor).process(samples, noise.data(), count);
        std::memcpy(samples, noise.data(), static_cast<size_t>(count) * sizeof(float));
    }

private:
    Kind kind;
    // Held as the base type; the cast in process() happens only when kind is crossmod, whose call
    // takes two buffers.
    std::unique_ptr<SPECTRO::FFTBase> processor;
    // Seeded per channel, so the channels get different noise and a rerun gets the same noise.
    std::mt19937 random;
    std::vector<float> noise;
};

}  // namespace

// Returns 2 for bad usage, 1 for a read or write failure, and 0 once the output has been renamed
// into place. Arguments starting with '-' are refused before the count is checked, so the three
// that are left are KIND, IN and OUT.
int runSpectral(const std::vector<std::string>& args) {
    // An option is never a kind or a file name.
    for (const auto& arg : args) {
        if (!arg.empty() && arg[0] == '-') {
            std::fprintf(stderr, "kivo-render: unknown option '%s'\n", arg.c_str());
            spectralUsage();
            return 2;
        }
    }
    if (args.size() != 3) {
        spectralUsage();
        return 2;
    }
    Request request;
    if (!parseKind(args[0], request)) {
        std::fprintf(stderr, "kivo-render: unknown or malformed spectral kind '%s'\n", args[0].c_str());
        spectralUsage();
        return 2;
    }
    const std::string& inPath = args[1];
    const std::string& outPath = args[2];

    RenderInput in(inPath);
    if (!in.ok()) return 1;
    const SF_INFO& info = in.info();
    if (!renderableRate(info.samplerate)) return 1;
    const int channels = info.channels;

    // Parts of the processors print a diagnostic line when built: keep stdout for our own line.
    std::vector<Channel> processors;
    // Reserving first keeps emplace_back from moving Channels while the vector grows.
    processors.reserve(static_cast<size_t>(channels));
    for (int c = 0; c < channels; ++c)
        processors.emplace_back(request, static_cast<float>(info.samplerate), 20261212u + static_cast<uint32_t>(c));

    // mkstemp replaces the six X's with a unique name in OUT's directory, so the later rename
    // stays on one file system and replaces OUT in a single step.
    std::string tempPath = outPath + ".XXXXXX";
    const int fd = mkstemp(tempPath.data());
    if (fd < 0) {
        std::fprintf(stderr, "kivo-render: cannot write %s: %s\n", outPath.c_str(), std::strerror(errno));
        return 1;
    }
    // mkstemp creates the file with mode 0600. The umask can only be read by setting it, so it is
    // set to 0 and restored at once, and the file gets 0666 less the mask, as a plain create
    // would.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    SF_INFO outInfo{};
    // The library's count of input frames, with a negative one taken as 0, decides between WAV and
    // RF64.
    SNDFILE* out = openFloatOutput(fd, info.samplerate, channels,
                                   static_cast<uint64_t>(info.frames > 0 ? info.frames : 0), outInfo);
    // outInfo holds the format chosen by openFloatOutputWith; it is read before the null check but
    // only matters when out is valid.
    const bool wave = (outInfo.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAV;
    if (!out) {
        close(fd);
        // Removes the temporary file so that no stray name stays beside OUT.
        unlink(tempPath.c_str());
        std::fprintf(stderr, "kivo-render: cannot write %s: %s\n", outPath.c_str(), sf_strerror(nullptr));
        return 1;
    }

    // One block of interleaved frames and one channel's samples, both reused on every pass.
    std::vector<float> interleaved(static_cast<size_t>(kBlock) * channels), channel(kBlock);
    sf_count_t total = 0;
    bool ok = true;
    for (;;) {
        const auto got = static_cast<sf_count_t>(in.read(interleaved.data(), kBlock));
        if (got <= 0) break;
        const int n = static_cast<int>(got);
        // A sample that is not finite enters as 0, so it cannot spoil a processor's state.
        kivo::zeroNonFinite(interleaved.data(), static_cast<size_t>(got) * static_cast<size_t>(channels));
        // Each channel is pulled out, run through its own processor and written back to the same
        // slots; in stereo, frame i has left at 2i and right at 2i+1.
        for (int c = 0; c < channels; ++c) {
            for (int i = 0; i < n; ++i) channel[static_cast<size_t>(i)] = interleaved[static_cast<size_t>(i * channels + c)];
            processors[static_cast<size_t>(c)].process(channel.data(), n);
            for (int i = 0; i < n; ++i) interleaved[static_cast<size_t>(i * channels + c)] = channel[static_cast<size_t>(i)];
        }
        // A huge finite input can still overflow a frame: what comes out not finite is written as 0.
        kivo::zeroNonFinite(interleaved.data(), static_cast<size_t>(got) * static_cast<size_t>(channels));
        // More frames than expected never wrap a WAV header: the file is refused instead.
        if ((wave && !fitsWave(static_cast<uint64_t>(total + got), channels)) ||
            sf_writef_float(out, interleaved.data(), got) != got) {
            // A refused or short write stops the loop; the file is still closed below and then
            // removed.
            ok = false;
            break;
        }
        total += got;
    }
    // sf_close finishes the header and closes the descriptor, and its failure also discards the
    // output.
    if (sf_close(out) != 0) ok = false;
    // The rename is tried only when everything before it succeeded, so OUT is never replaced by a
    // partial file.
    if (ok && std::rename(tempPath.c_str(), outPath.c_str()) != 0) ok = false;
    if (!ok) {
        unlink(tempPath.c_str());
        std::fprintf(stderr, "kivo-render: cannot write %s\n", outPath.c_str());
        return 1;
    }
    // These run only after success: warnIfCut checks the frames read against the header, and
    // reportRf64 reads the renamed file.
    in.warnIfCut();
    reportRf64(outPath);
    // total counts the frames written, which is every frame read, since any refusal returns early.
    std::printf("kivo-render: wrote %lld frames to %s\n", static_cast<long long>(total), outPath.c_str());
    return 0;
}

}  // namespace kivo::tools
