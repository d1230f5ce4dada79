// Reading a music sequence into the song tree: the pass over all tracks, the event walk of one
// track, the case of each event kind and the payload copies.
#include <algorithm>
#include <cinttypes>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <span>

#include "Common/Logging.h"
#include "Common/MIDIConstants.h"
#include "Foundation/Describe.h"
#include "MIDISequences/MIDISequenceTemplates.h"
#include "Foundation/URL.h"
#include "MIDISequences/MIDISequence.h"
#include "MIDISequences/MetaEvents.h"
#include "MIDISequences/MetaValueEvents.h"

using kivo::describe;

namespace {

using kivo::sequence::kNoSequence;
// This text is printed whenever a record is absent or shorter than its kind needs, not only for a
// null pointer.
const char* const kNullEvent = "Fehler: Es wurde ein NULL Pointer als Event übergeben!";

void sayNullEvent(MIDISequence& sequence) { sequence.walkSay(sequence.walkPrefix() + kNullEvent); }

// Joins the head, the described status and the tail in that order.
std::string statusLine(const char* head, OSStatus status, const char* text) { return head + describe(status) + text; }

// What the iterator reports for the event it stands on.
struct CurrentEvent {
    // The defaults stand until MusicEventIteratorGetEventInfo fills the fields for one event.
    MusicEventType type = 0;
    MusicTimeStamp time = -1.0;
    const void* data = nullptr;
    std::uint32_t size = 0;

    // The record, when the event has one of at least `head` bytes.
    const std::uint8_t* record(std::size_t head) const {
        // Null when there is no data or fewer than head bytes. For example, size 4 with head 8
        // gives null.
        return data && size >= head ? static_cast<const std::uint8_t*>(data) : nullptr;
    }
    // A fixed-size record read by value: nothing is read unless all of it lies in the event.
    template <class Record>
    bool read(Record& out) const {
        // The memcpy into a local avoids reading the record through a possibly misaligned pointer.
        const std::uint8_t* bytes = record(sizeof(Record));
        if (!bytes) return false;
        std::memcpy(&out, bytes, sizeof(Record));
        return true;
    }
    // The length field at `countOffset` and the payload behind `head`, when the event holds the
    // head and every payload byte that will be copied (at most 1024).
    bool payload(std::size_t countOffset, std::size_t head, std::uint32_t& length,
                 std::span<const std::uint8_t>& bytes) const {
        // Because record(head) guarantees size >= head, size - head below cannot wrap.
        const std::uint8_t* base = record(head);
        if (!base) return false;
        // length receives the stored field uncapped. Only the span is limited to the capacity.
        std::memcpy(&length, base + countOffset, sizeof length);
        // Worked example: head 8, size 20, length 16 gives taken 16, but only 12 bytes follow the
        // head, so false. A length of 2000 takes only the capacity's worth.
        const std::size_t taken = std::min<std::size_t>(length, MIDIRawDataExtension::capacity);
        if (size - head < taken) return false;
        bytes = std::span<const std::uint8_t>(base + head, taken);
        return true;
    }
};

// The channel assignment of the track being read: listed for file tracks 0 to 15, kept only for
// the call otherwise. Held by position, so a list replaced meanwhile is never written through.
struct TrackBookkeeping {
    // These refer to the sequence's own channel list and patch table, so the walk writes into them
    // directly.
    std::vector<MIDISequence::ChannelAssignment>& list;
    std::vector<std::uint8_t>& patches;
    std::size_t position;
    bool listed;
    bool recordsPrograms;

    void channel(std::uint8_t value) {
        // The bounds check keeps a list that has shrunk or been replaced from being written past
        // its end.
        if (listed && position < list.size()) list[position].channel = value;
    }
    void program(std::uint8_t channel, std::uint8_t value) {
        // Only channels inside the patch table, which the reading pass sizes to 16, are recorded.
        if (recordsPrograms && channel < patches.size()) patches[channel] = value;
    }
};

// The track number a file track index names; beyond the tree it is clamped by the tree.
std::uint16_t trackNumber(std::int64_t index) {
    // For example, -5 becomes 0 and 70000 becomes 65535.
    return static_cast<std::uint16_t>(std::clamp<std::int64_t>(index, 0, UINT16_MAX));
}

// Returns false for a missing track, so callers report only nodes that were actually filed.
template <class Node>
bool fileOn(const std::shared_ptr<TrackNode>& track, const std::shared_ptr<Node>& node) {
    if (!track) return false;
    track->addEvent(node);
    return true;
}

bool fileOnTrack(MIDISequence& sequence, std::uint16_t number, const std::shared_ptr<EventNode>& node) {
    return sequence.fileReadNode(number, node);
}

// At once, on the reading thread.
template <class Node>
void report(MIDISequence& sequence, void (SequenceFoundDelegate::*requirement)(std::shared_ptr<Node>),
            const std::shared_ptr<Node>& node) {
    // The delegate is held weakly. When it has expired, nothing is reported and reading continues.
    if (const auto delegate = sequence.delegate().lock()) ((*delegate).*requirement)(node);
}

template <class Node>
void fileAndReport(MIDISequence& sequence, std::uint16_t number, const std::shared_ptr<Node>& node,
                   void (SequenceFoundDelegate::*requirement)(std::shared_ptr<Node>)) {
    // A node that could not be filed is never reported.
    if (fileOnTrack(sequence, number, node)) report(sequence, requirement, node);
}

// Formats the address with %p into a 32-byte buffer.
std::string pointerText(const void* pointer) {
    char text[32];
    std::snprintf(text, sizeof text, "%p", pointer);
    return text;
}

// The note is filed on the track numbered by its channel and reported as a note.
void readNote(MIDISequence& sequence, const CurrentEvent& event, TrackBookkeeping& book) {
    MIDINoteMessage message;
    if (!event.read(message)) {
        sayNullEvent(sequence);
        return;
    }
    sequence.diagnose("Diagnose: MIDI Note Message: " + describe(message.note) + ", Channel = " +
                      describe(message.channel) + ", Velocity = " + describe(message.velocity) + ", Länge = " +
                      describe(message.duration) + ", Position = " + describe(event.time));
    auto node = std::make_shared<MidiNoteEvent>();
    node->setPosition(event.time);
    node->setDuration(message.duration);
    node->setNumber(message.note);
    node->setVelocity(message.velocity);
    node->setReleaseVelocity(message.releaseVelocity);
    node->setChannel(message.channel);
    // The recorded channel is read back from the node after its setter, not taken from the raw
    // message.
    book.channel(node->channel());
    fileAndReport(sequence, message.channel, node, &SequenceFoundDelegate::foundNoteEvent);
}

// Extended notes are only diagnosed; no node is made or filed.
void readExtendedNote(MIDISequence& sequence, const CurrentEvent& event) {
    ExtendedNoteOnEvent note;
    if (!event.read(note)) {
        sayNullEvent(sequence);
        return;
    }
    sequence.diagnose("Diagnose: Extended Note Message: " + describe(note.instrumentID) + ", Position = " +
                      describe(event.time));
}

// Tempo nodes go to the tree's tempo track, not to a numbered track. Nothing is reported when
// there is no tree or no tempo track.
void readTempo(MIDISequence& sequence, const CurrentEvent& event) {
    ExtendedTempoEvent tempo;
    if (!event.read(tempo)) {
        sayNullEvent(sequence);
        return;
    }
    sequence.diagnose("Diagnose: Extended Tempo Message: " + describe(tempo.bpm) + ", Position = " +
                      describe(event.time));
    auto node = std::make_shared<TempoEvent>();
    node->setPosition(event.time);
    node->setValue(tempo.bpm);
    const auto tree = sequence.sequenceNode();
    if (tree && fileOn(tree->getTempoTrack(), node)) report(sequence, &SequenceFoundDelegate::foundTempoEvent, node);
}

// The node carries only its position; the parameter ID appears only in the diagnosis. Such nodes
// are filed on track 0.
void readParameter(MIDISequence& sequence, const CurrentEvent& event) {
    ParameterEvent parameter;
    if (!event.read(parameter)) {
        sayNullEvent(sequence);
        return;
    }
    auto node = std::make_shared<AParameterEvent>();
    node->setPosition(event.time);
    fileAndReport(sequence, 0, node, &SequenceFoundDelegate::foundParameterEvent);
    sequence.diagnose("Diagnose: MIDI Parameter Event: ID = " + describe(parameter.parameterID) + ", Position = " +
                      describe(event.time));
}

void readPreset(MIDISequence& sequence, const CurrentEvent& event) {
    AUPresetEvent preset;
    if (!event.read(preset)) {
        sayNullEvent(sequence);
        return;
    }
    auto node = std::make_shared<AAUPresetEvent>();
    node->setPosition(event.time);
    fileAndReport(sequence, 0, node, &SequenceFoundDelegate::foundAUPresetEvent);
    // The preset is shown only as its address.
    sequence.diagnose("Diagnose: MIDI AUPreset Event: ID = " + pointerText(preset.preset) + ", Position = " +
                      describe(event.time));
}

void readUnknown(MIDISequence& sequence, const CurrentEvent& event) {
    auto node = std::make_shared<UnknownEvent>();
    node->setPosition(event.time);
    // Any event type the walk's switch does not name ends here, on track 0.
    fileAndReport(sequence, 0, node, &SequenceFoundDelegate::foundUnknownEvent);
    sequence.diagnose("Diagnose: Unbekanntes MIDI Event vom Type " + describe(event.type) + ", Position = " +
                      describe(event.time) + " erhalten.");
}

// The stored length stays uncapped, while the copied bytes are limited by payload's capacity
// check.
void readUser(MIDISequence& sequence, const CurrentEvent& event) {
    std::uint32_t length = 0;
    std::span<const std::uint8_t> bytes;
    if (!event.payload(offsetof(MusicEventUserData, length), offsetof(MusicEventUserData, data), length, bytes)) {
        sayNullEvent(sequence);
        return;
    }
    // The capture receives the span's bytes first and the original length afterwards.
    MusicEventUserDataEx capture;
    putPayload(capture, bytes);
    capture.length = length;
    sequence.diagnose("Diagnose: MIDI User Event: Länge = " + describe(capture.length) + ", Position = " +
                      describe(event.time));
    auto node = std::make_shared<UserEvent>();
    node->setPosition(event.time);
    node->setLength(capture.length);
    // fillUserData appends the captured bytes to whatever data the fresh node already holds.
    sequence.fillUserData(capture, *node);
    fileAndReport(sequence, 0, node, &SequenceFoundDelegate::foundUserEvent);
}

// A null pointer gets its own message here; a present but short record falls through to the
// null-event text below.
void readSysEx(MIDISequence& sequence, const CurrentEvent& event) {
    if (!event.data) {
        sequence.walkSay("MIDISequence::Error: Sysex event pointer is nil.");
        return;
    }
    std::uint32_t length = 0;
    std::span<const std::uint8_t> bytes;
    if (!event.payload(offsetof(MIDIRawData, length), offsetof(MIDIRawData, data), length, bytes)) {
        sayNullEvent(sequence);
        return;
    }
    MIDIRawDataEx capture;
    putPayload(capture, bytes);
    capture.length = length;
    sequence.diagnose("Diagnose: MIDI RawData/SysEx: Länge = " + describe(capture.length) + ", Position = " +
                      describe(event.time));
    auto node = std::make_shared<SystemExclusiveEvent>();
    node->setPosition(event.time);
    node->setLength(capture.length);
    sequence.fillSysExData(capture, *node);
    fileAndReport(sequence, 0, node, &SequenceFoundDelegate::foundSysExEvent);
}

// A channel message is split into a channel kind, a system kind, an ignored system status or an
// unknown event.
void readChannelMessage(MIDISequence& sequence, const CurrentEvent& event, TrackBookkeeping& book) {
    MIDIChannelMessage message;
    if (!event.read(message)) {
        sayNullEvent(sequence);
        return;
    }
    const std::uint8_t status = message.status, data1 = message.data1, data2 = message.data2;
    sequence.diagnose("Diagnose: MIDI Channel Message: Status = " + describe(status) + " Data1 = " + describe(data1) +
                      " Data2 = " + describe(data2) + " Position = " + describe(event.time));
    // The low nibble is the channel. For example, status 0xB3 gives channel 3.
    const std::uint8_t channel = status & 0x0F;

    // Channel kinds: on the track of their channel, recorded as the track's channel.
    auto voice = [&]<class Node>(std::shared_ptr<Node> node, auto&& setFields,
                                 void (SequenceFoundDelegate::*requirement)(std::shared_ptr<Node>)) {
        node->setPosition(event.time);
        node->setChannel(channel);
        setFields(*node);
        book.channel(node->channel());
        // Only program changes feed the patch table, so the last program change seen on a channel
        // wins.
        if constexpr (std::is_same_v<Node, MidiProgramChangeEvent>) book.program(channel, node->value());
        fileAndReport(sequence, channel, node, requirement);
    };
    // System kinds: channel 0, on track 0.
    auto system = [&]<class Node>(std::shared_ptr<Node> node, auto&& setFields,
                                  void (SequenceFoundDelegate::*requirement)(std::shared_ptr<Node>)) {
        node->setPosition(event.time);
        setFields(*node);
        fileAndReport(sequence, 0, node, requirement);
    };
    auto none = [](auto&) {};

    // The channel kinds are matched on the high nibble. Any status not matched here is tried whole
    // against the system statuses below.
    switch (status & 0xF0) {
        case STATUS_PPRESSURE:
            return voice(std::make_shared<MidiPolyPressureEvent>(),
                         [&](MidiPolyPressureEvent& n) { n.setNumber(data1), n.setValue(data2); },
                         &SequenceFoundDelegate::foundPolyPressureEvent);
        case STATUS_CONTROLLER:
            return voice(std::make_shared<MidiControllerEvent>(),
                         [&](MidiControllerEvent& n) { n.setNumber(data1), n.setValue(data2); },
                         &SequenceFoundDelegate::foundControllerEvent);
        case STATUS_PROGRAM:
            return voice(std::make_shared<MidiProgramChangeEvent>(),
                         [&](MidiProgramChangeEvent& n) { n.setValue(data1); },
                         &SequenceFoundDelegate::foundProgramChangeEvent);
        case STATUS_CPRESSURE:
            return voice(std::make_shared<MidiChannelPressureEvent>(),
                         [&](MidiChannelPressureEvent& n) { n.setValue(data1); },
                         &SequenceFoundDelegate::foundChannelPressureEvent);
        case STATUS_PITCHBEND:
            return voice(std::make_shared<MidiPitchBendEvent>(),
                         [&](MidiPitchBendEvent& n) { n.bend()->setMsb(data1), n.bend()->setLsb(data2); },
                         &SequenceFoundDelegate::foundPitchBendEvent);
        default: break;
    }
    // System messages are matched on the full status byte.
    switch (status) {
        case 0xF1:
            return system(std::make_shared<SystemTimeCodeEvent>(), [&](SystemTimeCodeEvent& n) { n.setValue(data1); },
                          &SequenceFoundDelegate::foundSystemTimeCodeEvent);
        case 0xF2:
            return system(std::make_shared<SystemSongPositionPointerEvent>(),
                          [&](SystemSongPositionPointerEvent& n) { n.setMsb(data1), n.setLsb(data2); },
                          &SequenceFoundDelegate::foundSystemSongPositionPointerEvent);
        case 0xF3:
            return system(std::make_shared<SystemSongSelectEvent>(),
                          [&](SystemSongSelectEvent& n) { n.setValue(data1); },
                          &SequenceFoundDelegate::foundSystemSongSelectEvent);
        case 0xF6:
            return system(std::make_shared<SystemTuneRequestEvent>(), none,
                          &SequenceFoundDelegate::foundSystemTuneRequestEvent);
        case 0xF8:
            return system(std::make_shared<SystemClockEvent>(), none, &SequenceFoundDelegate::foundSystemClockEvent);
        case 0xFA:
            return system(std::make_shared<SystemStartEvent>(), none, &SequenceFoundDelegate::foundSystemStartEvent);
        case 0xFB:
            return system(std::make_shared<SystemContinueEvent>(), none,
                          &SequenceFoundDelegate::foundSystemContinueEvent);
        case 0xFC:
            return system(std::make_shared<SystemStopEvent>(), none, &SequenceFoundDelegate::foundSystemStopEvent);
        case 0xFE:
            return system(std::make_shared<SystemActiveSensingEvent>(), none,
                          &SequenceFoundDelegate::foundSystemActiveSensingEvent);
        case 0xFF:
            return system(std::make_shared<SystemResetEvent>(), none, &SequenceFoundDelegate::foundSystemResetEvent);
        default: break;
    }
    // The remaining system statuses make no node.
    if ((status & 0xF0) == 0xF0) return;
    // A status that matches no channel kind and lies below 0xF0 becomes an unknown event on track
    // 0.
    auto node = std::make_shared<UnknownEvent>();
    node->setPosition(event.time);
    fileAndReport(sequence, 0, node, &SequenceFoundDelegate::foundUnknownEvent);
    sequence.diagnose("Diagnose: Ein Unbekanntes Event vom Type " + describe(event.type) + ", Position = " +
                      describe(event.time) + " erhalten.");
}

// The meta kind chooses the listener requirement and decides whether the node stays on its own
// file track or goes to track 0.
void readMeta(MIDISequence& sequence, const CurrentEvent& event, std::int64_t index) {
    std::uint32_t length = 0;
    std::span<const std::uint8_t> bytes;
    if (!event.payload(offsetof(MIDIMetaEvent, dataLength), offsetof(MIDIMetaEvent, data), length, bytes)) {
        sayNullEvent(sequence);
        return;
    }
    MIDIMetaEventEx capture;
    // The type byte is read from the head, whose presence payload has already confirmed.
    capture.metaEventType = static_cast<const std::uint8_t*>(event.data)[offsetof(MIDIMetaEvent, metaEventType)];
    putPayload(capture, bytes);
    capture.dataLength = length;
    sequence.diagnose("Diagnose: MIDI Meta Message: Typ = " + describe(capture.metaEventType) + ", Position = " +
                      describe(event.time));

    // Names, channel prefix and end of track stay with their file track; the tempo track's go to
    // track 0, since the tree's tempo track holds tempo nodes only.
    const std::uint16_t ownTrack = index < 0 ? 0 : trackNumber(index);
    // Worked example: a track name read from file track 5 is filed on track 5, while lyrics from
    // the same track go to track 0.
    auto row = [&]<class Node>(void (SequenceFoundDelegate::*requirement)(std::shared_ptr<Node>), std::uint8_t type,
                               bool onOwnTrack) {
        auto node = std::make_shared<Node>();
        node->setType(type);
        node->setPosition(event.time);
        node->setLength(capture.dataLength);
        sequence.fillMetaData(capture, *node);
        fileAndReport(sequence, onOwnTrack ? ownTrack : 0, node, requirement);
    };
    using D = SequenceFoundDelegate;
    switch (capture.metaEventType) {
        case META_SEQUENCENUMBER: return row(&D::foundMetaSequenceNumberEvent, META_SEQUENCENUMBER, false);
        case META_TEXT: return row(&D::foundMetaTextEvent, META_TEXT, false);
        case META_COPYRIGHT: return row(&D::foundMetaCopyrightEvent, META_COPYRIGHT, false);
        case META_TRACKNAME: return row(&D::foundMetaTrackNameEvent, META_TRACKNAME, true);
        case META_INSTRUMENTNAME: return row(&D::foundMetaInstrumentNameEvent, META_INSTRUMENTNAME, true);
        case META_LYRICS: return row(&D::foundMetaLyricsEvent, META_LYRICS, false);
        case META_MARKER: return row(&D::foundMetaMarkerEvent, META_MARKER, false);
        case META_CUEPOINT: return row(&D::foundMetaCuePointEvent, META_CUEPOINT, false);
        case META_PROGRAMNAME: return row(&D::foundMetaProgramNameEvent, META_PROGRAMNAME, true);
        case META_DEVICENAME: return row(&D::foundMetaDeviceNameEvent, META_DEVICENAME, true);
        case META_CHANNELPREFIX: return row(&D::foundMetaChannelPrefixEvent, META_CHANNELPREFIX, true);
        case META_MIDIPORT: return row(&D::foundMetaMidiPortEvent, META_MIDIPORT, false);
        case META_EOT: return row(&D::foundMetaEndOfTrackEvent, META_EOT, true);
        case META_SETTEMPO: return row(&D::foundMetaSetTempoEvent, META_SETTEMPO, false);
        case META_SMTPOFFSET: return row(&D::foundMetaSMTPOffsetEvent, META_SMTPOFFSET, false);
        case META_TIMESIGNATURE: return row(&D::foundMetaTimeSignatureEvent, META_TIMESIGNATURE, false);
        case META_KEYSIGNATURE: return row(&D::foundMetaKeySignatureEvent, META_KEYSIGNATURE, false);
        case META_SPECIFIC: return row(&D::foundMetaSequencerSpecificEvent, META_SPECIFIC, false);
        // Unrecognised types are stored as META_UNKNOWN, so the original type survives only in the
        // diagnosis.
        default:
            row(&D::foundMetaUnknownEvent, META_UNKNOWN, false);
            sequence.walkSay(sequence.walkPrefix() + "Warnung: Unbekanntes Meta Event erhalten.");
    }
}

// The copy the three fill operations share.
void appendPayload(std::uint32_t length, const MIDIRawDataExtension& payload, UserEvent& dest) {
    // Appends rather than replaces. For example, a node holding 2 bytes given a length of 5 ends
    // with 7, and counts above the capacity are cut to it.
    const std::size_t count = std::min<std::size_t>(length, MIDIRawDataExtension::capacity);
    std::vector<std::uint8_t> data = dest.data();
    data.insert(data.end(), payload.bytes.begin(), payload.bytes.begin() + static_cast<std::ptrdiff_t>(count));
    dest.setData(data);
}

}  // namespace

// MARK: - Channel assignments

std::uint8_t MIDISequence::getChannelAssignment(std::uint8_t channel) {
    // The channel argument selects a list position. A position beyond the list yields 0.
    return channel < channelAssignments_.size() ? channelAssignments_[channel].channel : 0;
}

std::uint8_t MIDISequence::getPatchForChannel(std::uint8_t channel) {
    // Channels of 16 and above, or beyond the table, yield 0.
    return channel < 16 && channel < patches_.size() ? patches_[channel] : 0;
}

// MARK: - Loading

void MIDISequence::loadFromFile(const URL& url) {
    // The old sequence is disposed only after a new one has been created, so a failed
    // NewMusicSequence keeps the current one.
    MusicSequence fresh = nullptr;
    const OSStatus created = NewMusicSequence(&fresh);
    if (created != noErr) {
        lastLoadStatus_ = created;
        safeprint(statusLine("MIDISequence::Fehler: ", created, ". \nEs konnte keine Sequenz erzeugt werden."));
        return;
    }
    disposeOwnedSequence();
    musicSequence_ = fresh;
    ownsSequence_ = true;
    const OSStatus status = MusicSequenceFileLoad(musicSequence(), url, kMusicSequenceFile_MIDIType, loadFlag());
    lastLoadStatus_ = status;
    // On refusal the fresh sequence stays in place, create(16) runs on it, and lastLoadStatus_
    // keeps the refusal status.
    if (status != noErr) {
        reportRefusedFile(status);
        create(16);
    }
}

OSStatus MIDISequence::lastLoadStatus() const { return lastLoadStatus_; }

void MIDISequence::reportRefusedFile(OSStatus status) {
    safeprint(statusLine("MIDISequence::Fehler: ", status, ". \nDie MIDI Datei konnte nicht geladen werden."));
    checkStatus(status);
}

// False when there is no tree or the tree has no track of that number.
bool MIDISequence::fileReadNode(std::uint16_t trackNumber, const std::shared_ptr<EventNode>& node) {
    const auto tree = sequenceNode();
    return tree && fileOn(tree->getTrack(trackNumber), node);
}

// MARK: - The reading pass

void MIDISequence::musicSequenceToSequenceNode() {
    // Each pass starts from an empty channel list, zeroed patches, a cleared tree and song length
    // 0. It reads the tempo track first, then every indexed track in order. Events extend the song
    // length as they are walked.
    const MusicSequence sequence = musicSequence();
    const auto tree = sequenceNode();
    if (!sequence || !tree) {
        safeprint(kNoSequence);
        return;
    }
    channelAssignments_.clear();
    // The table holds 16 zeros, one per channel, for program changes to overwrite.
    patches_.assign(16, 0);
    tree->clear();
    diagnose("\nDiagnose:");
    diagnose("--------------------------------- MIDI Sequence ------------------------------------START");
    setSequenceLength(0.0);

    MusicTrack tempo = nullptr;
    const OSStatus tempoStatus = MusicSequenceGetTempoTrack(sequence, &tempo);
    diagnose("\nDiagnose: Tempo Spur :");
    if (tempoStatus != noErr) {
        safeprint(statusLine("MIDISequence::Fehler: ", tempoStatus, ". \nDie Tempo Spur konnte nicht ermittelt werden."));
        checkStatus(tempoStatus);
    } else {
        getTrackLength(tempo);
        getTrackLoopInfo(tempo);
        getTrackTimeResolution(tempo);
        // The index -1 marks the tempo track, so it gets no channel entry and its meta events go
        // to track 0.
        iterateEvents(tempo, -1);
    }

    std::uint32_t count = 0;
    const OSStatus countStatus = MusicSequenceGetTrackCount(sequence, &count);
    // On failure count stays 0, so no indexed track is read.
    if (countStatus != noErr) {
        safeprint(statusLine("MIDISequence::Fehler: ", countStatus,
                             ". \nDie Anzahl der Spuren konnte nicht ermittelt werden."));
        checkStatus(countStatus);
    }
    diagnose("Diagnose: Es wurden " + describe(count) + " Spuren in der MIDI Datei gefunden.");

    for (std::uint32_t i = 0; i < count; ++i) {
        // Tracks beyond the maximum are still read, each with its own warning.
        if (i >= maxTracks())
            safeprint("MIDISequence::Warnung: Die Anzahl der Spuren (" + describe(count) +
                      ") in der Sequenz ist größer als das Maximum: " + describe(maxTracks()) + ".");
        MusicTrack track = nullptr;
        const OSStatus status = MusicSequenceGetIndTrack(sequence, i, &track);
        if (status != noErr) {
            safeprint(statusLine("MIDISequence::Fehler: ", status,
                                 ". \nFür den Index konnte keine Spur ermittelt werden."));
            checkStatus(status);
            // One refused track index stops the remaining tracks from being read.
            break;
        }
        readTrack(track, i);
    }
    diagnose("\nDiagnose:");
    diagnose("--------------------------------- MIDI Sequence -------------------------------------STOP\n");
}

void MIDISequence::readTrack(MusicTrack track, std::int64_t index) {
    diagnose("\nDiagnose: Spur Nr. " + describe(index) + ":");
    getTrackLength(track);
    getTrackLoopInfo(track);
    getTrackOffsetTime(track);
    getTrackMuteStaus(track);
    getTrackSoloStatus(track);
    getTrackAutomatedParameters(track);
    iterateEvents(track, index);
}

// MARK: - One track

void MIDISequence::iterateEvents(MusicTrack track, std::int64_t index) {
    if (!sequenceNode()) {
        safeprint(kNoSequence);
        return;
    }
    const bool records = walkRecordsChannels();
    // Only file tracks 0 to 15 are listed, and only while channels are being recorded. The tempo
    // track never is.
    const bool listed = records && index >= 0 && index < 16;
    if (listed) channelAssignments_.push_back(ChannelAssignment{index, 0});
    // When nothing is listed and the list is empty, position wraps to the largest size_t. That is
    // harmless here, since listed is false and channel() never writes.
    TrackBookkeeping book{channelAssignments_, patches_, channelAssignments_.size() - 1, listed, records};
    // The list entry was pushed before this check, so a null track still leaves an entry with
    // channel 0.
    if (!track) {
        walkSay("Fehler: Die Spur ist undefiniert.");
        return;
    }
    MusicEventIterator iterator = nullptr;
    const OSStatus created = NewMusicEventIterator(track, &iterator);
    if (created != noErr) {
        walkReport(__LINE__, "Fehler", created, ". \nEs konnte kein Iterator erzeugt werden.");
        return;
    }
    Boolean hasEvent = 0;
    // If the query fails, hasEvent stays 0 and the track is treated as empty.
    const OSStatus current = MusicEventIteratorHasCurrentEvent(iterator, &hasEvent);
    if (current != noErr)
        walkReport(__LINE__, "Fehler", current,
                   ". \nEs konnte nicht festgestellt werden, ob sich Daten in der Spur befinden.");
    if (!hasEvent) {
        diagnose("Diagnose: Die Spur enthält keine Daten.");
        DisposeMusicEventIterator(iterator);
        return;
    }
    while (hasEvent) {
        // Filled anew for every event: a refused question leaves nothing of the previous one.
        CurrentEvent event;
        const OSStatus info =
            MusicEventIteratorGetEventInfo(iterator, &event.time, &event.type, &event.data, &event.size);
        if (info != noErr) {
            walkReport(__LINE__, "Fehler", info, ". \nZum Event konnten keine Informationen abgerufen werden.");
        } else {
            // The song length grows to each event's time, even when that event's record later
            // proves too short to read.
            ensureSongLength(event.time);
            switch (event.type) {
                case kMusicEventType_MIDINoteMessage: readNote(*this, event, book); break;
                case kMusicEventType_ExtendedNote: readExtendedNote(*this, event); break;
                case kMusicEventType_ExtendedTempo: readTempo(*this, event); break;
                case kMusicEventType_User: readUser(*this, event); break;
                case kMusicEventType_Meta: readMeta(*this, event, index); break;
                case kMusicEventType_MIDIChannelMessage: readChannelMessage(*this, event, book); break;
                case kMusicEventType_MIDIRawData: readSysEx(*this, event); break;
                case kMusicEventType_Parameter: readParameter(*this, event); break;
                case kMusicEventType_AUPreset: readPreset(*this, event); break;
                default: readUnknown(*this, event); break;
            }
        }
        // A failure here ends the walk, since the flag could keep the loop running forever.
        const OSStatus next = MusicEventIteratorHasNextEvent(iterator, &hasEvent);
        if (next != noErr) {
            walkReport(__LINE__, "Warnung", next, ". \nDas Folge Event konnte nicht ermittelt werden.");
            checkStatus(next);
            // The flag may be stale: walking on could never end.
            break;
        }
        // A failed move only warns. The loop then continues on the flag just obtained.
        const OSStatus moved = MusicEventIteratorNextEvent(iterator);
        if (moved != noErr) {
            walkReport(__LINE__, "Warnung", moved,
                       ". \nDas Folge Event konnte nicht abgerufen werden (Ende der Spur?).");
            checkStatus(moved);
        }
    }
    // The iterator is disposed on every path that created it.
    DisposeMusicEventIterator(iterator);
}

void MIDISequence::walkSay(const std::string& text) { safeprint(text); }

// The line argument is ignored; only the prefix, kind, status and tail are printed.
void MIDISequence::walkReport(int, const char* kind, OSStatus status, const char* tail) {
    safeprint(walkPrefix() + kind + ": " + describe(status) + tail);
}

// MARK: - Payload copies

void MIDISequence::fillMetaData(const MIDIMetaEventEx& source, MetaEvent& dest) {
    // The meta payload is appended with its uncapped dataLength, which appendPayload limits to the
    // capacity.
    appendPayload(source.dataLength, source.data, dest);
}

void MIDISequence::fillSysExData(const MIDIRawDataEx& source, SystemExclusiveEvent& dest) {
    appendPayload(source.length, source.data, dest);
}

void MIDISequence::fillUserData(const MusicEventUserDataEx& source, UserEvent& dest) {
    appendPayload(source.length, source.data, dest);
}
