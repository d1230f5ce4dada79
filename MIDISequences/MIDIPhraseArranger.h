// Puts phrases together: a master chord track, four accompanying chord phrases that follow its
// chords (pad, sequence, lead, bass) and a drum track, mixed into one time-ordered list that is
// written as a MIDI file with a track per channel or turned into render records at 24000
// samples per beat. Every request mixes afresh. [one thread at a time]
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "AudioToolbox/AudioToolbox.h"
#include "Foundation/URL.h"
#include "MIDISequences/MIDIChordPhrase.h"
#include "MIDISequences/MIDISequence16.h"

class MIDIPhraseArranger {
public:
    static constexpr double samplesPerBeat = 24000.0;

    // Six empty tracks: chord 0 (master), bass 10, lead 11, sequence 12, pad 13, drums 9
    // (not quantised).
    MIDIPhraseArranger();
    virtual ~MIDIPhraseArranger() = default;
    MIDIPhraseArranger(const MIDIPhraseArranger&) = delete;
    MIDIPhraseArranger& operator=(const MIDIPhraseArranger&) = delete;

    // The tracks are never null: a null replacement is refused.
    virtual std::shared_ptr<MIDIChordPhrase> chordTrack() const { return chordTrack_; }
    virtual void setChordTrack(const std::shared_ptr<MIDIChordPhrase>& track);
    virtual std::shared_ptr<MIDIChordPhrase> padTrack() const { return padTrack_; }
    virtual void setPadTrack(const std::shared_ptr<MIDIChordPhrase>& track);
    virtual std::shared_ptr<MIDIChordPhrase> sequenceTrack() const { return sequenceTrack_; }
    virtual void setSequenceTrack(const std::shared_ptr<MIDIChordPhrase>& track);
    virtual std::shared_ptr<MIDIChordPhrase> leadTrack() const { return leadTrack_; }
    virtual void setLeadTrack(const std::shared_ptr<MIDIChordPhrase>& track);
    virtual std::shared_ptr<MIDIChordPhrase> bassTrack() const { return bassTrack_; }
    virtual void setBassTrack(const std::shared_ptr<MIDIChordPhrase>& track);
    virtual std::shared_ptr<MIDIPhrase> drumTrack() const { return drumTrack_; }
    virtual void setDrumTrack(const std::shared_ptr<MIDIPhrase>& track);

    // Does nothing.
    virtual void loadTrack(std::int64_t track, const URL& url);
    // Mixes and writes the events as a MIDI file with one track per channel; note-offs are
    // carried by their note-ons' lengths.
    virtual void save(const URL& url);
    // Mixes and returns three-byte records sorted by time; every note-on is followed by its end,
    // a note-on of velocity 0 one note length later. Channels above 15 are left out.
    virtual std::vector<AUMIDIEvent> phraseEventsToAUMIDIEvents();

private:
    friend class MIDIPhraseArrangerProbe;

    // Transposes the four accompanying tracks onto the chord track and merges all six by position.
    void mixChannels();

    std::shared_ptr<MIDIChordPhrase> chordTrack_ = std::make_shared<MIDIChordPhrase>();
    std::shared_ptr<MIDIChordPhrase> padTrack_ = std::make_shared<MIDIChordPhrase>();
    std::shared_ptr<MIDIChordPhrase> sequenceTrack_ = std::make_shared<MIDIChordPhrase>();
    std::shared_ptr<MIDIChordPhrase> leadTrack_ = std::make_shared<MIDIChordPhrase>();
    std::shared_ptr<MIDIChordPhrase> bassTrack_ = std::make_shared<MIDIChordPhrase>();
    std::shared_ptr<MIDIPhrase> drumTrack_ = std::make_shared<MIDIPhrase>();
    std::shared_ptr<MIDISequence16> sequence_;
    MIDIPhrase::EventList events_;
};
