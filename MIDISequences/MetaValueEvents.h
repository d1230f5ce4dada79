// The meta events whose payload has a fixed structure: set tempo, SMPTE offset, time signature and
// key signature. Each encodes its payload from its parts, decodes it into a fresh value record and
// gives it as a short text; too few payload bytes give a message and the record's defaults or "".
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "MIDISequences/MetaEvent.h"
#include "MIDISequences/ValueRecords.h"

// Tempo number (microseconds per quarter note) in three bytes, most significant first.
class MetaSetTempoEvent : public MetaEvent {
public:
    MetaSetTempoEvent();
    MetaSetTempoEvent(double position, std::uint8_t value1, std::uint8_t value2, std::uint8_t value3);
    virtual std::shared_ptr<Tempo> getTempo() const;
    // "b1, b2, b3".
    virtual std::string getTempoV() const;
    virtual void setTempo(std::uint8_t value1, std::uint8_t value2, std::uint8_t value3);
};

// Hours (with the frame-rate bits), minutes, seconds, frames, fractional frames.
class MetaSMTPOffsetEvent : public MetaEvent {
public:
    MetaSMTPOffsetEvent();
    MetaSMTPOffsetEvent(double position, std::uint8_t hours, std::uint8_t minutes, std::uint8_t seconds,
                        std::uint8_t frames, std::uint8_t fract);
    virtual std::shared_ptr<SMTPOffset> getOffset() const;
    // "h:m:s:f:ff".
    virtual std::string getOffsetV() const;
    virtual void setOffset(std::uint8_t hours, std::uint8_t minutes, std::uint8_t seconds, std::uint8_t frames,
                           std::uint8_t fract);
};

// Numerator, denominator as a power of two (2 = quarter), clocks per click, 32nds per quarter.
class MetaTimeSignatureEvent : public MetaEvent {
public:
    MetaTimeSignatureEvent();
    MetaTimeSignatureEvent(double position, std::uint8_t numerator, std::uint8_t denumerator, std::uint8_t _8th,
                           std::uint8_t _32nd);
    // The record holds the denominator itself; a power above 7 gives 0.
    virtual std::shared_ptr<TimeSignature> getSignature() const;
    // "numerator/denominator, clocks, 32nds".
    virtual std::string getSignatureV() const;
    // Stores `denumerator` unchanged as the power byte.
    virtual void setSignature(std::uint8_t numerator, std::uint8_t denumerator, std::uint8_t _8th, std::uint8_t _32nd);
};

// Sharps or flats (two's complement), then 0 major or 1 minor.
class MetaKeySignatureEvent : public MetaEvent {
public:
    MetaKeySignatureEvent();
    MetaKeySignatureEvent(double position, std::uint8_t sf, std::uint8_t mi);
    virtual std::shared_ptr<KeySignature> getSignature() const;
    // "mi, sf": the mode first.
    virtual std::string getSignatureV() const;
    virtual void setSignature(std::uint8_t sf, std::uint8_t mi);
};
