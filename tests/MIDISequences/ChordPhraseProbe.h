// Reaches the chord phrase's detection steps and chord list, which the class keeps to itself.
#pragma once

#include "MIDISequences/MIDIChordPhrase.h"

class MIDIChordPhraseProbe {
public:
    static void detect(MIDIChordPhrase& phrase) { phrase.buildChords(); }
    static MIDIChordPhrase::ChordList& chords(MIDIChordPhrase& phrase) { return phrase.chords_; }
    static void transposeChords(MIDIChordPhrase& master, double from, double to, MIDIChordPhrase& track,
                                std::int64_t index) {
        master.transposeChords(from, to, track, index);
    }
};
