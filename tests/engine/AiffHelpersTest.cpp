/*
 * Tests the AIFF helper functions against files made and read independently: fixtures come from
 * python3 and sox through writeFixtures, and files the engine writes are checked with readAiffs.
 * The helpers keep their results in AIFF namespace variables (marker1, marker2, sampleLen, left,
 * right). Tests therefore preset those variables, or reload a good file first, to show that each
 * call overwrites them. Printed warnings and errors are compared exactly through StdoutCapture.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "AiffFixtures.h"
#include "engine/AIFF/AiffFile.h"
#include "engine/AIFF/AiffHelpers.h"
#include "support/TestHelpers.h"

namespace {

using kivo::test::StdoutCapture;
using kivo::test::TempDir;
using Markers = std::vector<std::pair<int, std::string>>;

class AiffHelpersTest : public testing::Test {
protected:
    // The loaded channel arrays live in AIFF namespace variables, not in the test, so
    // cleanAiffFile runs after every test to keep one test's load from reaching the next.
    void TearDown() override { AIFF::cleanAiffFile(); }

    std::string path(const std::string& name) const { return (dir.path() / name).string(); }

    // Fixtures named in the test folder, all written with one run of python3.
    void make(std::vector<kivo::test::AudioFixture> fixtures) {
        // Bare names become paths in this test's folder before python3 sees them, so tests can
        // later rebuild the same path with path().
        for (auto& f : fixtures) f.path = path(f.path);
        ASSERT_TRUE(kivo::test::writeFixtures(fixtures)) << "python3 and sox write the fixtures";
    }

    // Reinterprets the whole file as native-order values of T. Trailing bytes short of a full
    // value are dropped, e.g. a 5-byte file read as short gives 2 values.
    template <typename T>
    static std::vector<T> rawValues(const std::string& file) {
        const std::string bytes = kivo::test::readText(file);
        std::vector<T> values(bytes.size() / sizeof(T));
        std::memcpy(values.data(), bytes.data(), values.size() * sizeof(T));
        return values;
    }

    TempDir dir;
};

TEST_F(AiffHelpersTest, FindMarkersReadsTheFirstTwo) {
    struct Case {
        Markers markers;
        int marker1, marker2;
        bool warning;
    };
    // Files are named by marker count (m0..m3.aif), which is unique across these cases. The
    // expectations take marker1 and marker2 in file order rather than sorted (4 then 1), use 0 for
    // each missing marker, and expect the warning for two or more markers.
    const Case cases[] = {
        {{}, 0, 0, false},
        {{{3, "a"}}, 3, 0, false},
        {{{2, "loop begin"}, {5, "loop end"}}, 2, 5, true},
        {{{4, "x"}, {1, "y"}, {6, "z"}}, 4, 1, true},
    };
    std::vector<kivo::test::AudioFixture> fixtures;
    for (const auto& c : cases)
        fixtures.push_back({"m" + std::to_string(c.markers.size()) + ".aif", 2, 2, std::vector<long>(16, 100), c.markers});
    make(fixtures);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.markers.size());
        const std::string file = path("m" + std::to_string(c.markers.size()) + ".aif");
        // Both markers start at 99, so a case expecting 0 proves that findMarkers wrote the value.
        AIFF::marker1 = AIFF::marker2 = 99;
        StdoutCapture capture;
        EXPECT_EQ(AIFF::findMarkers(file.c_str()), 0);
        EXPECT_EQ(capture.take(), c.warning ? "WARNING: Unsupported additional markers in audio file. Ignoring.\n" : "");
        EXPECT_EQ(AIFF::getMarker1(), c.marker1);
        EXPECT_EQ(AIFF::getMarker2(), c.marker2);
        // sampleLen counts frames: 16 interleaved values over 2 channels give 8.
        EXPECT_EQ(AIFF::getSampleLen(), 8);
    }
}

TEST_F(AiffHelpersTest, FindMarkersRefusesMissingAndWavFiles) {
    make({{.path = "sound.wav", .samples = {1, 2, 3, 4}, .wav = true}});
    const std::string wav = path("sound.wav");
    for (const std::string& file : {path("missing.aif"), wav}) {
        // sampleLen starts nonzero, so the expected 0 shows that a failed open resets it; a WAV
        // file fails the same way as a missing one.
        AIFF::sampleLen = 5;
        StdoutCapture capture;
        EXPECT_EQ(AIFF::findMarkers(file.c_str()), -1);
        EXPECT_EQ(capture.take(), "ERROR: File '" + file + "' could not be opened.\n");
        EXPECT_EQ(AIFF::getSampleLen(), 0);
    }
}

TEST_F(AiffHelpersTest, LoadsStereoAndMono16Bit) {
    make({{"s16.aif", 2, 2, {32767, -32767, 16384, 0, -1, 1}}, {"m16.aif", 1, 2, {-32767, 100, 200, 300, 400}}});
    const std::string stereo = path("s16.aif");
    StdoutCapture capture;
    ASSERT_EQ(AIFF::loadAiffFile(stereo.c_str()), 3);
    EXPECT_EQ(AIFF::getAiffFileSize(), 3);
    ASSERT_NE(AIFF::getAiffFileLeft(), nullptr);
    ASSERT_NE(AIFF::getAiffFileRight(), nullptr);
    // Left takes the even-indexed values {32767, 16384, -1} and right the odd ones {-32767, 0, 1},
    // each divided by 32767, so ±32767 map to exactly ±1.
    const float l[] = {1.0f, 16384 / 32767.0f, -1 / 32767.0f};
    const float r[] = {-1.0f, 0.0f, 1 / 32767.0f};
    for (int i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(AIFF::left[i], l[i]);
        EXPECT_FLOAT_EQ(AIFF::right[i], r[i]);
    }

    // A second load releases the first arrays (AddressSanitizer reports a leak otherwise).
    const std::string mono = path("m16.aif");
    ASSERT_EQ(AIFF::loadAiffFile(mono.c_str()), 5);
    EXPECT_EQ(AIFF::getAiffFileSize(), 5);
    EXPECT_EQ(AIFF::getAiffFileRight(), nullptr);
    EXPECT_FLOAT_EQ(AIFF::left[0], -1.0f);
    EXPECT_FLOAT_EQ(AIFF::left[4], 400 / 32767.0f);
    EXPECT_EQ(capture.take(), "");
}

TEST_F(AiffHelpersTest, LoadsStereo32BitAndSkipsOtherLayouts) {
    // 32-bit integers arrive scaled to -1..1.
    make({{"s32.aif", 2, 4, {1L << 30, -(1L << 30), 0, (1L << 29)}}, {"s8.aif", 2, 1, {1, 2, 3, 4, 5, 6, 7, 8}}});
    const std::string ints = path("s32.aif");
    ASSERT_EQ(AIFF::loadAiffFile(ints.c_str()), 2);
    EXPECT_EQ(AIFF::getAiffFileSize(), 2);
    // 32-bit integers are divided by 2^31 here: 1<<30 gives 0.5 and 1<<29 gives 0.25. The four
    // values make two stereo frames.
    EXPECT_FLOAT_EQ(AIFF::left[0], 0.5f);
    EXPECT_FLOAT_EQ(AIFF::right[0], -0.5f);
    EXPECT_FLOAT_EQ(AIFF::right[1], 0.25f);

    // 32-bit floats arrive as they are.
    float floats[] = {1.5f, -0.25f, 0.125f, 2.0f, -3.0f, 0.0f};
    const std::string floatFile = path("f32.aif");
    // The arguments are path, interleaved samples, value count, channels, bits, loop start and
    // end, and rate. At 32 bits the buffer holds floats, and a loop start of -1 writes no markers.
    ASSERT_EQ(AIFF::convert2Aiff(floatFile.c_str(), floats, 6, 2, 32, -1, 0, 48000.0f), 0);
    ASSERT_EQ(AIFF::loadAiffFile(floatFile.c_str()), 3);
    EXPECT_EQ(AIFF::getAiffFileSize(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(AIFF::left[i], floats[2 * i]);
        EXPECT_EQ(AIFF::right[i], floats[2 * i + 1]);
    }

    const std::string eight = path("s8.aif");
    StdoutCapture capture;
    // The 8-bit stereo file still returns its frame count (8 values / 2 = 4) and prints nothing,
    // yet leaves no arrays and a size of 0.
    EXPECT_EQ(AIFF::loadAiffFile(eight.c_str()), 4);
    EXPECT_EQ(capture.take(), "");
    EXPECT_EQ(AIFF::getAiffFileLeft(), nullptr);
    EXPECT_EQ(AIFF::getAiffFileRight(), nullptr);
    EXPECT_EQ(AIFF::getAiffFileSize(), 0);
}

TEST_F(AiffHelpersTest, BadFilesLoadNothing) {
    make({{"good.aif", 2, 2, std::vector<long>(200, 7)}, {.path = "w.wav", .samples = {1, 2, 3, 4}, .wav = true}});
    const std::string good = path("good.aif");
    const std::string truncated = path("truncated.aif");
    std::string bytes = kivo::test::readText(good);
    // Dropping the last 100 of the 400 sample bytes (200 16-bit values) leaves the header
    // promising more data than the file holds.
    kivo::test::writeText(truncated, bytes.substr(0, bytes.size() - 100));
    // A header that claims 2^32 - 1 frames.
    const std::string huge = path("huge.aif");
    const std::size_t common = bytes.find("COMM");
    ASSERT_NE(common, std::string::npos);
    // In the AIFF COMM chunk, the 4-byte frame count follows the chunk ID, the chunk size and the
    // 2-byte channel count, so it starts 10 bytes after "COMM".
    kivo::test::writeText(huge, bytes.substr(0, common + 10) + std::string(4, '\xff') + bytes.substr(common + 14));
    const std::string empty = path("empty.aif");
    kivo::test::writeText(empty, "");
    const std::string text = path("text.aif");
    kivo::test::writeText(text, "FORM is not enough to make an AIFF file\n");
    const std::string wav = path("w.wav");

    const auto openError = [](const std::string& file) { return "ERROR: File '" + file + "' could not be opened.\n"; };
    const std::pair<std::string, std::string> cases[] = {
        {path("missing.aif"), openError(path("missing.aif"))},
        {empty, openError(empty)},
        {truncated, "ERROR: The file could not be read completely.\n"},
        {huge, "ERROR: Could not allocate sample buffer.\n"},
        {wav, openError(wav)},
        {text, openError(text)},
    };
    for (const auto& [file, line] : cases) {
        SCOPED_TRACE(file);
        // A good 100-frame file is loaded before each case, so null pointers and a zero size
        // afterwards show that the failed load also dropped the earlier data.
        ASSERT_EQ(AIFF::loadAiffFile(good.c_str()), 100);
        StdoutCapture capture;
        EXPECT_EQ(AIFF::loadAiffFile(file.c_str()), -1);
        EXPECT_EQ(capture.take(), line);
        EXPECT_EQ(AIFF::getAiffFileLeft(), nullptr);
        EXPECT_EQ(AIFF::getAiffFileRight(), nullptr);
        EXPECT_EQ(AIFF::getAiffFileSize(), 0);
    }
}

TEST_F(AiffHelpersTest, ConvertToMonoFilesWritesRawChannels) {
    make({{"s16.aif", 2, 2, {32767, -32767, 100, -100}, {{1, "loop begin"}}}});
    const std::string s16 = path("s16.aif");
    const std::string folder = dir.str() + "/";
    ASSERT_EQ(AIFF::convertToMonoFiles(s16.c_str(), folder.c_str(), "a", 16), 0);
    // Besides writing the channels, the call reads the markers and frame count: two stereo frames
    // and one marker at 1.
    EXPECT_EQ(AIFF::getMarker1(), 1);
    EXPECT_EQ(AIFF::getSampleLen(), 2);
    EXPECT_EQ(rawValues<short>(path("a (L).pcm")), (std::vector<short>{32767, 100}));
    EXPECT_EQ(rawValues<short>(path("a (R).pcm")), (std::vector<short>{-32767, -100}));
    // At 32 bits the channels are written as floats scaled by 1/32767; at 16 bits they keep the
    // original shorts.
    ASSERT_EQ(AIFF::convertToMonoFiles(s16.c_str(), folder.c_str(), "b", 32), 0);
    EXPECT_EQ(rawValues<float>(path("b (L).pcm")), (std::vector<float>{1.0f, 100 / 32767.0f}));
    EXPECT_EQ(rawValues<float>(path("b (R).pcm")), (std::vector<float>{-1.0f, -100 / 32767.0f}));

    // Floats beyond -1..1 saturate when written as 16-bit integers.
    float floats[] = {0.5f, -0.25f, 1.5f, -2.0f};
    const std::string f32 = path("f32.aif");
    ASSERT_EQ(AIFF::convert2Aiff(f32.c_str(), floats, 4, 2, 32, -1, 0, 48000.0f), 0);
    ASSERT_EQ(AIFF::convertToMonoFiles(f32.c_str(), folder.c_str(), "c", 32), 0);
    EXPECT_EQ(rawValues<float>(path("c (L).pcm")), (std::vector<float>{0.5f, 1.5f}));
    EXPECT_EQ(rawValues<float>(path("c (R).pcm")), (std::vector<float>{-0.25f, -2.0f}));
    ASSERT_EQ(AIFF::convertToMonoFiles(f32.c_str(), folder.c_str(), "d", 16), 0);
    // Floats are scaled by 32767 and cut toward zero, so 0.5 gives 16383 (from 16383.5) and -0.25
    // gives -8191 (from -8191.75). Meanwhile 1.5 and -2.0 clamp to 32767 and -32768.
    EXPECT_EQ(rawValues<short>(path("d (L).pcm")), (std::vector<short>{16383, 32767}));
    EXPECT_EQ(rawValues<short>(path("d (R).pcm")), (std::vector<short>{-8191, -32768}));
}

TEST_F(AiffHelpersTest, ConvertToMonoFilesFailures) {
    make({{"s.aif", 2, 2, {1, 2, 3, 4}}, {"m.aif", 1, 2, {1, 2}}});
    const std::string stereo = path("s.aif");
    const std::string mono = path("m.aif");
    const std::string folder = dir.str() + "/";
    const std::string leftLine = "ERROR: The file for left channel could not be opened.\n";
    struct Case {
        std::string file, folder, name, line;
    };
    // The 1100-character name fails like a missing folder, at opening the left-channel file.
    const Case cases[] = {
        {mono, folder, "x", "ERROR: The channel count of the file is not supported.\n"},
        {stereo, folder + "missing/", "x", leftLine},
        {stereo, folder, std::string(1100, 'n'), leftLine},
        {path("none.aif"), folder, "x", "ERROR: File '" + path("none.aif") + "' could not be opened.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        StdoutCapture capture;
        EXPECT_EQ(AIFF::convertToMonoFiles(c.file.c_str(), c.folder.c_str(), c.name.c_str(), 16), -1);
        EXPECT_EQ(capture.take(), c.line);
    }
    // No failing case leaves a left-channel file behind, including the cases that got past the
    // channel check.
    EXPECT_FALSE(std::filesystem::exists(path("x (L).pcm")));
}

TEST_F(AiffHelpersTest, Convert2AiffRoundTrips) {
    const signed char s8[] = {1, -2, 127, -128};
    const short s16[] = {1000, -1000, 32767, -32768};
    // Packed 24-bit, native order: 0x123456, -2 (0xFFFFFE), 0x7FFFFF, -0x800000.
    const unsigned char s24[] = {0x56, 0x34, 0x12, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x80};
    const float f32[] = {0.5f, -0.5f, 0.75f, 1.25f};
    struct Case {
        int bits;
        const void* samples;
        std::vector<long> expected;  // as sox reads them; empty for float data
    };
    // Four values in two channels make two frames, and loop 0..1 writes markers at 0 and 1.
    // loadAiffFile returns 2 for every width but fills arrays only for 16 and 32 bits. The 16-bit
    // -32768 loads slightly below -1 because the divisor is 32767.
    const Case cases[] = {
        {8, s8, {1, -2, 127, -128}},
        {16, s16, {1000, -1000, 32767, -32768}},
        {24, s24, {0x123456, -2, 0x7FFFFF, -0x800000}},
        {32, f32, {}},
    };
    std::vector<std::string> files;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bits);
        files.push_back(path("out" + std::to_string(c.bits) + ".aif"));
        // The pointer is used only within this iteration, before the next push_back can move the
        // strings held in files.
        const char* file = files.back().c_str();
        ASSERT_EQ(AIFF::convert2Aiff(file, const_cast<void*>(c.samples), 4, 2, c.bits, 0, 1, 22050.0f), 0);
        ASSERT_EQ(AIFF::findMarkers(file), 0);
        EXPECT_EQ(AIFF::getMarker1(), 0);
        EXPECT_EQ(AIFF::getMarker2(), 1);
        EXPECT_EQ(AIFF::getSampleLen(), 2);
        ASSERT_EQ(AIFF::loadAiffFile(file), 2);
        if (c.bits == 16) {
            EXPECT_FLOAT_EQ(AIFF::right[1], -32768 / 32767.0f);
        } else if (c.bits == 32) {
            EXPECT_EQ(AIFF::right[1], 1.25f);
        } else {
            EXPECT_EQ(AIFF::getAiffFileLeft(), nullptr);
        }
    }
    // All four files are read in one python3 run after the loop; the float file comes back without
    // integer samples and is skipped below.
    const auto read = kivo::test::readAiffs(files);
    for (std::size_t i = 0; i < files.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.bits);
        // The wave module reads no floating-point data.
        if (c.expected.empty()) continue;
        ASSERT_TRUE(read[i]);
        EXPECT_EQ(read[i]->channels, 2);
        EXPECT_EQ(read[i]->sampleWidth, c.bits / 8);
        EXPECT_EQ(read[i]->rate, 22050);
        EXPECT_EQ(read[i]->frames, 2);
        EXPECT_EQ(read[i]->samples, c.expected);
        EXPECT_EQ(read[i]->markers, (Markers{{0, "loop begin"}, {1, "loop end"}}));
    }
}

TEST_F(AiffHelpersTest, Convert2AiffLoopMarkers) {
    const short samples[20] = {};
    struct Case {
        int start, end;
        Markers expected;
        std::string line;
    };
    // With 20 mono frames, only 2..15 writes markers. A start of -1, an empty loop (10..10) or a
    // reversed one (12..3) writes none and prints nothing. A start of -5 prints an error, yet the
    // call still returns 0 and writes the file.
    const Case cases[] = {
        {-1, 10, {}, ""},
        {10, 10, {}, ""},
        {12, 3, {}, ""},
        {2, 15, {{2, "loop begin"}, {15, "loop end"}}, ""},
        {-5, 10, {}, "ERROR: Could not set loop markers!."},
    };
    std::vector<std::string> files;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << ".." << c.end);
        files.push_back(path("loop" + std::to_string(files.size()) + ".aif"));
        StdoutCapture capture;
        ASSERT_EQ(AIFF::convert2Aiff(files.back().c_str(), const_cast<short*>(samples), 20, 1, 16, c.start, c.end, 48000.0f), 0);
        EXPECT_EQ(capture.take(), c.line);
    }
    const auto read = kivo::test::readAiffs(files);
    for (std::size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(testing::Message() << cases[i].start << ".." << cases[i].end);
        ASSERT_TRUE(read[i]);
        EXPECT_EQ(read[i]->markers, cases[i].expected);
        EXPECT_EQ(read[i]->frames, 20);
    }
}

TEST_F(AiffHelpersTest, Convert2AiffRefusesBadRequestsAndKeepsTheEarlierFile) {
    short samples[6] = {1, 2, 3, 4, 5, 6};
    const std::string file = path("keep.aif");
    // A valid file is written first; each refused request must return -1 and leave its bytes
    // unchanged.
    ASSERT_EQ(AIFF::convert2Aiff(file.c_str(), samples, 6, 2, 16, -1, 0, 48000.0f), 0);
    const std::string before = kivo::test::readText(file);
    struct Case {
        int count, channels, bits;
        float rate;
    };
    const Case cases[] = {
        {5, 2, 16, 48000.0f},  // not whole frames
        {6, 2, 12, 48000.0f},  // unsupported bits
        {6, 0, 16, 48000.0f},  // no channel
        {-2, 1, 16, 48000.0f},
        {6, 2, 16, 0.0f},  // no sample rate
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " " << c.channels << " " << c.bits << " " << c.rate);
        EXPECT_EQ(AIFF::convert2Aiff(file.c_str(), samples, c.count, c.channels, c.bits, -1, 0, c.rate), -1);
        EXPECT_EQ(kivo::test::readText(file), before);
    }
    EXPECT_EQ(AIFF::convert2Aiff(path("missing/x.aif").c_str(), samples, 6, 2, 16, -1, 0, 48000.0f), -1);
    EXPECT_EQ(AIFF::convert2Aiff2(file.c_str(), samples, 6), 0);
    // Only keep.aif remains in the folder, so neither the refused calls nor convert2Aiff2 left
    // another file behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST_F(AiffHelpersTest, SetMarkersNeedsAFileWithoutSamples) {
    EXPECT_EQ(AIFF::setMarkers(nullptr, 0, 1), -1);
    const std::string file = path("late.aif");
    AIFF::AiffFile* handle = AIFF::AiffFile::openForWriting(file.c_str());
    ASSERT_NE(handle, nullptr);
    ASSERT_TRUE(handle->setAudioFormat(1, 48000.0, 16));
    const short samples[4] = {};
    ASSERT_TRUE(handle->startWritingSamples());
    // sizeof samples is 8 bytes, which is four 16-bit mono frames. Once samples are written,
    // setMarkers refuses the handle.
    ASSERT_TRUE(handle->writeSamples(samples, sizeof samples));
    EXPECT_EQ(AIFF::setMarkers(handle, 0, 3), -1);
    EXPECT_TRUE(handle->close());
    // The handle from openForWriting is deleted by the caller after close.
    delete handle;
    const auto contents = kivo::test::readAiff(file);
    ASSERT_TRUE(contents);
    EXPECT_TRUE(contents->markers.empty());
    // The refused call added nothing: the closed file holds its four frames and no markers.
    EXPECT_EQ(contents->frames, 4);
}

}  // namespace

namespace {

// Round-trips 5001 stereo frames whose values cycle through -10000..9999. Exact float equality
// holds because the file keeps the shorts and both sides divide the same short by 32767.
TEST(AiffHelpers, LongBlocksRoundTrip) {
    TempDir dir;
    const std::string file = (dir.path() / "long.aif").string();
    std::vector<short> samples(2 * 5001);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<short>(static_cast<int>(i % 20000) - 10000);
    ASSERT_EQ(AIFF::convert2Aiff(file.c_str(), samples.data(), static_cast<int>(samples.size()), 2, 16, 100, 4000, 44100.0f), 0);
    ASSERT_EQ(AIFF::loadAiffFile(file.c_str()), 5001);
    for (std::size_t i = 0; i < 5001; ++i) {
        ASSERT_EQ(AIFF::left[i], static_cast<float>(samples[2 * i]) / 32767.0f) << i;
        ASSERT_EQ(AIFF::right[i], static_cast<float>(samples[2 * i + 1]) / 32767.0f) << i;
    }
    // This test has no fixture TearDown, so the loaded arrays are cleaned here.
    AIFF::cleanAiffFile();
    // Two markers make findMarkers print its additional-markers warning; the capture keeps that
    // warning out of the test log.
    StdoutCapture capture;
    ASSERT_EQ(AIFF::findMarkers(file.c_str()), 0);
    EXPECT_EQ(AIFF::getMarker1(), 100);
    EXPECT_EQ(AIFF::getMarker2(), 4000);
}

}  // namespace
