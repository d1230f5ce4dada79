/*
 * Checks, reads and plays a platform music sequence of trackCount tracks. didConstruct() runs
 * after make() has called create(1), so it replaces that one-track sequence with one of trackCount
 * tracks. checkTracks() checks that each track index can be fetched. getTrackEvents() walks one
 * track with an event iterator and copies each known record into a typed value. play() builds,
 * starts and keeps a new player on each call, and the destructor stops and disposes of every kept
 * player. Failures are printed as German lines that carry the status and the source line of the
 * reporting statement.
 */
#include "MIDISequences/MIDISequence16.h"

#include <algorithm>
#include <cstring>
#include <source_location>
#include <string>

#include "Foundation/Describe.h"
#include "MIDISequences/NodeText.h"

using kivo::describe;

namespace {

// Printed by checkTracks() and play() when no music sequence is held.
constexpr const char* kUndefinedSequence = "Fehler: Die Sequenz ist undefiniert.";

// "<line> Fehler: <status>. \n…": the line number is that of the reporting statement.
void report(OSStatus status, const char* word, const char* text,
            std::source_location where = std::source_location::current()) {
    // The default argument is evaluated at each call site, so where.line() is the line of the
    // calling statement, not a line inside this function.
    kivo::printNow(describe(where.line()) + word + describe(status) + text);
}

// A copy of the record at `data`: at most the bytes the platform reports, the rest zero.
template <class Record>
Record copyRecord(const void* data, std::uint32_t size) {
    // The record is zeroed first, so a null pointer or a short size still gives fully defined
    // fields. For example, 8 reported bytes for a 12-byte record leave the last 4 bytes at zero.
    Record record;
    std::memset(&record, 0, sizeof record);
    // min() keeps the copy inside the record. Payload bytes the platform reports past the fixed
    // record are therefore cut off.
    if (data) std::memcpy(&record, data, std::min<std::size_t>(sizeof record, size));
    return record;
}

}  // namespace

void MIDISequence16::didConstruct() {
    // The limit is set before create() so that the new sequence and its song tree are made with
    // trackCount tracks.
    setMaxTracks(trackCount);
    create(trackCount);
}

MIDISequence16::~MIDISequence16() {
    // Only players kept by a successful play() are in this list, and each one is stopped before it
    // is disposed of.
    for (MusicPlayer player : players_) {
        MusicPlayerStop(player);
        DisposeMusicPlayer(player);
    }
}

bool MIDISequence16::checkTracks() {
    const MusicSequence sequence = musicSequence();
    if (!sequence) {
        kivo::printNow(kUndefinedSequence);
        return false;
    }
    // Indices run from 0 to trackCount - 1, and the first index the platform refuses ends the
    // check with false.
    for (std::uint32_t index = 0; index < trackCount; ++index) {
        MusicTrack track = nullptr;
        const OSStatus status = MusicSequenceGetIndTrack(sequence, index, &track);
        if (status != noErr) {
            kivo::printNow(
                "Warnung: Die Sequenz ist nicht kompatibel. Es müssen 16 Spuren für 16 MIDI Kanäle vorhanden sein. : " +
                describe(status));
            checkStatus(status);
            return false;
        }
    }
    return true;
}

std::vector<MIDISequence16::TimedMIDIEvent> MIDISequence16::getTrackEvents(MusicTrack track) {
    std::vector<TimedMIDIEvent> list;
    MusicEventIterator iterator = nullptr;
    OSStatus status = NewMusicEventIterator(track, &iterator);
    if (status != noErr) {
        report(status, " Fehler: ", ". \nEs konnte kein Iterator erzeugt werden.");
        checkStatus(status);
        return list;
    }
    // If the query fails, hasEvent keeps its 0 and the list comes back empty.
    Boolean hasEvent = 0;
    status = MusicEventIteratorHasCurrentEvent(iterator, &hasEvent);
    if (status != noErr) {
        report(status, " Fehler: ", ". \nEs konnte kein Event gefunden werden.");
        checkStatus(status);
    }
    while (hasEvent) {
        MusicTimeStamp time = 0.0;
        MusicEventType type = 0;
        const void* data = nullptr;
        std::uint32_t size = 0;
        status = MusicEventIteratorGetEventInfo(iterator, &time, &type, &data, &size);
        if (status != noErr) {
            // Nothing of this event is at hand: it is skipped.
            report(status, " Fehler: ", ". \nEs konnten keine Event Information abgerufen werden.");
        } else {
            // The value stays empty for an unknown type, so that event is printed and left out of
            // the list.
            std::any record;
            switch (type) {
                case kMusicEventType_MIDINoteMessage: record = copyRecord<MIDINoteMessage>(data, size); break;
                case kMusicEventType_ExtendedTempo: record = copyRecord<ExtendedTempoEvent>(data, size); break;
                case kMusicEventType_User: record = copyRecord<MusicEventUserData>(data, size); break;
                case kMusicEventType_Meta: record = copyRecord<MIDIMetaEvent>(data, size); break;
                case kMusicEventType_MIDIChannelMessage: record = copyRecord<MIDIChannelMessage>(data, size); break;
                case kMusicEventType_MIDIRawData: record = copyRecord<MIDIRawData>(data, size); break;
                case kMusicEventType_ExtendedNote: record = copyRecord<ExtendedNoteOnEvent>(data, size); break;
                case kMusicEventType_Parameter: record = copyRecord<ParameterEvent>(data, size); break;
                default: kivo::printNow("Something or other " + describe(type)); break;
            }
            if (record.has_value()) list.push_back(TimedMIDIEvent{type, time, std::move(record)});
        }
        // When there is no next event, hasEvent becomes false and the loop ends without advancing
        // the iterator.
        status = MusicEventIteratorHasNextEvent(iterator, &hasEvent);
        if (status != noErr) {
            report(status, " Warnung: ", ". \nEs konnte keine Folge Event ermittelt weren..");
            checkStatus(status);
            break;
        }
        status = MusicEventIteratorNextEvent(iterator);
        if (status != noErr) {
            report(status, " Warnung: ", ". \nDas Folge Event konnte nicht abgerufen werden (Ende der Spur?).");
            checkStatus(status);
        }
    }
    DisposeMusicEventIterator(iterator);
    return list;
}

void MIDISequence16::play() {
    if (!musicSequence()) {
        kivo::printNow(kUndefinedSequence);
        return;
    }
    // Each call makes a separate player, so several players can run the same sequence at once.
    MusicPlayer player = nullptr;
    OSStatus status = NewMusicPlayer(&player);
    if (status != noErr) {
        report(status, " Fehler: ", ". \nDer Player konnte nicht erzeugt werden.");
        checkStatus(status);
        return;
    }
    // A player that cannot start is of no use to anyone: it goes at once.
    const auto fail = [&](OSStatus failed) {
        checkStatus(failed);
        DisposeMusicPlayer(player);
    };
    status = MusicPlayerSetSequence(player, musicSequence());
    if (status != noErr) {
        report(status, " Fehler: ", ". \nDie Sequenz konnte nicht dem Player zugeordnet werden.");
        return fail(status);
    }
    status = MusicPlayerPreroll(player);
    if (status != noErr) {
        report(status, " Fehler: ", ". \nDie Sequenz konnte nicht vorbereitet werden.");
        return fail(status);
    }
    status = MusicPlayerStart(player);
    if (status != noErr) {
        report(status, " Fehler: ", ". \nDie Sequenz konnte nicht gestartet werden.");
        return fail(status);
    }
    // The player is kept only so the destructor can stop it; nothing removes it from the list
    // earlier.
    players_.push_back(player);
}
