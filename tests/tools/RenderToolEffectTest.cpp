/*
 * Runs the render tool as a child process on WAV files made here and checks what it writes, using
 * libsndfile. One test renders a stereo chirp through every row of effectKinds() and checks the
 * length, the finiteness, the level and how much the sound changed. Another measures the peak
 * resident memory of a one-second run and a one-minute run through fork, execv and wait4. The last
 * feeds wide and cut-off files to three modes and checks the exit status, the logged message, the
 * previous output and leftover files.
 */
#include <gtest/gtest.h>
#include <sndfile.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/Effects/EffectKinds.h"
#include "support/TestHelpers.h"
#include "WavFiles.h"

namespace {

using kivo::test::readWav;

// Returns std::system's raw status with both streams discarded, so 0 means success and any other
// value some failure; arguments are pasted in unquoted.
int run(const std::string& arguments) {
    return std::system((std::string(KIVO_RENDER_TOOL) + " " + arguments + " > /dev/null 2>&1").c_str());
}

}  // namespace

// Each effect of the table renders a short chirp into something finite, audible and changed.
TEST(RenderToolEffect, RendersThroughEveryEffect) {
    kivo::test::TempDir dir;
    const std::string in = dir.str() + "/in.wav";
    // Half a second at 22050 Hz: 11025 stereo frames, 22050 interleaved samples.
    const int rate = 22050, frames = rate / 2;
    std::vector<float> signal(static_cast<size_t>(frames) * 2);
    for (int i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        // A phase of 2π(100 + 4000t)t gives a frequency rising from 100 Hz to 4100 Hz at t = 0.5
        // s; the right channel is the left at half level.
        signal[2 * i] = static_cast<float>(0.5 * std::sin(6.283185307179586 * (100.0 + 4000.0 * t) * t));
        signal[2 * i + 1] = signal[2 * i] * 0.5f;
    }
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(in.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr);
    sf_writef_float(file, signal.data(), frames);
    sf_close(file);

    for (const auto& kind : kivo::effectKinds()) {
        const std::string out = dir.str() + "/" + kind.name + ".wav";
        // Each kind runs with its last preset (presets - 1) and a block of 300 frames, into a file
        // named after the kind.
        ASSERT_EQ(run("--effect " + std::to_string(kind.number) + "/" + std::to_string(kind.presets - 1) + " " + in +
                      " " + out + " --block 300"),
                  0)
            << kind.name;
        const auto rendered = readWav(out, info);
        ASSERT_EQ(info.samplerate, rate);
        // Interleaved stereo adds 2 channels × 2 s × 22050 = 88200 samples to the input's 22050,
        // 110250 in all.
        ASSERT_EQ(rendered.size(), signal.size() + 2u * 2u * rate) << "two seconds of tail";
        double energy = 0.0, difference = 0.0;
        for (size_t i = 0; i < rendered.size(); ++i) {
            ASSERT_TRUE(std::isfinite(rendered[i])) << kind.name;
            energy += rendered[i] * rendered[i];
            // The difference is summed only over the input's span, where input and output line up
            // sample for sample; the tail counts toward energy alone.
            if (i < signal.size()) difference += std::fabs(rendered[i] - signal[i]);
        }
        // Both sums are divided by frames, not samples, so these are per-frame averages.
        EXPECT_GT(energy / static_cast<double>(frames), 1e-4) << kind.name;
        EXPECT_GT(difference / static_cast<double>(frames), 1e-3) << kind.name;
        // Reverb and echo carry sound into the appended silence, well after the input ends.
        if (kind.number == 1 || kind.number == 2) {
            double tail = 0.0;
            // The window starts rate / 5 * 2 = 8820 samples (0.2 s of stereo) after the input ends
            // and stops at 44100 samples, one second in.
            for (size_t i = signal.size() + rate / 5 * 2; i < signal.size() + rate * 2; ++i) tail += rendered[i] * rendered[i];
            EXPECT_GT(tail / static_cast<double>(rate), 1e-5) << kind.name;
        }
    }
    // Numbers without a row, bad presets and parameter bytes are refused.
    EXPECT_NE(run("--effect 9 " + in + " " + dir.str() + "/x.wav"), 0);
    EXPECT_NE(run("--effect 8/300 " + in + " " + dir.str() + "/x.wav"), 0);
    EXPECT_NE(run("--effect 8 " + in + " " + dir.str() + "/x.wav 3=200"), 0);
    // With --effect, a block of 5000 is refused, while the next run with preset 1, 6=90 and a
    // block of 4096 must exit 0.
    EXPECT_NE(run("--effect 8 " + in + " " + dir.str() + "/x.wav --block 5000"), 0);
    EXPECT_EQ(run("--effect 8/1 " + in + " " + dir.str() + "/x.wav 6=90 --block 4096"), 0);
}

namespace {

// Peak resident memory in kilobytes of one run of the tool with `args`, its output discarded.
long peakKilobytesOfRun(const std::vector<std::string>& args) {
    // execv takes non-const char*, so the tool path and every argument are copied into strings
    // that outlive the call, and argv ends with the null pointer execv needs.
    std::vector<char*> argv;
    std::string tool = KIVO_RENDER_TOOL;
    argv.push_back(tool.data());
    std::vector<std::string> copies = args;
    for (auto& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    // In the child, stdout and stderr go to /dev/null; if execv fails, _exit(127) ends the child
    // at once and the parent sees a non-zero status.
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    // wait4 gathers the resource use of this one child; a failed fork, a wait that returns another
    // pid, or an abnormal or non-zero exit all yield -1, which the > 0 checks reject.
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    // On Linux, ru_maxrss is in kilobytes.
    return usage.ru_maxrss;
}

}  // namespace

// The input is read a block at a time: a minute of input needs no more memory than a second.
TEST(RenderToolEffect, StreamsItsInput) {
    kivo::test::TempDir dir;
    const std::string shortIn = dir.str() + "/short.wav", longIn = dir.str() + "/long.wav", out = dir.str() + "/out.wav";
    // One second and sixty seconds of mono at 48 kHz, a constant 0.25.
    ASSERT_TRUE(kivo::test::writeWav(shortIn, std::vector<float>(48000, 0.25f), 1, 48000));
    ASSERT_TRUE(kivo::test::writeWav(longIn, std::vector<float>(60 * 48000, 0.25f), 1, 48000));
    const long small = peakKilobytesOfRun({"--effect", "7", shortIn, out});
    const long large = peakKilobytesOfRun({"--effect", "7", longIn, out});
    ASSERT_GT(small, 0);
    ASSERT_GT(large, 0);
    // The whole minute held at once would take some 60 MB.
    EXPECT_LT(large - small, 20 * 1024) << small << " kB for a second, " << large << " kB for a minute";
}

// Both engine paths take the input as the unit's path does: files of more than two channels are
// refused without touching the output, and a cut-off file renders what it holds with a warning.
TEST(RenderToolEffect, RefusesWideFilesAndWarnsOfCutOnes) {
    kivo::test::TempDir dir;
    const std::string out = dir.str() + "/out.wav", log = dir.str() + "/log.txt";
    const std::string stereo = dir.str() + "/stereo.wav", cut = dir.str() + "/cut.wav";
    std::vector<float> signal(2 * 44100);
    for (size_t i = 0; i < signal.size(); ++i) signal[i] = 0.25f * std::sin(0.01f * static_cast<float>(i));
    ASSERT_TRUE(kivo::test::writeWav(stereo, signal, 2));
    const std::string whole = kivo::test::readText(stereo);
    // Dropping 2 × 4 × 22050 bytes removes 22050 stereo float frames, while the header still
    // announces 44100.
    kivo::test::writeText(cut, whole.substr(0, whole.size() - 2 * 4 * 22050));
    for (int channels : {3, 6, 1024})
        ASSERT_TRUE(kivo::test::writeWav(dir.str() + "/wide" + std::to_string(channels) + ".wav",
                                         std::vector<float>(static_cast<size_t>(channels) * 441, 0.25f), channels));

    struct Case {
        std::string arguments;
        int exit;
        std::string message;
    };
    std::vector<Case> cases;
    // Each of the three modes meets the three wide files and the cut one, twelve cases in all.
    for (const std::string option : {"--effect 3", "--spectral wavelet", "--spectral pitch=2"}) {
        for (int channels : {3, 6, 1024}) {
            const std::string wide = "wide" + std::to_string(channels) + ".wav";
            cases.push_back({option + " " + dir.str() + "/" + wide + " " + out, 1,
                             wide + " has " + std::to_string(channels) + " channels; only mono and stereo files can be rendered"});
        }
        cases.push_back({option + " " + cut + " " + out, 0, "cut.wav ends after 22050 of the 44100 frames its header announces"});
    }
    for (const auto& c : cases) {
        // The output is filled first, so a refused run can be shown to leave it as it was.
        kivo::test::writeText(out, "previous output");
        const int status = std::system((std::string(KIVO_RENDER_TOOL) + " " + c.arguments + " > /dev/null 2> " + log).c_str());
        ASSERT_TRUE(WIFEXITED(status)) << c.arguments;
        EXPECT_EQ(WEXITSTATUS(status), c.exit) << c.arguments;
        EXPECT_NE(kivo::test::readText(log).find(c.message), std::string::npos) << c.arguments << ": " << kivo::test::readText(log);
        if (c.exit != 0) {
            EXPECT_TRUE(kivo::test::readText(out) == "previous output") << c.arguments;
        }
        size_t files = 0;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) files += entry.is_regular_file();
        // The folder holds stereo, cut, the three wide files, out and log, seven regular files; an
        // eighth would be a temporary left behind.
        EXPECT_EQ(files, 7u) << "no temporary file is left: " << c.arguments;
    }
}
