// Music players heard through SDL's disk driver: songs played at once keep their own sound, and
// a process whose players are alive stops them and exits whatever the sound card does.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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
#include "MIDISequences/MIDISequence16.h"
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

// Song M: the channel-mode message `cc` `value` (omni off or on, mono or poly on) on channel 0 at
// beats 0.5 and 1.5, as some sequencers write in a track's set-up bars.
std::vector<SongEvent> modeMessage(uint8_t cc, uint8_t value) { return {{0.5, {0xB0, cc, value}}, {1.5, {0xB0, cc, value}}}; }

// The four channel-mode messages, as their rows name them.
struct ModeMessage {
    const char* name;
    uint8_t cc, value;
};
constexpr ModeMessage kModeMessages[] = {{"omni off", 124, 0}, {"omni on", 125, 0}, {"mono on", 126, 1}, {"poly on", 127, 0}};

// A song that plays nothing for 8 s: it holds a channel block and keeps the sound card open.
std::vector<SongEvent> holder() { return {{16.0, {0xBF, 7, 100}}}; }

// Song R: the bend range set to 12 semitones by parameter entry, a bend of +4096 at beat 0.25,
// A4 from beat 2 to 6 on the square lead.
std::vector<SongEvent> rangeBend() {
    return {{0.0, {0xC0, 80, 0}},   {0.0, {0xB0, 101, 0}}, {0.0, {0xB0, 100, 0}}, {0.0, {0xB0, 6, 12}},
            {0.0, {0xB0, 38, 0}},   {0.25, {0xE0, 0, 96}}, {2.0, {0x90, 69, 100}}, {6.0, {0x80, 69, 0}}};
}

// Song X: expression 20 and the bend at its top at beat 0.1, reset all controllers at beat 0.5,
// A4 from beat 2 to 6 on the square lead.
std::vector<SongEvent> resetControllers() {
    return {{0.0, {0xC0, 80, 0}},    {0.1, {0xB0, 11, 20}},   {0.1, {0xE0, 127, 127}},
            {0.5, {0xB0, 121, 0}},   {2.0, {0x90, 69, 100}}, {6.0, {0x80, 69, 0}}};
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
    double beats() const {
        MusicTimeStamp time = 0.0;
        EXPECT_EQ(MusicPlayerGetTime(player_, &time), noErr);
        return time;
    }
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

std::vector<float> samplesOf(const std::string& raw) {
    std::vector<float> samples(raw.size() / sizeof(float));
    std::memcpy(samples.data(), raw.data(), samples.size() * sizeof(float));
    return samples;
}

float loudestSample(const std::vector<float>& samples) {
    float loudest = 0.0f;
    for (float sample : samples) loudest = std::max(loudest, std::fabs(sample));
    return loudest;
}

// The level in dB of the strongest bin within a quarter semitone of `hertz` in the Hann-windowed
// mono mix of `frames` frames (a power of two) from frame `from`.
double lineDecibels(const std::vector<float>& samples, std::size_t from, std::size_t frames, double hertz) {
    if (2 * (from + frames) > samples.size()) return -400.0;
    std::vector<std::complex<double>> spectrum(frames);
    for (std::size_t i = 0; i < frames; ++i)
        spectrum[i] = 0.5 * (samples[2 * (from + i)] + samples[2 * (from + i) + 1]) *
                      (0.5 - 0.5 * std::cos(2.0 * M_PI * static_cast<double>(i) / static_cast<double>(frames)));
    fft(spectrum);
    const double bin = 48000.0 / static_cast<double>(frames);
    double strongest = 0.0;
    for (auto k = static_cast<std::size_t>(hertz * 0.985 / bin); k <= static_cast<std::size_t>(hertz * 1.015 / bin) + 1; ++k)
        strongest = std::max(strongest, std::abs(spectrum[k]));
    return 20.0 * std::log10(std::max(strongest, 1e-20));
}

// The first frame of interleaved stereo that is not silent.
std::size_t firstSoundFrame(const std::vector<float>& samples) {
    std::size_t onset = 0;
    while (2 * onset < samples.size() && samples[2 * onset] == 0.0f && samples[2 * onset + 1] == 0.0f) ++onset;
    return onset;
}

// What sounds in the 2^15 frames from 0.1 s after the first sample above -40 dBFS at or after
// frame `start` of interleaved stereo.
Heard hearFrom(const std::vector<float>& samples, std::size_t start) {
    std::size_t onset = start;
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

// The same of the raw float stereo file.
Heard hear(const std::string& raw) { return hearFrom(samplesOf(raw), 0); }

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
// channel (melodic and drum), or sends a channel-mode message on the synthesiser's first channel or
// on its own channel 0 from the second block: A sounds at its pitch (within a quarter semitone)
// and level (within 1 dB) as it does alone; and so does A resumed after B has played on the
// channel A left, or resumed before its note after setting its bend range or resetting its
// controllers.
TEST_F(MusicPlayerSoundTest, ASongSoundsTheSameWhileAnotherSetsItsChannel) {
    enum class How {
        aFirst,
        // B started first: A plays on the second channel block.
        bFirst,
        // A takes a channel block, sets its program and leaves it before its note; B bends the
        // same channels and leaves; A comes back.
        resumeAfterB,
        // A stopped at beat 1, before its note, and started again at once beside B.
        resumeBesideB,
    };
    struct Row {
        const char* name;
        std::vector<SongEvent> a;
        std::vector<SongEvent> b;
        How how;
        // A is heard until this beat.
        double until = 3.0;
    };
    std::vector<Row> rows = {
        {"square lead A4 with B", heldNote(0, 80, 69), bender(0), How::aFirst},
        {"drum after B, with B on the drum channel", heldNote(9, 0, 72), bender(9), How::bFirst},
        {"square lead A4 resumed after B", heldNote(0, 80, 69), bender(0), How::resumeAfterB},
        {"bend range 12 resumed before the note", rangeBend(), holder(), How::resumeBesideB, 4.0},
        {"controllers reset, resumed before the note", resetControllers(), holder(), How::resumeBesideB, 4.0},
    };
    // B on the first channel block, whose channel 0 is the synthesiser's basic channel.
    for (const ModeMessage& m : kModeMessages)
        rows.push_back({m.name, heldNote(0, 80, 69), modeMessage(m.cc, m.value), How::bFirst});
    // B on the second block, its message meant for the synthesiser's channel 16, A's note on channel 0.
    rows.push_back({"poly on from the second block", heldNote(0, 80, 69), modeMessage(127, 0), How::aFirst});
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const Row& row = rows[r];
        SCOPED_TRACE(row.name);
        const Heard alone = hear(played("alone" + std::to_string(r), [&] {
            Song a(row.a);
            a.start();
            a.waitFor(row.until);
        }));
        const Heard together = hear(played("together" + std::to_string(r), [&] {
            Song a(row.a), b(row.b);
            switch (row.how) {
                case How::aFirst:
                    a.start();
                    b.start();
                    break;
                case How::bFirst:
                    b.start();
                    a.start();
                    break;
                case How::resumeAfterB:
                    a.start();
                    a.waitFor(0.5);
                    a.stop();
                    b.start();
                    b.waitFor(0.5);
                    b.stop();
                    a.start();
                    break;
                case How::resumeBesideB:
                    b.start();
                    a.start();
                    a.waitFor(1.0);
                    a.stop();
                    a.start();
                    break;
            }
            a.waitFor(row.until);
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

// A song's channel-mode message on its channel 0 ends that channel's note, as "all notes off"
// does, and leaves its other channels alone: a note that sounds across it on channel 1 and one
// that channel 2 starts after it sound as they do without the message (within 1 dB), and the A4
// that channel 0 held is silent (40 dB below the song without the message).
TEST_F(MusicPlayerSoundTest, AChannelModeMessageEndsOnlyTheNotesOfItsChannel) {
    // Square lead A4 on channel 0 and E5 on channel 1 from beat 0.5, the message at beat 1, C#5
    // on channel 2 from beat 1.5; all end at beat 6.
    struct Lines {
        double a4, e5, cSharp5;
    };
    const auto lines = [&](const std::string& name, const ModeMessage* m) {
        std::vector<SongEvent> song = {{0.0, {0xC0, 80, 0}},   {0.0, {0xC1, 80, 0}},   {0.0, {0xC2, 80, 0}},
                                       {0.5, {0x90, 69, 100}}, {0.5, {0x91, 76, 100}}, {1.5, {0x92, 73, 100}},
                                       {6.0, {0x80, 69, 0}},   {6.0, {0x81, 76, 0}},   {6.0, {0x82, 73, 0}}};
        if (m) song.push_back({1.0, {0xB0, m->cc, m->value}});
        const std::vector<float> samples = samplesOf(played(name, [&] {
            Song a(song);
            a.start();
            a.waitFor(3.5);
        }));
        // From beat 2.5, a second after the first notes' onset, the first sound of the file.
        const std::size_t from = firstSoundFrame(samples) + 48000;
        return Lines{lineDecibels(samples, from, 8192, 440.0), lineDecibels(samples, from, 8192, 659.26),
                     lineDecibels(samples, from, 8192, 554.37)};
    };
    const Lines without = lines("no mode message", nullptr);
    ASSERT_GT(std::min({without.a4, without.e5, without.cSharp5}), -60.0);
    for (const ModeMessage& m : kModeMessages) {
        SCOPED_TRACE(m.name);
        const Lines with = lines(m.name, &m);
        EXPECT_LT(with.a4, without.a4 - 40.0);
        EXPECT_NEAR(with.e5, without.e5, 1.0);
        EXPECT_NEAR(with.cSharp5, without.cSharp5, 1.0);
        std::printf("[ heard    ] %s: A4 %.1f dB, E5 %.1f dB, C#5 %.1f dB (without it %.1f, %.1f and %.1f dB)\n", m.name,
                    with.a4, with.e5, with.cSharp5, without.a4, without.e5, without.cSharp5);
    }
}

// One player more than there are channel blocks is refused with the line and is not heard; the
// others play.
TEST_F(MusicPlayerSoundTest, MorePlayersThanChannelBlocksAreRefused) {
    const auto raw = dir_.path() / "refused.raw";
    kivo::test::ScopedEnv driver("SDL_AUDIODRIVER", "disk");
    kivo::test::ScopedEnv output("SDL_DISKAUDIOFILE", raw.string());
    std::vector<std::unique_ptr<Song>> songs;
    for (int i = 0; i < kivo::GeneralMIDIPlayback::kBlocks; ++i) songs.push_back(std::make_unique<Song>(holder()));
    songs.push_back(std::make_unique<Song>(heldNote(0, 80, 69)));
    kivo::test::StdoutCapture capture;
    for (int i = 0; i < kivo::GeneralMIDIPlayback::kBlocks; ++i) songs[static_cast<std::size_t>(i)]->start();
    const std::string all = capture.takeSoFar();
    songs.back()->start();
    const std::string last = capture.take();
    EXPECT_EQ(all, "");
    EXPECT_EQ(last, "MusicPlayer: ERROR: 15 players play at once; the player keeps time silently.\n");
    // Past the refused song's note onset, nothing has sounded.
    songs.back()->waitFor(1.5);
    EXPECT_EQ(loudestSample(samplesOf(kivo::test::readText(raw))), 0.0f);
    // A block let go is taken again.
    songs.front()->stop();
    kivo::test::StdoutCapture again;
    songs.front()->start();
    EXPECT_EQ(again.take(), "");
}

// As many songs as play at once, whose notes have ended, give their channel blocks back: one more
// plays and is heard at its pitch. A note ends by its note-off (one for a key struck twice, as the
// synthesiser ends every instance of it), by all sounds or all notes off, or by a mode message.
TEST_F(MusicPlayerSoundTest, SongsThatHaveEndedLetAFurtherSongPlay) {
    struct Row {
        const char* name;
        std::vector<SongEvent> song;
    };
    const std::vector<SongEvent> start = {{0.0, {0xC0, 80, 0}}, {0.0, {0x90, 60, 100}}};
    const auto ended = [&](std::vector<SongEvent> end) {
        std::vector<SongEvent> song = start;
        song.insert(song.end(), end.begin(), end.end());
        return song;
    };
    const Row rows[] = {
        {"note-off", ended({{0.2, {0x80, 60, 0}}})},
        {"key struck twice, one note-off", ended({{0.1, {0x90, 60, 100}}, {0.2, {0x80, 60, 0}}})},
        {"all sounds off", ended({{0.2, {0xB0, 120, 0}}})},
        {"all notes off", ended({{0.2, {0xB0, 123, 0}}})},
        {"poly on", ended({{0.2, {0xB0, 127, 0}}})},
    };
    for (std::size_t r = 0; r < std::size(rows); ++r) {
        SCOPED_TRACE(rows[r].name);
        const auto raw = dir_.path() / ("ended" + std::to_string(r) + ".raw");
        std::string line;
        std::size_t before = 0;
        {
            kivo::test::ScopedEnv driver("SDL_AUDIODRIVER", "disk");
            kivo::test::ScopedEnv output("SDL_DISKAUDIOFILE", raw.string());
            kivo::test::StdoutCapture capture;
            std::vector<std::unique_ptr<Song>> songs;
            for (int i = 0; i < kivo::GeneralMIDIPlayback::kBlocks; ++i) songs.push_back(std::make_unique<Song>(rows[r].song));
            for (auto& song : songs) song->start();
            for (auto& song : songs) song->waitFor(2.0);
            Song further(heldNote(0, 80, 69));
            before = kivo::test::readText(raw).size() / (2 * sizeof(float));
            capture.takeSoFar();
            further.start();
            line = capture.takeSoFar();
            further.waitFor(3.0);
        }
        EXPECT_EQ(line, "");
        const Heard heard = hearFrom(samplesOf(kivo::test::readText(raw)), before);
        EXPECT_NEAR(12.0 * std::log2(std::max(heard.hertz, 1.0) / 440.0), 0.0, 0.25) << heard.hertz << " Hz";
        EXPECT_GT(heard.decibels, -60.0);
        std::printf("[ heard    ] a song after fifteen ended by %s: %.1f Hz %.1f dB\n", rows[r].name, heard.hertz,
                    heard.decibels);
    }
}

// A note held by a pedal ends when its song stops, or its sixteen-channel sequence goes, while
// another song keeps the sound card open: silence (below -90 dBFS) within its release, well before
// the cut 0.3 s after the stop; a pad's longer release is cut.
TEST_F(MusicPlayerSoundTest, AStoppedSongEndsItsHeldNotes) {
    struct Row {
        const char* name;
        std::vector<SongEvent> song;
        // The song plays from a sixteen-channel sequence that is destroyed instead of stopped.
        bool destroyed;
        // Seconds from the stop to silence, at most.
        double silentWithin;
    };
    // Organ C4 at beat 0.5, the sostenuto pedal down at beat 1, the key up at beat 2.
    const std::vector<SongEvent> held = {
        {0.0, {0xC0, 16, 0}}, {0.5, {0x90, 60, 100}}, {1.0, {0xB0, 66, 127}}, {2.0, {0x80, 60, 0}}};
    // A pad's C4 from beat 0.5, whose release outlasts the allowance.
    const std::vector<SongEvent> pad = {{0.0, {0xC0, 89, 0}}, {0.5, {0x90, 60, 100}}};
    // The stop at beat 3.
    const std::vector<Row> rows = {{"sostenuto, stopped", held, false, 0.25},
                                   {"sostenuto, sequence destroyed", held, true, 0.25},
                                   {"pad, stopped", pad, false, 0.5}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        double stopBeat = 0.0;
        // The destroyed sequence's stop, in seconds of the file: no later than the keeper's time
        // read just after it (the keeper's first frame is the file's).
        double destroyedBy = 0.0;
        const auto raw = played(std::string("pedal ") + row.name, [&] {
            Song keeper(holder());
            keeper.start();
            if (row.destroyed) {
                auto sequence = MIDISequence16::make();
                MusicTrack track = sequence->getTrack(0);
                for (const auto& e : row.song) {
                    MIDIChannelMessage message{e.bytes[0], e.bytes[1], e.bytes[2], 0};
                    EXPECT_EQ(MusicTrackNewMIDIChannelEvent(track, e.beat, &message), noErr);
                }
                sequence->play();
                MusicPlayer player = nullptr;
                for (const auto& state : MusicPlayerTestHooks::players())
                    if (state.sequence == sequence->musicSequence()) player = state.player;
                ASSERT_NE(player, nullptr);
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                while (stopBeat < 3.0 && std::chrono::steady_clock::now() < deadline) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    EXPECT_EQ(MusicPlayerGetTime(player, &stopBeat), noErr);
                }
                sequence.reset();
                destroyedBy = keeper.beats() * 0.5;
            } else {
                Song a(row.song);
                a.start();
                a.waitFor(3.0);
                a.stop();
                stopBeat = a.beats();
            }
            // The sound card stays open for 1 s more.
            keeper.waitFor(keeper.beats() + 2.0);
        });
        const std::vector<float> samples = samplesOf(raw);
        // The song's first frame: its note, the first sound of the file, comes 0.25 s later.
        const std::size_t onset = firstSoundFrame(samples);
        ASSERT_LT(2 * onset, samples.size());
        const double stop = row.destroyed ? destroyedBy : static_cast<double>(onset) / 48000.0 - 0.25 + stopBeat * 0.5;
        std::size_t last = samples.size();
        while (last > 0 && std::fabs(samples[last - 1]) < 3.2e-5f) --last;  // -90 dBFS
        const double heard = static_cast<double>(last / 2) / 48000.0;
        EXPECT_LT(heard - stop, row.silentWithin) << "file of " << static_cast<double>(samples.size() / 2) / 48000.0 << " s";
        std::printf("[ heard    ] %s: sound until %.3f s after the stop\n", row.name, heard - stop);
    }
}

// A held note while three songs of 96 held notes each (each fits in the synthesiser's voices
// for one song) start beside it: its line stays within 1 dB of the note alone for its whole length.
TEST_F(MusicPlayerSoundTest, AHeldNoteKeepsItsVoicesBesideDenseSongs) {
    // Ocarina notes far above A4 on six channels, held for 4 beats.
    std::vector<SongEvent> dense;
    for (uint8_t c = 0; c < 6; ++c) {
        dense.push_back({0.0, {static_cast<uint8_t>(0xC0 | c), 79, 0}});
        for (uint8_t k = 0; k < 16; ++k) dense.push_back({0.0, {static_cast<uint8_t>(0x90 | c), static_cast<uint8_t>(84 + k), 90}});
        for (uint8_t k = 0; k < 16; ++k) dense.push_back({4.0, {static_cast<uint8_t>(0x80 | c), static_cast<uint8_t>(84 + k), 0}});
    }
    const auto run = [&](const std::string& name, bool withDense) {
        return samplesOf(played(name, [&] {
            Song a(heldNote(0, 80, 69));
            std::vector<std::unique_ptr<Song>> others;
            for (int i = 0; i < 3 && withDense; ++i) others.push_back(std::make_unique<Song>(dense));
            a.start();
            if (withDense) {
                a.waitFor(1.5);
                for (auto& other : others) other->start();
            }
            a.waitFor(5.0);
        }));
    };
    const std::vector<float> alone = run("held alone", false), together = run("held with dense songs", true);
    const std::size_t a0 = firstSoundFrame(alone), t0 = firstSoundFrame(together);
    // Windows of 8192 frames over the note's 2 s, from 0.05 s after its onset.
    constexpr std::size_t kWindow = 8192;
    double worst = 0.0;
    for (std::size_t from = 2400; from + kWindow <= 96000 - 2400; from += kWindow) {
        const double quiet = lineDecibels(alone, a0 + from, kWindow, 440.0);
        const double loud = lineDecibels(together, t0 + from, kWindow, 440.0);
        EXPECT_NEAR(loud, quiet, 1.0) << "at " << static_cast<double>(from) / 48000.0 << " s into the note";
        worst = std::max(worst, std::fabs(loud - quiet));
    }
    std::printf("[ heard    ] held A4 beside three dense songs: its 440 Hz line at most %.2f dB off\n", worst);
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
// back, a stop waits for no callback (its thread never sleeps across it and spends under 100 ms of
// CPU; 2 s of wall time leaves room for a loaded machine) and the process returns from main and
// ends with the other player alive; SIGTERM ends one that has no event loop.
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
        double wall = -1.0, cpu = -1.0;
        long waits = -1;
        ASSERT_EQ(std::sscanf(run.out.c_str(), "stop %lf cpu %lf waits %ld", &wall, &cpu, &waits), 3) << run.out;
        EXPECT_EQ(waits, 0) << run.out;
        EXPECT_LT(cpu, 100.0) << run.out;
        EXPECT_LT(wall, 2000.0) << run.out;
    }
}

}  // namespace music_player_sound
