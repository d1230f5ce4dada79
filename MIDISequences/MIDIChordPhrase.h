// A phrase read as a chord progression: every load recognises the chord held at each note-on
// (one chord per position, repeated chords merged on the master track), regenerates chord
// events from the chords, and a master track moves other chord phrases onto its chords.
//
// [one thread at a time] The class-wide chordRules keeps the state of its last query between
// calls: two chord phrases must never detect or transpose chords at the same time.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "MIDISequences/ChordRules.h"
#include "MIDISequences/MIDIPhrase.h"

class MIDIChordPhrase : public MIDIPhrase {
public:
    // One detected chord: its own copy of the matched rule (with octave doublings), its
    // (quantised) position and the note-ons that formed it.
    struct Chord {
        std::shared_ptr<ChordRule> nrule;
        double position = 0.0;
        EventList notes;
    };
    using ChordList = std::vector<std::shared_ptr<Chord>>;

    static constexpr double DONOTOVERLAPP = 0.0001;
    static constexpr double MINDURATION = 0.03125;

    // The table shared by every chord phrase, made on first use.
    static std::shared_ptr<ChordRules> chordRules();
    static void setChordRules(const std::shared_ptr<ChordRules>& rules);

    MIDIChordPhrase() = default;

    // The phrase's load, then chord detection and regeneration on whatever events it left.
    void loadPhrase(const URL& url) override;
    void savePhrase(const URL& url) override;

    virtual bool isMasterTrack() const { return isMasterTrack_; }
    virtual void setIsMasterTrack(bool master) { isMasterTrack_ = master; }
    EventList& events1() { return events1_; }
    const EventList& events1() const { return events1_; }
    const ChordList& chords() const { return chords_; }

    // Rebuilds events1 from the chords: block chords held to the next chord on the master
    // track, the chord's own note lengths elsewhere. Prints the listing.
    virtual void regenerateEvents();
    // On the master track: each chord of `track` takes the rule of the master chord it starts
    // under; then `track` is regenerated.
    virtual void transposeTrack(MIDIChordPhrase& track);

private:
    friend class MIDIChordPhraseProbe;

    void buildChords();
    void findChordRule(const std::vector<std::int64_t>& currentChord, const std::shared_ptr<PhraseEvent>& event);
    void addChord(const std::shared_ptr<Chord>& chord);
    void reduceChords();
    void transposeChords(double from, double to, MIDIChordPhrase& track, std::int64_t index);
    // The chords' positions followed by the phrase's end.
    std::vector<double> bounds() const;

    bool isMasterTrack_ = false;
    EventList events1_;
    ChordList chords_;
};
