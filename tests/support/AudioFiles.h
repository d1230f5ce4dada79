// Writes small audio files for tests that read audio through the platform.
#pragma once

#include <filesystem>
#include <vector>

namespace kivo::test {

// Writes interleaved float samples as a float WAV file (or 16-bit FLAC with `flac`); false
// when the file cannot be written.
bool writeAudioFile(const std::filesystem::path& path, int sampleRate, int channels, const std::vector<float>& interleaved,
                    bool flac = false);

// A sine of `frames` frames at `frequency` Hz and 48000 Hz, the same on every channel, interleaved.
std::vector<float> sineFrames(int frames, int channels, double frequency, float amplitude = 0.5f);

}  // namespace kivo::test
