// The channel-voice, system, tempo and marker events of the song tree. The parameterless
// constructor sets the message's status mask; the others then set position, channel (channel
// messages only) and fields.
#pragma once

#include <cstdint>
#include <memory>

#include "Common/MIDIConstants.h"
#include "MIDISequences/EventNode.h"
#include "MIDISequences/ValueRecords.h"

// An event of a kind the readers do not handle.
class UnknownEvent : public EventNode {};

// A tempo change in beats per minute; belongs to no channel (0xFF).
class TempoEvent : public EventNode {
public:
    // Only sets channel 0xFF; the tempo itself starts at value_'s default.
    TempoEvent();
    void dumpout() override;
    // All accessors in these classes are virtual, so a subclass can override them; calls made from
    // this class's constructors still reach only its own versions.
    virtual double value() const;
    virtual void setValue(double value);

private:
    // A tempo node made without setValue reports 120 beats per minute.
    double value_ = 120.0;
};

// A whole note: start, length and both velocities; there is no separate note-off node.
class MidiNoteEvent : public EventNode {
public:
    MidiNoteEvent();
    // Arguments in the order start, length, channel, key, velocities; note and velocity values are
    // stored unchecked.
    MidiNoteEvent(double position, float duration, std::uint8_t channel, std::uint8_t note, std::uint8_t velocity,
                  std::uint8_t release);
    void dumpout() override;
    virtual float duration() const;
    virtual void setDuration(float duration);
    virtual std::uint8_t number() const;
    virtual void setNumber(std::uint8_t number);
    virtual std::uint8_t velocity() const;
    virtual void setVelocity(std::uint8_t velocity);
    virtual std::uint8_t releaseVelocity() const;
    virtual void setReleaseVelocity(std::uint8_t velocity);

private:
    // Held as float, narrower than the double position the constructor also takes.
    float duration_ = 0.0f;
    // All three bytes start at zero, so a default note has key 0 and both velocities 0.
    std::uint8_t number_ = 0;
    std::uint8_t velocity_ = 0;
    std::uint8_t releaseVelocity_ = 0;
};

// Per-key pressure: number is the key, value the pressure amount, each one byte.
class MidiPolyPressureEvent : public EventNode {
public:
    MidiPolyPressureEvent();
    MidiPolyPressureEvent(double position, std::uint8_t channel, std::uint8_t number, std::uint8_t value);
    virtual std::uint8_t number() const;
    virtual void setNumber(std::uint8_t number);
    virtual std::uint8_t value() const;
    virtual void setValue(std::uint8_t value);

private:
    std::uint8_t number_ = 0;
    std::uint8_t value_ = 0;
};

// A control change: number selects the controller, value is its setting.
class MidiControllerEvent : public EventNode {
public:
    MidiControllerEvent();
    MidiControllerEvent(double position, std::uint8_t channel, std::uint8_t number, std::uint8_t value);
    virtual std::uint8_t number() const;
    virtual void setNumber(std::uint8_t number);
    virtual std::uint8_t value() const;
    virtual void setValue(std::uint8_t value);

private:
    std::uint8_t number_ = 0;
    std::uint8_t value_ = 0;
};

// One data byte: the program number.
class MidiProgramChangeEvent : public EventNode {
public:
    MidiProgramChangeEvent();
    MidiProgramChangeEvent(double position, std::uint8_t channel, std::uint8_t value);
    virtual std::uint8_t value() const;
    virtual void setValue(std::uint8_t value);

private:
    std::uint8_t value_ = 0;
};

// One pressure byte for the whole channel, unlike the per-key event above.
class MidiChannelPressureEvent : public EventNode {
public:
    MidiChannelPressureEvent();
    MidiChannelPressureEvent(double position, std::uint8_t channel, std::uint8_t value);
    virtual std::uint8_t value() const;
    virtual void setValue(std::uint8_t value);

private:
    std::uint8_t value_ = 0;
};

// Holds its PitchBend by a shared reference: the getter hands out that very object.
class MidiPitchBendEvent : public EventNode {
public:
    MidiPitchBendEvent();
    MidiPitchBendEvent(double position, std::uint8_t channel, const std::shared_ptr<PitchBend>& bend);
    virtual std::shared_ptr<PitchBend> bend() const;
    virtual void setBend(const std::shared_ptr<PitchBend>& bend);

private:
    // Each event built without a bend gets its own new PitchBend, so bend() returns null only
    // after setBend(nullptr).
    std::shared_ptr<PitchBend> bend_ = std::make_shared<PitchBend>();
};

// One data byte, the time code value; no channel.
class SystemTimeCodeEvent : public EventNode {
public:
    SystemTimeCodeEvent();
    SystemTimeCodeEvent(double position, std::uint8_t value);
    virtual std::uint8_t value() const;
    virtual void setValue(std::uint8_t value);

private:
    std::uint8_t value_ = 0;
};

// The pointer's two data bytes, kept separately; in MIDI the position is lsb plus 128 times msb.
class SystemSongPositionPointerEvent : public EventNode {
public:
    SystemSongPositionPointerEvent();
    SystemSongPositionPointerEvent(double position, std::uint8_t msb, std::uint8_t lsb);
    virtual std::uint8_t msb() const;
    virtual void setMsb(std::uint8_t msb);
    virtual std::uint8_t lsb() const;
    virtual void setLsb(std::uint8_t lsb);

private:
    std::uint8_t msb_ = 0;
    std::uint8_t lsb_ = 0;
};

// One data byte: the song number.
class SystemSongSelectEvent : public EventNode {
public:
    SystemSongSelectEvent();
    SystemSongSelectEvent(double position, std::uint8_t value);
    virtual std::uint8_t value() const;
    virtual void setValue(std::uint8_t value);

private:
    std::uint8_t value_ = 0;
};

// A system message without data bytes: its status byte is the whole event.
template <std::uint8_t Status>
class SystemStatusEvent : public EventNode {
public:
    // Status is fixed at compile time, so each subclass below differs only in the constant it
    // passes.
    SystemStatusEvent() { setStatusMask(Status); }
    // explicit, so a bare double never turns into an event by implicit conversion.
    explicit SystemStatusEvent(double position) : SystemStatusEvent() { setPosition(position); }
};

// The using line inherits both constructors, so each of these classes takes either nothing or a
// position.
class SystemTuneRequestEvent : public SystemStatusEvent<STATUS_TUNEREQUEST> {
public:
    using SystemStatusEvent::SystemStatusEvent;
};
class SystemClockEvent : public SystemStatusEvent<STATUS_TIMINGCLOCK> {
public:
    using SystemStatusEvent::SystemStatusEvent;
};
class SystemStartEvent : public SystemStatusEvent<STATUS_START> {
public:
    using SystemStatusEvent::SystemStatusEvent;
};
class SystemContinueEvent : public SystemStatusEvent<STATUS_CONTINUE> {
public:
    using SystemStatusEvent::SystemStatusEvent;
};
class SystemStopEvent : public SystemStatusEvent<STATUS_STOP> {
public:
    using SystemStatusEvent::SystemStatusEvent;
};
class SystemActiveSensingEvent : public SystemStatusEvent<STATUS_ACTIVESENSING> {
public:
    using SystemStatusEvent::SystemStatusEvent;
};
// Like the others, no fields: the status mask and position are all it carries.
class SystemResetEvent : public SystemStatusEvent<STATUS_RESET> {
public:
    using SystemStatusEvent::SystemStatusEvent;
};

// Markers for music-sequence events whose content the model does not keep.
class AExtendedNoteOnEvent : public EventNode {};
class AParameterEvent : public EventNode {};
class AAUPresetEvent : public EventNode {};
