/*
 * Checks how DSPKernel::processWithEvents cuts one render block at the sample times of its render
 * events. A recording subclass logs each rendered piece as "render offset+frames" and each applied
 * parameter or MIDI event as its own line. The expected log therefore fixes both where the cuts
 * fall and the order in which events and pieces alternate. Each case fills a RenderEventList, sets
 * the block's start time, renders one block and compares the logs.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/dsp/DSPKernel.h"
#include "support/RenderEvents.h"

namespace {

// Records the pieces and events the loop hands it.
class RecordingKernel : public DSPKernel {
public:
    // One entry per call, in call order. The cases compare the whole sequence, so the order
    // matters as much as the content.
    std::vector<std::string> log;
    void process(AUAudioFrameCount frames, AUAudioFrameCount offset) override {
        log.push_back("render " + std::to_string(offset) + "+" + std::to_string(frames));
    }
    void setParameterAutomated(AUParameterAddress address, AUValue value, AUEventSampleTime) override {
        // std::to_string gives "0.100000", and substr(0, 3) keeps "0.1". Expected strings
        // therefore carry one decimal, and 0.25 would log as "0.2".
        log.push_back("set " + std::to_string(address) + "=" + std::to_string(value).substr(0, 3));
    }
    void handleMIDIEvent(const AUMIDIEvent& e) override { log.push_back("midi " + std::to_string(e.data[0])); }
    // Address 0 stands for a value the signal work never reads.
    bool eventSplitsBlock(const AURenderEvent& e) const override {
        // Only a parameter event at address 0 returns false here. Such an event is applied when
        // the loop reaches it but does not end a piece; every other event kind cuts.
        return e.head.eventType != AURenderEventParameter || e.parameter.parameterAddress != 0;
    }
};

// Event times are absolute sample times. With blockStart 1000, an event at 1100 lands at offset
// 100 in the block.
struct SegmentCase {
    const char* name;
    double blockStart;
    AUAudioFrameCount frames;
    void (*events)(kivo::test::RenderEventList&);
    std::vector<std::string> expected;
};

}  // namespace

// Traced cases: two events at the same time 100 give a single cut and no empty piece. An event
// before the block start (990 against 1000) is applied before the first piece. Events at or past
// the block's end are applied after the last piece. A ramp applies its target value at its start
// time, whatever its duration. A block of zero frames renders nothing but still applies its
// events.
TEST(EventLoop, CutsTheBlockAtEventTimes) {
    const std::vector<SegmentCase> cases = {
        {"no events", 0, 256, [](kivo::test::RenderEventList&) {}, {"render 0+256"}},
        {"0, 100, 100", 0, 256,
         [](kivo::test::RenderEventList& l) { l.parameter(0, 7, 0.1f).parameter(100, 8, 0.2f).parameter(100, 9, 0.3f); },
         {"set 7=0.1", "render 0+100", "set 8=0.2", "set 9=0.3", "render 100+156"}},
        {"late event", 1000, 256, [](kivo::test::RenderEventList& l) { l.parameter(990, 5, 0.5f); },
         {"set 5=0.5", "render 0+256"}},
        {"block not at zero", 1000, 256, [](kivo::test::RenderEventList& l) { l.parameter(1100, 5, 0.5f); },
         {"render 0+100", "set 5=0.5", "render 100+156"}},
        {"event at the end", 0, 256, [](kivo::test::RenderEventList& l) { l.parameter(256, 5, 0.5f); },
         {"render 0+256", "set 5=0.5"}},
        {"events beyond the end", 0, 256,
         [](kivo::test::RenderEventList& l) { l.parameter(300, 5, 0.5f).parameter(5000, 6, 0.7f); },
         {"render 0+256", "set 5=0.5", "set 6=0.7"}},
        {"ramp applies its target", 0, 64, [](kivo::test::RenderEventList& l) { l.ramp(10, 16, 0.8f, 512); },
         {"render 0+10", "set 16=0.8", "render 10+54"}},
        {"midi, sysex and ignored kinds", 0, 32,
         [](kivo::test::RenderEventList& l) {
             // All four events sit at frame 4 and give one cut. The two list-type kinds produce no
             // log line.
             l.midi(4, {0x90, 60, 100}).sysex(4, {0xF0, 1, 0xF7}).other(4, AURenderEventMIDIList).other(4, AURenderEventMIDIEventList);
         },
         {"render 0+4", "midi 144", "midi 240", "render 4+28"}},
        {"events that cut nothing are applied when next in line", 0, 64,
         [](kivo::test::RenderEventList& l) { l.parameter(10, 0, 0.1f).parameter(20, 7, 0.2f).parameter(30, 0, 0.3f).parameter(90, 0, 0.4f); },
         {"set 0=0.1", "render 0+20", "set 7=0.2", "set 0=0.3", "set 0=0.4", "render 20+44"}},
        {"empty block applies its events", 0, 0, [](kivo::test::RenderEventList& l) { l.parameter(0, 3, 0.5f); },
         {"set 3=0.5"}},
        {"immediate sample time", 0, 16,
         [](kivo::test::RenderEventList& l) { l.parameter(AUEventSampleTimeImmediate, 3, 0.5f); },
         {"set 3=0.5", "render 0+16"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingKernel kernel;
        kivo::test::RenderEventList list;
        c.events(list);
        AudioTimeStamp ts;
        ts.mSampleTime = c.blockStart;
        // No MIDI output block is passed, so only handleMIDIEvent records the MIDI events.
        kernel.processWithEvents(&ts, c.frames, list.head(), nullptr);
        EXPECT_EQ(kernel.log, c.expected);
    }
}
