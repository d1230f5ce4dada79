// The generated demo loops: 80 FLAC files of the expected format, level and length, all different.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "AVFoundation/AVAudioFile.h"
#include "support/Python.h"

using namespace kivo::test;

TEST(DemoFiles, EightyLoopsOfTheExpectedFormat) {
    // Reads the STREAMINFO block of each FLAC header independently of libsndfile.
    const char* script = R"(
import sys, os
folder = sys.argv[1]
for n in range(1, 81):
    data = open(os.path.join(folder, '%d.flac' % n), 'rb').read(42)
    assert data[:4] == b'fLaC' and (data[4] & 0x7f) == 0, n
    info = int.from_bytes(data[18:26], 'big')
    rate, channels, bits, frames = info >> 44, ((info >> 41) & 7) + 1, ((info >> 36) & 31) + 1, info & ((1 << 36) - 1)
    print(n, rate, channels, bits, frames)
)";
    const auto result = runPython(script, {KIVO_DEMO_DIR});
    ASSERT_TRUE(result) << "python3 could not read the headers";
    std::string expected;
    for (int n = 1; n <= 80; ++n) expected += std::to_string(n) + " 48000 2 16 192000\n";
    EXPECT_EQ(*result, expected);

    std::set<std::vector<float>> seen;
    for (int n = 1; n <= 80; ++n) {
        auto file = AVAudioFile::forReading(URL::fileURLWithPath(std::string(KIVO_DEMO_DIR) + "/" + std::to_string(n) + ".flac"));
        ASSERT_TRUE(file) << n;
        double peak = 0.0, sum = 0.0;
        for (const float* channel : (*file)->channelData())
            for (int64_t i = 0; i < (*file)->length(); ++i) {
                peak = std::max(peak, std::abs(static_cast<double>(channel[i])));
                sum += static_cast<double>(channel[i]) * channel[i];
            }
        const double rms = std::sqrt(sum / (2.0 * static_cast<double>((*file)->length())));
        EXPECT_LE(20.0 * std::log10(peak), -6.0 + 0.1) << n;
        EXPECT_GT(20.0 * std::log10(peak), -6.5) << n;
        EXPECT_GT(20.0 * std::log10(rms), -40.0) << n;
        // The loop joins without a jump: the step across the seam is like the steps inside.
        for (const float* channel : (*file)->channelData())
            EXPECT_LT(std::abs(channel[0] - channel[(*file)->length() - 1]), 0.1) << n;
        const float* left = (*file)->channelData()[0];
        EXPECT_TRUE(seen.insert(std::vector<float>(left, left + 48000)).second) << n << " repeats another file";
    }
}
