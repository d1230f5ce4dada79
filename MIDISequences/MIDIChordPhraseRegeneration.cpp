// Chord events made again from the detected chords, and the transposition of other chord
// phrases onto the chords of a master track.
#include <algorithm>

#include "Foundation/Describe.h"
#include "MIDISequences/MIDIChordPhrase.h"
#include "MIDISequences/NodeText.h"

using kivo::describe;

// Chord i is taken to span limits[i] up to limits[i + 1]; the closing MAXBEATLENGTH entry ends the
// last chord's span, so the list always holds one more entry than chords_, even when chords_ is
// empty.
std::vector<double> MIDIChordPhrase::bounds() const {
    std::vector<double> list;
    list.reserve(chords_.size() + 1);
    for (const auto& chord : chords_) list.push_back(chord->position);
    list.push_back(static_cast<double>(MAXBEATLENGTH));
    return list;
}

// Rebuilds events1_ from scratch with one note-on per value of each chord's rule, skipping chords
// without a rule. On a master track each event lasts until the next chord; on other tracks the
// length comes from the chord's recorded notes.
void MIDIChordPhrase::regenerateEvents() {
    events1_.clear();
    std::int64_t runningID = 0;
    const auto limits = bounds();
    const bool master = isMasterTrack();
    // Events on a channel outside MIDI's sixteen would carry another status: none are made.
    const bool channelValid = channel() >= 0 && channel() <= 15;
    for (std::size_t i = 0; i < chords_.size(); ++i) {
        const Chord& chord = *chords_[i];
        if (!chord.nrule) continue;
        const auto& values = chord.nrule->rule();
        for (std::size_t k = 0; k < values.size(); ++k) {
            auto event = std::make_shared<PhraseEvent>();
            // The id is taken before any of the filters below, so the ids of the kept events can
            // have gaps.
            event->id = runningID++;
            event->type = PhraseEvent::noteOn;
            std::int64_t number = values[k] + baseC();
            // A number of 128 or more is lowered by 127: rule value 70 over baseC 60 gives 130,
            // which becomes 3. A number still outside 0..127 is dropped further down.
            if (number >= 128) number -= 127;
            event->value = 100;
            event->value2 = 0;
            event->position = chord.position;
            if (master) {
                const double d = limits[i + 1] - limits[i];
                // Written as !(d > 0.0) so that a NaN gap is skipped along with zero or negative
                // ones, such as two chords at the same position.
                if (!(d > 0.0)) continue;
                event->duration = d - DONOTOVERLAPP;
                if (event->duration < MINDURATION) {
                    kivo::printNow("Warning: A chord event is too short " + describe(event->duration) +
                                   " and filtered out.");
                    continue;
                }
            } else {
                if (chord.notes.empty()) continue;
                // When the rule has more values than the chord has notes, the extra values take
                // the last note's duration; a null note gives 0.0.
                const auto& note = k < chord.notes.size() ? chord.notes[k] : chord.notes.back();
                event->duration = note ? note->duration : 0.0;
            }
            // The channel is tested for every event, so with a channel outside 0..15 the loop
            // still runs but events1_ ends up empty.
            if (!channelValid || number < 0 || number > 127) continue;
            event->channel = static_cast<std::uint8_t>(channel());
            event->number = static_cast<std::uint8_t>(number);
            events1_.push_back(std::move(event));
        }
    }
    kivo::printNow(master ? std::string("Following chord events (reduced) were (re)generated: ")
                          : "Following events on channel " + describe(channel()) + " were (re)generated: ");
    for (const auto& event : events1_)
        kivo::printNow(describe(event->id) + " (" + describe(event->number) + ") position: " +
                       describe(event->position) + ", duration: " + describe(event->duration));
}

// Only a master track does this. Each master chord i retunes the chords of `track` that lie in its
// span, and the track's events are rebuilt once after all spans are done.
void MIDIChordPhrase::transposeTrack(MIDIChordPhrase& track) {
    if (!isMasterTrack()) {
        kivo::printNow("Error: Only a master track can transpose other tracks.");
        return;
    }
    const auto limits = bounds();
    for (std::size_t i = 0; i + 1 < limits.size(); ++i)
        transposeChords(limits[i], limits[i + 1], track, static_cast<std::int64_t>(i));
    track.regenerateEvents();
}

void MIDIChordPhrase::transposeChords(double from, double to, MIDIChordPhrase& track, std::int64_t index) {
    if (index < 0 || static_cast<std::size_t>(index) >= chords_.size()) {
        kivo::printNow("Error: The index exceeds the master chords count.");
        return;
    }
    // Held here: the master's chord stays alive even when `track` is this phrase.
    const std::shared_ptr<ChordRule> master = chords_[static_cast<std::size_t>(index)]->nrule;
    if (!master) return;
    for (const auto& chord : track.chords_) {
        // The span is half-open: a chord lying exactly on `to` belongs to the next master chord.
        if (!chord->nrule || !(from <= chord->position && chord->position < to)) continue;
        auto rule = std::make_shared<ChordRule>();
        rule->setIndex(master->index());
        rule->setInversion(master->inversion());
        rule->setLongName(master->longName() + " (*)");
        rule->setShortName(master->shortName() + " (*)");
        // transpose receives the old rule's values in ascending order; sorting a copy leaves the
        // old rule object untouched.
        std::vector<std::int64_t> notes = chord->nrule->rule();
        std::sort(notes.begin(), notes.end());
        rule->setRule(chordRules()->transpose(*master, notes));
        // A new rule object replaces the pointer, so anything else that holds the old rule still
        // sees the untransposed values.
        chord->nrule = rule;
    }
}
