// Plays a standard MIDI file through an audio sequencer bound to an audio engine, into one
// destination unit or into one unit per MIDI channel: loads the file directly or after parsing it
// through a 16-channel MIDI sequence (which reports each event here, collecting the programs),
// routes the tracks and offers transport, position and length queries. The caller owns the
// engine and the units and attaches, connects and starts them.
// [one caller thread at a time] The loads log through debugprint; the transport and status
// lines are printed straight to standard output before the call returns. The patch lists are
// used from the loading thread, the main thread: a parse reports on the calling thread, and the
// event writers of the sequence in sequences() report later on the main queue.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AVFoundation/AVAudioEngine.h"
#include "AVFoundation/AVAudioSequencer.h"
#include "AVFoundation/AVAudioUnit.h"
#include "AudioToolbox/MusicSequence.h"
#include "Dispatch/Clock.h"
#include "Foundation/PropertyList.h"
#include "Foundation/URL.h"
#include "MIDISequences/MIDISequence16.h"
#include "MIDISequences/SequenceFoundDelegate.h"

class MIDISequencer : public SequenceFoundDelegate, public std::enable_shared_from_this<MIDISequencer> {
public:
    // `clock` moves the playhead of the audio sequencer that connect(engine) makes (the system's
    // steady clock when null). Hold the player in a shared_ptr: a parse hands it to the sequence
    // as its (non-owning) delegate.
    explicit MIDISequencer(std::shared_ptr<kivo::Clock> clock = nullptr);
    ~MIDISequencer() override = default;
    MIDISequencer(const MIDISequencer&) = delete;
    MIDISequencer& operator=(const MIDISequencer&) = delete;

    // The resource "test1.mid", absent when the resources hold none.
    const std::optional<URL>& defaultMIDIFile() const { return defaultMIDIFile_; }
    // The sequence of the last parsed load; the player owns it.
    virtual std::shared_ptr<MIDISequence16> sequences() const { return sequences_; }
    virtual void setSequences(std::shared_ptr<MIDISequence16> value) { sequences_ = std::move(value); }

    // Stores the engine; the first one given makes the audio sequencer, bound to it for good.
    virtual void connect(std::shared_ptr<AVAudioEngine> engine);
    // The unit every track goes to on the next load.
    virtual void connect(std::shared_ptr<AVAudioUnit> unit);
    virtual void loadMIDIFile(const URL& url);
    virtual void loadMIDIFileAndParse(const URL& url);
    // Index = MIDI channel. Each track goes to the unit of the channel the last parse found for
    // it (0 without a parse, and for track indices the parse did not see or of 256 and more).
    virtual void setTrackPorts(const std::vector<std::shared_ptr<AVAudioUnit>>& units);

    // Transport and queries; without an audio sequencer they give false, 0.0 or an empty
    // dictionary and print nothing.
    virtual bool isPlaying();
    virtual bool start();
    virtual bool pause();
    virtual bool play();
    virtual bool stop();
    // The playhead in beats, after the end test: more than 4 seconds past the length stops and
    // rewinds.
    virtual double getPosition();
    virtual double getLength();
    virtual double getBeats();
    virtual double getTime();
    virtual std::map<std::string, PropertyListValue> getInfo();
    virtual void setTempo(float factor);
    virtual void setPosition(float value);

    virtual std::vector<std::uint8_t> getMelodicPatches() const { return melodicPatches_; }
    virtual std::vector<std::uint8_t> getRhythmicPatches() const { return rhythmicPatches_; }
    // 0 outside channels 0 to 15.
    virtual std::uint8_t getPatch(std::int64_t channel) const;

    // SequenceFoundDelegate: only program changes are kept.
    void foundNoteEvent(std::shared_ptr<MidiNoteEvent>) override {}
    void foundPolyPressureEvent(std::shared_ptr<MidiPolyPressureEvent>) override {}
    void foundControllerEvent(std::shared_ptr<MidiControllerEvent>) override {}
    // A missing event or a channel above 15 is ignored.
    void foundProgramChangeEvent(std::shared_ptr<MidiProgramChangeEvent> event) override;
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
    void foundMetaMarkerEvent(std::shared_ptr<MetaMarkerEvent>) override {}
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

protected:
    // The audio sequencer that connect(engine) made, or null.
    std::shared_ptr<AVAudioSequencer> sequencer() const { return sequencer_; }
    // Three lines on a system status: the number, its description and its name. Nothing in the
    // class calls it.
    virtual void checkStatus(OSStatus status);
    // The standard MIDI file bytes of the music sequence, absent (and logged) when refused.
    virtual std::optional<std::vector<std::uint8_t>> sequenceData(MusicSequence sequence);
    // Every track to unit(), measuring the lengths.
    virtual void setTrackPorts();
    virtual void resetPatches();

private:
    // The first steps of both loads.
    void beginLoad();
    void measure(const AVMusicTrack& track);

    std::shared_ptr<kivo::Clock> clock_;
    std::optional<URL> defaultMIDIFile_;
    std::shared_ptr<MIDISequence16> sequences_;
    std::shared_ptr<AVAudioEngine> engine_;
    std::shared_ptr<AVAudioUnit> unit_;
    std::shared_ptr<AVAudioSequencer> sequencer_;
    // Held by sequences_; never disposed of here.
    MusicSequence musicSequence_ = nullptr;
    double lengthInSeconds_ = 0.0;
    double lengthInBeats_ = 0.0;
    std::optional<URL> currentMIDIFile_;
    double currentPosition_ = 0.0;
    std::vector<std::uint8_t> melodicPatches_;
    std::vector<std::uint8_t> rhythmicPatches_;
    std::vector<std::uint8_t> patches_ = std::vector<std::uint8_t>(16, 0);
};
