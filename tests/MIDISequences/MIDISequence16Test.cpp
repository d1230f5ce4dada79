// The sixteen-channel sequence: its track check, the listing of a track and playback.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <any>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include "AudioToolbox/GeneralMIDIPlayback.h"
#include "AudioToolbox/MusicPlayer.h"
#include "Dispatch/RunLoop.h"
#include "MIDISequences/MIDISequence16.h"
#include "support/MusicSequenceHelpers.h"
#include "support/Python.h"
#include "support/TestHelpers.h"

using ::testing::HasSubstr;

namespace {

// What the body prints at once and what the main queue prints after it.
template <class Body>
std::string printed(Body&& body) {
    // The capture must still be live while the main run loop runs until idle, because some
    // messages are posted to the main queue rather than printed at once. Without that step those
    // lines would land in a later capture or go unchecked.
    kivo::test::StdoutCapture capture;
    body();
    kivo::RunLoop::main().runUntilIdle();
    return capture.take();
}

// Each test gets a fresh sequence. The hooks are reset on both sides so injected failures and
// recorded players never carry from one test into the next.
class MIDISequence16Test : public ::testing::Test {
protected:
    void SetUp() override {
        // The reset comes before make() so a failure armed by an earlier test cannot hit the
        // construction.
        MusicSequenceTestHooks::reset();
        sequence = MIDISequence16::make();
        // Work queued by construction runs here, so none of it shows up in the first printed() of
        // a test.
        kivo::test::drainMainQueue();
    }
    void TearDown() override {
        MusicSequenceTestHooks::reset();
        // The sequence is dropped before the drain, so main-queue work queued by its destruction
        // also finishes inside this test.
        sequence.reset();
        kivo::test::drainMainQueue();
    }
    // Players sound on SDL's silent driver unless a test listens.
    kivo::test::ScopedEnv audioDriver_{"SDL_AUDIODRIVER", "dummy"};
    std::shared_ptr<MIDISequence16> sequence;
};

// A fresh sequence passes its own check silently, and its first track lists nothing. The wrapper
// and its sequence node both count sixteen tracks.
TEST_F(MIDISequence16Test, NewSequenceHasSixteenEmptyTracks) {
    std::vector<MIDISequence16::TimedMIDIEvent> events;
    const std::string out = printed([&] {
        EXPECT_TRUE(sequence->checkTracks());
        events = sequence->getTrackEvents(0);
    });
    EXPECT_EQ(out, "");
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(sequence->maxTracks(), 16);
    EXPECT_EQ(sequence->getNumberOfTracks(), 16);
    EXPECT_EQ(sequence->sequenceNode()->numberOfTracks(), 16);
}

TEST_F(MIDISequence16Test, CheckTracksWantsSixteen) {
    // The 17-track case passes, so the check refuses only fewer than sixteen tracks. It does not
    // demand exactly sixteen.
    for (const auto& [count, expected] : std::vector<std::pair<int, bool>>{{15, false}, {16, true}, {17, true}}) {
        kivo::test::OwnedSequence other;
        for (int i = 0; i < count; ++i) other.newTrack();
        sequence->setMusicSequence(other);
        // The result starts as the opposite of the expected value, so a path that never assigns it
        // cannot pass by accident.
        bool result = !expected;
        const std::string out = printed([&] { result = sequence->checkTracks(); });
        EXPECT_EQ(result, expected) << count;
        if (expected) {
            EXPECT_EQ(out, "") << count;
        } else {
            EXPECT_THAT(out, HasSubstr("Warnung: Die Sequenz ist nicht kompatibel. Es müssen 16 Spuren für 16 MIDI "
                                       "Kanäle vorhanden sein. : -10859\n"));
            EXPECT_THAT(out, HasSubstr("Fehler: -10859\n"));  // the status check
        }
        // The other sequence is detached before `other` leaves scope at the end of the iteration.
        // The drain then lets queued work finish before the next count is tried.
        sequence->setMusicSequence(nullptr);
        kivo::test::drainMainQueue();
    }
}

// With no sequence each of the two calls prints the same undefined-sequence error once, and play()
// creates no player.
TEST_F(MIDISequence16Test, WithoutSequenceNothingIsCheckedOrPlayed) {
    sequence->setMusicSequence(nullptr);
    kivo::test::drainMainQueue();
    bool result = true;
    const std::string out = printed([&] {
        result = sequence->checkTracks();
        sequence->play();
    });
    EXPECT_FALSE(result);
    EXPECT_EQ(out, "Fehler: Die Sequenz ist undefiniert.\nFehler: Die Sequenz ist undefiniert.\n");
    EXPECT_TRUE(MusicPlayerTestHooks::players().empty());
}

// Three events of different kinds on track 0 are listed in time order. Each entry carries its
// type, its time and a copy of its payload inside std::any.
TEST_F(MIDISequence16Test, ListsTextMetaAndNoteAsTwoEntries) {
    MusicTrack track = sequence->getTrack(0);
    // This builds a MIDIMetaEvent image of type 0x01 with five text bytes. The checks below read
    // it back as dataLength 5 with 'I' first.
    const auto meta = kivo::test::metaBytes(0x01, "Intro");
    ASSERT_EQ(MusicTrackNewMetaEvent(track, 0.0, reinterpret_cast<const MIDIMetaEvent*>(meta.data())), noErr);
    // The fields are channel, note, velocity, release velocity and duration, as the checks on
    // noteRecord confirm.
    const MIDINoteMessage noteMessage{2, 60, 100, 64, 0.5f};
    ASSERT_EQ(MusicTrackNewMIDINoteEvent(track, 1.5, &noteMessage), noErr);
    const MIDIChannelMessage controller{0xB2, 7, 90, 0};
    ASSERT_EQ(MusicTrackNewMIDIChannelEvent(track, 2.0, &controller), noErr);

    const auto events = sequence->getTrackEvents(0);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].eventType, kMusicEventType_Meta);
    EXPECT_EQ(events[0].eventTimeStamp, 0.0);
    // any_cast throws bad_any_cast if the stored type differs. That would fail the test, so the
    // payload kind is checked as well as eventType.
    const auto metaRecord = std::any_cast<MIDIMetaEvent>(events[0].event);
    EXPECT_EQ(metaRecord.metaEventType, 0x01);
    EXPECT_EQ(metaRecord.dataLength, 5u);
    EXPECT_EQ(metaRecord.data[0], 'I');

    EXPECT_EQ(events[1].eventType, kMusicEventType_MIDINoteMessage);
    EXPECT_EQ(events[1].eventTimeStamp, 1.5);
    const auto noteRecord = std::any_cast<MIDINoteMessage>(events[1].event);
    EXPECT_EQ(noteRecord.channel, 2);
    EXPECT_EQ(noteRecord.note, 60);
    EXPECT_EQ(noteRecord.velocity, 100);
    EXPECT_EQ(noteRecord.releaseVelocity, 64);
    EXPECT_EQ(noteRecord.duration, 0.5f);

    const auto channelRecord = std::any_cast<MIDIChannelMessage>(events[2].event);
    EXPECT_EQ(channelRecord.status, 0xB2);
    EXPECT_EQ(channelRecord.data2, 90);
}

TEST_F(MIDISequence16Test, ListsTempoFromTheTempoTrack) {
    MusicTrack tempo = nullptr;
    // getTrackEvents also takes a track handle. This lets the tempo track, reached through
    // MusicSequenceGetTempoTrack, be listed like any numbered track.
    ASSERT_EQ(MusicSequenceGetTempoTrack(sequence->musicSequence(), &tempo), noErr);
    ASSERT_EQ(MusicTrackNewExtendedTempoEvent(tempo, 4.0, 90.0), noErr);
    const auto events = sequence->getTrackEvents(tempo);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].eventType, kMusicEventType_ExtendedTempo);
    EXPECT_EQ(events[0].eventTimeStamp, 4.0);
    EXPECT_EQ(std::any_cast<ExtendedTempoEvent>(events[0].event).bpm, 90.0);
}

// Of the three events on track 3, only the preset one is left out of the listing. The single
// printed line is the only output the listing gives.
TEST_F(MIDISequence16Test, PresetEventsAreNotListed) {
    MusicTrack track = sequence->getTrack(3);
    const ExtendedNoteOnEvent extended{7, 2, 1.5f, 2, 60.0f, 100.0f};
    ASSERT_EQ(MusicTrackNewExtendedNoteEvent(track, 0.0, &extended), noErr);
    const AUPresetEvent preset{0, 0, nullptr};
    ASSERT_EQ(MusicTrackNewAUPresetEvent(track, 1.0, &preset), noErr);
    const ParameterEvent parameter{5, 0, 0, 0.25f};
    ASSERT_EQ(MusicTrackNewParameterEvent(track, 2.0, &parameter), noErr);
    std::vector<MIDISequence16::TimedMIDIEvent> events;
    const std::string out = printed([&] { events = sequence->getTrackEvents(3); });
    // The expected text is matched exactly. Any other output from the listing fails this test.
    EXPECT_EQ(out, "Something or other 10\n");
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].eventType, kMusicEventType_ExtendedNote);
    const auto note = std::any_cast<ExtendedNoteOnEvent>(events[0].event);
    EXPECT_EQ(note.instrumentID, 7u);
    EXPECT_EQ(note.duration, 1.5f);
    EXPECT_EQ(note.pitch, 60.0f);
    EXPECT_EQ(events[1].eventType, kMusicEventType_Parameter);
    EXPECT_EQ(events[1].eventTimeStamp, 2.0);
    EXPECT_EQ(std::any_cast<ParameterEvent>(events[1].event).value, 0.25f);
}

// Track 0 gets three controller events at beats 0, 1 and 2. Each case fails one iterator call with
// -50 and checks how far the listing still gets.
TEST_F(MIDISequence16Test, ListingFailures) {
    MusicTrack track = sequence->getTrack(0);
    const MIDIChannelMessage controller{0xB0, 7, 90, 0};
    for (double time : {0.0, 1.0, 2.0}) ASSERT_EQ(MusicTrackNewMIDIChannelEvent(track, time, &controller), noErr);

    // `after` is how many calls of that kind succeed before the failure. `listed` is the expected
    // entry count, and `statusCheck` says whether the separate status line follows the message.
    struct Case {
        MusicSequenceCall call;
        unsigned after;
        std::size_t listed;
        const char* line;
        bool statusCheck;
    };
    // Take the GetEventInfo row with `after` 1. The info call for the first event succeeds and the
    // one for the second fails, so the events at beats 0 and 2 remain, giving 2. When NextEvent
    // fails once, the first event is listed twice, giving 3 + 1 = 4.
    const std::vector<Case> cases = {
        {MusicSequenceCall::NewMusicEventIterator, 0, 0, " Fehler: -50. \nEs konnte kein Iterator erzeugt werden.\n",
         true},
        {MusicSequenceCall::MusicEventIteratorHasCurrentEvent, 0, 0,
         " Fehler: -50. \nEs konnte kein Event gefunden werden.\n", true},
        // The second event is skipped; the walk goes on.
        {MusicSequenceCall::MusicEventIteratorGetEventInfo, 1, 2,
         " Fehler: -50. \nEs konnten keine Event Information abgerufen werden.\n", false},
        // The walk ends after the first event.
        {MusicSequenceCall::MusicEventIteratorHasNextEvent, 0, 1,
         " Warnung: -50. \nEs konnte keine Folge Event ermittelt weren..\n", true},
        // The iterator stays on the first event, which is listed again.
        {MusicSequenceCall::MusicEventIteratorNextEvent, 0, 4,
         " Warnung: -50. \nDas Folge Event konnte nicht abgerufen werden (Ende der Spur?).\n", true},
    };
    for (const auto& c : cases) {
        MusicSequenceTestHooks::failNext(c.call, -50, c.after);
        std::vector<MIDISequence16::TimedMIDIEvent> events;
        const std::string out = printed([&] { events = sequence->getTrackEvents(0); });
        EXPECT_EQ(events.size(), c.listed) << c.line;
        EXPECT_THAT(out, HasSubstr(c.line));
        EXPECT_EQ(out.find("Fehler: -50\n") != std::string::npos, c.statusCheck) << c.line;
        // The number in front is a source line.
        const auto at = out.find(c.line);
        ASSERT_NE(at, std::string::npos);
        // `at > 0` guards the read of out[at - 1]. The cast to unsigned char keeps std::isdigit
        // away from negative char values, which it does not accept.
        EXPECT_TRUE(at > 0 && std::isdigit(static_cast<unsigned char>(out[at - 1]))) << out;
        // This clears a failure the case left armed, so it cannot spill into the next case.
        MusicSequenceTestHooks::reset();
    }
}

// Each play() creates its own player on the same sequence, and both play with no output. Dropping
// the fixture's reference ends both players, as the final check shows.
TEST_F(MIDISequence16Test, PlayStartsIndependentPlayersThatEndWithTheSequence) {
    const std::string out = printed([&] {
        sequence->play();
        sequence->play();
    });
    EXPECT_EQ(out, "");
    const auto players = MusicPlayerTestHooks::players();
    ASSERT_EQ(players.size(), 2u);
    EXPECT_NE(players[0].player, players[1].player);
    for (const auto& state : players) {
        EXPECT_TRUE(state.playing);
        EXPECT_EQ(state.sequence, sequence->musicSequence());
    }
    sequence.reset();
    EXPECT_TRUE(MusicPlayerTestHooks::players().empty());
}

// A failure at any step of play's setup prints that step's message and the status line. No
// registered player is left behind, even when the player was already created before the step that
// failed.
TEST_F(MIDISequence16Test, PlaybackFailures) {
    const std::vector<std::pair<MusicSequenceCall, const char*>> cases = {
        {MusicSequenceCall::NewMusicPlayer, " Fehler: -50. \nDer Player konnte nicht erzeugt werden.\n"},
        {MusicSequenceCall::MusicPlayerSetSequence,
         " Fehler: -50. \nDie Sequenz konnte nicht dem Player zugeordnet werden.\n"},
        {MusicSequenceCall::MusicPlayerPreroll, " Fehler: -50. \nDie Sequenz konnte nicht vorbereitet werden.\n"},
        {MusicSequenceCall::MusicPlayerStart, " Fehler: -50. \nDie Sequenz konnte nicht gestartet werden.\n"},
    };
    for (const auto& [call, line] : cases) {
        // Without an `after` count, the next call of that kind fails.
        MusicSequenceTestHooks::failNext(call, -50);
        const std::string out = printed([&] { sequence->play(); });
        EXPECT_THAT(out, HasSubstr(line));
        EXPECT_THAT(out, HasSubstr("Fehler: -50\n"));
        EXPECT_TRUE(MusicPlayerTestHooks::players().empty()) << line;
    }
}

// Onsets in interleaved stereo float audio at 48000 Hz: the starts of the 1 ms blocks whose level
// rises through a tenth of the loudest block's, in seconds.
std::vector<double> onsetsOfPlayedAudio(const std::string& raw) {
    // Each frame holds two floats. For example, 384000 bytes give 48000 frames, which is one
    // second.
    const std::size_t frames = raw.size() / (2 * sizeof(float));
    std::vector<float> samples(frames * 2);
    // memcpy moves the bytes into properly aligned floats, which reinterpreting the string's
    // buffer would not guarantee.
    std::memcpy(samples.data(), raw.data(), samples.size() * sizeof(float));
    // A block of 48 frames at 48000 Hz lasts 1 ms. A trailing partial block is dropped by the loop
    // condition.
    constexpr std::size_t kBlock = 48;
    std::vector<double> level;
    for (std::size_t start = 0; start + kBlock <= frames; start += kBlock) {
        double sum = 0.0;
        for (std::size_t i = start; i < start + kBlock; ++i) sum += samples[2 * i] * samples[2 * i] + samples[2 * i + 1] * samples[2 * i + 1];
        // This is the RMS over both channels, taken from the 2 × 48 samples of the block.
        level.push_back(std::sqrt(sum / (2 * kBlock)));
    }
    const double loudest = level.empty() ? 0.0 : *std::max_element(level.begin(), level.end());
    std::vector<double> onsets;
    // All-silent or empty audio gives no onsets, which the missing-font case depends on.
    if (loudest <= 0.0) return onsets;
    // A woodblock hit may rise twice within 30 ms, depending on where the level blocks fall: its
    // first rise is its onset.
    for (std::size_t b = 1; b < level.size(); ++b) {
        // Block b starts at b × 48 / 48000 s. For example, block 300 starts at 0.3 s.
        const double at = static_cast<double>(b * kBlock) / 48000.0;
        // An onset is an upward crossing of the 10 % threshold more than 0.1 s after the previous
        // onset. The loop starts at block 1 because each block is compared with the one before it.
        if (level[b] >= 0.1 * loudest && level[b - 1] < 0.1 * loudest && (onsets.empty() || at - onsets.back() > 0.1))
            onsets.push_back(at);
    }
    return onsets;
}

// Four woodblock hits at 100 beats per minute, 150 from beat 2, played through the disk driver.
TEST_F(MIDISequence16Test, PlaySoundsTheNotesByTheTempoMapAndTheTimeMoves) {
    kivo::test::TempDir dir;
    // The header sets two tracks at 480 ticks per beat. The first track holds tempo 600000 µs per
    // beat (100 bpm) and, from tick 960 (beat 2), 400000 (150 bpm).
    std::string csv = "0, 0, Header, 1, 2, 480\n1, 0, Start_track\n1, 0, Tempo, 600000\n1, 960, Tempo, 400000\n"
                      "1, 960, End_track\n2, 0, Start_track\n";
    const std::vector<double> beats = {0.5, 1.5, 2.5, 3.5};
    for (double beat : beats) {
        // For example, beat 0.5 becomes tick 240. Each note is released 60 ticks later, an eighth
        // of a beat.
        const int tick = static_cast<int>(beat * 480);
        csv += "2, " + std::to_string(tick) + ", Note_on_c, 9, 76, 120\n2, " + std::to_string(tick + 60) +
               ", Note_off_c, 9, 76, 0\n";
    }
    csv += "2, 1920, End_track\n0, 0, End_of_file\n";
    kivo::test::writeText(dir.path() / "hits.csv", csv);
    const auto file = dir.path() / "hits.mid";
    ASSERT_TRUE(kivo::test::runProgram({"csvmidi", (dir.path() / "hits.csv").string(), file.string()}).has_value());
    // At 0.6 s per beat, beats 0.5 and 1.5 fall at 0.3 and 0.9 s. Beat 2 falls at 1.2 s, after
    // which each beat lasts 0.4 s, so beats 2.5 and 3.5 fall at 1.4 and 1.8 s.
    const std::vector<double> expected = {0.3, 0.9, 1.4, 1.8};

    struct Case {
        const char* name;
        std::string soundFont;
        std::string line;
        bool sounds;
    };
    // An empty path selects the installed font. A path to a file that does not exist should print
    // exactly one error line and still advance time.
    const std::vector<Case> cases = {
        {"installed sound font", "", "", true},
        {"missing sound font", (dir.path() / "none.sf2").string(),
         "MusicPlayer: ERROR: The sound font " + (dir.path() / "none.sf2").string() +
             " could not be loaded; the player keeps time silently.\n",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto raw = dir.path() / (std::string(c.name) + ".raw");
        // The variables are set per case before make(), so each case writes its own raw file
        // through the disk driver.
        kivo::test::ScopedEnv driver("SDL_AUDIODRIVER", "disk");
        kivo::test::ScopedEnv output("SDL_DISKAUDIOFILE", raw.string());
        kivo::GeneralMIDIPlayback::setSoundFontPath(c.soundFont);
        auto song = MIDISequence16::make();
        const std::string out = printed([&] {
            song->loadFromFile(URL::fileURLWithPath(file.string()));
            song->play();
        });
        // The path is cleared right after play(), so later cases and tests use the installed font
        // again.
        kivo::GeneralMIDIPlayback::setSoundFontPath("");
        EXPECT_EQ(out, c.line);
        const auto players = MusicPlayerTestHooks::players();
        ASSERT_EQ(players.size(), 1u);
        // The time moves with the audio played, until past the last note's end.
        MusicTimeStamp time = 0.0, previous = 0.0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Polling every 100 ms stops at beat 4.5, past the last note's end at 3.625, or after ten
        // seconds. At each step the time must never move backwards.
        while (time < 4.5 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            ASSERT_EQ(MusicPlayerGetTime(players[0].player, &time), noErr);
            EXPECT_GE(time, previous);
            previous = time;
        }
        EXPECT_GE(time, 4.5);
        // Dropping the song ends its player before the raw file is read.
        song.reset();

        const auto onsets = onsetsOfPlayedAudio(kivo::test::readText(raw));
        if (!c.sounds) {
            EXPECT_TRUE(onsets.empty());
            continue;
        }
        // Timed from the first hit: the disk card writes silence while it is still paused, for as
        // many blocks as the machine takes to start the player.
        ASSERT_EQ(onsets.size(), expected.size());
        // The intervals are checked against the tempo map within 10 ms, which is ten level blocks.
        // For example, the second hit should follow the first by 0.6 s.
        for (std::size_t i = 1; i < expected.size(); ++i)
            EXPECT_NEAR(onsets[i] - onsets[0], expected[i] - expected[0], 0.010) << i;
    }
}

// Two songs played at once share the process's synthesiser: each one's woodblock hits sound on
// their own beats (120 per minute), sent on their frames in the one stream.
TEST_F(MIDISequence16Test, TwoSongsPlayedAtOnceShareTheSynthesiserAndKeepTheirTimes) {
    kivo::test::TempDir dir;
    // Woodblock hits on channel 10 at `beats`, then the csv lines `more` on the song's track.
    const auto songOf = [&](const std::string& name, std::vector<double> beats, const std::string& more = "") {
        std::string csv = "0, 0, Header, 1, 2, 480\n1, 0, Start_track\n1, 0, Tempo, 500000\n1, 0, End_track\n"
                          "2, 0, Start_track\n";
        for (double beat : beats) {
            const int tick = static_cast<int>(beat * 480);
            csv += "2, " + std::to_string(tick) + ", Note_on_c, 9, 76, 120\n2, " + std::to_string(tick + 60) +
                   ", Note_off_c, 9, 76, 0\n";
        }
        // `more` goes before End_track. This lets the opener carry only a controller change at
        // tick 1900.
        csv += more + "2, 1920, End_track\n0, 0, End_of_file\n";
        kivo::test::writeText(dir.path() / (name + ".csv"), csv);
        const auto file = dir.path() / (name + ".mid");
        EXPECT_TRUE(kivo::test::runProgram({"csvmidi", (dir.path() / (name + ".csv")).string(), file.string()}).has_value());
        auto song = MIDISequence16::make();
        // The load's output is captured and thrown away, so it does not reach the checked output.
        printed([&] { song->loadFromFile(URL::fileURLWithPath(file.string())); });
        return song;
    };
    // A silent song (a volume change near its end) opens the sound card; the two songs start
    // while the card is held, so that they begin on one frame however long the machine takes
    // between the two calls.
    auto opener = songOf("opener", {}, "2, 1900, Control_c, 0, 7, 100\n");
    auto first = songOf("first", {0.5, 2.5});
    auto second = songOf("second", {1.5, 3.5});
    const auto raw = dir.path() / "both.raw";
    kivo::test::ScopedEnv driver("SDL_AUDIODRIVER", "disk");
    kivo::test::ScopedEnv output("SDL_DISKAUDIOFILE", raw.string());
    // The synthesiser is prepared before counting. The later equal count then shows that playing
    // three songs makes no new synthesiser.
    kivo::GeneralMIDIPlayback::prepareSynth();
    const auto made = kivo::GeneralMIDIPlayback::synthsMade();
    EXPECT_EQ(printed([&] {
                  opener->play();
                  kivo::GeneralMIDIPlayback::holdSoundCard(true);
                  first->play();
                  second->play();
                  kivo::GeneralMIDIPlayback::holdSoundCard(false);
              }),
              "");
    EXPECT_EQ(kivo::GeneralMIDIPlayback::synthsMade(), made);
    const auto players = MusicPlayerTestHooks::players();
    ASSERT_EQ(players.size(), 3u);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Polling runs until the third player is past beat 4.5 or ten seconds have passed.
    for (MusicTimeStamp time = 0.0; time < 4.5 && std::chrono::steady_clock::now() < deadline;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ASSERT_EQ(MusicPlayerGetTime(players[2].player, &time), noErr);
    }
    // All three songs are dropped before the raw file is read.
    first.reset();
    second.reset();
    opener.reset();
    const auto onsets = onsetsOfPlayedAudio(kivo::test::readText(raw));
    // Timed from the first song's first hit (the disk card writes silence while it is paused):
    // hits 0 and 2 are the first song's, 1 and 3 the second's, started on the same frame.
    ASSERT_EQ(onsets.size(), 4u) << ::testing::PrintToString(onsets);
    // 2 ms is two level blocks, tighter than the other playback test because the songs share one
    // stream. For example, the first song's hits at 0.25 and 1.25 s are 1.0 s apart, and the
    // second song's first hit falls at 0.75 s, 0.5 s after the first song's first hit.
    constexpr double kRoom = 0.002;
    EXPECT_NEAR(onsets[2] - onsets[0], 1.0, kRoom) << ::testing::PrintToString(onsets);
    EXPECT_NEAR(onsets[3] - onsets[1], 1.0, kRoom) << ::testing::PrintToString(onsets);
    EXPECT_NEAR(onsets[1] - onsets[0], 0.5, kRoom) << ::testing::PrintToString(onsets);
}

}  // namespace
