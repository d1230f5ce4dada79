// Read-only tables of MIDI names, looked up by position: status message kinds, controller
// numbers, key numbers, General MIDI programs, drum keys and meta-event kinds. Each table is
// built on its first use (thread-safe) and never changes afterwards. All texts are ASCII.
#pragma once

#include <array>
#include <string>

// 18 message kinds: "NOTE OFF" ... "SYSTEM RESET".
const std::array<std::string, 18>& MIDIStatusNames();
// Controller numbers 0 to 127.
const std::array<std::string, 128>& MIDIControllerNames();
// Key numbers 0 to 127 as pitch class and octave: 0 is "C-2", 60 "C3", 127 "G8".
const std::array<std::string, 128>& MIDIKeyNames();
// General MIDI programs 0 to 127.
const std::array<std::string, 128>& MIDIPatchNames();
// Key numbers 0 to 127: the percussion sound for 35 to 81, the key name elsewhere.
const std::array<std::string, 128>& MIDIDrumNames();
// 18 meta-event kinds: "SEQUENCE NUMBER" ... "SEQUENCER SPECIFIC".
const std::array<std::string, 18>& MIDIMetaNames();
