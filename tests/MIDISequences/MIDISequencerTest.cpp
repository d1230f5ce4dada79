/*
 * Tests MIDISequencer, the player that loads MIDI files into an audio sequencer made from an
 * AVAudioEngine, optionally parses them into a MIDISequence first, routes the tracks to audio
 * units and runs a transport on a VirtualClock. Songs are written as csvmidi text and converted
 * into files. SequencerProbe exposes the protected sequencer and checkStatus and keeps the bytes
 * handed to the audio sequencer, and output captures both a call's direct printing and what queued
 * main-queue work prints afterwards. Failures of the audio sequencer are injected through
 * AVAudioSequencerTestHooks, which TearDown resets.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AVFoundation/AVAudioEngine.h"
#include "AVFoundation/AVAudioSequencer.h"
#include "AVFoundation/AVAudioUnitEffect.h"
#include "AudioToolbox/AudioComponent.h"
#include "Dispatch/Clock.h"
#include "Dispatch/RunLoop.h"
#include "Foundation/Error.h"
#include "MIDISequences/MIDISequencer.h"
#include "support/Python.h"
#include "support/TestHelpers.h"
#include "unit/KivoZellChorusExtension.h"
#include "unit/Kivo_Zell_Chorus_Extension_AudioUnit.h"

using namespace kivo::test;

namespace {

// A format 1 file in csvmidi's form: one tempo track, then the given tracks of "tick, Kind, ..."
// events, each ending at its last event.
std::string csvSong(const std::vector<std::vector<std::string>>& tracks) {
    // The header counts the tempo track too, so n given tracks make n + 1, at 480 ticks per beat.
    std::string out = "0, 0, Header, 1, " + std::to_string(tracks.size() + 1) + ", 480\n";
    out += "1, 0, Start_track\n1, 0, Tempo, 500000\n1, 0, End_track\n";
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        // Track numbers start at 2 because number 1 is the tempo track written above.
        const std::string n = std::to_string(i + 2);
        long end = 0;
        out += n + ", 0, Start_track\n";
        for (const auto& e : tracks[i]) {
            out += n + ", " + e + "\n";
            // stol reads the leading tick of each "tick, Kind, ..." entry and stops at the comma,
            // so End_track lands on the latest tick.
            end = std::max(end, std::stol(e));
        }
        out += n + ", " + std::to_string(end) + ", End_track\n";
    }
    return out + "0, 0, End_of_file\n";
}

// A note of `beats` beats on the channel, from beat 0 (480 ticks a beat).
std::vector<std::string> noteTrack(int channel, int beats) {
    const std::string c = std::to_string(channel);
    // At 480 ticks per beat and 120 bpm, 20 beats end at tick 9600, ten seconds in.
    return {"0, Note_on_c, " + c + ", 60, 100", std::to_string(beats * 480) + ", Note_off_c, " + c + ", 60, 0"};
}

// Exposes what the player keeps to itself and records the bytes handed to the audio sequencer.
class SequencerProbe : public MIDISequencer {
public:
    using MIDISequencer::checkStatus;
    using MIDISequencer::sequencer;
    using MIDISequencer::MIDISequencer;
    // Keeps a copy of the bytes the base class produces before passing them on, so a test can save
    // and inspect them.
    std::optional<std::vector<uint8_t>> sequenceData(MusicSequence sequence) override {
        lastData = MIDISequencer::sequenceData(sequence);
        return lastData;
    }
    std::optional<std::vector<uint8_t>> lastData;
};

// A unit node without an audio unit: enough to be a track's destination.
std::shared_ptr<AVAudioUnit> node() { return std::make_shared<AVAudioUnit>(nullptr); }

std::string statusText(OSStatus status, const std::string& description) {
    return Error::osStatus(status, description).debugDescription();
}

class MIDISequencerTest : public ::testing::Test {
protected:
    void SetUp() override { drainMainQueue(); }
    // Resets injected failures for the next test and drops the player before draining, so work
    // queued while it lived runs now.
    void TearDown() override {
        AVAudioSequencerTestHooks::reset();
        player.reset();
        drainMainQueue();
    }

    URL midiFile(const std::string& csv, const std::string& name) {
        const auto in = dir.path() / (name + ".csv");
        const auto out = dir.path() / (name + ".mid");
        writeText(in, csv);
        EXPECT_TRUE(runProgram({"csvmidi", "-z", in.string(), out.string()}).has_value()) << csv;
        return URL::fileURLWithPath(out.string());
    }

    // Runs the body and returns what it printed, the main queue drained.
    static std::string output(const std::function<void()>& body) {
        StdoutCapture capture;
        body();
        std::string out = capture.take();
        // Queued work prints only when the queue is drained, and that text is appended after what
        // the body printed directly.
        return out + drainMainQueue();
    }

    void connectEngine() {
        output([&] { player->connect(engine); });
    }

    TempDir dir;
    std::shared_ptr<kivo::VirtualClock> clock = std::make_shared<kivo::VirtualClock>(100.0);
    std::shared_ptr<AVAudioEngine> engine = std::make_shared<AVAudioEngine>();
    // Declared after the clock, so the clock it is built with is already initialized.
    std::shared_ptr<SequencerProbe> player = std::make_shared<SequencerProbe>(clock);
};

// MARK: - Creation and the absent audio sequencer

TEST_F(MIDISequencerTest, WithoutAnAudioSequencerEverythingIsNeutralAndSilent) {
    EXPECT_TRUE(player->getMelodicPatches().empty());
    EXPECT_TRUE(player->getRhythmicPatches().empty());
    // Out-of-range channels -1 and 16 read 0 like the rest.
    for (int64_t c = -1; c <= 16; ++c) EXPECT_EQ(player->getPatch(c), 0) << c;
    const auto song = midiFile(csvSong({noteTrack(0, 4)}), "song");

    // Without an audio sequencer every transport call fails without printing, and the direct load
    // prints nothing.
    EXPECT_EQ(output([&] {
                  EXPECT_FALSE(player->isPlaying());
                  EXPECT_FALSE(player->start());
                  EXPECT_FALSE(player->pause());
                  EXPECT_FALSE(player->play());
                  EXPECT_FALSE(player->stop());
                  EXPECT_EQ(player->getPosition(), 0.0);
                  EXPECT_EQ(player->getTime(), 0.0);
                  EXPECT_TRUE(player->getInfo().empty());
                  player->setTempo(2.0f);
                  player->setPosition(3.0f);
                  player->setTrackPorts({node()});
                  player->loadMIDIFile(song);
              }),
              "");
    // Even with no audio sequencer, the direct load reset length and beats to 1.0.
    EXPECT_EQ(player->getLength(), 1.0);
    EXPECT_EQ(player->getBeats(), 1.0);
    // Every load resets the patch lists first.
    EXPECT_EQ(player->getMelodicPatches(), std::vector<uint8_t>{0});
    EXPECT_EQ(player->getRhythmicPatches(), std::vector<uint8_t>{0});
    EXPECT_EQ(output([&] { player->loadMIDIFileAndParse(song); }),
              "MIDISequencer::loadMIDIFileAndParse() : ERROR: sequencer is nil\n");
    EXPECT_EQ(player->sequences(), nullptr);

    // An absent engine makes no audio sequencer; the first engine's stays for good.
    player->connect(std::shared_ptr<AVAudioEngine>());
    EXPECT_EQ(player->sequencer(), nullptr);
    connectEngine();
    const auto first = player->sequencer();
    ASSERT_NE(first, nullptr);
    player->connect(std::make_shared<AVAudioEngine>());
    player->connect(std::shared_ptr<AVAudioEngine>());
    EXPECT_EQ(player->sequencer(), first);
}

TEST_F(MIDISequencerTest, TheDefaultFileIsTheResourceTest1Mid) {
    TempDir resources;
    ScopedEnv env("KIVO_RESOURCES", resources.str());
    // No test1.mid in the resource directory yet, so there is no default file.
    EXPECT_FALSE(SequencerProbe().defaultMIDIFile().has_value());
    // The file is found by its name and place, though it holds only a four-byte header tag.
    writeText(resources.path() / "test1.mid", "MThd");
    const auto found = SequencerProbe().defaultMIDIFile();
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->path(), (resources.path() / "test1.mid").string());
}

// MARK: - Loading

TEST_F(MIDISequencerTest, AParsedLoadHandsTheSameNotesAndProgramsToTheAudioSequencer) {
    connectEngine();
    const std::string csv = csvSong({{"0, Program_c, 0, 5", "0, Note_on_c, 0, 60, 100", "480, Note_off_c, 0, 60, 0",
                                      "960, Note_on_c, 0, 64, 90", "1440, Note_off_c, 0, 64, 0"},
                                     {"0, Program_c, 3, 33", "240, Note_on_c, 3, 67, 80", "720, Note_off_c, 3, 67, 0"}});
    const auto song = midiFile(csv, "song");
    const std::string lines = output([&] { player->loadMIDIFileAndParse(song); });
    EXPECT_NE(lines.find("MIDISequencer::loadMIDIFileAndParse() : The external sequencer was loaded with data.\n"),
              std::string::npos)
        << lines;
    ASSERT_TRUE(player->lastData.has_value());

    const auto written = dir.path() / "handed.mid";
    // The recorded bytes, saved as a file, must be a standard MIDI file that midicsv can read.
    writeText(written, std::string(player->lastData->begin(), player->lastData->end()));
    const auto csvOut = runProgram({"midicsv", written.string()});
    ASSERT_TRUE(csvOut.has_value());
    // Format 1, and the division of 480 at the end of the header line.
    EXPECT_NE(csvOut->find(", Header, 1, "), std::string::npos) << *csvOut;
    EXPECT_NE(csvOut->find("480\n"), std::string::npos) << *csvOut;
    // Each message of the input, at the same tick and channel (a note-off may come back as a
    // note-on of velocity 0).
    for (const std::string expected : {"0, Program_c, 0, 5", "0, Note_on_c, 0, 60, 100", "960, Note_on_c, 0, 64, 90",
                                       "0, Program_c, 3, 33", "240, Note_on_c, 3, 67, 80"})
        EXPECT_NE(csvOut->find(", " + expected + "\n"), std::string::npos) << expected << "\n" << *csvOut;
    // Only the tick and the start of the kind are checked, which matches both Note_off_c and
    // Note_on_c.
    for (const std::string off : {"480, Note_o", "1440, Note_o", "720, Note_o"})
        EXPECT_NE(csvOut->find(", " + off), std::string::npos) << off << "\n" << *csvOut;
}

TEST_F(MIDISequencerTest, RefusedFilesKeepThePreviousFile) {
    connectEngine();
    // A unit connected before loading, so the good load below is routed and measured.
    output([&] { player->connect(node()); });
    const auto good = midiFile(csvSong({noteTrack(0, 8)}), "good");
    const auto bad = URL::fileURLWithPath((dir.path() / "bad.mid").string());
    writeText(dir.path() / "bad.mid", "not a MIDI file at all");

    // The direct load reports the audio sequencer's error.
    EXPECT_EQ(output([&] { player->loadMIDIFile(bad); }),
              "MIDISequencer::loadMIDIFile() : ERROR: The MIDI file could not be loaded: " +
                  statusText(kAudioFileInvalidFileError, "The data is not a valid standard MIDI file.") + "\n");

    const std::string loaded = output([&] { player->loadMIDIFileAndParse(good); });
    // Eight beats at 120 bpm last four seconds.
    EXPECT_NE(loaded.find("lengthInSeconds: 4.0, lengthInBeats: 8.0\n"), std::string::npos) << loaded;
    const auto parsed = player->sequences();

    // A refused parse ends after the sequence's own lines; the audio sequencer, the parsed
    // sequence and the patch lists stay as they were or were reset.
    const std::string refused = output([&] { player->loadMIDIFileAndParse(bad); });
    const std::string last = "MIDISequencer::loadMIDIFileAndParse() : ERROR: The MIDI file could not be parsed. Status: " +
                             std::to_string(kAudioFileInvalidFileError) + "\n";
    ASSERT_GE(refused.size(), last.size());
    EXPECT_EQ(refused.substr(refused.size() - last.size()), last) << refused;
    EXPECT_NE(refused.find("MIDISequence::Fehler: "), std::string::npos) << refused;
    EXPECT_EQ(refused.find("loaded with data"), std::string::npos) << refused;
    EXPECT_EQ(player->sequences(), parsed);
    // The refused parse reset length and patch lists, while the parsed sequence is still the
    // earlier one.
    EXPECT_EQ(player->getLength(), 1.0);
    EXPECT_EQ(player->getMelodicPatches(), std::vector<uint8_t>{0});
    // The audio sequencer still holds the good file: routing measures it again at 4 seconds and 8
    // beats.
    EXPECT_EQ(output([&] { player->setTrackPorts({node()}); }), "lengthInSeconds: 4.0, lengthInBeats: 8.0\n");
}

// MARK: - Routing

TEST_F(MIDISequencerTest, RoutingMeasuresTheLongestTrackAndFollowsTheParsedChannels) {
    connectEngine();
    // 10, 12 and 8 seconds at 120 beats per minute on channels 0, 1 and 2.
    const auto song = midiFile(csvSong({noteTrack(0, 20), noteTrack(1, 24), noteTrack(2, 16)}), "three");
    // Each routed track prints the longest length seen so far: 10, then 12, then 12 again for the
    // 8-second track.
    const std::string lengths = "lengthInSeconds: 10.0, lengthInBeats: 20.0\n"
                                "lengthInSeconds: 12.0, lengthInBeats: 24.0\n"
                                "lengthInSeconds: 12.0, lengthInBeats: 24.0\n";
    const std::string tooFew = "MIDISequencer::setTrackPorts() : ERROR: The unit count is smaller than the channel number.\n";
    output([&] { player->loadMIDIFileAndParse(song); });
    // Loaded without a unit: nothing routed or measured.
    EXPECT_EQ(player->getLength(), 1.0);

    struct Case {
        const char* name;
        std::size_t units;
        std::string printed;
        std::vector<int> destinations;  // unit index per track, -1 for none
    };
    const std::vector<Case> cases = {
        {"a unit per channel", 3, lengths, {0, 1, 2}},
        {"one unit stops at channel 1", 1, "lengthInSeconds: 10.0, lengthInBeats: 20.0\n"
                                           "lengthInSeconds: 12.0, lengthInBeats: 24.0\n" + tooFew, {0, -1, -1}},
        {"no unit routes nothing", 0, tooFew, {-1, -1, -1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing the connected unit keeps the load below from routing by itself, so each case
        // starts unrouted.
        player->connect(std::shared_ptr<AVAudioUnit>());
        output([&] { player->loadMIDIFileAndParse(song); });
        std::vector<std::shared_ptr<AVAudioUnit>> units;
        for (std::size_t i = 0; i < c.units; ++i) units.push_back(node());
        // With one unit, track 0 on channel 0 is routed, the line for track 1 prints before the
        // error about too few units, and tracks 1 and 2 stay without destination.
        EXPECT_EQ(output([&] { player->setTrackPorts(units); }), c.printed);
        const auto tracks = player->sequencer()->tracks();
        ASSERT_EQ(tracks.size(), c.destinations.size());
        for (std::size_t i = 0; i < tracks.size(); ++i) {
            const int d = c.destinations[i];
            EXPECT_EQ(tracks[i]->destinationAudioUnit(), d < 0 ? nullptr : units[static_cast<std::size_t>(d)]) << i;
        }
        // The tempo track goes to the first unit whenever there is one.
        EXPECT_EQ(player->sequencer()->tempoTrack()->destinationAudioUnit(), units.empty() ? nullptr : units[0]);
    }

    // A direct load after the parse: the channels of the earlier parse still decide. The single
    // track of this file counts as the parse's first track (channel 0).
    const auto other = midiFile(csvSong({noteTrack(5, 4)}), "other");
    output([&] { player->loadMIDIFile(other); });
    const auto only = node();
    // 4 beats at 120 bpm give 2 seconds.
    EXPECT_EQ(output([&] { player->setTrackPorts({only}); }), "lengthInSeconds: 2.0, lengthInBeats: 4.0\n");
    EXPECT_EQ(player->sequencer()->tracks().at(0)->destinationAudioUnit(), only);

    // One unit connected before the load: every track goes to it.
    output([&] { player->connect(node()); });
    const std::string one = output([&] { player->loadMIDIFileAndParse(song); });
    EXPECT_NE(one.find(lengths), std::string::npos) << one;
    // With the unit connected beforehand the parsed load routes every track itself, and length and
    // beats take the longest track.
    for (const auto& track : player->sequencer()->tracks()) EXPECT_NE(track->destinationAudioUnit(), nullptr);
    EXPECT_EQ(player->getLength(), 12.0);
    EXPECT_EQ(player->getBeats(), 24.0);
}

// MARK: - Transport

TEST_F(MIDISequencerTest, TransportResumesWherePausedAndRewindsOnStopAndFailure) {
    const auto song = midiFile(csvSong({noteTrack(0, 64)}), "long");
    const std::string playing = "The sequencer is playing.\n";
    const std::string stopped = "The sequencer was stopped.\n";
    const std::string paused = "The sequencer was paused.\n";
    const std::string continuing = "The sequencer is playing / continuing.\n";
    const std::string failure = statusText(-10852, "The sequencer could not be started.");
    auto& c = *clock;
    // 6.25 seconds at 120 beats per minute: beat 12.5.
    const auto pauseAt12_5 = [&](MIDISequencer& p) {
        p.start();
        c.advance(6.25);
        p.pause();
    };

    struct Case {
        const char* name;
        std::function<void(MIDISequencer&)> steps;
        std::string printed;
        double beat;
        bool isPlaying;
    };
    // Start while playing stops and restarts at beat 0. After a pause, play continues at beat
    // 12.5; a stop while paused does nothing and prints nothing. Stopping after a resume rewinds
    // the position but keeps the resume beat, so play continues at 12.5 again. A pause right after
    // a stop stores beat 0, and setPosition leaves the resume beat alone. A failed start prints
    // its error after a colon, a failed play after the word Status, and a failed play rewinds to 0
    // without losing the resume beat.
    const std::vector<Case> cases = {
        {"stop with nothing playing", [](MIDISequencer& p) { EXPECT_FALSE(p.stop()); }, "", 0.0, false},
        {"start while playing",
         [&](MIDISequencer& p) {
             EXPECT_TRUE(p.start());
             c.advance(2.0);
             EXPECT_TRUE(p.start());
         },
         playing + stopped + playing, 0.0, true},
        {"pause, play",
         [&](MIDISequencer& p) {
             pauseAt12_5(p);
             EXPECT_TRUE(p.play());
         }, playing + paused + continuing,
         12.5, true},
        {"pause, idle stop, play",
         [&](MIDISequencer& p) {
             pauseAt12_5(p);
             EXPECT_FALSE(p.stop());
             EXPECT_TRUE(p.play());
         },
         playing + paused + continuing, 12.5, true},
        {"stop while playing after a resume, play",
         [&](MIDISequencer& p) {
             pauseAt12_5(p);
             p.play();
             c.advance(1.0);
             EXPECT_TRUE(p.stop());
             p.play();
         },
         playing + paused + continuing + stopped + continuing, 12.5, true},
        {"pause after stop stores 0",
         [&](MIDISequencer& p) {
             p.start();
             c.advance(1.0);
             p.stop();
             EXPECT_TRUE(p.pause());
             p.play();
         },
         playing + stopped + paused + continuing, 0.0, true},
        {"setPosition does not move the resume beat",
         [&](MIDISequencer& p) {
             pauseAt12_5(p);
             p.setPosition(8.0f);
             EXPECT_DOUBLE_EQ(p.getPosition(), 8.0);
             p.play();
         },
         playing + paused + continuing, 12.5, true},
        {"failed start",
         [&](MIDISequencer& p) {
             p.setPosition(3.0f);
             AVAudioSequencerTestHooks::failNextStart(-10852);
             EXPECT_FALSE(p.start());
         },
         "Error: The sequencer could not be started: " + failure + "\n", 0.0, false},
        {"failed play rewinds, a later play resumes",
         [&](MIDISequencer& p) {
             pauseAt12_5(p);
             AVAudioSequencerTestHooks::failNextStart(-10852);
             EXPECT_FALSE(p.play());
             EXPECT_EQ(p.getPosition(), 0.0);
             EXPECT_TRUE(p.play());
         },
         playing + paused + "Error: The sequencer could not be started. Status: " + failure + "\n" + continuing, 12.5,
         true},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // A fresh player each time: the resume beat survives every other operation.
        player = std::make_shared<SequencerProbe>(clock);
        connectEngine();
        // Routed, so the end lies at 32 seconds.
        output([&] { player->connect(node()); });
        output([&] { player->loadMIDIFile(song); });
        EXPECT_EQ(output([&] { k.steps(*player); }), k.printed);
        EXPECT_DOUBLE_EQ(player->getPosition(), k.beat);
        EXPECT_EQ(player->isPlaying(), k.isPlaying);
        // Stops each case's player so no playback carries into the next case.
        output([&] { player->stop(); });
    }
}

TEST_F(MIDISequencerTest, TheEndIsNoticedMoreThanFourSecondsPastTheLength) {
    connectEngine();
    const auto song = midiFile(csvSong({noteTrack(0, 120)}), "minute");

    // Routed: 60.0 seconds long.
    output([&] { player->connect(node()); });
    output([&] { player->loadMIDIFileAndParse(song); });
    // 120 beats at 120 bpm.
    ASSERT_EQ(player->getLength(), 60.0);
    output([&] { player->start(); });
    // 64 seconds is only four past the 60-second length: position reads 128 beats and nothing
    // ends.
    clock->advance(64.0);
    EXPECT_EQ(output([&] { EXPECT_DOUBLE_EQ(player->getPosition(), 128.0); }), "");
    // At 64.5 seconds, more than four past the length, reading the position notices the end: it
    // stops, prints both lines and reads 0.
    clock->advance(0.5);
    EXPECT_EQ(output([&] { EXPECT_EQ(player->getPosition(), 0.0); }),
              "The sequencer was stopped.\nThe sequencer has been finished.\n");
    EXPECT_FALSE(player->isPlaying());

    // Not routed: both lengths read 1.0 and the end comes after 5.0 seconds, playing or not.
    player->connect(std::shared_ptr<AVAudioUnit>());
    // The null unit undid the routing, so this load reads 1.0 for both lengths.
    output([&] { player->loadMIDIFileAndParse(song); });
    EXPECT_EQ(player->getLength(), 1.0);
    EXPECT_EQ(player->getBeats(), 1.0);
    output([&] { player->start(); });
    // Exactly 5.0 seconds, one plus four, is not yet past the end: position reads 10 beats and
    // nothing prints.
    clock->advance(5.0);
    EXPECT_EQ(output([&] { EXPECT_DOUBLE_EQ(player->getPosition(), 10.0); }), "");
    output([&] { player->pause(); });
    // 10.5 beats are 5.25 seconds, past the end; the end is noticed while paused too, and only the
    // finished line prints, as nothing was playing.
    player->setPosition(10.5f);
    EXPECT_EQ(output([&] { EXPECT_EQ(player->getPosition(), 0.0); }), "The sequencer has been finished.\n");
}

// MARK: - Patches and status texts

TEST_F(MIDISequencerTest, ProgramChangesOfTheParseFillThePatchLists) {
    connectEngine();
    // Channel 0 gets program 5, then 33; channel 1 gets 5; channel 9 gets 0.
    const auto song = midiFile(csvSong({{"0, Program_c, 0, 5", "10, Program_c, 1, 5", "20, Program_c, 0, 33",
                                         "30, Program_c, 9, 0", "40, Note_on_c, 0, 60, 1", "50, Note_off_c, 0, 60, 0"}}),
                               "programs");
    output([&] { player->loadMIDIFileAndParse(song); });
    std::vector<uint8_t> patches;
    for (int64_t c = 0; c < 16; ++c) patches.push_back(player->getPatch(c));
    std::vector<uint8_t> expected(16, 0);
    // The later change on channel 0 wins, and channel 9's program 0 leaves its entry at 0.
    expected[0] = 33;
    expected[1] = 5;
    EXPECT_EQ(patches, expected);
    // The list starts with the 0 from the reset, and the second program 5 is not added again.
    EXPECT_EQ(player->getMelodicPatches(), (std::vector<uint8_t>{0, 5, 33}));
    // The rhythmic list keeps just its initial 0.
    EXPECT_EQ(player->getRhythmicPatches(), std::vector<uint8_t>{0});
    EXPECT_EQ(player->getPatch(-1), 0);
    EXPECT_EQ(player->getPatch(16), 0);

    // Reports the sequence could never make are ignored.
    player->foundProgramChangeEvent(nullptr);
    // A null event and one on channel 16 change neither list.
    player->foundProgramChangeEvent(std::make_shared<MidiProgramChangeEvent>(0.0, 16, 77));
    EXPECT_EQ(player->getMelodicPatches(), (std::vector<uint8_t>{0, 5, 33}));

    // A direct load leaves the reset state.
    output([&] { player->loadMIDIFile(song); });
    // A load without parse resets lists and patches and fills nothing in.
    EXPECT_EQ(player->getMelodicPatches(), std::vector<uint8_t>{0});
    EXPECT_EQ(player->getPatch(0), 0);
}

TEST_F(MIDISequencerTest, CheckStatusPrintsNumberDescriptionAndName) {
    for (const auto& [status, name] : std::vector<std::pair<OSStatus, std::string>>{
             {-10854, "kAudioToolboxErr_NoSequence"}, {-10863, "kAudioToolboxErr_CannotDoInCurrentContext"},
             {0, "unknown error"}, {-1, "unknown error"}}) {
        // Three lines: the number, the platform's description and the constant's name, with
        // "unknown error" for statuses it has no name for, 0 among them.
        EXPECT_EQ(output([&] { player->checkStatus(status); }),
                  "Error: " + std::to_string(status) + "\n" + Error::osStatus(status).localizedDescription() + "\n" +
                      name + "\n");
    }
}

}  // namespace
