/*
 * Tests AVAudioSequencer against MIDI files that the external csvmidi program builds from CSV
 * text. A VirtualClock stands in for time, so tempo-map lengths, the playhead, rate changes and
 * clamping can be checked exactly. Rig joins an engine in manual rendering mode, a RecordingUnit
 * wrapped in an AVAudioUnit and a sequencer sharing the clock. Rendering through the Rig lets the
 * tests compare the sample times and bytes each destination receives, and count allocations made
 * inside renderOffline. Further cases cover load errors, ending held notes on stop, seek and load,
 * and transport changes made while another thread renders.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <iomanip>
#include <memory>
#include <string>
#include <vector>

#include "AVFoundation/AVAudioEngine.h"
#include "AVFoundation/AVAudioPCMBuffer.h"
#include "AVFoundation/AVAudioSequencer.h"
#include "AVFoundation/AVAudioUnit.h"
#include "AudioToolbox/AUAudioUnit.h"
#include "AudioToolbox/AUAudioUnitBusArray.h"
#include "AudioToolbox/AudioComponent.h"
#include "AudioToolbox/MusicSequence.h"
#include "Dispatch/Clock.h"
#include "support/Python.h"
#include "support/RecordingUnit.h"
#include "support/TestHelpers.h"

using namespace kivo::test;

namespace {

// A file with a tempo of 120 beats per minute that drops to 60 at beat 4, and the given
// events ("tick, Kind, ...", 480 ticks a beat) in one track.
URL song(const TempDir& dir, const std::vector<std::string>& events, const std::string& name = "song") {
    // Track 1 carries the tempo: 500000 microseconds a beat is 120 BPM, and 1000000 at tick 1920
    // (beat 4 at 480 ticks a beat) is 60 BPM.
    std::string csv = "0, 0, Header, 1, 2, 480\n1, 0, Start_track\n1, 0, Tempo, 500000\n1, 1920, Tempo, 1000000\n"
                      "1, 1920, End_track\n2, 0, Start_track\n";
    long end = 0;
    for (const auto& e : events) {
        csv += "2, " + e + "\n";
        // std::stol stops at the first comma, so it reads only the event's tick; end becomes the
        // latest tick, and the End_track is placed there.
        end = std::max(end, std::stol(e));
    }
    csv += "2, " + std::to_string(end) + ", End_track\n0, 0, End_of_file\n";
    writeText(dir.path() / (name + ".csv"), csv);
    const auto file = dir.path() / (name + ".mid");
    // A failed csvmidi run is recorded as a test failure, but the URL is still returned, so the
    // caller's load then fails too.
    EXPECT_TRUE(runProgram({"csvmidi", "-z", (dir.path() / (name + ".csv")).string(), file.string()}).has_value());
    return URL::fileURLWithPath(file.string());
}

// Chain built here: the recording unit's node, then the main mixer, then the output. The engine is
// started in manual rendering mode, so audio moves only when the test calls renderOffline.
struct Rig {
    // The buffer is 48 kHz stereo and holds maximumFrames frames, the same limit given to manual
    // rendering, so any block up to that size fits.
    explicit Rig(AUAudioFrameCount maximumFrames = 512) : buffer{AVAudioFormat::standardFormat(48000.0, 2), maximumFrames} {
        engine->attach(node);
        EXPECT_TRUE(engine->connect(node, engine->mainMixerNode()));
        EXPECT_TRUE(engine->connect(engine->mainMixerNode(), engine->outputNode()));
        EXPECT_TRUE(engine->enableManualRenderingMode(maximumFrames));
        EXPECT_TRUE(engine->start());
    }
    // Renders `cycles` cycles of 512 frames, the clock moving with them; the allocations made.
    std::size_t render(int cycles) {
        std::size_t allocations = 0;
        for (int i = 0; i < cycles; ++i) {
            // The counter lives only around renderOffline, so the test's own bookkeeping and the
            // clock advance are not counted.
            AllocationCounter counter;
            EXPECT_EQ(engine->renderOffline(512, buffer), AVAudioEngineManualRenderingStatus::Success);
            allocations += counter.count();
            // Moving the clock by exactly the rendered 512 frames at 48 kHz keeps clock time and
            // rendered audio in step.
            clock->advance(512.0 / 48000.0);
        }
        return allocations;
    }

    std::shared_ptr<kivo::VirtualClock> clock = std::make_shared<kivo::VirtualClock>(10.0);
    std::shared_ptr<AVAudioEngine> engine = std::make_shared<AVAudioEngine>();
    std::shared_ptr<RecordingUnit> unit = RecordingUnit::make();
    std::shared_ptr<AVAudioUnit> node = std::make_shared<AVAudioUnit>(unit);
    // Members are built in declaration order, so engine and clock already exist when the sequencer
    // is constructed from them.
    AVAudioSequencer sequencer{engine, clock};
    AVAudioPCMBuffer buffer;
};

TEST(AudioSequencer, LengthsAndThePlayheadFollowTheTempoMapAndTheRate) {
    TempDir dir;
    kivo::VirtualClock* clock;
    auto shared = std::make_shared<kivo::VirtualClock>(0.0);
    clock = shared.get();
    // No engine is given; the shared clock starts at 0, so clock time and playhead seconds begin
    // together.
    AVAudioSequencer sequencer(nullptr, shared);
    EXPECT_TRUE(sequencer.userInfo().empty());
    const auto refused = sequencer.startAndReturnError();
    ASSERT_FALSE(refused.has_value());
    // Starting with nothing loaded is refused with kAudioToolboxErr_NoSequence rather than playing
    // silence.
    EXPECT_EQ(refused.error().code(), kAudioToolboxErr_NoSequence);

    // A note over beats 2 to 8 on channel 0, a controller at beat 1 on channel 1.
    ASSERT_TRUE(sequencer.loadFromURL(song(dir, {"480, Control_c, 1, 7, 100", "960, Note_on_c, 0, 60, 90",
                                                 "3840, Note_off_c, 0, 60, 0"}),
                                      AVMusicSequenceLoadSMF_ChannelsToTracks));
    // Splitting by channel gives one track per channel used: channel 0 first, then channel 1. The
    // tempo track is not counted.
    const auto tracks = sequencer.tracks();
    ASSERT_EQ(tracks.size(), 2u);
    // Beats 0-4 take 2 seconds, beats 4-8 four more.
    EXPECT_EQ(tracks[0]->lengthInBeats(), 8.0);
    // The note-off at tick 3840 is beat 8, so this track lasts 8 beats, or 6 seconds.
    EXPECT_EQ(tracks[0]->lengthInSeconds(), 6.0);
    // This track ends with its controller at tick 480, beat 1, which at 120 BPM is half a second.
    EXPECT_EQ(tracks[1]->lengthInBeats(), 1.0);
    EXPECT_EQ(tracks[1]->lengthInSeconds(), 0.5);
    // Preserving tracks keeps the file's single event track whole, although it holds two channels.
    ASSERT_TRUE(sequencer.loadFromURL(song(dir, {"480, Control_c, 1, 7, 100", "960, Note_on_c, 0, 60, 90"}, "kept"),
                                      AVMusicSequenceLoadSMF_PreserveTracks));
    EXPECT_EQ(sequencer.tracks().size(), 1u);

    ASSERT_TRUE(sequencer.startAndReturnError());
    clock->advance(3.0);
    // Three seconds from the start: 2 s covers beats 0 to 4 at 120 BPM, and the last second at 60
    // BPM adds one beat, giving beat 5.
    EXPECT_DOUBLE_EQ(sequencer.currentPositionInBeats(), 5.0);
    // Zero, negative, NaN and infinite rates are ignored, and the rate stays 1.
    for (float bad : {0.0f, -1.0f, NAN, INFINITY}) {
        sequencer.setRate(bad);
        EXPECT_EQ(sequencer.rate(), 1.0f) << bad;
    }
    sequencer.setRate(2.0f);
    clock->advance(1.0);
    // One clock second at rate 2 is two song seconds: 3 + 2 = 5 s. Past beat 4 at 60 BPM that is 4
    // + 3 = beat 7.
    EXPECT_DOUBLE_EQ(sequencer.currentPositionInSeconds(), 5.0);
    EXPECT_DOUBLE_EQ(sequencer.currentPositionInBeats(), 7.0);
    // Past the end it runs on; stop keeps the playhead.
    clock->advance(10.0);
    EXPECT_TRUE(sequencer.isPlaying());
    sequencer.stop();
    clock->advance(1.0);
    // Ten more clock seconds at rate 2 add 20 song seconds, giving 25. The second advanced after
    // stop adds nothing.
    EXPECT_DOUBLE_EQ(sequencer.currentPositionInSeconds(), 25.0);
    sequencer.setCurrentPositionInBeats(-3.0);
    // Negative and NaN positions both clamp to beat 0.
    EXPECT_EQ(sequencer.currentPositionInBeats(), 0.0);
    sequencer.setCurrentPositionInBeats(NAN);
    EXPECT_EQ(sequencer.currentPositionInBeats(), 0.0);

    // The hook makes the next start fail with this status; the error carries the same code, and
    // the sequencer stays stopped.
    AVAudioSequencerTestHooks::failNextStart(-10852);
    const auto failed = sequencer.startAndReturnError();
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().code(), -10852);
    EXPECT_FALSE(sequencer.isPlaying());
}

TEST(AudioSequencer, RefusedFilesGiveAStatusErrorAndKeepWhatIsLoaded) {
    TempDir dir;
    AVAudioSequencer sequencer(nullptr);
    ASSERT_TRUE(sequencer.loadFromURL(song(dir, {"0, Note_on_c, 0, 60, 90", "480, Note_off_c, 0, 60, 0"}), 1));
    const auto before = sequencer.tracks();
    struct Case {
        const char* name;
        std::function<std::expected<void, Error>()> load;
        OSStatus code;
    };
    // The bytes open with the MIDI header chunk ID and stop partway through its length field.
    const std::vector<uint8_t> garbage = {'M', 'T', 'h', 'd', 0, 0};
    const std::vector<Case> cases = {
        {"missing file", [&] { return sequencer.loadFromURL(URL::fileURLWithPath((dir.path() / "none.mid").string()), 1); },
         fnfErr},
        {"not a file URL", [&] { return sequencer.loadFromURL(*URL::fromString("https://example.invalid/a.mid"), 1); },
         kAudio_ParamError},
        {"malformed bytes", [&] { return sequencer.loadFromData(garbage, 1); }, kAudioFileInvalidFileError},
    };
    // Each refusal must use the OSStatus domain and the expected code, and give a one-line
    // description. The previously loaded tracks must stay the same objects.
    for (const auto& c : cases) {
        const auto result = c.load();
        ASSERT_FALSE(result.has_value()) << c.name;
        EXPECT_EQ(result.error().domain(), NSOSStatusErrorDomain) << c.name;
        EXPECT_EQ(result.error().code(), c.code) << c.name;
        EXPECT_EQ(result.error().localizedDescription().find('\n'), std::string::npos) << c.name;
        EXPECT_EQ(sequencer.tracks(), before) << c.name;
    }
}

TEST(AudioSequencer, EventsReachTheDestinationAtTheirSampleTimesWithoutAllocating) {
    TempDir dir;
    Rig rig;
    // At 120 beats per minute a beat is 24000 frames: the controller at beat 0.25 lands on frame
    // 6000 (cycle 11, offset 368), the note-off at beat 1 on 24000.
    ASSERT_TRUE(rig.sequencer.loadFromURL(song(dir, {"0, Note_on_c, 0, 60, 90", "120, Control_c, 0, 7, 5",
                                                     "480, Note_off_c, 0, 60, 0", "2400, Program_c, 0, 3"}),
                                          1));
    ASSERT_EQ(rig.sequencer.tracks().size(), 1u);
    ASSERT_TRUE(rig.sequencer.startAndReturnError());
    // Four cycles are rendered before any track has a destination. They deliver nothing and
    // allocate nothing, and they move the engine's sample time to 4 * 512.
    EXPECT_EQ(rig.render(4), 0u);
    EXPECT_TRUE(rig.unit->received.empty()) << "an unrouted track delivers nothing";

    // Rewinding before routing makes the first note land at the start of the next rendered cycle,
    // sample time 4 * 512.
    rig.sequencer.setCurrentPositionInBeats(0.0);
    rig.sequencer.tracks()[0]->setDestinationAudioUnit(rig.node);
    const AUEventSampleTime start = 4 * 512;
    // Sixty cycles (30720 frames) reach the note-off at 24000, but not the program change at beat
    // 5, which lies 3 s (144000 frames) in.
    EXPECT_EQ(rig.render(60), 0u);
    using R = RecordingUnit::Received;
    // Received entries are sample time, byte count and MIDI bytes. 0x90, 0xB0 and 0x80 are
    // note-on, control change and note-off on channel 0.
    EXPECT_EQ(rig.unit->received, (std::vector<R>{{start, 3, {0x90, 60, 90}}, {start + 6000, 3, {0xB0, 7, 5}},
                                                   {start + 24000, 3, {0x80, 60, 0}}}));

    // Stopped: nothing more. From beat 0.5 at double rate: the note-off after a quarter second of
    // the file (6000 frames), the program at beat 5 (3.0 s, after the tempo change) 66000 frames in.
    rig.unit->received.clear();
    rig.sequencer.stop();
    EXPECT_EQ(rig.render(200), 0u);
    EXPECT_TRUE(rig.unit->received.empty());
    rig.sequencer.setCurrentPositionInBeats(0.5);
    rig.sequencer.setRate(2.0f);
    ASSERT_TRUE(rig.sequencer.startAndReturnError());
    // Sample time of the first cycle rendered after the restart, following 4, 60 and 200 earlier
    // cycles.
    const AUEventSampleTime resumed = (4 + 60 + 200) * 512;
    EXPECT_EQ(rig.render(140), 0u);
    // From beat 0.5 (0.25 s) to beat 5 (3.0 s) is 2.75 song seconds; at rate 2 that is 1.375 s, or
    // 66000 frames. A program change is two bytes, and 140 cycles (71680 frames) reach it.
    EXPECT_EQ(rig.unit->received, (std::vector<R>{{resumed + 6000, 3, {0x80, 60, 0}}, {resumed + 66000, 2, {0xC0, 3, 0}}}));

    // A unit that leaves the engine receives nothing, and nothing breaks.
    rig.unit->received.clear();
    rig.sequencer.setCurrentPositionInBeats(0.0);
    // The track still names the detached node as its destination while rendering continues.
    rig.engine->detach(rig.node);
    rig.render(10);
    EXPECT_TRUE(rig.unit->received.empty());
}

// Renders `frames` frames in blocks of `block` with the clock standing still.
void renderFramesStillClock(Rig& rig, int64_t frames, AUAudioFrameCount block) {
    for (int64_t done = 0; done < frames; done += block) {
        // The last block is cut to what remains. For example, 1000 frames in blocks of 333 render
        // as 333, 333, 333 and 1.
        const auto n = static_cast<AUAudioFrameCount>(std::min<int64_t>(block, frames - done));
        ASSERT_EQ(rig.engine->renderOffline(n, rig.buffer), AVAudioEngineManualRenderingStatus::Success);
    }
}

TEST(AudioSequencer, ManualRenderingDeliversEveryEventByTheTempoMapAtAnyBlockAndRate) {
    TempDir dir;
    // Three channels in their own tracks; tempo 120, then 90 at beat 4, 150 at beat 10. Notes on
    // odd ticks so that they fall between frames.
    std::string csv = "0, 0, Header, 1, 4, 480\n1, 0, Start_track\n1, 0, Tempo, 500000\n1, 1920, Tempo, 666667\n"
                      "1, 4800, Tempo, 400000\n1, 4800, End_track\n";
    // The middle tempo is 60 / 0.666667 BPM rather than 90. It matches the microsecond value
    // written to the file, so expected times use the same tempo the sequencer reads.
    const std::vector<std::pair<double, double>> tempoMap = {{0.0, 120.0}, {4.0, 60.0 / 0.666667}, {10.0, 150.0}};
    struct Sent {
        int channel;
        long tick;
        uint8_t status;
        uint8_t key;
    };
    std::vector<Sent> sent;
    for (int channel = 0; channel < 3; ++channel) {
        csv += std::to_string(channel + 2) + ", 0, Start_track\n";
        long tick = 0;
        for (int n = 0; n < 24; ++n) {
            // Ticks step by 293 from 37, shifted 101 per channel, so the channels' events
            // interleave and fall between frames.
            tick = 37 + n * 293 + channel * 101;
            const auto key = static_cast<uint8_t>(48 + n + channel);
            csv += std::to_string(channel + 2) + ", " + std::to_string(tick) + ", Note_on_c, " + std::to_string(channel) +
                   ", " + std::to_string(key) + ", 80\n";
            csv += std::to_string(channel + 2) + ", " + std::to_string(tick + 151) + ", Note_off_c, " +
                   std::to_string(channel) + ", " + std::to_string(key) + ", 0\n";
            sent.push_back({channel, tick, static_cast<uint8_t>(0x90 | channel), key});
            // Each note-off comes 151 ticks after its note-on, under the 293-tick step. Within a
            // channel, sent therefore lists events in the order they should arrive.
            sent.push_back({channel, tick + 151, static_cast<uint8_t>(0x80 | channel), key});
        }
        csv += std::to_string(channel + 2) + ", " + std::to_string(tick + 151) + ", End_track\n";
    }
    csv += "0, 0, End_of_file\n";
    writeText(dir.path() / "three.csv", csv);
    const auto file = dir.path() / "three.mid";
    ASSERT_TRUE(runProgram({"csvmidi", "-z", (dir.path() / "three.csv").string(), file.string()}).has_value());
    // Adds up seconds over each tempo segment up to beat, with the last segment running to beat
    // itself. For beat 5: 4 beats at 0.5 s make 2 s, then 1 beat at about 0.666667 s, about
    // 2.666667 s in all.
    const auto secondsOf = [&](double beat) {
        double seconds = 0.0;
        for (std::size_t i = 0; i < tempoMap.size(); ++i) {
            const double end = i + 1 < tempoMap.size() ? tempoMap[i + 1].first : beat;
            // A segment starting at or after the target beat adds nothing, so summing stops there.
            if (beat <= tempoMap[i].first) break;
            seconds += (std::min(beat, end) - tempoMap[i].first) * 60.0 / tempoMap[i].second;
        }
        return seconds;
    };

    struct Case {
        AUAudioFrameCount block;
        float rate;
    };
    // The cases range from single-frame blocks up to the 4096-frame maximum, at rates below and
    // above 1.
    for (const Case c : {Case{512, 1.0f}, Case{1, 2.0f}, Case{97, 0.7f}, Case{4096, 1.5f}, Case{333, 0.5f}}) {
        SCOPED_TRACE("block " + std::to_string(c.block) + " rate " + std::to_string(c.rate));
        // A Rig of 4096 frames lets the largest block fit in one renderOffline call.
        Rig rig(4096);
        std::vector<std::shared_ptr<RecordingUnit>> units = {rig.unit, RecordingUnit::make(), RecordingUnit::make()};
        std::vector<std::shared_ptr<AVAudioUnit>> nodes = {rig.node};
        for (int u = 1; u < 3; ++u) {
            nodes.push_back(std::make_shared<AVAudioUnit>(units[u]));
            rig.engine->attach(nodes[u]);
            ASSERT_TRUE(rig.engine->connect(nodes[u], rig.engine->mainMixerNode()));
        }
        ASSERT_TRUE(rig.sequencer.loadFromURL(URL::fileURLWithPath(file.string()), AVMusicSequenceLoadSMF_ChannelsToTracks));
        const auto tracks = rig.sequencer.tracks();
        ASSERT_EQ(tracks.size(), 3u);
        // Track u goes to unit u, so channel u's events are looked for in units[u].
        for (int u = 0; u < 3; ++u) tracks[u]->setDestinationAudioUnit(nodes[u]);
        rig.sequencer.setRate(c.rate);
        ASSERT_TRUE(rig.sequencer.startAndReturnError());
        // Renders one beat past the last note-off, converted through the tempo map into song
        // seconds, then into frames at the chosen rate.
        const double songSeconds = secondsOf(static_cast<double>(sent.back().tick + 480) / 480.0);
        const auto total = static_cast<int64_t>(songSeconds / c.rate * 48000.0);
        // The clock is never advanced here. The playhead check just below passes only if the
        // sequencer's position follows rendered frames.
        renderFramesStillClock(rig, total, c.block);
        EXPECT_NEAR(rig.sequencer.currentPositionInSeconds(), static_cast<double>(total) / 48000.0 * c.rate, 1e-9);

        double worst = 0.0;
        std::vector<std::size_t> next(3, 0);
        for (const auto& event : sent) {
            auto& received = units[event.channel]->received;
            // next[channel] walks each unit's received list, matching it against sent in order.
            std::size_t& i = next[event.channel];
            ASSERT_LT(i, received.size()) << "tick " << event.tick << " channel " << event.channel;
            EXPECT_EQ(received[i].data[0], event.status);
            EXPECT_EQ(received[i].data[1], event.key);
            // The ideal fractional frame for the event: its song time divided by the rate, at 48
            // kHz. Delivered times are whole frames, so an error of up to one frame is allowed.
            const double exact = secondsOf(static_cast<double>(event.tick) / 480.0) / c.rate * 48000.0;
            worst = std::max(worst, std::abs(static_cast<double>(received[i].time) - exact));
            ++i;
        }
        // Every unit received exactly its channel's events and nothing extra.
        for (int u = 0; u < 3; ++u) EXPECT_EQ(next[u], units[u]->received.size());
        EXPECT_LE(worst, 1.0) << std::setprecision(17) << worst;
    }
}

TEST(AudioSequencer, StopSeekAndLoadEndTheNotesEachDestinationHolds) {
    TempDir dir;
    // Channel 0 holds key 60 and channel 1 key 64 over beats 0.5 to 8; key 67 ends at beat 1.
    const std::vector<std::string> held = {"0, Note_on_c, 0, 67, 90",    "240, Note_on_c, 0, 60, 90",
                                           "240, Note_on_c, 1, 64, 90",  "480, Note_off_c, 0, 67, 0",
                                           "3840, Note_off_c, 0, 60, 0", "3840, Note_off_c, 1, 64, 0"};
    const auto file = song(dir, held);
    const auto other = song(dir, {"0, Control_c, 0, 7, 100"}, "other");
    struct Case {
        const char* name;
        std::function<void(AVAudioSequencer&)> act;
        bool ends;
    };
    // Stop, seek and loading another file must end the held notes; changing the rate must not.
    const std::vector<Case> cases = {
        {"stop", [](AVAudioSequencer& s) { s.stop(); }, true},
        {"new position", [](AVAudioSequencer& s) { s.setCurrentPositionInBeats(9.0); }, true},
        {"new file", [&](AVAudioSequencer& s) { ASSERT_TRUE(s.loadFromURL(other, 1)); }, true},
        {"new rate", [](AVAudioSequencer& s) { s.setRate(1.5f); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        ASSERT_TRUE(rig.sequencer.loadFromURL(file, AVMusicSequenceLoadSMF_ChannelsToTracks));
        auto second = RecordingUnit::make();
        auto secondNode = std::make_shared<AVAudioUnit>(second);
        rig.engine->attach(secondNode);
        ASSERT_TRUE(rig.engine->connect(secondNode, rig.engine->mainMixerNode()));
        ASSERT_EQ(rig.sequencer.tracks().size(), 2u);
        rig.sequencer.tracks()[0]->setDestinationAudioUnit(rig.node);
        rig.sequencer.tracks()[1]->setDestinationAudioUnit(secondNode);
        ASSERT_TRUE(rig.sequencer.startAndReturnError());
        // One hundred cycles (51200 frames, past beat 2) cover both note-ons at beat 0.5 and key
        // 67's note-off at beat 1, but not the note-offs at beat 8.
        rig.render(100);
        c.act(rig.sequencer);
        // Sample time of the first cycle after the action; any note-offs it causes are stamped
        // there.
        const AUEventSampleTime next = 100 * 512;
        rig.render(4);

        using R = RecordingUnit::Received;
        const std::vector<R> first = {{0, 3, {0x90, 67, 90}}, {12000, 3, {0x90, 60, 90}}, {24000, 3, {0x80, 67, 0}}};
        std::vector<R> expectFirst = first, expectSecond = {{12000, 3, {0x91, 64, 90}}};
        if (c.ends) {
            // Only keys 60 and 64 are still held, so they alone get note-offs; 0x81 is note-off on
            // channel 1. Key 67 ended at frame 24000.
            expectFirst.push_back({next, 3, {0x80, 60, 0}});
            expectSecond.push_back({next, 3, {0x81, 64, 0}});
        }
        EXPECT_EQ(rig.unit->received, expectFirst);
        EXPECT_EQ(second->received, expectSecond);
    }
}

}  // namespace

namespace {

TEST(AudioSequencerConcurrency, TransportAndRoutingChangeWhileAnotherThreadRenders) {
    TempDir dir;
    Rig rig;
    std::vector<std::string> events;
    for (int beat = 0; beat < 16; ++beat) {
        events.push_back(std::to_string(beat * 480) + ", Note_on_c, 0, 60, 90");
        events.push_back(std::to_string(beat * 480 + 240) + ", Note_off_c, 0, 60, 0");
    }
    ASSERT_TRUE(rig.sequencer.loadFromURL(song(dir, events), 1));
    const auto track = rig.sequencer.tracks().at(0);
    ASSERT_TRUE(rig.sequencer.startAndReturnError());

    std::atomic<bool> done{false};
    // Renders until told to stop, or until renderOffline returns any status other than Success.
    std::thread renderer([&] {
        while (!done.load())
            if (rig.engine->renderOffline(512, rig.buffer) != AVAudioEngineManualRenderingStatus::Success) break;
    });
    // Routing changes every pass, with every fifth pass removed; seek, rate and stop-plus-start
    // happen at periods 7, 11 and 13, so the changes meet in varying combinations.
    for (int i = 0; i < 400; ++i) {
        track->setDestinationAudioUnit(i % 5 == 4 ? nullptr : rig.node);
        if (i % 7 == 0) rig.sequencer.setCurrentPositionInBeats(i % 8);
        if (i % 11 == 0) rig.sequencer.setRate(1.0f + static_cast<float>(i % 3));
        if (i % 13 == 0) {
            rig.sequencer.stop();
            ASSERT_TRUE(rig.sequencer.startAndReturnError());
        }
        // Each pass moves the clock 20 ms while the renderer keeps running on its own thread.
        rig.clock->advance(0.02);
        std::this_thread::yield();
    }
    done.store(true);
    renderer.join();
    EXPECT_TRUE(rig.sequencer.isPlaying());
    // Every message the unit received is three bytes long, as each note-on and note-off in this
    // file is.
    for (const auto& received : rig.unit->received) EXPECT_EQ(received.length, 3u);
}

}  // namespace
