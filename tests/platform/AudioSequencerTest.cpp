#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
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
#include "support/TestHelpers.h"

using namespace kivo::test;

namespace {

// A unit that renders silence and keeps the MIDI events of its render calls.
class RecordingUnit : public AUAudioUnit {
public:
    struct Received {
        AUEventSampleTime time;
        uint16_t length;
        std::array<uint8_t, 3> data;
        friend bool operator==(const Received&, const Received&) = default;
    };

    static std::shared_ptr<RecordingUnit> make() {
        std::shared_ptr<RecordingUnit> unit(new RecordingUnit());
        EXPECT_TRUE(unit->initWithComponentDescription({fourCC("aufx"), fourCC("rEcU"), fourCC("tEST"), 0, 0}));
        return unit;
    }

    AUInternalRenderBlock internalRenderBlock() override {
        return [this](AudioUnitRenderActionFlags*, const AudioTimeStamp*, AUAudioFrameCount frames, NSInteger,
                      AudioBufferList* output, const AURenderEvent* events, const AURenderPullInputBlock*) -> OSStatus {
            for (; events; events = events->head.next) {
                const AUMIDIEvent& midi = events->MIDI;
                if (received.size() < received.capacity())
                    received.push_back({midi.eventSampleTime, midi.length, {midi.data[0], midi.data[1], midi.data[2]}});
            }
            for (uint32_t b = 0; b < output->mNumberBuffers; ++b)
                if (output->mBuffers[b].mData) std::fill_n(static_cast<float*>(output->mBuffers[b].mData), frames, 0.0f);
            return noErr;
        };
    }

    std::vector<Received> received;

private:
    RecordingUnit() {
        received.reserve(256);
        auto bus = [] { return std::make_shared<AUAudioUnitBus>(AVAudioFormat::standardFormat(48000.0, 2)); };
        setBusArrays(std::make_shared<AUAudioUnitBusArray>(this, AUAudioUnitBusType::Input,
                                                           std::vector<std::shared_ptr<AUAudioUnitBus>>{bus()}),
                     std::make_shared<AUAudioUnitBusArray>(this, AUAudioUnitBusType::Output,
                                                           std::vector<std::shared_ptr<AUAudioUnitBus>>{bus()}));
    }
};

// A file with a tempo of 120 beats per minute that drops to 60 at beat 4, and the given
// events ("tick, Kind, ...", 480 ticks a beat) in one track.
URL song(const TempDir& dir, const std::vector<std::string>& events, const std::string& name = "song") {
    std::string csv = "0, 0, Header, 1, 2, 480\n1, 0, Start_track\n1, 0, Tempo, 500000\n1, 1920, Tempo, 1000000\n"
                      "1, 1920, End_track\n2, 0, Start_track\n";
    long end = 0;
    for (const auto& e : events) {
        csv += "2, " + e + "\n";
        end = std::max(end, std::stol(e));
    }
    csv += "2, " + std::to_string(end) + ", End_track\n0, 0, End_of_file\n";
    writeText(dir.path() / (name + ".csv"), csv);
    const auto file = dir.path() / (name + ".mid");
    EXPECT_TRUE(runProgram({"csvmidi", "-z", (dir.path() / (name + ".csv")).string(), file.string()}).has_value());
    return URL::fileURLWithPath(file.string());
}

struct Rig {
    Rig() {
        engine->attach(node);
        EXPECT_TRUE(engine->connect(node, engine->mainMixerNode()));
        EXPECT_TRUE(engine->connect(engine->mainMixerNode(), engine->outputNode()));
        EXPECT_TRUE(engine->enableManualRenderingMode(512));
        EXPECT_TRUE(engine->start());
    }
    // Renders `cycles` cycles of 512 frames, the clock moving with them; the allocations made.
    std::size_t render(int cycles) {
        std::size_t allocations = 0;
        for (int i = 0; i < cycles; ++i) {
            AllocationCounter counter;
            EXPECT_EQ(engine->renderOffline(512, buffer), AVAudioEngineManualRenderingStatus::Success);
            allocations += counter.count();
            clock->advance(512.0 / 48000.0);
        }
        return allocations;
    }

    std::shared_ptr<kivo::VirtualClock> clock = std::make_shared<kivo::VirtualClock>(10.0);
    std::shared_ptr<AVAudioEngine> engine = std::make_shared<AVAudioEngine>();
    std::shared_ptr<RecordingUnit> unit = RecordingUnit::make();
    std::shared_ptr<AVAudioUnit> node = std::make_shared<AVAudioUnit>(unit);
    AVAudioSequencer sequencer{engine, clock};
    AVAudioPCMBuffer buffer{AVAudioFormat::standardFormat(48000.0, 2), 512};
};

TEST(AudioSequencer, LengthsAndThePlayheadFollowTheTempoMapAndTheRate) {
    TempDir dir;
    kivo::VirtualClock* clock;
    auto shared = std::make_shared<kivo::VirtualClock>(0.0);
    clock = shared.get();
    AVAudioSequencer sequencer(nullptr, shared);
    EXPECT_TRUE(sequencer.userInfo().empty());
    const auto refused = sequencer.startAndReturnError();
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().code(), kAudioToolboxErr_NoSequence);

    // A note over beats 2 to 8 on channel 0, a controller at beat 1 on channel 1.
    ASSERT_TRUE(sequencer.loadFromURL(song(dir, {"480, Control_c, 1, 7, 100", "960, Note_on_c, 0, 60, 90",
                                                 "3840, Note_off_c, 0, 60, 0"}),
                                      AVMusicSequenceLoadSMF_ChannelsToTracks));
    const auto tracks = sequencer.tracks();
    ASSERT_EQ(tracks.size(), 2u);
    // Beats 0-4 take 2 seconds, beats 4-8 four more.
    EXPECT_EQ(tracks[0]->lengthInBeats(), 8.0);
    EXPECT_EQ(tracks[0]->lengthInSeconds(), 6.0);
    EXPECT_EQ(tracks[1]->lengthInBeats(), 1.0);
    EXPECT_EQ(tracks[1]->lengthInSeconds(), 0.5);
    ASSERT_TRUE(sequencer.loadFromURL(song(dir, {"480, Control_c, 1, 7, 100", "960, Note_on_c, 0, 60, 90"}, "kept"),
                                      AVMusicSequenceLoadSMF_PreserveTracks));
    EXPECT_EQ(sequencer.tracks().size(), 1u);

    ASSERT_TRUE(sequencer.startAndReturnError());
    clock->advance(3.0);
    EXPECT_DOUBLE_EQ(sequencer.currentPositionInBeats(), 5.0);
    for (float bad : {0.0f, -1.0f, NAN, INFINITY}) {
        sequencer.setRate(bad);
        EXPECT_EQ(sequencer.rate(), 1.0f) << bad;
    }
    sequencer.setRate(2.0f);
    clock->advance(1.0);
    EXPECT_DOUBLE_EQ(sequencer.currentPositionInSeconds(), 5.0);
    EXPECT_DOUBLE_EQ(sequencer.currentPositionInBeats(), 7.0);
    // Past the end it runs on; stop keeps the playhead.
    clock->advance(10.0);
    EXPECT_TRUE(sequencer.isPlaying());
    sequencer.stop();
    clock->advance(1.0);
    EXPECT_DOUBLE_EQ(sequencer.currentPositionInSeconds(), 25.0);
    sequencer.setCurrentPositionInBeats(-3.0);
    EXPECT_EQ(sequencer.currentPositionInBeats(), 0.0);
    sequencer.setCurrentPositionInBeats(NAN);
    EXPECT_EQ(sequencer.currentPositionInBeats(), 0.0);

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
    const std::vector<uint8_t> garbage = {'M', 'T', 'h', 'd', 0, 0};
    const std::vector<Case> cases = {
        {"missing file", [&] { return sequencer.loadFromURL(URL::fileURLWithPath((dir.path() / "none.mid").string()), 1); },
         fnfErr},
        {"not a file URL", [&] { return sequencer.loadFromURL(*URL::fromString("https://example.invalid/a.mid"), 1); },
         kAudio_ParamError},
        {"malformed bytes", [&] { return sequencer.loadFromData(garbage, 1); }, kAudioFileInvalidFileError},
    };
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
    EXPECT_EQ(rig.render(4), 0u);
    EXPECT_TRUE(rig.unit->received.empty()) << "an unrouted track delivers nothing";

    rig.sequencer.setCurrentPositionInBeats(0.0);
    rig.sequencer.tracks()[0]->setDestinationAudioUnit(rig.node);
    const AUEventSampleTime start = 4 * 512;
    EXPECT_EQ(rig.render(60), 0u);
    using R = RecordingUnit::Received;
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
    const AUEventSampleTime resumed = (4 + 60 + 200) * 512;
    EXPECT_EQ(rig.render(140), 0u);
    EXPECT_EQ(rig.unit->received, (std::vector<R>{{resumed + 6000, 3, {0x80, 60, 0}}, {resumed + 66000, 2, {0xC0, 3, 0}}}));

    // A unit that leaves the engine receives nothing, and nothing breaks.
    rig.unit->received.clear();
    rig.sequencer.setCurrentPositionInBeats(0.0);
    rig.engine->detach(rig.node);
    rig.render(10);
    EXPECT_TRUE(rig.unit->received.empty());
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
    std::thread renderer([&] {
        while (!done.load())
            if (rig.engine->renderOffline(512, rig.buffer) != AVAudioEngineManualRenderingStatus::Success) break;
    });
    for (int i = 0; i < 400; ++i) {
        track->setDestinationAudioUnit(i % 5 == 4 ? nullptr : rig.node);
        if (i % 7 == 0) rig.sequencer.setCurrentPositionInBeats(i % 8);
        if (i % 11 == 0) rig.sequencer.setRate(1.0f + static_cast<float>(i % 3));
        if (i % 13 == 0) {
            rig.sequencer.stop();
            ASSERT_TRUE(rig.sequencer.startAndReturnError());
        }
        rig.clock->advance(0.02);
        std::this_thread::yield();
    }
    done.store(true);
    renderer.join();
    EXPECT_TRUE(rig.sequencer.isPlaying());
    for (const auto& received : rig.unit->received) EXPECT_EQ(received.length, 3u);
}

}  // namespace
