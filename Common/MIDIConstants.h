// MIDI 1.0 status bytes, the controller numbers this system names, and Standard MIDI File
// meta-event types with a few pseudo types of our own. Channel statuses hold channel 0.
#pragma once

#include <cstdint>

// Status bytes.
inline constexpr std::uint8_t STATUS_NOTEOFF = 0x80;
// The channel goes in the low nibble: note-on on channel 3 is STATUS_NOTEON | 3, which is 0x93. A
// note-on with velocity 0 counts as a note-off.
inline constexpr std::uint8_t STATUS_NOTEON = 0x90;
inline constexpr std::uint8_t STATUS_PPRESSURE = 0xA0;
inline constexpr std::uint8_t STATUS_CONTROLLER = 0xB0;
// Program change and channel pressure carry one data byte; the other channel statuses carry two.
inline constexpr std::uint8_t STATUS_PROGRAM = 0xC0;
inline constexpr std::uint8_t STATUS_CPRESSURE = 0xD0;
// The two pitch-bend data bytes form a 14-bit value, low seven bits first; 0x2000 (8192) is the
// centre, meaning no bend.
inline constexpr std::uint8_t STATUS_PITCHBEND = 0xE0;
// A system-exclusive message runs from this byte to STATUS_EOX, with only 7-bit data bytes
// between.
inline constexpr std::uint8_t STATUS_SYSEX = 0xF0;
inline constexpr std::uint8_t STATUS_TIMECODE = 0xF1;
// Carries a 14-bit count of sixteenth notes since the song's start, low seven bits first.
inline constexpr std::uint8_t STATUS_SONGPOSITION = 0xF2;
inline constexpr std::uint8_t STATUS_SONGSELECT = 0xF3;
inline constexpr std::uint8_t STATUS_RESERVED1 = 0xF4;
inline constexpr std::uint8_t STATUS_RESERVED2 = 0xF5;
inline constexpr std::uint8_t STATUS_TUNEREQUEST = 0xF6;
inline constexpr std::uint8_t STATUS_EOX = 0xF7;
// Real-time statuses from here up are single bytes that may fall between another message's bytes;
// the clock ticks 24 times per quarter note.
inline constexpr std::uint8_t STATUS_TIMINGCLOCK = 0xF8;
inline constexpr std::uint8_t STATUS_RESERVED3 = 0xF9;
inline constexpr std::uint8_t STATUS_START = 0xFA;
inline constexpr std::uint8_t STATUS_CONTINUE = 0xFB;
inline constexpr std::uint8_t STATUS_STOP = 0xFC;
// Undefined in MIDI 1.0, so STATUS_META reuses it; 0xFF would be read as System Reset on a live
// stream.
inline constexpr std::uint8_t STATUS_RESERVED4 = 0xFD;
inline constexpr std::uint8_t STATUS_ACTIVESENSING = 0xFE;
inline constexpr std::uint8_t STATUS_RESET = 0xFF;
// Carrier status of meta events inside render-event lists (not 0xFF).
inline constexpr std::uint8_t STATUS_META = STATUS_RESERVED4;

// Controller numbers.
inline constexpr std::uint8_t CONTROLLER_BANKSELECT_MSB = 0x00;
inline constexpr std::uint8_t CONTROLLER_MODWHEEL = 0x01;
inline constexpr std::uint8_t CONTROLLER_003 = 0x03;
// Sets the value of whichever registered or non-registered parameter was selected before it.
inline constexpr std::uint8_t CONTROLLER_DATA_MSB = 0x06;
inline constexpr std::uint8_t CONTROLLER_VOLUME = 0x07;
inline constexpr std::uint8_t CONTROLLER_008 = 0x08;
inline constexpr std::uint8_t CONTROLLER_009 = 0x09;
inline constexpr std::uint8_t CONTROLLER_PAN = 0x0A;
inline constexpr std::uint8_t CONTROLLER_EXPRESSION = 0x0B;
inline constexpr std::uint8_t CONTROLLER_016 = 16;
inline constexpr std::uint8_t CONTROLLER_017 = 17;
inline constexpr std::uint8_t CONTROLLER_018 = 18;
inline constexpr std::uint8_t CONTROLLER_019 = 19;
inline constexpr std::uint8_t CONTROLLER_020 = 20;
inline constexpr std::uint8_t CONTROLLER_021 = 21;
inline constexpr std::uint8_t CONTROLLER_022 = 22;
inline constexpr std::uint8_t CONTROLLER_023 = 23;
inline constexpr std::uint8_t CONTROLLER_024 = 24;
inline constexpr std::uint8_t CONTROLLER_025 = 25;
inline constexpr std::uint8_t CONTROLLER_026 = 26;
inline constexpr std::uint8_t CONTROLLER_027 = 27;
inline constexpr std::uint8_t CONTROLLER_028 = 28;
inline constexpr std::uint8_t CONTROLLER_029 = 29;
inline constexpr std::uint8_t CONTROLLER_030 = 30;
inline constexpr std::uint8_t CONTROLLER_031 = 31;
// Controllers 32 to 63 are the low halves of 0 to 31, so this pairs with 0x00.
inline constexpr std::uint8_t CONTROLLER_BANKSELECT_LSB = 0x20;
// Switch controllers read 0 to 63 as off and 64 to 127 as on.
inline constexpr std::uint8_t CONTROLLER_SUSTAIN = 0x40;
inline constexpr std::uint8_t CONTROLLER_PORTA = 0x41;
inline constexpr std::uint8_t CONTROLLER_HOLD2 = 0x45;
inline constexpr std::uint8_t CONTROLLER_RESONANCE = 0x47;
inline constexpr std::uint8_t CONTROLLER_RELEASE = 0x48;
inline constexpr std::uint8_t CONTROLLER_ATTACK = 0x49;
inline constexpr std::uint8_t CONTROLLER_CUTOFF = 0x4A;
inline constexpr std::uint8_t CONTROLLER_DECAY = 0x4B;
inline constexpr std::uint8_t CONTROLLER_SUSTAIN2 = 0x4C;
inline constexpr std::uint8_t CONTROLLER_102 = 102;
inline constexpr std::uint8_t CONTROLLER_103 = 103;
inline constexpr std::uint8_t CONTROLLER_104 = 104;
inline constexpr std::uint8_t CONTROLLER_105 = 105;
inline constexpr std::uint8_t CONTROLLER_106 = 106;
inline constexpr std::uint8_t CONTROLLER_107 = 107;
inline constexpr std::uint8_t CONTROLLER_108 = 108;
inline constexpr std::uint8_t CONTROLLER_109 = 109;
inline constexpr std::uint8_t CONTROLLER_110 = 110;
inline constexpr std::uint8_t CONTROLLER_111 = 111;
inline constexpr std::uint8_t CONTROLLER_112 = 112;
// From 120 up are channel mode messages; all notes off releases notes, so sustain can still hold
// them, unlike all sound off.
inline constexpr std::uint8_t CONTROLLER_SOUNDS_OFF = 0x78;
inline constexpr std::uint8_t CONTROLLER_RESET_CONTROLLERS = 0x79;
inline constexpr std::uint8_t CONTROLLER_NOTES_OFF = 0x7B;

// Meta-event types.
inline constexpr std::uint8_t META_SEQUENCENUMBER = 0x00;
// Types 0x01 to 0x09 carry text, preceded like every meta event by its length.
inline constexpr std::uint8_t META_TEXT = 0x01;
inline constexpr std::uint8_t META_COPYRIGHT = 0x02;
inline constexpr std::uint8_t META_TRACKNAME = 0x03;
inline constexpr std::uint8_t META_INSTRUMENTNAME = 0x04;
inline constexpr std::uint8_t META_LYRICS = 0x05;
inline constexpr std::uint8_t META_MARKER = 0x06;
inline constexpr std::uint8_t META_CUEPOINT = 0x07;
inline constexpr std::uint8_t META_PROGRAMNAME = 0x08;
inline constexpr std::uint8_t META_DEVICENAME = 0x09;
inline constexpr std::uint8_t META_CHANNELPREFIX = 0x20;
inline constexpr std::uint8_t META_MIDIPORT = 0x21;
// No data; it closes every track chunk.
inline constexpr std::uint8_t META_EOT = 0x2F;
// Three bytes of microseconds per quarter note: 500000 gives 60000000 / 500000 = 120 beats per
// minute.
inline constexpr std::uint8_t META_SETTEMPO = 0x51;
inline constexpr std::uint8_t META_SMTPOFFSET = 0x54;
// Four bytes: numerator, denominator as a power of two, clocks per click, and 32nd notes per
// quarter; 6/8 is stored as 6 and 3.
inline constexpr std::uint8_t META_TIMESIGNATURE = 0x58;
inline constexpr std::uint8_t META_KEYSIGNATURE = 0x59;
inline constexpr std::uint8_t META_SPECIFIC = 0x7F;
// Pseudo types of our own.
inline constexpr std::uint8_t META_SYSEX = 0xF0;
inline constexpr std::uint8_t META_UNKNOWN = 0xFF;
// Numbered as the MIDI name tables name them ("Meta Extended Note", "Meta AU Parameter", "Meta AU Preset").
inline constexpr std::uint8_t META_EXTENDEDNOTE = 0xF1;
inline constexpr std::uint8_t META_AUPARAMETER = 0xF2;
inline constexpr std::uint8_t META_AUPRESET = 0xF3;
