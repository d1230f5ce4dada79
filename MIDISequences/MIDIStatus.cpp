/*
 * Converts raw MIDI status bytes to MIDIStatus values, display names and hex text. All three
 * methods consult the one row table, so a byte without a row is both unconvertible and unnamed.
 */
#include "MIDISequences/MIDIStatus.h"

#include <array>

#include "MIDISequences/NameTableRows.h"

namespace {

// There are rows for the seven channel-message bytes of channel 0 and for all sixteen system bytes
// 0xF0 to 0xFF; four of the system rows carry the unknown name.
constexpr std::array<kivo::NameRow, 23> kStatusRows{{
    {0x80, "Note Off"},  // NoteOff
    {0x90, "Note On"},  // NoteOn
    {0xA0, "Polyphonic Pressure"},  // PolyPressure
    {0xB0, "Control Change"},  // ControlChange
    {0xC0, "Program Change"},  // ProgramChange
    {0xD0, "Channel Pressure"},  // ChannelPressure
    {0xE0, "Pitch Bend"},  // PitchBend
    {0xF0, "System Exclusive"},  // SysEx
    {0xF1, "MIDI Time Code"},  // MidiTimeCode
    {0xF2, "Song Position Pointer"},  // SongPosition
    {0xF3, "Song Select"},  // SongSelect
    {0xF4, "Unknown MIDI Status"},  // _0x4F
    {0xF5, "Unknown MIDI Status"},  // _0x5F
    {0xF6, "Tune Request"},  // TuneRequest
    {0xF7, "End Of System Exclusive"},  // EOX
    {0xF8, "MIDI Clock"},  // Sync
    {0xF9, "Unknown MIDI Status"},  // _0xF9
    {0xFA, "Start"},  // Start
    {0xFB, "Continue"},  // Continue
    {0xFC, "Stop"},  // Stop
    {0xFD, "Unknown MIDI Status"},  // _0xFD
    {0xFE, "Active Sensing"},  // ActiveSensing
    {0xFF, "System Reset"},  // SystemReset
}};

}  // namespace

std::optional<MIDIStatus> MIDIStatusTable::fromRaw(std::uint8_t value) {
    // Only bytes with a row convert: 0x91, a note-on on channel 1, gives nullopt because only 0x90
    // has a row.
    if (!kivo::findNameRow(kStatusRows, value)) return std::nullopt;
    return static_cast<MIDIStatus>(value);
}

std::string MIDIStatusTable::getName(std::uint8_t number) {
    // The fallback equals the name of the undefined rows, so unlisted and undefined bytes read the
    // same.
    return std::string(kivo::findNameRow(kStatusRows, number).value_or("Unknown MIDI Status"));
}

std::string MIDIStatusTable::getHex(MIDIStatus status) { return kivo::hexByteText(static_cast<std::uint8_t>(status)); }
