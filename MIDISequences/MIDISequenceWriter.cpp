// Copies song-tree content into the platform sequence through the Message operations of each
// node's kind; tempo nodes become tempo events of the tempo track.
#include "Common/MIDIConstants.h"
#include "MIDISequences/MIDISequence.h"
#include "MIDISequences/MIDISequenceTemplates.h"
#include "MIDISequences/MIDIStatus.h"

using kivo::describe;

namespace {

// Error and status lines shared by all the copy methods below.
const char* const kNoTargetSequence = "MIDISequence::Fehler: Die Ziel Sequenz ist undefiniert.";
const char* const kNoTargetTrack = "MIDISequence::Fehler: Die Ziel Spur ist undefiniert.";
const char* const kNoSourceTrack = "MIDISequence::Fehler: Die Quell Spur ist undefiniert.";
const char* const kNoSourcePattern = "MIDISequence::Fehler: Das Quell Pattern ist undefiniert.";
const char* const kNoUpdateTrack = "MIDISequence::Fehler: Die Zielspur für das Update konnte nicht ermittelt werden.";
const char* const kUnassigned = "MIDISequence::Warnung: Ein Element konnte der Sequenz nicht zugeordnet werden.";
// The info line that most message kinds print after being written.
const char* const kAdded = "MIDISequence::Info: .";

}  // namespace

// Order: clear the sequence, empty the tempo track, write the tree's tempos, then copy each track
// node into the track at its channel index.
void MIDISequence::sequenceNodeToMusicSequence() {
    const MusicSequence sequence = musicSequence();
    if (!sequence) {
        safeprint(kNoTargetSequence);
        return;
    }
    const auto tree = sequenceNode();
    if (!tree) {
        safeprint("MIDISequence::Fehler: Die Quell Sequenz ist undefiniert.");
        return;
    }
    clear();
    MusicTrack tempoTrack = nullptr;
    if (MusicSequenceGetTempoTrack(sequence, &tempoTrack) != noErr) {
        safeprint("MIDISequence::Fehler: Die Tempo Spur konnte nicht abgerufen werden.");
        return;
    }
    if (!tempoTrack) {
        safeprint("MIDISequence::Fehler: Die Tempo Spur ist undefiniert.");
        return;
    }
    // This also resets the cached tempo to 120; the tempos written below do not change it.
    removeTempoEvents(tempoTrack);
    // A tree without a tempo track node has no tempo to write; its tracks still are.
    if (const auto tempoNode = tree->getTempoTrack()) {
        // Children that are not tempo nodes get a warning and are skipped.
        for (const auto& node : tempoNode->eventChildren()) {
            const auto tempo = std::dynamic_pointer_cast<TempoEvent>(node);
            if (!tempo) {
                safeprint(kUnassigned);
                continue;
            }
            // A failed insert stops the whole copy, so no track is written.
            if (MusicTrackNewExtendedTempoEvent(tempoTrack, tempo->position(), tempo->value()) != noErr) {
                safeprint("MIDISequence::Fehler: Das Tempo Event konnte nicht eingefügt werden.");
                return;
            }
        }
    }
    for (const auto& trackNode : tree->children()) {
        MusicTrack track = nullptr;
        // The node's channel is the track index; a failure skips only that track.
        if (MusicSequenceGetIndTrack(sequence, trackNode->channel(), &track) != noErr) {
            safeprint("MIDISequence::Fehler: Eine Spur " + describe(trackNode->channel()) +
                      " konnte nicht abgerufen werden.");
            continue;
        }
        if (!track) {
            safeprint(kNoUpdateTrack);
            continue;
        }
        // trackNodeToMusicTrack clears this track again before writing.
        trackNodeToMusicTrack(trackNode, track);
    }
}

// Clears the track, then writes the track node's own events followed by each pattern's events.
void MIDISequence::trackNodeToMusicTrack(const std::shared_ptr<TrackNode>& trackNode, MusicTrack musicTrack) {
    if (!musicSequence()) {
        safeprint(kNoTargetSequence);
        return;
    }
    if (!musicTrack) {
        safeprint(kNoTargetTrack);
        return;
    }
    if (!trackNode) {
        safeprint(kNoSourceTrack);
        return;
    }
    clear(musicTrack);
    // Offset 0 everywhere: pattern events are written at their own positions, not shifted by the
    // pattern.
    for (const auto& event : trackNode->eventChildren()) eventsToMusicTrack(event, musicTrack, 0.0);
    for (const auto& pattern : trackNode->patternChildren())
        for (const auto& event : pattern->eventChildren()) eventsToMusicTrack(event, musicTrack, 0.0);
}

namespace {

// The node as the class its row names, or null when it is not one.
template <class Node>
std::shared_ptr<Node> as(const std::shared_ptr<EventNode>& event) {
    // Null for a node of another class, so callers can test the result.
    return std::dynamic_pointer_cast<Node>(event);
}

}  // namespace

// The offset is added to the node's stored position, changing the tree; a nonzero offset
// accumulates with each call.
void MIDISequence::eventsToMusicTrack(const std::shared_ptr<EventNode>& event, MusicTrack track, double offset) {
    if (!musicSequence()) {
        safeprint(kNoTargetSequence);
        return;
    }
    if (!track) {
        safeprint(kNoTargetTrack);
        return;
    }
    if (!event) {
        safeprint("MIDISequence::Fehler: Das Event ist undefiniert.");
        return;
    }
    event->setPosition(event->position() + offset);

    // A status mask of 0 marks a meta node.
    if (event->statusMask() == 0) {
        const auto meta = as<MetaEvent>(event);
        if (!meta) {
            safeprint("MIDISequence::Warnung: Ein üngültiges META Element (0x00) wurde gefunden.");
            return;
        }
        // A meta node not of its type's class (a plain generic one, say) is passed over like an
        // unlisted type.
        const auto write = [&]<class Node>(void (MIDISequence::*message)(const std::shared_ptr<Node>&)) {
            if (const auto node = as<Node>(event)) (this->*message)(node);
        };
        // Meta types without a case are ignored without a message.
        switch (meta->type()) {
            case META_SEQUENCENUMBER: write(&MIDISequence::createMetaSequenceNumberMessage); break;
            case META_TEXT: write(&MIDISequence::createMetaTextMessage); break;
            case META_COPYRIGHT: write(&MIDISequence::createMetaCopyrightMessage); break;
            case META_TRACKNAME: write(&MIDISequence::createMetaTrackNameMessage); break;
            case META_INSTRUMENTNAME: write(&MIDISequence::createMetaInstrumentNameMessage); break;
            case META_LYRICS: write(&MIDISequence::createMetaLyricsMessage); break;
            case META_MARKER: write(&MIDISequence::createMetaMarkerMessage); break;
            case META_CUEPOINT: write(&MIDISequence::createMetaCuePointMessage); break;
            case META_PROGRAMNAME: write(&MIDISequence::createMetaProgramNameMessage); break;
            case META_DEVICENAME: write(&MIDISequence::createMetaDeviceNameMessage); break;
            case META_CHANNELPREFIX: write(&MIDISequence::createMetaChannelPrefixMessage); break;
            case META_MIDIPORT: write(&MIDISequence::createMetaMidiPortMessage); break;
            case META_EOT: write(&MIDISequence::createMetaEndOfTrackMessage); break;
            case META_SETTEMPO: write(&MIDISequence::createMetaSetTempoMessage); break;
            case META_SMTPOFFSET: write(&MIDISequence::createMetaSMTPOffsetMessage); break;
            case META_TIMESIGNATURE: write(&MIDISequence::createMetaTimeSignatureMessage); break;
            case META_KEYSIGNATURE: write(&MIDISequence::createMetaKeySignatureMessage); break;
            case META_SPECIFIC: write(&MIDISequence::createMetaSequencerSpecificMessage); break;
            default: break;
        }
        return;
    }

    // Written by the row's Message operation, then the row's line; a node not of the row's class
    // (a user event carries the reset's 0xFF) is not written and gets the warning instead.
    const auto write = [&]<class Node>(void (MIDISequence::*message)(const std::shared_ptr<Node>&),
                                       const char* line) {
        const auto node = as<Node>(event);
        if (!node) {
            safeprint(kUnassigned);
            return;
        }
        (this->*message)(node);
        safeprint(line);
    };
    using S = MIDIStatus;
    // Compares the node's status mask with the enum's byte value.
    const auto is = [&](S status) { return event->statusMask() == static_cast<std::uint8_t>(status); };
    // Note-off nodes are not written; only the info line is printed.
    if (is(S::NoteOff)) safeprint("MIDISequence::Info: Note Off nicht unterstützt.");
    else if (is(S::NoteOn)) write(&MIDISequence::createNoteMessage, "MIDISequence::Info: Eine Note wurde hinzugefügt.");
    else if (is(S::PolyPressure))
        write(&MIDISequence::createPolyphonicPressureMessage,
              "MIDISequence::Info: Es wurde ein Polyphonic Aftertouch Event hinzugefügt.");
    else if (is(S::ControlChange)) write(&MIDISequence::createControllerMessage, kAdded);
    else if (is(S::ProgramChange)) write(&MIDISequence::createProgramChangeMessage, kAdded);
    else if (is(S::ChannelPressure)) write(&MIDISequence::createAfterTouchMessage, kAdded);
    else if (is(S::PitchBend)) write(&MIDISequence::createPitchWheelMessage, kAdded);
    else if (is(S::SysEx)) write(&MIDISequence::createSysExMessage, kAdded);
    else if (is(S::MidiTimeCode)) write(&MIDISequence::createSystemTimeCodeMessage, kAdded);
    else if (is(S::SongPosition)) write(&MIDISequence::createSystemSongPositionPointerMessage, kAdded);
    else if (is(S::SongSelect)) write(&MIDISequence::createSystemSongSelectMessage, kAdded);
    else if (is(S::TuneRequest)) write(&MIDISequence::createSystemTuneRequestMessage, kAdded);
    else if (is(S::Sync)) write(&MIDISequence::createSystemTimingClockMessage, kAdded);
    else if (is(S::Start)) write(&MIDISequence::createSystemStartMessage, kAdded);
    else if (is(S::Continue)) write(&MIDISequence::createSystemContinueMessage, kAdded);
    else if (is(S::Stop)) write(&MIDISequence::createSystemStopMessage, kAdded);
    else if (is(S::ActiveSensing)) write(&MIDISequence::createSystemActiveSensingMessage, kAdded);
    else if (is(S::SystemReset)) write(&MIDISequence::createSystemResetMessage, kAdded);
    else safeprint(kUnassigned);
}

// Clears the whole sequence, then writes this one track node into the track at its channel index.
void MIDISequence::trackNodeToMusicSequence(const std::shared_ptr<TrackNode>& trackNode) {
    if (!musicSequence()) {
        safeprint(kNoTargetSequence);
        return;
    }
    if (!trackNode) {
        safeprint(kNoSourceTrack);
        return;
    }
    clear();
    const MusicTrack track = getTrack(trackNode->channel());
    if (!track) {
        safeprint(kNoUpdateTrack);
        return;
    }
    trackNodeToMusicTrack(trackNode, track);
}

// Clears only the given track and writes one pattern's events into it.
void MIDISequence::patternNodeToMusicTrack(const std::shared_ptr<PatternNode>& patternNode, MusicTrack musicTrack) {
    if (!musicSequence()) {
        safeprint(kNoTargetSequence);
        return;
    }
    if (!patternNode) {
        safeprint(kNoSourcePattern);
        return;
    }
    if (!musicTrack) {
        safeprint(kNoTargetTrack);
        return;
    }
    clear(musicTrack);
    for (const auto& event : patternNode->eventChildren()) eventsToMusicTrack(event, musicTrack, 0.0);
}

// Clears the whole sequence and writes the pattern into track 0; getTrack(0) is looked up again
// for each event.
void MIDISequence::patternNodeToMusicSequence(const std::shared_ptr<PatternNode>& patternNode) {
    if (!musicSequence()) {
        safeprint(kNoTargetSequence);
        return;
    }
    if (!patternNode) {
        safeprint(kNoSourcePattern);
        return;
    }
    clear();
    for (const auto& event : patternNode->eventChildren()) eventsToMusicTrack(event, getTrack(0), 0.0);
}
