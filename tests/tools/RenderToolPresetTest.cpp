/*
 * Drives the render tool on a mono file whose peaks reach 3.0, then reads back the output's peak
 * and the parameter values in the states it saves. The first run checks that --save-state records
 * the command-line assignments. The second checks that --preset is applied before the assignments
 * that follow it. The last runs give --preset a missing file, plain text and a state with another
 * subtype, and check for a failed status and the expected lines.
 */
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "Presets/KivoPreset.h"
#include "support/TestHelpers.h"

namespace {

void writeHotWav(const std::string& path) {
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    std::vector<float> signal(22050);
    for (size_t i = 0; i < signal.size(); ++i)
        signal[i] = static_cast<float>(3.0 * std::sin(2.0 * std::numbers::pi * 220.0 * static_cast<double>(i) / 44100.0));
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr);
    sf_writef_float(file, signal.data(), static_cast<sf_count_t>(signal.size()));
    sf_close(file);
}

// Returns the largest absolute sample over all channels, or -1 when the file cannot be opened,
// which fails any peak check.
float peakOf(const std::string& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) return -1.0f;
    std::vector<float> data(static_cast<size_t>(info.frames * info.channels));
    sf_readf_float(file, data.data(), info.frames);
    sf_close(file);
    float peak = 0.0f;
    for (float v : data) peak = std::max(peak, std::fabs(v));
    return peak;
}

// Loads the state and returns the value of the first parameter with this address in any group; it
// returns NaN when loading fails or nothing matches, and NaN never compares equal, so the
// EXPECT_EQ calls then fail.
float valueIn(const std::string& presetPath, uint64_t address) {
    KivoPreset preset;
    if (!preset.load(URL::fileURLWithPath(presetPath))) return NAN;
    for (const auto& group : preset.patch().groups)
        for (const auto& param : group->params)
            if (param.address == address) return param.value;
    return NAN;
}

std::string readText(const std::string& path) { return kivo::test::readText(path); }

}  // namespace

TEST(RenderToolPresets, SavesTheStateAfterRenderingAndLoadsPresetsBeforeIt) {
    kivo::test::TempDir dir;
    const std::string in = dir.str() + "/hot.wav", out = dir.str() + "/out.wav";
    const std::string state = dir.str() + "/state.aupreset", again = dir.str() + "/again.aupreset";
    writeHotWav(in);
    const std::string tool = KIVO_RENDER_TOOL;

    // The state written after rendering holds the assignments made on the command line.
    ASSERT_EQ(std::system((tool + " " + in + " " + out + " --save-state " + state +
                           " kFinalLimiter=0 kChorusDepth=0.8 > /dev/null").c_str()),
              0);
    // The two assignments are read back at addresses 4 and 7.
    EXPECT_EQ(valueIn(state, 4), 0.0f);
    EXPECT_EQ(valueIn(state, 7), 0.8f);
    EXPECT_GT(peakOf(out), 2.5f);

    // Loaded before rendering: the limiter stays off as the preset says; assignments come after it.
    ASSERT_EQ(std::system((tool + " " + in + " " + out + " --preset " + state + " --save-state " + again +
                           " kChorusDryWet=0.25 > /dev/null").c_str()),
              0);
    EXPECT_GT(peakOf(out), 2.5f);
    // Address 7 keeps the preset's 0.8, while address 16 takes the new assignment.
    EXPECT_EQ(valueIn(again, 7), 0.8f);
    EXPECT_EQ(valueIn(again, 16), 0.25f);

    // A file the unit refuses ends the tool with the unit's message; the description line comes
    // only for another unit's preset, not after a file that could not be read.
    std::string other = readText(state);
    const std::string subtype = "<integer>1801088120</integer>";  // 'kZlx'
    ASSERT_NE(other.find(subtype), std::string::npos);
    // Only the subtype integer changes, so the file still parses and the unit gets as far as
    // comparing component descriptions.
    other.replace(other.find(subtype), subtype.size(), "<integer>1869116786</integer>");  // 'othr'
    kivo::test::writeText(dir.path() / "other.aupreset", other);
    kivo::test::writeText(dir.path() / "junk.aupreset", "junk");
    const std::string mismatch =
        "Kivo_Zell_Chorus_Extension_AudioUnit::loadPresetFile() : ERROR: The component description of the loaded "
        "preset does not match.";
    const struct {
        const char* file;
        std::string message;
        bool mismatched;
    } cases[] = {
        {"missing.aupreset", "KivoPreset::loadFromFile() : ERROR: The path " + dir.str() + "/missing.aupreset does not exist.", false},
        {"junk.aupreset", "KivoPreset::loadFromFile() : ERROR: Could not read the file", false},
        {"other.aupreset", mismatch, true},
    };
    for (const auto& c : cases) {
        const std::string log = dir.str() + "/log.txt";
        const int status = std::system(
            (tool + " " + in + " " + out + " --preset " + dir.str() + "/" + c.file + " > " + log + " 2>&1").c_str());
        EXPECT_NE(status, 0) << c.file;
        const std::string text = readText(log);
        EXPECT_NE(text.find(c.message), std::string::npos) << c.file << ": " << text;
        // The mismatch line appears exactly for the other unit's preset, and never for the missing
        // or unreadable file.
        EXPECT_EQ(text.find(mismatch) != std::string::npos, c.mismatched) << c.file << ": " << text;
        // Every case also ends with the tool's own line naming the preset.
        EXPECT_NE(text.find("kivo-render: the preset " + dir.str() + "/" + c.file + " could not be loaded"), std::string::npos)
            << c.file << ": " << text;
    }
}
