/*
 * Opens and reads the render tool's mono or stereo input through libsndfile, while a separate raw
 * walk of the RIFF chunks recovers the frame count a WAV header announces. RenderInput adds up the
 * frames as read() returns them, and warnIfCut compares that sum with the announced count once
 * reading is done. On the output side, openFloatOutput chooses 32-bit float WAV or RF64 from the
 * expected frame count, on a file descriptor or on virtual I/O. reportRf64 later reads the
 * finished file's header back to tell whether it stayed RF64.
 */
#include "tools/RenderInput.h"

#include <cstdio>
#include <cstring>

#include "engine/EngineGlobals.h"

namespace kivo::tools {

// Walks the chunks after the 12-byte RIFF/WAVE header. A fmt chunk gives the block align (bytes
// per frame, at offset 12 of its body), and the data chunk's size divided by it gives the frames:
// 1764000 bytes at block align 4 give 441000 frames. A data chunk met before any fmt chunk, a
// non-WAVE file or a short read all leave nullopt.
std::optional<uint64_t> announcedWaveFrames(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return std::nullopt;
    // Every RIFF size field is a little-endian 32-bit value.
    auto u32 = [](const unsigned char* b) {
        return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
               static_cast<uint32_t>(b[3]) << 24;
    };
    unsigned char head[12];
    std::optional<uint64_t> frames;
    uint32_t blockAlign = 0;
    if (std::fread(head, 1, 12, file) == 12 && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WAVE", 4) == 0) {
        unsigned char chunk[8];
        while (std::fread(chunk, 1, 8, file) == 8) {
            const uint32_t size = u32(chunk + 4);
            if (std::memcmp(chunk, "fmt ", 4) == 0 && size >= 16) {
                unsigned char fmt[16];
                if (std::fread(fmt, 1, 16, file) != 16) break;
                blockAlign = static_cast<uint32_t>(fmt[12]) | static_cast<uint32_t>(fmt[13]) << 8;
                // Skips the rest of the fmt body plus one pad byte when its size is odd, since
                // chunks are word aligned; a size of 18 skips 2 bytes.
                if (std::fseek(file, static_cast<long>(size - 16 + (size & 1)), SEEK_CUR) != 0) break;
                continue;
            }
            if (std::memcmp(chunk, "data", 4) == 0) {
                if (blockAlign > 0) frames = size / blockAlign;
                break;
            }
            // Any other chunk is skipped whole with its pad byte; a failed seek ends the walk with
            // whatever was found so far.
            if (std::fseek(file, static_cast<long>(size) + (size & 1), SEEK_CUR) != 0) break;
        }
    }
    std::fclose(file);
    return frames;
}

namespace {

// Both openFloatOutput overloads share this; the caller's lambda does the actual open on the
// filled SF_INFO. When the build forces RF64, kMaxWaveDataBytes is 0, so only zero expected frames
// choose WAV and no downgrade is asked for.
template <typename Open>
SNDFILE* openFloatOutputWith(Open open, int rate, int channels, uint64_t frames, SF_INFO& info) {
    const bool wave = fitsWave(frames, channels);
    info = SF_INFO{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = (wave ? SF_FORMAT_WAV : SF_FORMAT_RF64) | SF_FORMAT_FLOAT;
    SNDFILE* file = open(info);
#if !defined(KIVO_RENDER_EVERY_OUTPUT_RF64)
    if (file && !wave) sf_command(file, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
#endif
    return file;
}

// The last byte is shifted in first, so b[0] ends up least significant; bytes must be at most 8.
uint64_t littleEndian(const unsigned char* b, int bytes) {
    uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | b[i];
    return v;
}

}  // namespace

SNDFILE* openFloatOutput(int fd, int rate, int channels, uint64_t frames, SF_INFO& info) {
    return openFloatOutputWith([fd](SF_INFO& i) { return sf_open_fd(fd, SFM_WRITE, &i, SF_TRUE); }, rate, channels,
                               frames, info);
}

SNDFILE* openFloatOutput(SF_VIRTUAL_IO& io, void* user, int rate, int channels, uint64_t frames, SF_INFO& info) {
    return openFloatOutputWith([&](SF_INFO& i) { return sf_open_virtual(&io, SFM_WRITE, &i, user); }, rate, channels,
                               frames, info);
}

std::optional<Rf64Sizes> rf64Sizes(const unsigned char* head, size_t size) {
    // "RF64", a size field of all ones, "WAVE", then the ds64 chunk first of all.
    if (size < 44 || std::memcmp(head, "RF64", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0 ||
        std::memcmp(head + 12, "ds64", 4) != 0 || littleEndian(head + 16, 4) < 24)
        return std::nullopt;
    // The ds64 body starts at 20 and holds the riff, data and frame counts as 64-bit values at 20,
    // 28 and 36, so 44 bytes cover all three.
    return Rf64Sizes{littleEndian(head + 20, 8), littleEndian(head + 28, 8), littleEndian(head + 36, 8)};
}

void reportRf64(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return;
    unsigned char head[44];
    // A file shorter than 44 bytes gives a short count, which rf64Sizes refuses, so nothing is
    // printed.
    const size_t got = std::fread(head, 1, sizeof head, file);
    std::fclose(file);
    if (const auto sizes = rf64Sizes(head, got))
        std::printf("kivo-render: %llu frames pass the 4 GiB of a WAV file: the output is RF64\n",
                    static_cast<unsigned long long>(sizes->frames));
}

bool renderableRate(int rate) {
    if (rate >= 1000 && rate <= kivo::kMaxSampleRate) return true;
    std::fprintf(stderr, "kivo-render: sample rate %d is outside 1000..%d\n", rate, kivo::kMaxSampleRate);
    return false;
}

// On any failure file_ stays null, so ok() is false and read() returns 0.
RenderInput::RenderInput(const std::string& path) : path_(path) {
    file_ = sf_open(path.c_str(), SFM_READ, &info_);
    if (!file_) {
        std::fprintf(stderr, "kivo-render: cannot read %s: %s\n", path.c_str(), sf_strerror(nullptr));
        return;
    }
    if (info_.channels < 1 || info_.channels > 2) {
        std::fprintf(stderr, "kivo-render: %s has %d channels; only mono and stereo files can be rendered\n",
                     path.c_str(), info_.channels);
        sf_close(file_);
        file_ = nullptr;
        return;
    }
    // The raw WAV header count is preferred, since the library trims its own; other formats fall
    // back to the library's count, with a negative one taken as 0.
    announced_ = announcedWaveFrames(path).value_or(static_cast<uint64_t>(info_.frames > 0 ? info_.frames : 0));
}

RenderInput::~RenderInput() {
    if (file_) sf_close(file_);
}

size_t RenderInput::read(float* interleaved, size_t frames) {
    if (!file_) return 0;
    const sf_count_t got = sf_readf_float(file_, interleaved, static_cast<sf_count_t>(frames));
    if (got <= 0) return 0;
    // Only positive counts are added, so read_ is the total of frames delivered, which warnIfCut
    // uses.
    read_ += static_cast<uint64_t>(got);
    return static_cast<size_t>(got);
}

// Meaningful only after reading to the end; before that read_ is still short and this would warn.
void RenderInput::warnIfCut() const {
    if (read_ < announced_)
        std::fprintf(stderr, "kivo-render: warning: %s ends after %llu of the %llu frames its header announces\n",
                     path_.c_str(), static_cast<unsigned long long>(read_), static_cast<unsigned long long>(announced_));
}

}  // namespace kivo::tools
