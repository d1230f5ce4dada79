// Outputs that a WAV file's 32-bit size fields cannot hold are written as RF64, never with a
// wrapped header. A sparse stereo input announces 540 million frames (4.3 GB of float output)
// without taking disk space; a file-size limit stops the write after its first blocks.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/TestHelpers.h"

namespace {

// A 16-bit WAV at 48 kHz whose data chunk announces `frames` frames, all of them zero.
void writeSparseWave(const std::string& path, uint32_t frames, uint16_t channels) {
    const uint32_t data = frames * 2 * channels;
    std::ofstream out(path, std::ios::binary);
    auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) out.put(static_cast<char>(v >> (8 * i))); };
    auto u16 = [&](uint16_t v) { for (int i = 0; i < 2; ++i) out.put(static_cast<char>(v >> (8 * i))); };
    out << "RIFF";
    u32(36 + data);
    out << "WAVEfmt ";
    u32(16);
    u16(1), u16(channels), u32(48000), u32(96000u * channels), u16(2 * channels), u16(16);
    out << "data";
    u32(data);
    out.close();
    std::filesystem::resize_file(path, 44 + static_cast<std::uintmax_t>(data));
}

}  // namespace

TEST(RenderToolLargeOutput, PastFourGibibytesTheOutputIsRf64) {
    kivo::test::TempDir dir;
    const std::string d = dir.str(), big = d + "/big.wav", small = d + "/small.wav", out = d + "/out.wav";
    writeSparseWave(big, 540000000, 2);
    writeSparseWave(small, 4800, 2);
    const std::string rf64 = "kivo-render: 540000000 frames pass the 4 GiB of a WAV file: the output is RF64";
    const struct {
        std::string arguments;
        std::string limit;  // a shell prefix
        int exit;
        std::string line;   // on standard output, or none
    } cases[] = {
        {big + " " + out, "ulimit -f 2048; ", 1, rf64},
        {"--effect 7 " + big + " " + out, "ulimit -f 2048; ", 1,
         "kivo-render: 540096000 frames pass the 4 GiB of a WAV file: the output is RF64"},
        {"--spectral pitch=1 " + big + " " + out, "ulimit -f 2048; ", 1, rf64},
        // Below the limit the output stays a plain WAV file.
        {small + " " + out, "", 0, ""},
        {"--effect 7 " + small + " " + out, "", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        kivo::test::writeText(out, "previous output");
        const std::string command = "(" + c.limit + KIVO_RENDER_TOOL + " " + c.arguments + ") > " + d + "/log.txt 2>&1";
        const int status = std::system(("/bin/sh -c '" + command + "'").c_str());
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.exit);
        const std::string log = kivo::test::readText(d + "/log.txt");
        if (c.line.empty()) {
            EXPECT_EQ(log.find("RF64"), std::string::npos) << log;
            const std::string head = kivo::test::readText(out).substr(0, 16);
            EXPECT_EQ(head.substr(0, 4), "RIFF");
            EXPECT_EQ(head.substr(8, 8), "WAVEfmt ");
        } else {
            EXPECT_NE(log.find(c.line), std::string::npos) << log;
            EXPECT_EQ(kivo::test::readText(out), "previous output");
        }
        size_t files = 0;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) files += entry.is_regular_file();
        EXPECT_EQ(files, 4u) << "no temporary file is left";
    }
}
