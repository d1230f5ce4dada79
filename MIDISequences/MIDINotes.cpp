/*
 * Implements the note model: MIDINote's plain accessors, its transpose, and the two tables that
 * create MIDINote objects. MIDIOctave and MIDINotes number octaves differently, and transpose uses
 * a third scheme. An octave index therefore only has meaning together with the object that
 * produced it.
 */
#include "MIDISequences/MIDINotes.h"

#include "MIDISequences/EnumMIDINotes.h"

std::int64_t MIDINote::index() const { return index_; }
void MIDINote::setIndex(std::int64_t index) { index_ = index; }
std::int64_t MIDINote::octaveIndex() const { return octaveIndex_; }
void MIDINote::setOctaveIndex(std::int64_t octave) { octaveIndex_ = octave; }
std::int64_t MIDINote::noteIndex() const { return noteIndex_; }
void MIDINote::setNoteIndex(std::int64_t note) { noteIndex_ = note; }
const std::string& MIDINote::name() const { return name_; }
void MIDINote::setName(const std::string& name) { name_ = name; }
bool MIDINote::isSharp() const { return name().find('#') != std::string::npos; }

void MIDINote::transpose(std::int64_t value) {
    // Steps of ±128 or more are dropped whole, so at most one wrap is ever needed.
    if (value <= -128 || value >= 128) return;
    // Wide sum: after the one wrap the result fits 64 bits for any index a caller has set.
    __int128 moved = static_cast<__int128>(index()) + value;
    // One wrap: index 120 + 10 = 130 becomes 2, and index 5 − 10 = −5 becomes 123.
    if (moved < 0) {
        moved += 128;
    } else if (moved >= 128) {
        moved -= 128;
    }
    const auto index = static_cast<std::int64_t>(moved);
    setIndex(index);
    setNoteIndex(index % 12);
    // Index 62 gives note 2 and octave 5 here, whereas MIDINotes files note 62 under octave 3.
    setOctaveIndex(index / 12);
    setName(EnumMIDINotesTable::getName(index % 12));
}

MIDIOctave::MIDIOctave() {
    for (std::int64_t i = 0; i < 12; ++i) {
        auto note = std::make_shared<MIDINote>();
        note->setIndex(i);
        note->setName(EnumMIDINotesTable::getName(i));
        note->setOctaveIndex(2);
        note->setNoteIndex(i);
        notes_.push_back(std::move(note));
    }
}

const std::vector<std::shared_ptr<MIDINote>>& MIDIOctave::notes() const { return notes_; }
void MIDIOctave::setNotes(const std::vector<std::shared_ptr<MIDINote>>& notes) { notes_ = notes; }

MIDINotes::MIDINotes() {
    std::int64_t position = 0;
    // Starts at −3 because the n % 12 == 0 branch raises it before note 0 is stored. Note 0 thus
    // gets octave −2 and note 127 gets octave 8.
    std::int64_t octave = -3;
    for (std::int64_t n = 0; n < 128; ++n) {
        auto note = std::make_shared<MIDINote>();
        note->setIndex(n);
        if (n % 12 == 0) {
            ++octave;
            position = 0;
        }
        note->setOctaveIndex(octave);
        note->setNoteIndex(position++);
        note->setName(EnumMIDINotesTable::getName(note->noteIndex()) + std::to_string(octave));
        notes_.push_back(std::move(note));
    }
}

MIDINotes& MIDINotes::sharedInstance() {
    // The instance is never deleted, so references handed out stay valid during static
    // destruction. C++ runs this initialization once, even when first calls happen concurrently.
    static MIDINotes* const shared = new MIDINotes();
    return *shared;
}

const std::vector<std::shared_ptr<MIDINote>>& MIDINotes::notes() const { return notes_; }
void MIDINotes::setNotes(const std::vector<std::shared_ptr<MIDINote>>& notes) { notes_ = notes; }
