// One MIDI note (number, octave, position in the octave, name), the twelve notes of an octave,
// and the table of all 128 notes that the whole process shares.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class MIDINote {
public:
    virtual ~MIDINote() = default;

    virtual std::int64_t index() const;
    virtual void setIndex(std::int64_t index);
    virtual std::int64_t octaveIndex() const;
    virtual void setOctaveIndex(std::int64_t octave);
    virtual std::int64_t noteIndex() const;
    virtual void setNoteIndex(std::int64_t note);
    virtual const std::string& name() const;
    virtual void setName(const std::string& name);
    // True when the current name holds "#".
    virtual bool isSharp() const;
    // Moves by value semitones, wrapping once within 0..127; a step of 128 or more either way is
    // ignored. Afterwards the octave counts from 0 and the name is the bare pitch-class name.
    virtual void transpose(std::int64_t value);

private:
    std::int64_t index_ = -1;
    std::int64_t octaveIndex_ = -3;
    std::int64_t noteIndex_ = 0;
    std::string name_ = "C";
};

// Notes 0 to 11 under the octave number 2, named by pitch class alone.
class MIDIOctave {
public:
    MIDIOctave();
    virtual ~MIDIOctave() = default;
    virtual const std::vector<std::shared_ptr<MIDINote>>& notes() const;
    virtual void setNotes(const std::vector<std::shared_ptr<MIDINote>>& notes);

private:
    std::vector<std::shared_ptr<MIDINote>> notes_;
};

// Element n is note n, named "C-2" (0) ... "C3" (60) ... "G8" (127).
class MIDINotes {
public:
    MIDINotes();
    virtual ~MIDINotes() = default;
    // Created on first use and kept until the process ends; its notes are the very objects every
    // caller sees, so a change to one is seen by all.
    static MIDINotes& sharedInstance();
    virtual const std::vector<std::shared_ptr<MIDINote>>& notes() const;
    virtual void setNotes(const std::vector<std::shared_ptr<MIDINote>>& notes);

private:
    std::vector<std::shared_ptr<MIDINote>> notes_;
};
