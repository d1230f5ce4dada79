// The tempo of a sequence: the tempo events of its tempo track, and the tempo carrier events that
// take them into the render-time event stream.
#include <cmath>
#include <cstring>
#include <limits>

#include "Common/MIDIConstants.h"
#include "MIDISequences/MIDISequence.h"
#include "MIDISequences/MIDISequenceTemplates.h"

using kivo::describe;
using kivo::sequence::statusLine;

namespace {

using kivo::sequence::kNoSequence;

// Same shape as statusLine, but with the warning prefix.
std::string warningLine(OSStatus status, const char* text) {
    return "MIDISequence::Warnung: " + describe(status) + text;
}

// Microseconds per beat in the three bytes of a file's set-tempo event. A tempo that is not a
// positive number counts as 120 bpm; one too slow for three bytes gives their largest value.
std::uint32_t quarterNoteTime(double bpm) {
    // Not finite or not positive counts as 120 bpm, 500000 microseconds per beat.
    if (!std::isfinite(bpm) || bpm <= 0.0) return 500000;
    // 120 bpm gives 500000; 90 bpm gives 666666.67, truncated to 666666.
    const double micros = 60000000.0 / bpm;
    // 16777215 is the largest three-byte value; tempos below about 3.58 bpm reach it and are held
    // there.
    return micros >= 16777215.0 ? 0xFFFFFFu : static_cast<std::uint32_t>(micros);
}

// Truncated toward zero; not finite gives 0, beyond 64 bits the nearest end.
std::int64_t sampleTime(double value) {
    // The bounds are compared as doubles because 2^63 is exact in double while int64 max is not.
    if (!std::isfinite(value)) return 0;
    if (value >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
    if (value < -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

std::shared_ptr<AUMIDIEventEx> tempoCarrier(double bpm, MusicTimeStamp time, double samplerate, std::int64_t number) {
    // The integer part of the bpm when it lies strictly between 0 and 255, else 120; e.g. 97.6
    // gives 97.
    const std::uint8_t whole = bpm > 0.0 && bpm < 255.0 ? static_cast<std::uint8_t>(bpm) : 120;
    const std::uint32_t q = quarterNoteTime(bpm);
    // After the meta status and set-tempo bytes and the whole bpm come the set-tempo bytes of a
    // file (0xFF, type, length 3) with q big-endian; 120 bpm gives 0x07, 0xA1, 0x20.
    const std::vector<std::uint8_t> bytes{STATUS_META, META_SETTEMPO, whole, 0xFF, META_SETTEMPO, 0x03,
                                          static_cast<std::uint8_t>(q >> 16), static_cast<std::uint8_t>(q >> 8),
                                          static_cast<std::uint8_t>(q)};
    // The count 9 matches the nine bytes built above.
    auto carrier = std::make_shared<AUMIDIEventEx>(AURenderEventMIDISysEx, bytes, 9, 0);
    // nodesToAUMIDIEvent renumbers every record after sorting, so this id does not last there.
    carrier->id = 1000000 + number;
    // Same two-beats-per-second grid as the nodes, so carrier times ignore earlier tempo changes.
    carrier->pEvent()->eventSampleTime = sampleTime(time * (samplerate / 2.0));
    // For a carrier the duration field holds the bpm, not a length.
    carrier->duration = bpm;
    return carrier;
}

}  // namespace

void MIDISequence::setTempo(double tempo) {
    const MusicSequence sequence = musicSequence();
    if (!sequence) {
        safeprint("MIDISequence::Fehler: Die Sequenz ist undefiniert. Tempo kann nicht gesetzt werden.");
        return;
    }
    // The cached tempo is set even if the tempo track cannot be found below.
    setCurrentTempo(tempo);
    const MusicTrack track = getTempoTrack();
    if (!track) return;
    removeTempoEvents(track);
    // Set again because removeTempoEvents has just reset it to 120.
    setCurrentTempo(tempo);
    // The single remaining tempo event sits at beat 0.
    const OSStatus status = MusicTrackNewExtendedTempoEvent(track, 0.0, tempo);
    if (status != noErr) {
        safeprint(statusLine(status, ". \nDas Tempo für die Sequenz konnte nicht festgelegt weren."));
        checkStatus(status);
        return;
    }
    safeprint("Das Tempo der Sequenz wurde auf " + describe(tempo) + " gesetzt.");
}

// The cached value, not a reading of the tempo track.
double MIDISequence::getTempo() { return currentTempo(); }

// Adds one event at beat `at` without removing others or changing the cached tempo.
void MIDISequence::setTempo(double tempo, double at) {
    if (!musicSequence()) {
        safeprint(kNoSequence);
        return;
    }
    const MusicTrack track = getTempoTrack();
    if (!track) return;
    const OSStatus status = MusicTrackNewExtendedTempoEvent(track, at, tempo);
    if (status != noErr) {
        safeprint(statusLine(status, ". \nDas Tempo konnte nicht zur Tempo Spur hinzugefügt werden."));
        checkStatus(status);
        return;
    }
    safeprint("MIDISequence::Info: Ein neues Tempo '" + describe(tempo) + "' wurde in die Tempo Spur eingefügt.");
}

// Null when the sequence is missing or the platform call fails; callers treat null as nothing to
// do.
MusicTrack MIDISequence::getTempoTrack() {
    const MusicSequence sequence = musicSequence();
    if (!sequence) {
        safeprint(kNoSequence);
        return nullptr;
    }
    MusicTrack track = nullptr;
    const OSStatus status = MusicSequenceGetTempoTrack(sequence, &track);
    if (status != noErr) {
        safeprint(statusLine(status, ". \nDie Tempo Spur konnte nicht ermittelt werden."));
        checkStatus(status);
        return nullptr;
    }
    return track;
}

void MIDISequence::removeTempoEvents(MusicTrack track) {
    if (!musicSequence()) {
        safeprint(kNoSequence);
        return;
    }
    // The cached tempo is reset to 120 before any event is deleted.
    setCurrentTempo(120.0);
    safeprint("MIDISequence::Warnung: Alle Tempo Events werden aus der Spur gelöscht.");
    // Returning true tells walkTempoTrack the iterator already sits on the next event; false after
    // a failed delete makes it step past that event.
    walkTempoTrack(track, [this](MusicEventIterator iterator, MusicTimeStamp time, double bpm) {
        safeprint("MIDISequence::Info: Lösche Extended Tempo Message: " + describe(bpm) + ", Position = " +
                  describe(time));
        const OSStatus status = MusicEventIteratorDeleteEvent(iterator);
        if (status != noErr) {
            safeprint(warningLine(status, ". \nEin Tempo Event konnte nicht gelöscht werden."));
            checkStatus(status);
            return false;
        }
        return true;
    });
}

// A side effect of reading: the cached tempo is reset to 120.
std::vector<std::shared_ptr<AUMIDIEventEx>> MIDISequence::getTempoEvents(MusicTrack track, double samplerate) {
    std::vector<std::shared_ptr<AUMIDIEventEx>> carriers;
    if (!musicSequence()) {
        safeprint(kNoSequence);
        return carriers;
    }
    setCurrentTempo(120.0);
    walkTempoTrack(track, [&](MusicEventIterator, MusicTimeStamp time, double bpm) {
        safeprint("MIDISequence::Info: Extended Tempo Event: " + describe(bpm) + ", Position = " + describe(time));
        // The index passed is the count before this push, so carriers are numbered 0, 1, 2 in
        // track order.
        carriers.push_back(tempoCarrier(bpm, time, samplerate, static_cast<std::int64_t>(carriers.size())));
        // Nothing is deleted, so the walk advances normally.
        return false;
    });
    return carriers;
}

// onTempo is called only for extended tempo events and returns whether it deleted the current
// event.
void MIDISequence::walkTempoTrack(MusicTrack track,
                                  const std::function<bool(MusicEventIterator, MusicTimeStamp, double)>& onTempo) {
    MusicEventIterator iterator = nullptr;
    OSStatus status = NewMusicEventIterator(track, &iterator);
    if (status != noErr) {
        safeprint(statusLine(status, ". \nEs konnte kein Iterator erzeugt werden."));
        return;
    }
    // hasCurrent writes the shared status, so after a false result the caller can tell a failed
    // query from an empty track.
    const auto hasCurrent = [&] {
        Boolean current = 0;
        status = MusicEventIteratorHasCurrentEvent(iterator, &current);
        if (status != noErr) {
            safeprint(statusLine(status, ". \nEs konnte nicht festgestellt werden, ob sich Daten in der Spur befinden."));
            return false;
        }
        return current != 0;
    };
    // An empty track prints the warning; a failed query has already printed its error.
    if (!hasCurrent()) {
        if (status == noErr) safeprint("MIDISequence::Warnung: Die Spur enthält keine Daten.");
        DisposeMusicEventIterator(iterator);
        return;
    }
    for (;;) {
        MusicTimeStamp time = -1.0;
        MusicEventType type = kMusicEventType_NULL;
        const void* data = nullptr;
        std::uint32_t size = 0;
        bool deleted = false;
        status = MusicEventIteratorGetEventInfo(iterator, &time, &type, &data, &size);
        if (status != noErr) {
            // Never handled with what an earlier read left behind.
            safeprint(warningLine(status, ". \nZum Event konnten keine Timestamp Informationen abgerufen werden."));
        } else if (type == kMusicEventType_ExtendedTempo) {
            // The payload is copied out only when it is large enough, since data is an untyped
            // pointer.
            if (data && size >= sizeof(ExtendedTempoEvent)) {
                ExtendedTempoEvent tempo;
                std::memcpy(&tempo, data, sizeof tempo);
                deleted = onTempo(iterator, time, tempo.bpm);
            }
        } else {
            safeprint("MIDISequence::Warnung: Anderes MIDI Event auf der Tempospur vom Type " + describe(type) +
                      " gefunden.");
        }
        if (deleted) {
            // The deletion left the iterator on the following event: that one is examined next.
            if (!hasCurrent()) break;
            continue;
        }
        // hasNext is read before advancing, and the advance happens even on the last event; the
        // loop ends only after it.
        Boolean hasNext = 0;
        status = MusicEventIteratorHasNextEvent(iterator, &hasNext);
        if (status != noErr) {
            safeprint(warningLine(status, ". \nDas Folge Event konnte nicht ermittelt werden."));
            checkStatus(status);
            break;
        }
        status = MusicEventIteratorNextEvent(iterator);
        if (status != noErr) {
            safeprint(warningLine(status, ". \nDas Folge Event konnte nicht abgerufen werden (Ende der Spur?)."));
            checkStatus(status);
            break;
        }
        if (!hasNext) break;
    }
    // Reached on every path once the iterator exists, including each break.
    DisposeMusicEventIterator(iterator);
}
