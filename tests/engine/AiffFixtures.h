// AIFF fixtures written, and AIFF files read, by python3's aifc module: an implementation
// independent of the one under test. Tests skip when the module is missing.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kivo::test {

struct AiffContents {
    int channels = 0;
    int sampleWidth = 0;  // bytes
    int rate = 0;
    int frames = 0;
    std::vector<std::pair<int, std::string>> markers;  // position, name without trailing NULs
    std::vector<long> samples;                         // interleaved integers
};

bool haveAifc();

// Writes an AIFF file with the given integer samples (interleaved) and (position, name) markers.
bool writeAiffFixture(const std::string& path, int channels, int sampleWidth, int rate, const std::vector<long>& samples,
                      const std::vector<std::pair<int, std::string>>& markers = {});

// Writes a 16-bit WAV file with the given samples.
bool writeWavFixture(const std::string& path, int channels, const std::vector<long>& samples);

std::optional<AiffContents> readAiff(const std::string& path);

}  // namespace kivo::test
