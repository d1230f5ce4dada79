// AIFF fixtures written, and AIFF files read, independently of the code under test: sox converts
// between AIFF and WAV, Python's wave module writes and reads the WAV side, and the marker chunk
// is added and read by a short chunk walk in Python.
#pragma once

#include <gtest/gtest.h>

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

// Writes all fixtures with one run of python3 (and sox). A failure names python3 or sox when
// either is missing or fails.
::testing::AssertionResult writeFixtures(const std::vector<AudioFixture>& fixtures);

std::optional<AiffContents> readAiff(const std::string& path);
// Several files with one run of python3; nullopt for each file that the wave module cannot read
// (floating-point data among them). When python3 or sox is missing or fails, the file(s) are
// nullopt and a test failure names it.
std::vector<std::optional<AiffContents>> readAiffs(const std::vector<std::string>& paths);

}  // namespace kivo::test
