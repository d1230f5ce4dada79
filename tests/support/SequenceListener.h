// Helpers for tests of MIDISequence: a fixture, a listener that records every call, stored meta
// records, and the printed output of a call with the main queue drained.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "Dispatch/RunLoop.h"
#include "Foundation/Error.h"
#include "MIDISequences/SequenceFoundDelegate.h"
#include "support/MusicSequenceHelpers.h"
#include "support/TestHelpers.h"

namespace kivo::test {

// The lines joined, each followed by a line feed.
inline std::string lines(std::initializer_list<std::string> items) {
    std::string out;
    for (const auto& item : items) out += item + "\n";
    return out;
}

// The three lines of checkStatus.
inline std::string statusLines(OSStatus status, const std::string& sentence) {
    return lines({"Fehler: " + std::to_string(status), Error::osStatus(status).localizedDescription(), sentence});
}

// A meta event as a track stores it: the record's head and exactly its payload.
inline std::vector<uint8_t> storedMeta(uint8_t type, const std::string& payload) {
    std::vector<uint8_t> record = metaBytes(type, payload);
    record.resize(8 + payload.size());
    return record;
}

// Runs the body with standard output captured, drains the main queue and returns all output.
inline std::string printed(const std::function<void()>& body) {
    StdoutCapture capture;
    body();
    std::string out = capture.take();
    return out + drainMainQueue();
}

// Starts and ends with an empty main queue and no armed platform failure.
class SequenceFixture : public ::testing::Test {
protected:
    void SetUp() override { drainMainQueue(); }
    void TearDown() override {
        MusicSequenceTestHooks::reset();
        drainMainQueue();
    }
};

// Every requirement records its name, the node and whether it ran on the main thread.
class Listener : public SequenceFoundDelegate {
public:
    struct Call {
        std::string requirement;
        std::shared_ptr<EventNode> event;
        bool onMain;
        // The node was already in a track of the song tree when it was reported.
        bool filed;
    };
    std::vector<Call> calls;

#define KIVO_RECORD(Name, Class)                                                                   \
    void Name(std::shared_ptr<Class> event) override {                                             \
        calls.push_back({#Name, event, kivo::isMainThread(), event && event->track() != nullptr}); \
    }
    KIVO_RECORD(foundNoteEvent, MidiNoteEvent)
    KIVO_RECORD(foundPolyPressureEvent, MidiPolyPressureEvent)
    KIVO_RECORD(foundControllerEvent, MidiControllerEvent)
    KIVO_RECORD(foundProgramChangeEvent, MidiProgramChangeEvent)
    KIVO_RECORD(foundChannelPressureEvent, MidiChannelPressureEvent)
    KIVO_RECORD(foundPitchBendEvent, MidiPitchBendEvent)
    KIVO_RECORD(foundSysExEvent, SystemExclusiveEvent)
    KIVO_RECORD(foundSystemTimeCodeEvent, SystemTimeCodeEvent)
    KIVO_RECORD(foundSystemSongPositionPointerEvent, SystemSongPositionPointerEvent)
    KIVO_RECORD(foundSystemSongSelectEvent, SystemSongSelectEvent)
    KIVO_RECORD(foundSystemTuneRequestEvent, SystemTuneRequestEvent)
    KIVO_RECORD(foundSystemClockEvent, SystemClockEvent)
    KIVO_RECORD(foundSystemStartEvent, SystemStartEvent)
    KIVO_RECORD(foundSystemContinueEvent, SystemContinueEvent)
    KIVO_RECORD(foundSystemStopEvent, SystemStopEvent)
    KIVO_RECORD(foundSystemActiveSensingEvent, SystemActiveSensingEvent)
    KIVO_RECORD(foundSystemResetEvent, SystemResetEvent)
    KIVO_RECORD(foundTempoEvent, TempoEvent)
    KIVO_RECORD(foundParameterEvent, AParameterEvent)
    KIVO_RECORD(foundAUPresetEvent, AAUPresetEvent)
    KIVO_RECORD(foundMetaEvent, MetaEvent)
    KIVO_RECORD(foundMetaSequenceNumberEvent, MetaSequenceNumberEvent)
    KIVO_RECORD(foundMetaTextEvent, MetaTextEvent)
    KIVO_RECORD(foundMetaCopyrightEvent, MetaCopyrightEvent)
    KIVO_RECORD(foundMetaTrackNameEvent, MetaTrackNameEvent)
    KIVO_RECORD(foundMetaInstrumentNameEvent, MetaInstrumentNameEvent)
    KIVO_RECORD(foundMetaLyricsEvent, MetaLyricsEvent)
    KIVO_RECORD(foundMetaMarkerEvent, MetaMarkerEvent)
    KIVO_RECORD(foundMetaCuePointEvent, MetaCuePointEvent)
    KIVO_RECORD(foundMetaProgramNameEvent, MetaProgramNameEvent)
    KIVO_RECORD(foundMetaDeviceNameEvent, MetaDeviceNameEvent)
    KIVO_RECORD(foundMetaChannelPrefixEvent, MetaChannelPrefixEvent)
    KIVO_RECORD(foundMetaMidiPortEvent, MetaMidiPortEvent)
    KIVO_RECORD(foundMetaEndOfTrackEvent, MetaEndOfTrackEvent)
    KIVO_RECORD(foundMetaSetTempoEvent, MetaSetTempoEvent)
    KIVO_RECORD(foundMetaSMTPOffsetEvent, MetaSMTPOffsetEvent)
    KIVO_RECORD(foundMetaTimeSignatureEvent, MetaTimeSignatureEvent)
    KIVO_RECORD(foundMetaKeySignatureEvent, MetaKeySignatureEvent)
    KIVO_RECORD(foundMetaSequencerSpecificEvent, MetaSequencerSpecificEvent)
    KIVO_RECORD(foundMetaUnknownEvent, MetaUnknownEvent)
    KIVO_RECORD(foundUserEvent, UserEvent)
    KIVO_RECORD(foundExtendedNoteEvent, AExtendedNoteOnEvent)
    KIVO_RECORD(foundUnknownEvent, UnknownEvent)
#undef KIVO_RECORD
};

}  // namespace kivo::test
