// Value records of the structured MIDI messages: what the time-signature, key-signature,
// SMPTE-offset and set-tempo meta events decode into, and the value of a pitch-bend event.
// They hold bytes as given and check nothing.
#pragma once

#include <cstdint>

class TimeSignature {
public:
    virtual ~TimeSignature() = default;
    virtual std::uint8_t numerator() const { return numerator_; }
    virtual void setNumerator(std::uint8_t v) { numerator_ = v; }
    // The denominator itself (4 = quarter note), not its power of two.
    virtual std::uint8_t denumerator() const { return denumerator_; }
    virtual void setDenumerator(std::uint8_t v) { denumerator_ = v; }
    // MIDI clocks per metronome click.
    virtual std::uint8_t _8th() const { return _8th_; }
    virtual void set_8th(std::uint8_t v) { _8th_ = v; }
    // Notated 32nd notes per MIDI quarter note.
    virtual std::uint8_t _32nd() const { return _32nd_; }
    virtual void set_32nd(std::uint8_t v) { _32nd_ = v; }

private:
    std::uint8_t numerator_ = 4;
    std::uint8_t denumerator_ = 4;
    std::uint8_t _8th_ = 24;
    std::uint8_t _32nd_ = 8;
};

class KeySignature {
public:
    virtual ~KeySignature() = default;
    // Sharps, or flats as a two's-complement byte (one flat is 255).
    virtual std::uint8_t sf() const { return sf_; }
    virtual void setSf(std::uint8_t v) { sf_ = v; }
    // 0 major, 1 minor.
    virtual std::uint8_t mi() const { return mi_; }
    virtual void setMi(std::uint8_t v) { mi_ = v; }

private:
    std::uint8_t sf_ = 0;
    std::uint8_t mi_ = 0;
};

// The SMPTE time at which a track starts; `hours` keeps the frame-rate bits of its byte.
class SMTPOffset {
public:
    virtual ~SMTPOffset() = default;
    virtual std::uint8_t hours() const { return hours_; }
    virtual void setHours(std::uint8_t v) { hours_ = v; }
    virtual std::uint8_t minutes() const { return minutes_; }
    virtual void setMinutes(std::uint8_t v) { minutes_ = v; }
    virtual std::uint8_t seconds() const { return seconds_; }
    virtual void setSeconds(std::uint8_t v) { seconds_ = v; }
    virtual std::uint8_t frames() const { return frames_; }
    virtual void setFrames(std::uint8_t v) { frames_ = v; }
    virtual std::uint8_t fract() const { return fract_; }
    virtual void setFract(std::uint8_t v) { fract_ = v; }

private:
    std::uint8_t hours_ = 0;
    std::uint8_t minutes_ = 0;
    std::uint8_t seconds_ = 0;
    std::uint8_t frames_ = 0;
    std::uint8_t fract_ = 0;
};

// The three bytes of a set-tempo payload, most significant first.
class Tempo {
public:
    virtual ~Tempo() = default;
    virtual std::uint8_t b1() const { return b1_; }
    virtual void setB1(std::uint8_t v) { b1_ = v; }
    virtual std::uint8_t b2() const { return b2_; }
    virtual void setB2(std::uint8_t v) { b2_ = v; }
    virtual std::uint8_t b3() const { return b3_; }
    virtual void setB3(std::uint8_t v) { b3_ = v; }
    // For the holder's own use; nothing here fills it.
    virtual std::uint32_t value() const { return value_; }
    virtual void setValue(std::uint32_t v) { value_ = v; }

private:
    std::uint8_t b1_ = 0;
    std::uint8_t b2_ = 0;
    std::uint8_t b3_ = 0;
    std::uint32_t value_ = 0;
};

// The two data bytes of a pitch-bend message and the number they make: msb + 256 × lsb, the same
// rule in both directions on every host.
class PitchBend {
public:
    virtual ~PitchBend() = default;
    virtual std::uint8_t msb() const { return msb_; }
    virtual void setMsb(std::uint8_t v) { msb_ = v; }
    virtual std::uint8_t lsb() const { return lsb_; }
    virtual void setLsb(std::uint8_t v) { lsb_ = v; }
    virtual std::uint16_t value() const { return value_; }
    virtual void setValue(std::uint16_t v) { value_ = v; }
    // A word view for callers; the conversions keep none (it would outlive their scratch pair).
    virtual std::uint16_t* ptr() const { return ptr_; }
    virtual void setPtr(std::uint16_t* p) { ptr_ = p; }

    // Combines msb and lsb, stores the result in value and returns it.
    virtual std::uint16_t getIntValue();
    // Stores the number in value and splits it into msb and lsb.
    virtual void setIntValue(std::uint16_t value);

private:
    std::uint8_t msb_ = 0;
    std::uint8_t lsb_ = 0;
    std::uint16_t value_ = 0;
    std::uint16_t* ptr_ = nullptr;
};
