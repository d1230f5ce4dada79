/*
 * Checks the engine's small helpers: the velocity curve, detune in cents, file existence, FFT
 * frequency buffers, and the AIFF debug waves that writeWave and writeWave2 save under the folder
 * named by KIVO_DEBUG_DIR. Each wave test captures stdout to compare the printed path, then reads
 * the file back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "AiffFixtures.h"
#include "engine/AIFF/AiffHelpers.h"
#include "engine/Misc/Util.h"
#include "support/TestHelpers.h"

namespace {

using kivo::test::ScopedEnv;
using kivo::test::StdoutCapture;
using kivo::test::TempDir;

TEST(UtilCurves, VelocityCurve) {
    struct Case {
        float velocity;
        unsigned char scaling;
        float expected;
    };
    // The expected values fit an exponent of 8^((64 - scaling) / 64): scaling 0 gives 8, 64 gives
    // 1 and 96 gives 8^-0.5. Scaling 127, and velocity 0.995 even at scaling 10, are expected to
    // give 1.0.
    const Case cases[] = {
        {0.5f, 64, 0.5f},
        {0.5f, 127, 1.0f},
        {1.0f, 0, 1.0f},
        {0.995f, 10, 1.0f},
        {0.5f, 0, std::pow(0.5f, 8.0f)},
        {0.5f, 96, std::pow(0.5f, static_cast<float>(std::pow(8.0, -0.5)))},
        {0.0f, 64, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.velocity << " scaling " << int(c.scaling));
        EXPECT_FLOAT_EQ(VelF(c.velocity, c.scaling), c.expected);
    }
}

TEST(UtilCurves, DetuneInCents) {
    struct Case {
        unsigned char type;
        unsigned short coarse, fine;
        float expected;
    };
    // Fine 8192 is the centre and adds nothing, fine 0 gives -35 cents under type 1, and coarse
    // 1024 is one octave of 1200 cents.
    const Case cases[] = {
        {1, 0, 8192, 0.0f},
        {1, 1024, 8192, 1200.0f},
        {1, 1, 8192, 50.0f},
        {2, 1023, 8192, -10.0f},
        {1, 0, 0, -35.0f},
        {1, 8 * 1024, 8192, -9600.0f},         // octave 8 wraps to -8
        {2, 0, 12288, 5.0f},                   // half the fine range, type 2
        {3, 2, 16384, 200.0f + 99.9f},         // 10^3 / 10 - 0.1
        {4, 1, 8192, 701.95500087f},
        {4, 0, 0, -1200.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.type) << " " << c.coarse << " " << c.fine);
        EXPECT_NEAR(getDetune(c.type, c.coarse, c.fine), c.expected, 1e-3);
    }
    // The top of the fine range under type 4 is held only within 1.5 cents of 1200, while fine 0
    // gives -1200 in the table.
    EXPECT_NEAR(getDetune(4, 0, 16383), 1200.0f, 1.5f);
}

TEST(UtilFiles, FileExistsAndFrequencyBuffers) {
    TempDir dir;
    const std::string file = (dir.path() / "present").string();
    kivo::test::writeText(file, "x");
    EXPECT_TRUE(fileExists(file.c_str()));
    EXPECT_TRUE(fileExists(dir.str().c_str()));
    EXPECT_FALSE(fileExists((dir.path() / "absent").c_str()));

    FFTFREQS f;
    newFFTFREQS(&f, 8);
    ASSERT_NE(f.s, nullptr);
    ASSERT_NE(f.c, nullptr);
    // Requires each pair s[i] + c[i] to be zero for all 8 entries.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(f.s[i] + f.c[i], 0.0f);
    deleteFFTFREQS(&f);
    EXPECT_EQ(f.s, nullptr);
    EXPECT_EQ(f.c, nullptr);
}

class WriteWaveTest : public testing::Test {
protected:
    TempDir dir;
    // Declared after dir, so dir exists when this initialiser calls dir.str(): members are built
    // in declaration order.
    ScopedEnv env{"KIVO_DEBUG_DIR", dir.str()};
};

TEST_F(WriteWaveTest, ScalesInPlaceAndWritesLoopedAiff) {
    float data[] = {2.0f, 0.5f, -2.0f, 0.0f};
    StdoutCapture capture;
    writeWave(data, 4, 60, 440.0f);
    const std::string printed = capture.take();
    // N-60 comes from the note argument, and the frequency is printed with six decimals.
    const std::string path = (dir.path() / "test" / "P-0 N-60 (440.000000 Hz).aif").string();
    EXPECT_EQ(printed, path + "\n");
    EXPECT_FLOAT_EQ(data[0], 1.0f);
    EXPECT_FLOAT_EQ(data[1], 0.35f);
    EXPECT_FLOAT_EQ(data[2], -1.0f);

    ASSERT_EQ(AIFF::findMarkers(path.c_str()), 0);
    EXPECT_EQ(AIFF::getMarker1(), 0);
    EXPECT_EQ(AIFF::getMarker2(), 3);
    EXPECT_EQ(AIFF::getSampleLen(), 4);

    const auto contents = kivo::test::readAiff(path);
    ASSERT_TRUE(contents);
    EXPECT_EQ(contents->channels, 1);
    EXPECT_EQ(contents->sampleWidth, 2);
    EXPECT_EQ(contents->rate, 48000);
    EXPECT_EQ(contents->frames, 4);
    // 0.35 × 32767 = 11468.45, stored as 11468; the peaks are ±32767.
    EXPECT_EQ(contents->samples, (std::vector<long>{32767, 11468, -32767, 0}));
    const std::vector<std::pair<int, std::string>> markers{{0, "loop begin"}, {3, "loop end"}};
    EXPECT_EQ(contents->markers, markers);
}

TEST_F(WriteWaveTest, FileNames) {
    float data[] = {0.1f, 0.2f};
    StdoutCapture capture;
    writeWave(data, 2, 64, 0.0f);
    // PATCH_NUMBER is global and is set back to 0 for the other tests; the expected name P-7 shows
    // writeWave2 takes its number from the 7 passed in, not from the 3 set here.
    PATCH_NUMBER = 3;
    writeWave2(data, 2, 7);
    PATCH_NUMBER = 0;
    // A frequency of 0 leaves the Hz part out of the name.
    const std::string first = (dir.path() / "test" / "P-0 N-64.aif").string();
    const std::string second = (dir.path() / "out" / "P-7.aif").string();
    EXPECT_EQ(capture.take(), first + "\n" + second + "\n");
    EXPECT_TRUE(fileExists(first.c_str()));
    EXPECT_TRUE(fileExists(second.c_str()));
}

TEST(WriteWave, PathThatDoesNotFitIsRefused) {
    TempDir dir;
    std::filesystem::path deep = dir.path();
    for (int i = 0; i < 6; ++i) deep /= std::string(200, 'd');
    ScopedEnv env("KIVO_DEBUG_DIR", deep.string());
    float data[] = {0.5f};
    StdoutCapture capture;
    writeWave(data, 1, 60, 440.0f);
    // The refusal message has no trailing newline, and no file is left in the test folder.
    EXPECT_EQ(capture.take(), "-> ERROR: A wave file could not be exported (created).");
    EXPECT_TRUE(std::filesystem::is_empty(deep / "test"));
}

}  // namespace
