// Status bytes of MIDI 1.0 (channel messages on channel 0) and their display names.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

enum class MIDIStatus : std::uint8_t {
    NoteOff = 0x80,
    NoteOn = 0x90,
    PolyPressure = 0xA0,
    ControlChange = 0xB0,
    ProgramChange = 0xC0,
    ChannelPressure = 0xD0,
    PitchBend = 0xE0,
    SysEx = 0xF0,
    MidiTimeCode = 0xF1,
    SongPosition = 0xF2,
    SongSelect = 0xF3,
    _0x4F = 0xF4,
    _0x5F = 0xF5,
    TuneRequest = 0xF6,
    EOX = 0xF7,
    Sync = 0xF8,
    _0xF9 = 0xF9,
    Start = 0xFA,
    Continue = 0xFB,
    Stop = 0xFC,
    _0xFD = 0xFD,
    ActiveSensing = 0xFE,
    SystemReset = 0xFF,
};

class MIDIStatusTable {
public:
    static std::optional<MIDIStatus> fromRaw(std::uint8_t value);
    // The name of the whole byte: a channel message on any channel but 0 is "Unknown MIDI Status".
    static std::string getName(std::uint8_t number);
    // "0x" and two upper-case hex digits.
    static std::string getHex(MIDIStatus status);
};
