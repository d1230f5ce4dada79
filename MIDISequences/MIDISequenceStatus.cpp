// The dump of the music sequence and saving it as a standard MIDI file.
#include "Common/Logging.h"
#include "Foundation/Describe.h"
#include "Foundation/URL.h"
#include "MIDISequences/MIDISequence.h"

void MIDISequence::diagnostics() {
    const MusicSequence sequence = musicSequence();
    if (!sequence) {
        safeprint("MIDISequence::Fehler: Die Sequenz ist undefiniert.");
        return;
    }
    CAShow(sequence);
}

void MIDISequence::saveToFile(const URL& url) {
    const MusicSequence sequence = musicSequence();
    if (!sequence) {
        lastSaveStatus_ = kAudio_ParamError;
        safeprint("MIDISequence::Fehler: MusicSequence konnte nicht initialisiert werden.");
        return;
    }
    // The platform writes a temporary file beside the target and renames it into place.
    const OSStatus status =
        MusicSequenceFileCreate(sequence, url, kMusicSequenceFile_MIDIType, kMusicSequenceFileFlags_EraseFile, 0);
    lastSaveStatus_ = status;
    if (status != noErr) {
        safeprint("MIDISequence::Fehler: Die MIDI Datei konnte nicht gespeichert werden. : " + kivo::describe(status));
        checkStatus(status);
    }
}
