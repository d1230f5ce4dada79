// Float WAV files for the render tool tests.
#pragma once

#include <sndfile.h>

#include <string>
#include <vector>

namespace kivo::test {

// Writes the interleaved samples as a 32-bit float WAV. The frame count is the sample count
// divided by channels, so a trailing partial frame is dropped: 7 samples at 2 channels write 3
// frames. Returns false only when the file cannot be opened.
inline bool writeWav(const std::string& path, const std::vector<float>& interleaved, int channels, int rate = 44100) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file) return false;
    sf_writef_float(file, interleaved.data(), static_cast<sf_count_t>(interleaved.size() / channels));
    sf_close(file);
    return true;
}

// Clears info, then fills it from the file's header. Returns frames × channels samples, or an
// empty vector with a zeroed info when the file cannot be opened.
inline std::vector<float> readWav(const std::string& path, SF_INFO& info) {
    info = {};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) return {};
    std::vector<float> data(static_cast<size_t>(info.frames * info.channels));
    sf_readf_float(file, data.data(), info.frames);
    sf_close(file);
    return data;
}

}  // namespace kivo::test
