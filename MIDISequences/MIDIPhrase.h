// A phrase: a MIDI file of at most 16 beats held as one flat, time-ordered list of note-on,
// note-off and controller events. It loads through a sixteen-channel sequence and listens to
// the reader as that sequence's (non-owning) delegate. [one thread at a time] Texts go straight
// to standard output.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "Foundation/URL.h"
#include "MIDISequences/MIDISequence16.h"
#include "MIDISequences/SequenceFoundDelegate.h"

// One event of a phrase, shared by reference between the phrase lists.
class PhraseEvent {
public:
    // 0 none, 1 note-on, 2 note-off, 3 control change, 4 program change, 5 pitch bend,
    // 6 channel pressure.
    enum Type : std::int64_t { none = 0, noteOn = 1, noteOff = 2, controlChange = 3, programChange = 4,
                               pitchBend = 5, channelPressure = 6 };

    std::int64_t id = -1;
    std::int64_t type = none;
    std::uint8_t channel = 0;
    std::uint8_t number = 0;
    double position = 0.0;
    double duration = 0.0;
    std::uint8_t value = 100;
    std::uint8_t value2 = 0;
};

class MIDIPhrase : public SequenceFoundDelegate, public std::enable_shared_from_this<MIDIPhrase> {
public:
    using EventList = std::vector<std::shared_ptr<PhraseEvent>>;

    static constexpr std::int64_t MAXBEATLENGTH = 16;

    MIDIPhrase() = default;
    ~MIDIPhrase() override = default;
    MIDIPhrase(const MIDIPhrase&) = delete;
    MIDIPhrase& operator=(const MIDIPhrase&) = delete;

    // Replaces the phrase with the file's notes and controllers. A missing or refused file
    // leaves the phrase as it was.
    virtual void loadPhrase(const URL& url);
    // Writes the sequence of the last load (not `events`); nothing before a load.
    virtual void savePhrase(const URL& url);

    std::shared_ptr<MIDISequence16> sequence() const { return sequence_; }
    EventList& events() { return events_; }
    const EventList& events() const { return events_; }
    void setEvents(const EventList& events) { events_ = events; }
    const std::optional<URL>& currentURL() const { return currentURL_; }
    std::int64_t currentLength() const { return currentLength_; }
    std::int64_t currentID() const { return currentID_; }

    virtual std::int64_t channel() const { return channel_; }
    virtual void setChannel(std::int64_t channel) { channel_ = channel; }
    virtual std::uint8_t baseC() const { return baseC_; }
    virtual void setBaseC(std::uint8_t baseC) { baseC_ = baseC; }
    virtual bool quantizeEvents() const { return quantizeEvents_; }
    virtual void setQuantizeEvents(bool quantize) { quantizeEvents_ = quantize; }
    virtual double quantizePrecision() const { return quantizePrecision_; }
    virtual void setQuantizePrecision(double precision) { quantizePrecision_ = precision; }

    // The reader's calls: notes become a note-on and a note-off, controllers one event, a
    // marker prints its position; the rest are ignored.
    void foundNoteEvent(std::shared_ptr<MidiNoteEvent> event) override;
    void foundControllerEvent(std::shared_ptr<MidiControllerEvent> event) override;
    void foundMetaMarkerEvent(std::shared_ptr<MetaMarkerEvent> event) override;
    void foundPolyPressureEvent(std::shared_ptr<MidiPolyPressureEvent>) override {}
    void foundProgramChangeEvent(std::shared_ptr<MidiProgramChangeEvent>) override {}
    void foundChannelPressureEvent(std::shared_ptr<MidiChannelPressureEvent>) override {}
    void foundPitchBendEvent(std::shared_ptr<MidiPitchBendEvent>) override {}
    void foundSysExEvent(std::shared_ptr<SystemExclusiveEvent>) override {}
    void foundSystemTimeCodeEvent(std::shared_ptr<SystemTimeCodeEvent>) override {}
    void foundSystemSongPositionPointerEvent(std::shared_ptr<SystemSongPositionPointerEvent>) override {}
    void foundSystemSongSelectEvent(std::shared_ptr<SystemSongSelectEvent>) override {}
    void foundSystemTuneRequestEvent(std::shared_ptr<SystemTuneRequestEvent>) override {}
    void foundSystemClockEvent(std::shared_ptr<SystemClockEvent>) override {}
    void foundSystemStartEvent(std::shared_ptr<SystemStartEvent>) override {}
    void foundSystemContinueEvent(std::shared_ptr<SystemContinueEvent>) override {}
    void foundSystemStopEvent(std::shared_ptr<SystemStopEvent>) override {}
    void foundSystemActiveSensingEvent(std::shared_ptr<SystemActiveSensingEvent>) override {}
    void foundSystemResetEvent(std::shared_ptr<SystemResetEvent>) override {}
    void foundTempoEvent(std::shared_ptr<TempoEvent>) override {}
    void foundParameterEvent(std::shared_ptr<AParameterEvent>) override {}
    void foundAUPresetEvent(std::shared_ptr<AAUPresetEvent>) override {}
    void foundMetaEvent(std::shared_ptr<MetaEvent>) override {}
    void foundMetaSequenceNumberEvent(std::shared_ptr<MetaSequenceNumberEvent>) override {}
    void foundMetaTextEvent(std::shared_ptr<MetaTextEvent>) override {}
    void foundMetaCopyrightEvent(std::shared_ptr<MetaCopyrightEvent>) override {}
    void foundMetaTrackNameEvent(std::shared_ptr<MetaTrackNameEvent>) override {}
    void foundMetaInstrumentNameEvent(std::shared_ptr<MetaInstrumentNameEvent>) override {}
    void foundMetaLyricsEvent(std::shared_ptr<MetaLyricsEvent>) override {}
    void foundMetaCuePointEvent(std::shared_ptr<MetaCuePointEvent>) override {}
    void foundMetaProgramNameEvent(std::shared_ptr<MetaProgramNameEvent>) override {}
    void foundMetaDeviceNameEvent(std::shared_ptr<MetaDeviceNameEvent>) override {}
    void foundMetaChannelPrefixEvent(std::shared_ptr<MetaChannelPrefixEvent>) override {}
    void foundMetaMidiPortEvent(std::shared_ptr<MetaMidiPortEvent>) override {}
    void foundMetaEndOfTrackEvent(std::shared_ptr<MetaEndOfTrackEvent>) override {}
    void foundMetaSetTempoEvent(std::shared_ptr<MetaSetTempoEvent>) override {}
    void foundMetaSMTPOffsetEvent(std::shared_ptr<MetaSMTPOffsetEvent>) override {}
    void foundMetaTimeSignatureEvent(std::shared_ptr<MetaTimeSignatureEvent>) override {}
    void foundMetaKeySignatureEvent(std::shared_ptr<MetaKeySignatureEvent>) override {}
    void foundMetaSequencerSpecificEvent(std::shared_ptr<MetaSequencerSpecificEvent>) override {}
    void foundMetaUnknownEvent(std::shared_ptr<MetaUnknownEvent>) override {}
    void foundUserEvent(std::shared_ptr<UserEvent>) override {}
    void foundExtendedNoteEvent(std::shared_ptr<AExtendedNoteOnEvent>) override {}
    void foundUnknownEvent(std::shared_ptr<UnknownEvent>) override {}

private:
    std::shared_ptr<MIDISequence16> sequence_;
    EventList events_;
    std::optional<URL> currentURL_;
    std::int64_t currentLength_ = 0;
    std::int64_t currentID_ = 0;
    std::int64_t channel_ = 0;
    std::uint8_t baseC_ = 60;
    bool quantizeEvents_ = true;
    double quantizePrecision_ = 8.0;
    // The most recent note-on, for the duplicate test.
    std::shared_ptr<PhraseEvent> lastNoteOn_;
};
