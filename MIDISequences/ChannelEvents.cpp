/*
 * Defines the constructors, accessors and dump output of the song tree's event classes. Each
 * parameterless constructor sets the status mask, and each constructor with arguments delegates to
 * it first, so the mask is in place before position, channel and fields are set. Only TempoEvent
 * and MidiNoteEvent print their own fields in dumpout, after EventNode's lines; the other classes
 * declare no dumpout and use the inherited one. The accessors only read or write the private
 * fields, with no range checks.
 */
#include "MIDISequences/ChannelEvents.h"

#include "Common/Logging.h"
#include "Foundation/Describe.h"
#include "MIDISequences/NodeText.h"

using kivo::describe;
using kivo::eventDumpLine;

// Sets a channel but, unlike the other parameterless constructors here, no status mask.
TempoEvent::TempoEvent() { setChannel(0xFF); }
// Base fields first, then one line with the tempo, each through safeprint.
void TempoEvent::dumpout() {
    EventNode::dumpout();
    safeprint(eventDumpLine("value", describe(value())));
}
double TempoEvent::value() const { return value_; }
void TempoEvent::setValue(double value) { value_ = value; }

MidiNoteEvent::MidiNoteEvent() { setStatusMask(STATUS_NOTEON); }
// The setters are virtual, but called from a constructor they resolve to MidiNoteEvent's own
// versions, so a subclass override does not run here.
MidiNoteEvent::MidiNoteEvent(double position, float duration, std::uint8_t channel, std::uint8_t note,
                             std::uint8_t velocity, std::uint8_t release)
    : MidiNoteEvent() {
    setPosition(position);
    setDuration(duration);
    setChannel(channel);
    setNumber(note);
    setVelocity(velocity);
    setReleaseVelocity(release);
}
// After the base lines, prints the four note fields in the order they are declared.
void MidiNoteEvent::dumpout() {
    EventNode::dumpout();
    safeprint(eventDumpLine("duration", describe(duration())));
    safeprint(eventDumpLine("number", describe(number())));
    safeprint(eventDumpLine("velocity", describe(velocity())));
    safeprint(eventDumpLine("releaseVelocity", describe(releaseVelocity())));
}
float MidiNoteEvent::duration() const { return duration_; }
void MidiNoteEvent::setDuration(float duration) { duration_ = duration; }
std::uint8_t MidiNoteEvent::number() const { return number_; }
void MidiNoteEvent::setNumber(std::uint8_t number) { number_ = number; }
std::uint8_t MidiNoteEvent::velocity() const { return velocity_; }
void MidiNoteEvent::setVelocity(std::uint8_t velocity) { velocity_ = velocity; }
std::uint8_t MidiNoteEvent::releaseVelocity() const { return releaseVelocity_; }
void MidiNoteEvent::setReleaseVelocity(std::uint8_t velocity) { releaseVelocity_ = velocity; }

MidiPolyPressureEvent::MidiPolyPressureEvent() { setStatusMask(STATUS_PPRESSURE); }
// Same pattern as the note constructor: status mask first, then position, channel, key number and
// pressure value.
MidiPolyPressureEvent::MidiPolyPressureEvent(double position, std::uint8_t channel, std::uint8_t number,
                                             std::uint8_t value)
    : MidiPolyPressureEvent() {
    setPosition(position);
    setChannel(channel);
    setNumber(number);
    setValue(value);
}
std::uint8_t MidiPolyPressureEvent::number() const { return number_; }
void MidiPolyPressureEvent::setNumber(std::uint8_t number) { number_ = number; }
std::uint8_t MidiPolyPressureEvent::value() const { return value_; }
void MidiPolyPressureEvent::setValue(std::uint8_t value) { value_ = value; }

MidiControllerEvent::MidiControllerEvent() { setStatusMask(STATUS_CONTROLLER); }
// Channel, then controller number and value; values are stored as given, so bytes above 127 are
// kept too.
MidiControllerEvent::MidiControllerEvent(double position, std::uint8_t channel, std::uint8_t number,
                                         std::uint8_t value)
    : MidiControllerEvent() {
    setPosition(position);
    setChannel(channel);
    setNumber(number);
    setValue(value);
}
std::uint8_t MidiControllerEvent::number() const { return number_; }
void MidiControllerEvent::setNumber(std::uint8_t number) { number_ = number; }
std::uint8_t MidiControllerEvent::value() const { return value_; }
void MidiControllerEvent::setValue(std::uint8_t value) { value_ = value; }

MidiProgramChangeEvent::MidiProgramChangeEvent() { setStatusMask(STATUS_PROGRAM); }
// Program change and channel pressure (below) carry one data byte, so they take position, channel
// and value only.
MidiProgramChangeEvent::MidiProgramChangeEvent(double position, std::uint8_t channel, std::uint8_t value)
    : MidiProgramChangeEvent() {
    setPosition(position);
    setChannel(channel);
    setValue(value);
}
std::uint8_t MidiProgramChangeEvent::value() const { return value_; }
void MidiProgramChangeEvent::setValue(std::uint8_t value) { value_ = value; }

MidiChannelPressureEvent::MidiChannelPressureEvent() { setStatusMask(STATUS_CPRESSURE); }
MidiChannelPressureEvent::MidiChannelPressureEvent(double position, std::uint8_t channel, std::uint8_t value)
    : MidiChannelPressureEvent() {
    setPosition(position);
    setChannel(channel);
    setValue(value);
}
std::uint8_t MidiChannelPressureEvent::value() const { return value_; }
void MidiChannelPressureEvent::setValue(std::uint8_t value) { value_ = value; }

MidiPitchBendEvent::MidiPitchBendEvent() { setStatusMask(STATUS_PITCHBEND); }
// Stores the pointer, not a copy: the caller and the event share one PitchBend, and a null pointer
// replaces the default one.
MidiPitchBendEvent::MidiPitchBendEvent(double position, std::uint8_t channel, const std::shared_ptr<PitchBend>& bend)
    : MidiPitchBendEvent() {
    setPosition(position);
    setChannel(channel);
    setBend(bend);
}
std::shared_ptr<PitchBend> MidiPitchBendEvent::bend() const { return bend_; }
// Replacing the pointer drops this event's hold on the previous PitchBend.
void MidiPitchBendEvent::setBend(const std::shared_ptr<PitchBend>& bend) { bend_ = bend; }

SystemTimeCodeEvent::SystemTimeCodeEvent() { setStatusMask(STATUS_TIMECODE); }
// System messages have no channel, so these constructors set position and data only.
SystemTimeCodeEvent::SystemTimeCodeEvent(double position, std::uint8_t value) : SystemTimeCodeEvent() {
    setPosition(position);
    setValue(value);
}
std::uint8_t SystemTimeCodeEvent::value() const { return value_; }
void SystemTimeCodeEvent::setValue(std::uint8_t value) { value_ = value; }

SystemSongPositionPointerEvent::SystemSongPositionPointerEvent() { setStatusMask(STATUS_SONGPOSITION); }
// The two bytes are kept apart; nothing here joins them into one position value.
SystemSongPositionPointerEvent::SystemSongPositionPointerEvent(double position, std::uint8_t msb, std::uint8_t lsb)
    : SystemSongPositionPointerEvent() {
    setPosition(position);
    setMsb(msb);
    setLsb(lsb);
}
std::uint8_t SystemSongPositionPointerEvent::msb() const { return msb_; }
void SystemSongPositionPointerEvent::setMsb(std::uint8_t msb) { msb_ = msb; }
std::uint8_t SystemSongPositionPointerEvent::lsb() const { return lsb_; }
void SystemSongPositionPointerEvent::setLsb(std::uint8_t lsb) { lsb_ = lsb; }

SystemSongSelectEvent::SystemSongSelectEvent() { setStatusMask(STATUS_SONGSELECT); }
// Same form as the time code event: status mask, position, then one data byte.
SystemSongSelectEvent::SystemSongSelectEvent(double position, std::uint8_t value) : SystemSongSelectEvent() {
    setPosition(position);
    setValue(value);
}
std::uint8_t SystemSongSelectEvent::value() const { return value_; }
void SystemSongSelectEvent::setValue(std::uint8_t value) { value_ = value; }
