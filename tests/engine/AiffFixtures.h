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

// A fixture file: integer samples (interleaved) and (position, name) markers; `wav` makes a WAV
// file instead of an AIFF file (no markers).
struct AudioFixture {
    std::string path;
    int channels = 2;
    int sampleWidth = 2;  // bytes
    std::vector<long> samples;
    std::vector<std::pair<int, std::string>> markers = {};
    bool wav = false;
    int rate = 44100;
};

// Writes all fixtures with one run of python3.
bool writeFixtures(const std::vector<AudioFixture>& fixtures);

std::optional<AiffContents> readAiff(const std::string& path);
// Several files with one run of python3; nullopt for each file aifc cannot read.
std::vector<std::optional<AiffContents>> readAiffs(const std::vector<std::string>& paths);

}  // namespace kivo::test
