// Reading the input of the render tool: a mono or stereo sound file, read block by block, and
// the check that it held all the frames its header announced; the format of its float outputs.
#pragma once

#include <sndfile.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace kivo::tools {

// Frames that the data chunk of a RIFF WAVE file announces, when the file is one. The audio
// library trims its count to what the file holds, so a cut-off file is only found this way.
std::optional<uint64_t> announcedWaveFrames(const std::string& path);

// Sample bytes of a float WAV output beyond which its 32-bit size fields would wrap (the room of
// the largest header the library writes kept free). The tests' build of the tool writes every
// output as RF64, so that its RF64 path runs without 4 GiB files.
#if defined(KIVO_RENDER_EVERY_OUTPUT_RF64)
constexpr uint64_t kMaxWaveDataBytes = 0;
#else
constexpr uint64_t kMaxWaveDataBytes = 0xFFFFFFFFull - 4096;
#endif

// True when `frames` float frames of `channels` channels fit a plain WAV file.
inline bool fitsWave(uint64_t frames, int channels) {
    return frames <= kMaxWaveDataBytes / (4u * static_cast<uint64_t>(channels > 0 ? channels : 1));
}

// Opens a float output of `frames` expected frames on `fd` (which it then owns): plain WAV when
// they fit, else RF64, which the library turns back into WAV if the file stays below its limit
// (a file shorter than 4 GiB - 1). Null (with the library's error) on failure.
SNDFILE* openFloatOutput(int fd, int rate, int channels, uint64_t frames, SF_INFO& info);
// The same on the library's virtual I/O.
SNDFILE* openFloatOutput(SF_VIRTUAL_IO& io, void* user, int rate, int channels, uint64_t frames, SF_INFO& info);

// The sizes in an RF64 file's ds64 chunk.
struct Rf64Sizes {
    uint64_t riff = 0;    // bytes of the file after its first 8
    uint64_t data = 0;    // bytes of sample data
    uint64_t frames = 0;  // sample frames
};

// The ds64 sizes when `head`, the start of a file, is an RF64 WAVE header; none for anything else.
std::optional<Rf64Sizes> rf64Sizes(const unsigned char* head, size_t size);

// Says on standard output that the finished output at `path` is RF64, when the library wrote it so.
void reportRf64(const std::string& path);

// True for a rate every render path takes (those the effect is built for); for any other, says so
// on standard error.
bool renderableRate(int rate);

// An input file of one or two channels; closed on destruction.
class RenderInput {
public:
    // Opens the file; on failure (unreadable, or more than two channels) prints why and is not ok.
    explicit RenderInput(const std::string& path);
    ~RenderInput();
    RenderInput(const RenderInput&) = delete;
    RenderInput& operator=(const RenderInput&) = delete;

    bool ok() const { return file_ != nullptr; }
    const SF_INFO& info() const { return info_; }

    // Reads up to `frames` interleaved frames; returns how many were read (0 at the end).
    size_t read(float* interleaved, size_t frames);
    // Warns when fewer frames were read than the header announced.
    void warnIfCut() const;

private:
    std::string path_;
    SF_INFO info_{};
    SNDFILE* file_ = nullptr;
    uint64_t announced_ = 0;
    uint64_t read_ = 0;
};

}  // namespace kivo::tools
