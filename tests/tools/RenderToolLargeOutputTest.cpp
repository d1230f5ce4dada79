// Outputs that a WAV file's 32-bit size fields cannot hold are written as RF64, never with a
// wrapped header. A sparse stereo input announces 540 million frames (4.3 GB of float output)
// without taking disk space; a file-size limit stops the write after its first blocks. Near the
// limit, the output's own code writes into a sink that keeps only the header.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/TestHelpers.h"
#include "tools/RenderInput.h"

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

// A file of any length that keeps only its first bytes, where the header goes.
struct HeaderSink {
    sf_count_t position = 0, length = 0;
    std::array<unsigned char, 256> head{};
};

sf_count_t headerSinkLength(void* user) { return static_cast<HeaderSink*>(user)->length; }
sf_count_t headerSinkSeek(sf_count_t offset, int whence, void* user) {
    auto& sink = *static_cast<HeaderSink*>(user);
    sink.position = (whence == SEEK_SET ? 0 : whence == SEEK_CUR ? sink.position : sink.length) + offset;
    return sink.position;
}
sf_count_t headerSinkRead(void*, sf_count_t, void*) { return 0; }
sf_count_t headerSinkWrite(const void* bytes, sf_count_t count, void* user) {
    auto& sink = *static_cast<HeaderSink*>(user);
    const auto size = static_cast<sf_count_t>(sink.head.size());
    if (sink.position < size)
        std::memcpy(sink.head.data() + sink.position, bytes, static_cast<size_t>(std::min(count, size - sink.position)));
    sink.position += count;
    sink.length = std::max(sink.length, sink.position);
    return count;
}
sf_count_t headerSinkTell(void* user) { return static_cast<HeaderSink*>(user)->position; }

// Writes `frames` silent stereo frames, announced as such, through the render tool's output.
HeaderSink writeThroughOutput(uint64_t frames) {
    SF_VIRTUAL_IO io{headerSinkLength, headerSinkSeek, headerSinkRead, headerSinkWrite, headerSinkTell};
    HeaderSink sink;
    SF_INFO info;
    SNDFILE* file = kivo::tools::openFloatOutput(io, &sink, 48000, 2, frames, info);
    EXPECT_NE(file, nullptr);
    if (!file) return sink;
    const std::vector<float> silence(2u << 20);
    for (uint64_t left = frames; left > 0;) {
        const uint64_t n = std::min<uint64_t>(left, silence.size() / 2);
        EXPECT_EQ(sf_writef_float(file, silence.data(), static_cast<sf_count_t>(n)), static_cast<sf_count_t>(n));
        left -= n;
    }
    EXPECT_EQ(sf_close(file), 0);
    return sink;
}

uint32_t u32At(const unsigned char* b) {
    return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
           static_cast<uint32_t>(b[3]) << 24;
}

uint64_t u64At(const unsigned char* b) { return u32At(b) | static_cast<uint64_t>(u32At(b + 4)) << 32; }

// The header's length of a stereo output at 48 kHz, from the first output the tool opens as
// RF64: the data follows it.
uint64_t rf64HeaderBytes() {
    uint64_t probe = 1;
    while (kivo::tools::fitsWave(probe, 2)) probe *= 2;
    return static_cast<uint64_t>(writeThroughOutput(probe).length) - 8 * probe;
}

// The frames of the shortest such output that reaches 4 GiB - 1 bytes, the least the library
// keeps as RF64.
uint64_t firstRf64Frames(uint64_t header) { return (0xFFFFFFFFull - header + 7) / 8; }

}  // namespace

// The library keeps RF64 only for a file of 4 GiB - 1 bytes or more, and turns a smaller one back
// into WAV; the tool's report says RF64 exactly when the finished header says so, with the
// frames written.
TEST(RenderToolLargeOutput, Rf64OnlyWhereTheLibraryWroteIt) {
    kivo::test::TempDir dir;
    const uint64_t header = rf64HeaderBytes();
    const uint64_t firstRf64 = firstRf64Frames(header);
    // Just below, the tool asked for RF64 (the frames did not fit its WAV margin), but the
    // library wrote WAV: the tool once said RF64 there.
    ASSERT_FALSE(kivo::tools::fitsWave(firstRf64 - 1, 2));
    for (const uint64_t frames : {firstRf64 - 1, firstRf64}) {
        SCOPED_TRACE(frames);
        // Standard output, from the opening to the report on the finished file.
        kivo::test::StdoutCapture capture;
        const HeaderSink sink = writeThroughOutput(frames);
        const auto length = static_cast<uint64_t>(sink.length);
        EXPECT_EQ(length, header + 8 * frames);
        const unsigned char* head = sink.head.data();
        const auto sizes = kivo::tools::rf64Sizes(head, sink.head.size());
        std::string line;
        if (frames < firstRf64) {
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(head), 4), "RIFF");
            EXPECT_EQ(u32At(head + 4), length - 8);
            EXPECT_FALSE(sizes);
        } else {
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(head), 4), "RF64");
            EXPECT_EQ(u32At(head + 4), 0xFFFFFFFFu);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(head + 8), 8), "WAVEds64");
            // The ds64 chunk: its size, then the RIFF size, the data size and the frames, 64 bits each.
            EXPECT_EQ(u32At(head + 16), 28u);
            EXPECT_EQ(u64At(head + 20), length - 8);
            EXPECT_EQ(u64At(head + 28), 8 * frames);
            EXPECT_EQ(u64At(head + 36), frames);
            ASSERT_TRUE(sizes);
            EXPECT_EQ(sizes->riff, length - 8);
            EXPECT_EQ(sizes->data, 8 * frames);
            EXPECT_EQ(sizes->frames, frames);
            line = "kivo-render: " + std::to_string(frames) + " frames pass the 4 GiB of a WAV file: the output is RF64\n";
        }
        // What the tool reads back from such a finished file.
        const std::string written = dir.str() + "/head.wav";
        kivo::test::writeText(written, std::string(reinterpret_cast<const char*>(head), sink.head.size()));
        kivo::tools::reportRf64(written);
        EXPECT_EQ(capture.take(), line);
    }
}

// The tool reports RF64 for the outputs it finished as RF64, read back from the file: in the unit,
// the --effect and the spectral modes. A build of the tool that writes every output as RF64 runs
// this on small files.
TEST(RenderToolLargeOutput, TheToolReportsItsOwnRf64Outputs) {
    kivo::test::TempDir dir;
    const std::string in = dir.str() + "/in.wav", out = dir.str() + "/out.wav", log = dir.str() + "/log.txt";
    constexpr uint32_t kFrames = 4800;
    writeSparseWave(in, kFrames, 2);
    const struct {
        const char* mode;
        uint64_t frames;  // written
    } modes[] = {{"", kFrames}, {"--effect 7", kFrames + 96000}, {"--spectral pitch=1", kFrames}};
    for (const auto& m : modes) {
        SCOPED_TRACE(m.mode);
        const std::string command = std::string(KIVO_RENDER_RF64_TOOL) + " " + m.mode + " " + in + " " + out + " > " + log + " 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0);
        const std::string said = kivo::test::readText(log);
        EXPECT_NE(said.find("kivo-render: " + std::to_string(m.frames) + " frames pass the 4 GiB of a WAV file: the output is RF64\n"),
                  std::string::npos)
            << said;
        unsigned char head[44] = {};
        std::ifstream(out, std::ios::binary).read(reinterpret_cast<char*>(head), sizeof head);
        const auto sizes = kivo::tools::rf64Sizes(head, sizeof head);
        ASSERT_TRUE(sizes);
        EXPECT_EQ(sizes->frames, m.frames);
        std::filesystem::remove(out);
    }
}

// An output past 4 GiB cut by a file-size limit keeps the previous file and never claims RF64,
// which only a finished header shows; a small one stays a plain WAV file.
TEST(RenderToolLargeOutput, PastFourGibibytesACutOutputKeepsThePreviousFile) {
    kivo::test::TempDir dir;
    const std::string d = dir.str(), big = d + "/big.wav", small = d + "/small.wav", out = d + "/out.wav";
    writeSparseWave(big, 540000000, 2);
    writeSparseWave(small, 4800, 2);
    const std::string tooLarge = "kivo-render: writing " + out + " failed (System error : File too large.)";
    const struct {
        std::string arguments;
        std::string limit;  // a shell prefix
        int exit;
        std::string line;   // the failure, or none
    } cases[] = {
        {big + " " + out, "ulimit -f 2048; ", 1, tooLarge},
        {"--effect 7 " + big + " " + out, "ulimit -f 2048; ", 1, tooLarge},
        {"--spectral pitch=1 " + big + " " + out, "ulimit -f 2048; ", 1, "kivo-render: cannot write " + out},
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
        EXPECT_EQ(log.find("RF64"), std::string::npos) << log;
        if (c.line.empty()) {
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
