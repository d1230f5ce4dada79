/*
 * Turns a loaded phrase into a list of chords. buildChords walks the note events, keeping the set
 * of held notes, and asks the shared ChordRules for an exact match at each note-on. addChord keeps
 * one chord per position. On the master track, reduceChords then drops repeated chords. The base
 * octave is set from the lowest chord note, and the events are regenerated.
 */
#include "MIDISequences/MIDIChordPhrase.h"

#include <algorithm>
#include <cmath>

#include "Foundation/Describe.h"
#include "MIDISequences/NodeText.h"

using kivo::describe;

namespace {

std::shared_ptr<ChordRules>& sharedRules() {
    // Function-local static, built on the first call. setChordRules replaces it for every chord
    // phrase and ignores null, so the returned pointer is never null.
    static std::shared_ptr<ChordRules> rules = std::make_shared<ChordRules>();
    return rules;
}

}  // namespace

std::shared_ptr<ChordRules> MIDIChordPhrase::chordRules() { return sharedRules(); }
void MIDIChordPhrase::setChordRules(const std::shared_ptr<ChordRules>& rules) {
    if (rules) sharedRules() = rules;
}

void MIDIChordPhrase::loadPhrase(const URL& url) {
    MIDIPhrase::loadPhrase(url);
    buildChords();
}

void MIDIChordPhrase::savePhrase(const URL& url) { MIDIPhrase::savePhrase(url); }

void MIDIChordPhrase::buildChords() {
    chords_.clear();
    std::vector<std::int64_t> held;
    for (const auto& event : events()) {
        if (!event) continue;
        if (event->type == PhraseEvent::noteOff) {
            // Removes only the first held copy of the number, so a note struck twice needs two
            // note-offs. A note-off without a held note is ignored.
            const auto it = std::find(held.begin(), held.end(), static_cast<std::int64_t>(event->number));
            if (it != held.end()) held.erase(it);
        }
        if (event->type == PhraseEvent::noteOn) {
            held.push_back(event->number);
            // Detection runs on every note-on with all notes still held, so a chord struck note by
            // note is looked up once per added note; addChord merges results that share a
            // position.
            findChordRule(held, event);
        }
    }
    if (isMasterTrack()) reduceChords();

    kivo::printNow(isMasterTrack() ? "MIDIChordPhrase: Following chord sequence (reduced) was detected: "
                                   : "MIDIChordPhrase: Following chord sequence was detected: ");
    // Starts at 255, so with no chords the base becomes 252; a lowest note of 50 gives base 48.
    std::int64_t lowest = 255;
    for (std::size_t i = 0; i < chords_.size(); ++i) {
        const auto& chord = *chords_[i];
        const std::string name = chord.nrule ? chord.nrule->longName() : std::string();
        kivo::printNow(describe(i) + " : " + name + " at " + describe(chord.position) + " (" +
                       describe(chord.position / 4.0 + 1.0) + ")");
        for (const auto& note : chord.notes)
            if (note && note->number < lowest) lowest = note->number;
    }
    kivo::printNow("lowest note is: " + describe(lowest));
    setBaseC(static_cast<std::uint8_t>(lowest / 12 * 12));
    kivo::printNow("lowest octave start is: " + describe(baseC()));
    regenerateEvents();
}

void MIDIChordPhrase::findChordRule(const std::vector<std::int64_t>& currentChord,
                                    const std::shared_ptr<PhraseEvent>& event) {
    ChordRules& rules = *chordRules();
    const auto matches = rules.findMatches(currentChord);
    if (matches.empty()) {
        kivo::printNow("MIDIChordPhrase: Warning: No chord detected.");
        return;
    }
    // Valid only right after this findMatches call, because the shared rules overwrite it on each
    // query.
    const std::int64_t k = rules.getMatchingIndex();
    if (k == -1) {
        kivo::printNow("MIDIChordPhrase: Warning: No exact chord match (possibly precalculation).");
        return;
    }
    if (k < 0 || static_cast<std::size_t>(k) >= matches.size() || !matches[k]) return;

    auto chord = std::make_shared<Chord>();
    chord->notes.push_back(event);
    chord->position = event->position;
    // Quantising lets near-simultaneous note-ons share a position: with precision 4, a position of
    // 1.13 becomes round(4.52) / 4 = 1.25.
    if (quantizeEvents()) chord->position = std::round(event->position * quantizePrecision()) / quantizePrecision();

    const ChordRule& match = *matches[k];
    // A fresh copy, because the matches are the shared set's own objects and the doublings below
    // must not alter them.
    auto rule = std::make_shared<ChordRule>();
    rule->setIndex(match.index());
    rule->setInversion(match.inversion());
    rule->setShortName(match.shortName());
    rule->setLongName(match.longName());
    std::vector<std::int64_t> values = match.rule();
    const auto pattern = rules.getOctavePattern();
    for (std::int64_t p : match.rule()) {
        if (p < 0 || p > 11) continue;
        // Each extra note of a pitch class adds a tone one octave higher, then two octaves higher,
        // and no more. Class 4 counted 3 or more times appends 16 and 28.
        std::int64_t count = std::min<std::int64_t>(pattern[static_cast<std::size_t>(p)], 3);
        while (count > 1) {
            --count;
            p += 12;
            values.push_back(p);
        }
    }
    rule->setRule(values);
    chord->nrule = rule;
    addChord(chord);
}

void MIDIChordPhrase::addChord(const std::shared_ptr<Chord>& chord) {
    const std::size_t count = chords_.size();
    for (std::size_t i = 0; i < count; ++i) {
        const auto listed = chords_[i];
        if (listed->position != chord->position) continue;
        if (!chord->nrule) {
            kivo::printNow("MIDIChordPhrase: Warning: A chord without a rule.");
            break;
        }
        if (!listed->nrule) {
            kivo::printNow("MIDIChordPhrase: Warning: A chord without a rule in chords array.");
            break;
        }
        // A longer rule wins: the new chord absorbs the listed chord's notes and replaces it.
        // Otherwise the scan goes on, and the check below merges the new chord into the last chord
        // when both share a position, so equal lengths keep the earlier chord.
        if (chord->nrule->rule().size() > listed->nrule->rule().size()) {
            chord->notes.insert(chord->notes.end(), listed->notes.begin(), listed->notes.end());
            chords_.erase(chords_.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
    }
    if (!chords_.empty() && chords_.back()->position == chord->position) {
        kivo::printNow("Warning: Multiple chords at position " + describe(chord->position) + " were filtered out.");
        auto& notes = chords_.back()->notes;
        notes.insert(notes.end(), chord->notes.begin(), chord->notes.end());
        return;
    }
    chords_.push_back(chord);
}

void MIDIChordPhrase::reduceChords() {
    std::int64_t last = -1;
    for (const auto& chord : chords_) {
        if (!chord->nrule) continue;
        // Compares only with the last kept index, so the indices 5, 5, 7, 5 keep 5, 7, 5.
        if (chord->nrule->index() == last)
            chord->nrule = nullptr;
        else
            last = chord->nrule->index();
    }
    std::erase_if(chords_, [](const auto& chord) { return !chord->nrule; });
}
