/*
 * Builds the MIDI name tables behind the accessors declared in MIDINames.h. Each accessor returns
 * a reference to one function-local static array, so every call yields the same object. Fixed
 * lists are written out in order, while the controller, key and drum tables are filled once by a
 * lambda. Every table is read by index alone, so callers must stay within 0 to size − 1, because
 * std::array's operator[] does not check the bound.
 */
#include "MIDISequences/MIDINames.h"

#include <cstddef>

namespace {

// The pitch class is key % 12 and the octave is key / 12 − 2. The octave is computed as int so
// that key 0 gives −2 instead of wrapping: key 61 gives "C#" and 5 − 2 = 3, hence "C#3".
std::string keyName(std::size_t key) {
    static constexpr const char* pitchClasses[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    return std::string(pitchClasses[key % 12]) + std::to_string(static_cast<int>(key / 12) - 2);
}

}  // namespace

// The index is the position in this list, not a status byte value: 0 is "NOTE OFF", 3 is "CONTROL
// CHANGE" and 17 is "SYSTEM RESET".
const std::array<std::string, 18>& MIDIStatusNames() {
    static const std::array<std::string, 18> names = {
        "NOTE OFF", "NOTE ON", "POLYPHONIC PRESSURE", "CONTROL CHANGE", "PROGRAM CHANGE", "CHANNEL PRESSURE",
        "PITCH BEND", "MIDI TIME CODE", "SONG POSITION POINTER", "SONG SELECT", "TUNE REQUEST",
        "SYSTEM EXCLUSIVE", "TIMING CLOCK", "START SEQUENCE", "CONTINUE SEQUENCE", "STOP SEQUENCE",
        "ACTIVE SENSING", "SYSTEM RESET",
    };
    return names;
}

const std::array<std::string, 128>& MIDIControllerNames() {
    // Every number is first filled by the range rules, then single numbers are overwritten, so the
    // fixed names below win over the ranges.
    static const std::array<std::string, 128> names = [] {
        std::array<std::string, 128> names;
        for (std::size_t n = 0; n < names.size(); ++n) {
            // Range examples: 39 becomes "Controller LSB 7", 70 "Sound Controller 1", 80 "General
            // Purpose 5" and 91 "Effect 1 Depth". A number in no range, such as 3 or 102, becomes
            // "Controller No. 3" or "Controller No. 102".
            if (n >= 32 && n <= 63) names[n] = "Controller LSB " + std::to_string(n - 32);
            else if (n >= 70 && n <= 79) names[n] = "Sound Controller " + std::to_string(n - 69);
            else if (n >= 80 && n <= 83) names[n] = "General Purpose " + std::to_string(n - 75);
            else if (n >= 91 && n <= 95) names[n] = "Effect " + std::to_string(n - 90) + " Depth";
            else names[n] = "Controller No. " + std::to_string(n);
        }
        // These texts can differ from MIDIControllersTable::getName for the same number: 7 is
        // "Volume" here and "Main Volume" there, and 64 is "Damper/Sustain Pedal" here against
        // "Hold 1".
        names[0] = "Bank Select";
        names[1] = "Modulation";
        names[2] = "Breath Controller";
        names[4] = "Foot Controller";
        names[5] = "Portamento Time";
        names[6] = "Data Entry (MSB)";
        names[7] = "Volume";
        names[8] = "Balance";
        names[10] = "Pan";
        names[11] = "Expression";
        names[12] = "Effect Controller 1";
        names[13] = "Effect Controller 2";
        names[16] = "General Purpose 1";
        names[17] = "General Purpose 2";
        names[18] = "General Purpose 3";
        names[19] = "General Purpose 4";
        names[64] = "Damper/Sustain Pedal";
        names[65] = "Portamento On/Off";
        names[66] = "Sustenuto On/Off";
        names[67] = "Soft Pedal On/Off";
        names[68] = "Legato Switch";
        names[69] = "Hold 2";
        names[84] = "Portamento Control";
        names[96] = "Data Increment";
        names[97] = "Data Decrement";
        names[98] = "NRPN LSB";
        names[99] = "NRPN MSB";
        names[100] = "RPN LSB";
        names[101] = "RPN MSB";
        names[120] = "All Sound Off";
        names[121] = "Reset All Controllers";
        names[122] = "Local On/Off";
        names[123] = "All Notes Off";
        names[124] = "Omni Mode Off";
        names[125] = "Omni Mode On";
        names[126] = "Mono Mode";
        names[127] = "Poly Mode";
        return names;
    }();
    return names;
}

const std::array<std::string, 128>& MIDIKeyNames() {
    static const std::array<std::string, 128> names = [] {
        std::array<std::string, 128> names;
        for (std::size_t n = 0; n < names.size(); ++n) names[n] = keyName(n);
        return names;
    }();
    return names;
}

const std::array<std::string, 128>& MIDIPatchNames() {
    // The index is the program-change value 0 to 127, so 0 is "Acoustic Grand Piano" and 127 is
    // "Gunshot"; the initializer must keep exactly this order.
    static const std::array<std::string, 128> names = {
        "Acoustic Grand Piano",
        "Bright Acoustic Piano",
        "Electric Grand Piano",
        "Honky-tonk Piano",
        "Electric Piano 1",
        "Electric Piano 2",
        "Harpsichord",
        "Clavi",
        "Celesta",
        "Glockenspiel",
        "Music Box",
        "Vibraphone",
        "Marimba",
        "Xylophone",
        "Tubular Bells",
        "Dulcimer",
        "Drawbar Organ",
        "Percussive Organ",
        "Rock Organ",
        "Church Organ",
        "Reed Organ",
        "Accordion",
        "Harmonica",
        "Tango Accordion",
        "Acoustic Guitar (nylon)",
        "Acoustic Guitar (steel)",
        "Electric Guitar (jazz)",
        "Electric Guitar (clean)",
        "Electric Guitar (muted)",
        "Overdriven Guitar",
        "Distortion Guitar",
        "Guitar harmonics",
        "Acoustic Bass",
        "Electric Bass (finger)",
        "Electric Bass (pick)",
        "Fretless Bass",
        "Slap Bass 1",
        "Slap Bass 2",
        "Synth Bass 1",
        "Synth Bass 2",
        "Violin",
        "Viola",
        "Cello",
        "Contrabass",
        "Tremolo Strings",
        "Pizzicato Strings",
        "Orchestral Harp",
        "Timpani",
        "String Ensemble 1",
        "String Ensemble 2",
        "SynthStrings 1",
        "SynthStrings 2",
        "Choir Aahs",
        "Voice Oohs",
        "Synth Voice",
        "Orchestra Hit",
        "Trumpet",
        "Trombone",
        "Tuba",
        "Muted Trumpet",
        "French Horn",
        "Brass Section",
        "SynthBrass 1",
        "SynthBrass 2",
        "Soprano Sax",
        "Alto Sax",
        "Tenor Sax",
        "Baritone Sax",
        "Oboe",
        "English Horn",
        "Bassoon",
        "Clarinet",
        "Piccolo",
        "Flute",
        "Recorder",
        "Pan Flute",
        "Blown Bottle",
        "Shakuhachi",
        "Whistle",
        "Ocarina",
        "Lead 1 (square)",
        "Lead 2 (sawtooth)",
        "Lead 3 (calliope)",
        "Lead 4 (chiff)",
        "Lead 5 (charang)",
        "Lead 6 (voice)",
        "Lead 7 (fifths)",
        "Lead 8 (bass + lead)",
        "Pad 1 (new age)",
        "Pad 2 (warm)",
        "Pad 3 (polysynth)",
        "Pad 4 (choir)",
        "Pad 5 (bowed)",
        "Pad 6 (metallic)",
        "Pad 7 (halo)",
        "Pad 8 (sweep)",
        "FX 1 (rain)",
        "FX 2 (soundtrack)",
        "FX 3 (crystal)",
        "FX 4 (atmosphere)",
        "FX 5 (brightness)",
        "FX 6 (goblins)",
        "FX 7 (echoes)",
        "FX 8 (sci-fi)",
        "Sitar",
        "Banjo",
        "Shamisen",
        "Koto",
        "Kalimba",
        "Bag pipe",
        "Fiddle",
        "Shanai",
        "Tinkle Bell",
        "Agogo",
        "Steel Drums",
        "Woodblock",
        "Taiko Drum",
        "Melodic Tom",
        "Synth Drum",
        "Reverse Cymbal",
        "Guitar Fret Noise",
        "Breath Noise",
        "Seashore",
        "Bird Tweet",
        "Telephone Ring",
        "Helicopter",
        "Applause",
        "Gunshot",
    };
    return names;
}

const std::array<std::string, 128>& MIDIDrumNames() {
    static const std::array<std::string, 128> names = [] {
        // General MIDI percussion, keys 35 to 81.
        static constexpr const char* percussion[47] = {
            "Acoustic Bass Drum",
            "Bass Drum 1",
            "Side Stick",
            "Acoustic Snare",
            "Hand Clap",
            "Electric Snare",
            "Low Floor Tom",
            "Closed Hi Hat",
            "High Floor Tom",
            "Pedal Hi-Hat",
            "Low Tom",
            "Open Hi-Hat",
            "Low-Mid Tom",
            "Hi-Mid Tom",
            "Crash Cymbal 1",
            "High Tom",
            "Ride Cymbal 1",
            "Chinese Cymbal",
            "Ride Bell",
            "Tambourine",
            "Splash Cymbal",
            "Cowbell",
            "Crash Cymbal 2",
            "Vibraslap",
            "Ride Cymbal 2",
            "Hi Bongo",
            "Low Bongo",
            "Mute Hi Conga",
            "Open Hi Conga",
            "Low Conga",
            "High Timbale",
            "Low Timbale",
            "High Agogo",
            "Low Agogo",
            "Cabasa",
            "Maracas",
            "Short Whistle",
            "Long Whistle",
            "Short Guiro",
            "Long Guiro",
            "Claves",
            "Hi Wood Block",
            "Low Wood Block",
            "Mute Cuica",
            "Open Cuica",
            "Mute Triangle",
            "Open Triangle",
        };
        std::array<std::string, 128> names;
        for (std::size_t n = 0; n < names.size(); ++n)
            names[n] = n >= 35 && n <= 81 ? std::string(percussion[n - 35]) : keyName(n);
        return names;
    }();
    return names;
}

const std::array<std::string, 18>& MIDIMetaNames() {
    // Like the status list, this is ordered by position and not by meta-event type byte: 0 is
    // "SEQUENCE NUMBER" and 13 is "TEMPO".
    static const std::array<std::string, 18> names = {
        "SEQUENCE NUMBER", "TEXT", "COPYRIGHT", "TRACK NAME", "INSTRUMENT NAME", "LYRICS", "MARKER",
        "CUE POINT", "PROGRAM NAME", "DEVICE NAME", "CHANNEL PREFIX", "MIDI PORT", "END OF TRACK", "TEMPO",
        "SMTP OFFSET", "TIME SIGNATURE", "KEY SIGNATURE", "SEQUENCER SPECIFIC",
    };
    return names;
}
