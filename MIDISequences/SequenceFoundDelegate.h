// The listener of a MIDISequence: one requirement per event kind, told of every event the
// sequence writes (later, on the main queue) or reads (at once, on the reading thread).
#pragma once

#include <memory>

#include "MIDISequences/ChannelEvents.h"
#include "MIDISequences/MetaEvent.h"
#include "MIDISequences/MetaEvents.h"
#include "MIDISequences/MetaValueEvents.h"
#include "MIDISequences/SystemExclusiveEvent.h"
#include "MIDISequences/UserEvent.h"

// Every method is pure virtual, so a listener must implement all of them, including those for
// kinds it ignores.
class SequenceFoundDelegate {
public:
    // The virtual destructor lets an owner delete a listener through a pointer to this base.
    virtual ~SequenceFoundDelegate() = default;

    // Events are passed as shared pointers by value, so a listener shares ownership and may keep
    // an event after the call returns.
    virtual void foundNoteEvent(std::shared_ptr<MidiNoteEvent> event) = 0;
    virtual void foundPolyPressureEvent(std::shared_ptr<MidiPolyPressureEvent> event) = 0;
    virtual void foundControllerEvent(std::shared_ptr<MidiControllerEvent> event) = 0;
    virtual void foundProgramChangeEvent(std::shared_ptr<MidiProgramChangeEvent> event) = 0;
    virtual void foundChannelPressureEvent(std::shared_ptr<MidiChannelPressureEvent> event) = 0;
    virtual void foundPitchBendEvent(std::shared_ptr<MidiPitchBendEvent> event) = 0;
    virtual void foundSysExEvent(std::shared_ptr<SystemExclusiveEvent> event) = 0;
    virtual void foundSystemTimeCodeEvent(std::shared_ptr<SystemTimeCodeEvent> event) = 0;
    virtual void foundSystemSongPositionPointerEvent(std::shared_ptr<SystemSongPositionPointerEvent> event) = 0;
    virtual void foundSystemSongSelectEvent(std::shared_ptr<SystemSongSelectEvent> event) = 0;
    virtual void foundSystemTuneRequestEvent(std::shared_ptr<SystemTuneRequestEvent> event) = 0;
    virtual void foundSystemClockEvent(std::shared_ptr<SystemClockEvent> event) = 0;
    virtual void foundSystemStartEvent(std::shared_ptr<SystemStartEvent> event) = 0;
    virtual void foundSystemContinueEvent(std::shared_ptr<SystemContinueEvent> event) = 0;
    virtual void foundSystemStopEvent(std::shared_ptr<SystemStopEvent> event) = 0;
    virtual void foundSystemActiveSensingEvent(std::shared_ptr<SystemActiveSensingEvent> event) = 0;
    virtual void foundSystemResetEvent(std::shared_ptr<SystemResetEvent> event) = 0;
    virtual void foundTempoEvent(std::shared_ptr<TempoEvent> event) = 0;
    virtual void foundParameterEvent(std::shared_ptr<AParameterEvent> event) = 0;
    virtual void foundAUPresetEvent(std::shared_ptr<AAUPresetEvent> event) = 0;
    virtual void foundMetaEvent(std::shared_ptr<MetaEvent> event) = 0;
    virtual void foundMetaSequenceNumberEvent(std::shared_ptr<MetaSequenceNumberEvent> event) = 0;
    virtual void foundMetaTextEvent(std::shared_ptr<MetaTextEvent> event) = 0;
    virtual void foundMetaCopyrightEvent(std::shared_ptr<MetaCopyrightEvent> event) = 0;
    virtual void foundMetaTrackNameEvent(std::shared_ptr<MetaTrackNameEvent> event) = 0;
    virtual void foundMetaInstrumentNameEvent(std::shared_ptr<MetaInstrumentNameEvent> event) = 0;
    virtual void foundMetaLyricsEvent(std::shared_ptr<MetaLyricsEvent> event) = 0;
    virtual void foundMetaMarkerEvent(std::shared_ptr<MetaMarkerEvent> event) = 0;
    virtual void foundMetaCuePointEvent(std::shared_ptr<MetaCuePointEvent> event) = 0;
    virtual void foundMetaProgramNameEvent(std::shared_ptr<MetaProgramNameEvent> event) = 0;
    virtual void foundMetaDeviceNameEvent(std::shared_ptr<MetaDeviceNameEvent> event) = 0;
    virtual void foundMetaChannelPrefixEvent(std::shared_ptr<MetaChannelPrefixEvent> event) = 0;
    virtual void foundMetaMidiPortEvent(std::shared_ptr<MetaMidiPortEvent> event) = 0;
    virtual void foundMetaEndOfTrackEvent(std::shared_ptr<MetaEndOfTrackEvent> event) = 0;
    virtual void foundMetaSetTempoEvent(std::shared_ptr<MetaSetTempoEvent> event) = 0;
    virtual void foundMetaSMTPOffsetEvent(std::shared_ptr<MetaSMTPOffsetEvent> event) = 0;
    virtual void foundMetaTimeSignatureEvent(std::shared_ptr<MetaTimeSignatureEvent> event) = 0;
    virtual void foundMetaKeySignatureEvent(std::shared_ptr<MetaKeySignatureEvent> event) = 0;
    virtual void foundMetaSequencerSpecificEvent(std::shared_ptr<MetaSequencerSpecificEvent> event) = 0;
    virtual void foundMetaUnknownEvent(std::shared_ptr<MetaUnknownEvent> event) = 0;
    virtual void foundUserEvent(std::shared_ptr<UserEvent> event) = 0;
    virtual void foundExtendedNoteEvent(std::shared_ptr<AExtendedNoteOnEvent> event) = 0;
    virtual void foundUnknownEvent(std::shared_ptr<UnknownEvent> event) = 0;
};
