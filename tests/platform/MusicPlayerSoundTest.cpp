// Music players heard through SDL's disk driver: songs played at once keep their own sound, and
// a process whose players are alive stops them and exits whatever the sound card does.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdio>
#include <memory>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "AudioToolbox/GeneralMIDIPlayback.h"
#include "AudioToolbox/MusicPlayer.h"
#include "AudioToolbox/MusicSequence.h"
#include "support/MusicSequenceHelpers.h"
#include "support/TestHelpers.h"

namespace music_player_sound {

// One channel message of a song, at its beat (120 per minute: half a second a beat).
struct SongEvent {
    double beat;
    std::array<uint8_t, 3> bytes;
};

// Song A's lines: a note from beat 1 to beat 5 after a program change at tick 0.
std::vector<SongEvent> heldNote(uint8_t channel, uint8_t program, uint8_t key) {
    return {{0.0, {static_cast<uint8_t>(0xC0 | channel), program, 0}},
            {1.0, {static_cast<uint8_t>(0x90 | channel), key, 100}},
            {5.0, {static_cast<uint8_t>(0x80 | channel), key, 0}}};
}

// Song B: program 0, volume 30 and the bend at its top on the channel at tick 0, its only note
// at beat 8.
std::vector<SongEvent> bender(uint8_t channel) {
    return {{0.0, {static_cast<uint8_t>(0xC0 | channel), 0, 0}},
            {0.0, {static_cast<uint8_t>(0xB0 | channel), 7, 30}},
            {0.0, {static_cast<uint8_t>(0xE0 | channel), 127, 127}},
            {8.0, {static_cast<uint8_t>(0x90 | channel), 60, 100}},
            {9.0, {static_cast<uint8_t>(0x80 | channel), 60, 0}}};
}

// A sequence of one track, with a player attached and prerolled; both disposed at the end.
class Song {
public:
    explicit Song(const std::vector<SongEvent>& events) {
        MusicTrack track = sequence_.newTrack();
        for (const auto& e : events) {
            MIDIChannelMessage message{e.bytes[0], e.bytes[1], e.bytes[2], 0};
            EXPECT_EQ(MusicTrackNewMIDIChannelEvent(track, e.beat, &message), noErr);
        }
        EXPECT_EQ(NewMusicPlayer(&player_), noErr);
        EXPECT_EQ(MusicPlayerSetSequence(player_, sequence_), noErr);
        EXPECT_EQ(MusicPlayerPreroll(player_), noErr);
    }
    ~Song() { DisposeMusicPlayer(player_); }
    Song(const Song&) = delete;
    Song& operator=(const Song&) = delete;

    void start() { EXPECT_EQ(MusicPlayerStart(player_), noErr); }
    void stop() { EXPECT_EQ(MusicPlayerStop(player_), noErr); }
    // Returns once the player's time has reached `beat` (10 s at most).
    void waitFor(double beat) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        MusicTimeStamp time = 0.0;
        while (time < beat && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            EXPECT_EQ(MusicPlayerGetTime(player_, &time), noErr);
        }
        EXPECT_GE(time, beat);
    }

private:
    kivo::test::OwnedSequence sequence_;
    MusicPlayer player_ = nullptr;
};

void fft(std::vector<std::complex<double>>& a) {
    const std::size_t n = a.size();
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (std::size_t len = 2; len <= n; len <<= 1) {
        const std::complex<double> step = std::polar(1.0, -2.0 * M_PI / static_cast<double>(len));
        for (std::size_t i = 0; i < n; i += len) {
            std::complex<double> w = 1.0;
            for (std::size_t k = 0; k < len / 2; ++k, w *= step) {
                const auto u = a[i + k], v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
            }
        }
    }
}

// What a song's note sounds like: the strongest partial of a Hann-windowed FFT and the level.
struct Heard {
    double hertz = 0.0;
    double decibels = -400.0;
};

// The 2^15 frames from 0.1 s after the first sample above -40 dBFS of the raw float stereo file.
Heard hear(const std::string& raw) {
    std::vector<float> samples(raw.size() / sizeof(float));
    std::memcpy(samples.data(), raw.data(), samples.size() * sizeof(float));
    std::size_t onset = 0;
    while (2 * onset + 1 < samples.size() && std::fabs(samples[2 * onset]) + std::fabs(samples[2 * onset + 1]) < 0.01)
        ++onset;
    constexpr std::size_t kFrames = 1 << 15;
    const std::size_t from = onset + 4800;
    Heard heard;
    if (2 * (from + kFrames) > samples.size()) return heard;
    std::vector<std::complex<double>> spectrum(kFrames);
    double power = 0.0;
    for (std::size_t i = 0; i < kFrames; ++i) {
        const double mono = 0.5 * (samples[2 * (from + i)] + samples[2 * (from + i) + 1]);
        power += mono * mono;
        spectrum[i] = mono * (0.5 - 0.5 * std::cos(2.0 * M_PI * static_cast<double>(i) / kFrames));
    }
    heard.decibels = 10.0 * std::log10(std::max(power / kFrames, 1e-40));
    fft(spectrum);
    std::size_t peak = 2;
    for (std::size_t k = 2; k < kFrames / 2 - 1; ++k)
        if (std::abs(spectrum[k]) > std::abs(spectrum[peak])) peak = k;
    // A parabola through the log magnitudes of the peak and its neighbours.
    const double a = std::log(std::abs(spectrum[peak - 1]) + 1e-30), b = std::log(std::abs(spectrum[peak]) + 1e-30),
                 c = std::log(std::abs(spectrum[peak + 1]) + 1e-30);
    const double shift = a - 2 * b + c != 0.0 ? 0.5 * (a - c) / (a - 2 * b + c) : 0.0;
    heard.hertz = (static_cast<double>(peak) + shift) * 48000.0 / kFrames;
    return heard;
}

class MusicPlayerSoundTest : public ::testing::Test {
protected:
    void SetUp() override { kivo::GeneralMIDIPlayback::setSoundFontPath(""); }

    // Plays `body` through the disk driver and returns what was written.
    template <class Body>
    std::string played(const std::string& name, Body&& body) {
        const auto raw = dir_.path() / (name + ".raw");
        {
            kivo::test::ScopedEnv driver("SDL_AUDIODRIVER", "disk");
            kivo::test::ScopedEnv output("SDL_DISKAUDIOFILE", raw.string());
            kivo::test::StdoutCapture quiet;
            body();
        }
        return kivo::test::readText(raw);
    }

    kivo::test::TempDir dir_;
};

// Song A's note while song B, started at the same time, sets program, volume and bend on A's
// channel (melodic and drum): A sounds at its pitch (within a quarter semitone) and level (within
// 1 dB) as it does alone; and so does A resumed after B has played on the channel A left.
TEST_F(MusicPlayerSoundTest, ASongSoundsTheSameWhileAnotherSetsItsChannel) {
    struct Row {
        const char* name;
        std::vector<SongEvent> a;
        std::vector<SongEvent> b;
        // B started first: A plays on the second channel block.
        bool bFirst;
        bool resumeAfterB;
    };
    const std::vector<Row> rows = {
        {"square lead A4 with B", heldNote(0, 80, 69), bender(0), false, false},
        {"drum after B, with B on the drum channel", heldNote(9, 0, 72), bender(9), true, false},
        {"square lead A4 resumed after B", heldNote(0, 80, 69), bender(0), false, true},
    };
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const Row& row = rows[r];
        SCOPED_TRACE(row.name);
        const Heard alone = hear(played("alone" + std::to_string(r), [&] {
            Song a(row.a);
            a.start();
            a.waitFor(3.0);
        }));
        const Heard together = hear(played("together" + std::to_string(r), [&] {
            Song a(row.a), b(row.b);
            if (row.resumeAfterB) {
                // A takes a channel block, sets its program and leaves it before its note;
                // B bends the same channels and leaves; A comes back.
                a.start();
                a.waitFor(0.5);
                a.stop();
                b.start();
                b.waitFor(0.5);
                b.stop();
                a.start();
                a.waitFor(3.0);
                return;
            }
            if (row.bFirst) b.start();
            a.start();
            if (!row.bFirst) b.start();
            a.waitFor(3.0);
        }));
        ASSERT_GT(alone.hertz, 0.0);
        const double semitones = 12.0 * std::log2(together.hertz / alone.hertz);
        EXPECT_NEAR(semitones, 0.0, 0.25) << alone.hertz << " Hz alone, " << together.hertz << " Hz with B";
        EXPECT_NEAR(together.decibels, alone.decibels, 1.0)
            << alone.decibels << " dB alone, " << together.decibels << " dB with B";
        std::printf("[ heard    ] %s: %.1f Hz %.1f dB alone, %.1f Hz %.1f dB with B\n", row.name, alone.hertz,
                    alone.decibels, together.hertz, together.decibels);
    }
}

// One player more than there are channel blocks is refused with the line; the others play.
TEST_F(MusicPlayerSoundTest, MorePlayersThanChannelBlocksAreRefused) {
    kivo::test::ScopedEnv driver("SDL_AUDIODRIVER", "dummy");
    std::vector<std::unique_ptr<Song>> songs;
    for (int i = 0; i < kivo::GeneralMIDIPlayback::kBlocks + 1; ++i)
        songs.push_back(std::make_unique<Song>(heldNote(0, 80, 69)));
    kivo::test::StdoutCapture capture;
    for (int i = 0; i < kivo::GeneralMIDIPlayback::kBlocks; ++i) songs[static_cast<std::size_t>(i)]->start();
    const std::string all = capture.takeSoFar();
    songs.back()->start();
    const std::string last = capture.take();
    EXPECT_EQ(all, "");
    EXPECT_EQ(last, "MusicPlayer: ERROR: No sound card: Too many players play at once; the player keeps time silently.\n");
    // A block let go is taken again.
    songs.front()->stop();
    kivo::test::StdoutCapture again;
    songs.front()->start();
    EXPECT_EQ(again.take(), "");
}

// What a run of the exit probe gave: its output and how it ended, or that it was still alive at
// the deadline (then killed).
constexpr int kProbeDeadlineSeconds = 60;

struct ProbeRun {
    std::string out;
    bool hung = false;
    int status = 0;
};

ProbeRun runProbe(const std::string& mode, bool terminateWhenPlaying) {
    int pipeFds[2];
    ProbeRun run;
    if (pipe(pipeFds) != 0) return run;
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        dup2(pipeFds[1], STDOUT_FILENO);
        close(pipeFds[0]);
        close(pipeFds[1]);
        execl(KIVO_MUSIC_PLAYER_EXIT_PROBE, KIVO_MUSIC_PLAYER_EXIT_PROBE, mode.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(pipeFds[1]);
    // A hang, not a slow start: a loaded machine may take many seconds to load the probe's
    // libraries and sound font; the stop's own bound is measured inside the probe.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kProbeDeadlineSeconds);
    bool open = true, signalled = false;
    while (std::chrono::steady_clock::now() < deadline) {
        if (open) {
            pollfd p{pipeFds[0], POLLIN, 0};
            if (poll(&p, 1, 50) > 0) {
                char buffer[256];
                const ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
                if (n <= 0) open = false;
                else run.out.append(buffer, static_cast<std::size_t>(n));
            }
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (terminateWhenPlaying && !signalled && run.out.find("playing\n") != std::string::npos) {
            kill(child, SIGTERM);
            signalled = true;
        }
        if (waitpid(child, &run.status, WNOHANG) == child) {
            close(pipeFds[0]);
            return run;
        }
    }
    kill(child, SIGKILL);
    waitpid(child, &run.status, 0);
    close(pipeFds[0]);
    run.hung = true;
    return run;
}

// A process with two players playing: after SDL_Quit, or with the sound card's callbacks held
// back, a stop returns within 100 ms (a generous bound: it waits for no callback) and the process
// returns from main and ends with the other player alive; SIGTERM ends one that has no event loop.
TEST_F(MusicPlayerSoundTest, AProcessWithPlayersAliveStopsThemAndEnds) {
    kivo::test::ScopedEnv driver("SDL_AUDIODRIVER", "dummy");
    struct Row {
        const char* mode;
        bool terminate;
    };
    for (const Row& row : {Row{"quit", false}, Row{"held", false}, Row{"wait", true}}) {
        SCOPED_TRACE(row.mode);
        const ProbeRun run = runProbe(row.mode, row.terminate);
        EXPECT_FALSE(run.hung) << "still alive after " << kProbeDeadlineSeconds << " s; printed: " << run.out;
        if (run.hung) continue;
        if (row.terminate) {
            EXPECT_TRUE(WIFSIGNALED(run.status) && WTERMSIG(run.status) == SIGTERM) << "status " << run.status;
            continue;
        }
        ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << "status " << run.status << ": " << run.out;
        double milliseconds = -1.0;
        ASSERT_EQ(std::sscanf(run.out.c_str(), "stop %lf", &milliseconds), 1) << run.out;
        EXPECT_LT(milliseconds, 100.0);
    }
}

}  // namespace music_player_sound
