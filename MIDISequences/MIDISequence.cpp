/*
 * Wraps one AudioToolbox MusicSequence, either made here or handed in, and remembers in
 * ownsSequence_ whether this object must dispose it. Tracks are looked up by index, and every
 * event writer uses the event's channel as that index; sysex uses track 0. Each createXEvent
 * builds a node, passes it to fileInTree, then calls the matching createXMessage. That message
 * writer puts the MIDI message into the track, then written() notifies the delegate and grows
 * sequenceLength_. Failures are only logged through safeprint and checkStatus; nothing is thrown,
 * and getters return their starting value or a sentinel.
 */
#include "MIDISequences/MIDISequence.h"
#include "MIDISequences/MIDISequenceTemplates.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "Common/Logging.h"
#include "Dispatch/DispatchQueue.h"
#include "Foundation/Describe.h"
#include "Foundation/Error.h"

using kivo::describe;
using kivo::sequence::statusLine;

namespace {

using kivo::sequence::kNoTrack;
using kivo::sequence::kNoSequence;

}  // namespace

MIDISequence::MIDISequence() = default;

// The qualified call runs this class's clear even for a subclass. It empties every track before
// the owned sequence is disposed. A sequence that is not owned also has its tracks emptied here,
// but is not disposed.
MIDISequence::~MIDISequence() {
    MIDISequence::clear();
    disposeOwnedSequence();
}

// The flag is cleared on every path, so a second call disposes nothing. musicSequence_ is left as
// is, and each caller sets it right after.
void MIDISequence::disposeOwnedSequence() {
    if (ownsSequence_ && musicSequence_) DisposeMusicSequence(musicSequence_);
    ownsSequence_ = false;
}

// Adopting the sequence already held returns early so it is not disposed. Adopting nullptr leaves
// nothing owned.
void MIDISequence::adoptMusicSequence(MusicSequence sequence) {
    if (sequence == musicSequence_) return;
    disposeOwnedSequence();
    musicSequence_ = sequence;
    ownsSequence_ = sequence != nullptr;
}

// After this the object holds no sequence, so its destructor and clear leave the detached one
// alone until reattachMusicSequence hands it back.
MIDISequence::HeldSequence MIDISequence::detachMusicSequence() noexcept {
    const HeldSequence held{musicSequence_, ownsSequence_};
    musicSequence_ = nullptr;
    ownsSequence_ = false;
    return held;
}

// A different held sequence first disposes the one owned now. Reattaching the same pointer only
// restores the saved ownership flag.
void MIDISequence::reattachMusicSequence(HeldSequence held) noexcept {
    if (held.sequence != musicSequence_) disposeOwnedSequence();
    musicSequence_ = held.sequence;
    ownsSequence_ = held.owned;
}

// MARK: - Field accessors

std::uint16_t MIDISequence::maxTracks() const { return maxTracks_; }
void MIDISequence::setMaxTracks(std::uint16_t value) { maxTracks_ = value; }
MusicSequenceLoadFlags MIDISequence::loadFlag() const { return loadFlag_; }
void MIDISequence::setLoadFlag(MusicSequenceLoadFlags value) { loadFlag_ = value; }
std::weak_ptr<SequenceFoundDelegate> MIDISequence::delegate() const { return delegate_.load(); }
void MIDISequence::setDelegate(const std::weak_ptr<SequenceFoundDelegate>& value) { delegate_.store(value); }
MusicSequence MIDISequence::musicSequence() const { return musicSequence_; }
std::shared_ptr<SequenceNode> MIDISequence::sequenceNode() const { return sequenceNode_; }
void MIDISequence::setSequenceNode(const std::shared_ptr<SequenceNode>& value) { sequenceNode_ = value; }
// Relaxed order: the length is read and written on its own, with no ordering against the sequence
// or the tree.
double MIDISequence::sequenceLength() const { return sequenceLength_.load(std::memory_order_relaxed); }
void MIDISequence::setSequenceLength(double value) { sequenceLength_.store(value, std::memory_order_relaxed); }
double MIDISequence::currentTempo() const { return currentTempo_.load(std::memory_order_relaxed); }
void MIDISequence::setCurrentTempo(double value) { currentTempo_.store(value, std::memory_order_relaxed); }

// MARK: - Sequence and tracks

void MIDISequence::create(std::uint16_t numberOfTracks) {
    // The new sequence is made before the old one is dropped, so a failing NewMusicSequence keeps
    // the previous sequence and its ownership.
    MusicSequence fresh = nullptr;
    const OSStatus status = NewMusicSequence(&fresh);
    if (status != noErr) {
        safeprint(statusLine(status, ". \nEs konnte keine Sequenz erzeugt werden."));
        return;
    }
    disposeOwnedSequence();
    musicSequence_ = fresh;
    ownsSequence_ = true;
    // Tracks get indices 0 to numberOfTracks - 1, the indices the channel-based writers look up. A
    // failing track stops the loop: the tracks made so far stay, and the sequence node is not
    // replaced.
    for (std::uint16_t i = 0; i < numberOfTracks; ++i) {
        MusicTrack track = nullptr;
        const OSStatus trackStatus = MusicSequenceNewTrack(musicSequence(), &track);
        if (trackStatus != noErr) {
            safeprint("MIDISequence::Fehler: Die Spuren für die Aufnahme konnten nicht erzeugt werden. : " +
                      describe(trackStatus));
            checkStatus(trackStatus);
            return;
        }
    }
    // The node tree is built only after every track was created.
    setSequenceNode(SequenceNode::create(numberOfTracks));
}

// Returns nullptr both without a sequence and when the platform call fails. The new track gets the
// next index in the sequence.
MusicTrack MIDISequence::createTrack() {
    const MusicSequence sequence = musicSequence();
    if (!sequence) {
        safeprint(kNoSequence);
        return nullptr;
    }
    MusicTrack track = nullptr;
    const OSStatus status = MusicSequenceNewTrack(sequence, &track);
    if (status != noErr) {
        safeprint("MIDISequence::Fehler: Die Spur konnte nicht erzeugt werden. : " + describe(status));
        checkStatus(status);
        return nullptr;
    }
    return track;
}

void MIDISequence::deleteTrack(MusicTrack track) {
    const MusicSequence sequence = musicSequence();
    if (!sequence) {
        safeprint(kNoSequence);
        return;
    }
    const OSStatus status = MusicSequenceDisposeTrack(sequence, track);
    if (status != noErr) {
        safeprint("MIDISequence::Fehler: Die Spur konnte nicht gelöscht werden. : " + describe(status));
        checkStatus(status);
    }
}

// getNumberOfTracks returns -1 only without a sequence, so the guard also keeps that sentinel out
// of the loop. The length is reset to 0 even when there is no sequence.
void MIDISequence::clear() {
    // Without a sequence there is no range of tracks to walk (teardown relies on this).
    if (musicSequence()) {
        const std::int64_t count = getNumberOfTracks();
        for (std::int64_t i = 0; i < count; ++i) clear(getTrack(i));
    }
    setSequenceLength(0.0);
}

// The length is read before the empty test so that an empty track reporting a length above 0 can
// be warned about. An empty track is left untouched.
void MIDISequence::clear(MusicTrack track) {
    if (!track) {
        safeprint(kNoTrack);
        return;
    }
    const double length = getTrackLength(track);
    if (isEmpty(track)) {
        if (length > 0.0) safeprint("MIDISequence::Warnung: Die Spur ist leer.");
        return;
    }
    // To the very end: events at beat 0 give a length of 0, and an event that starts at the
    // length would survive a clear up to the length.
    if (MusicTrackClear(track, 0.0, kMusicTimeStamp_EndOfTrack) != noErr)
        safeprint("MIDISequence::Warnung: Die Spur konnte nicht geleert werden oder hatte keine Events.");
}

// Both a missing sequence and a failed lookup return 0, the same value as the first track's index.
std::uint32_t MIDISequence::getTrackIndex(MusicTrack track) {
    const MusicSequence sequence = musicSequence();
    if (!sequence) {
        safeprint(kNoSequence);
        return 0;
    }
    std::uint32_t index = 0;
    if (MusicSequenceGetTrackIndex(sequence, track, &index) != noErr)
        safeprint("MIDISequence::Fehler: Der Spur Index konnte nicht ermittelt werden.");
    return index;
}

// Unlike adoptMusicSequence, a new sequence set here is never owned, because disposeOwnedSequence
// clears the flag. Passing the current sequence keeps its ownership, and passing nullptr also logs
// a warning.
void MIDISequence::setMusicSequence(MusicSequence sequence) {
    // Handing back the sequence this object made keeps it alive and owned.
    if (sequence != musicSequence_) {
        disposeOwnedSequence();
        musicSequence_ = sequence;
    }
    if (!musicSequence()) safeprint("MIDISequence::Warnung: Die Sequenz wurde auf NULL gesetzt.");
}

MusicSequence MIDISequence::getMusicSequence() { return musicSequence(); }
std::shared_ptr<SequenceNode> MIDISequence::getSequenceNode() { return sequenceNode(); }
double MIDISequence::getLength() { return sequenceLength(); }

// Returns -1 without a sequence. A failed count is logged and then returned as 0.
std::int64_t MIDISequence::getNumberOfTracks() {
    const MusicSequence sequence = musicSequence();
    if (!sequence) {
        safeprint(kNoSequence);
        return -1;
    }
    std::uint32_t count = 0;
    const OSStatus status = MusicSequenceGetTrackCount(sequence, &count);
    if (status != noErr) {
        safeprint(statusLine(status, ". \nDie Anzahl der Spuren konnte nicht ermittelt werden."));
        checkStatus(status);
    }
    return count;
}

// The index is checked before narrowing to 32 bits. For example, -1 or 2^32 keep the preset
// kAudioToolboxErr_TrackIndexError, skip the platform call, and log and return nullptr.
MusicTrack MIDISequence::getTrack(std::int64_t trackIndex) {
    const MusicSequence sequence = musicSequence();
    if (!sequence) {
        safeprint(kNoSequence);
        return nullptr;
    }
    MusicTrack track = nullptr;
    OSStatus status = kAudioToolboxErr_TrackIndexError;
    if (trackIndex >= 0 && trackIndex <= std::numeric_limits<std::uint32_t>::max())
        status = MusicSequenceGetIndTrack(sequence, static_cast<std::uint32_t>(trackIndex), &track);
    if (status != noErr) {
        safeprint(statusLine(status, ". \nFür den Index konnte keine Spur gefunden werden."));
        checkStatus(status);
        return nullptr;
    }
    return track;
}

// MARK: - Track properties

namespace {

// The size slot starts at 0 and is never read afterwards. The status is passed back, and each
// getter below returns its value whatever that status is.
template <class Value>
OSStatus getProperty(MusicTrack track, std::uint32_t property, Value& value) {
    std::uint32_t size = 0;
    return MusicTrackGetProperty(track, property, &value, &size);
}

}  // namespace

// The length is returned even after a failure, then as the starting 0.0 unless the call wrote it.
double MIDISequence::getTrackLength(MusicTrack track) {
    MusicTimeStamp value = 0.0;
    const OSStatus status = getProperty(track, kSequenceTrackProperty_TrackLength, value);
    if (status != noErr) safeprint(statusLine(status, ". \nDie Länge der Spur konnte nicht ermittelt werden."));
    diagnose("Diagnose: Spur Länge: " + describe(value));
    return value;
}

// Starts from a zero loop duration and zero loops, which is what comes back when nothing is
// written.
MusicTrackLoopInfo MIDISequence::getTrackLoopInfo(MusicTrack track) {
    MusicTrackLoopInfo value{0.0, 0};
    const OSStatus status = getProperty(track, kSequenceTrackProperty_LoopInfo, value);
    if (status != noErr) safeprint(statusLine(status, ". \nLoop Info für die Spur konnte nicht ermittelt werden."));
    diagnose("Diagnose: Loop Dauer: " + describe(value.loopDuration) + ", Loop Anzahl: " +
             describe(value.numberOfLoops));
    return value;
}

// Starts at -1.0, so an offset that was never written comes back as -1.0, not 0.
double MIDISequence::getTrackOffsetTime(MusicTrack track) {
    MusicTimeStamp value = -1.0;
    const OSStatus status = getProperty(track, kSequenceTrackProperty_OffsetTime, value);
    if (status != noErr) safeprint(statusLine(status, ". \nDer Zeitverstaz der Spur konnte nicht ermittelt werden."));
    diagnose("Diagnose: Zeitversatz: " + describe(value));
    return value;
}

// Boolean is read as a byte, and any nonzero value counts as muted.
bool MIDISequence::getTrackMuteStaus(MusicTrack track) {
    Boolean value = 0;
    const OSStatus status = getProperty(track, kSequenceTrackProperty_MuteStatus, value);
    if (status != noErr)
        safeprint(statusLine(status, ". \nDie Stumm Schaltung der Spur konnte nicht ermittelt werden."));
    diagnose("Diagnose: Stumm Schaltung: " + describe(value != 0));
    return value != 0;
}

bool MIDISequence::getTrackSoloStatus(MusicTrack track) {
    Boolean value = 0;
    const OSStatus status = getProperty(track, kSequenceTrackProperty_SoloStatus, value);
    if (status != noErr)
        safeprint(statusLine(status, ". \nDie Solo Schaltung der Spur konnte nicht ermittelt werden."));
    diagnose("Diagnose: Solo Schaltung: " + describe(value != 0));
    return value != 0;
}

// Read into one byte, and any nonzero value counts as true.
bool MIDISequence::getTrackAutomatedParameters(MusicTrack track) {
    std::uint8_t value = 0;
    const OSStatus status = getProperty(track, kSequenceTrackProperty_AutomatedParameters, value);
    if (status != noErr)
        safeprint(statusLine(status, ". \nDie Automations Info der Spur konnte nicht ermittelt werden."));
    diagnose("Diagnose: Automations Spur: " + describe(value != 0));
    return value != 0;
}

std::int16_t MIDISequence::getTrackTimeResolution(MusicTrack track) {
    std::int16_t value = 0;
    const OSStatus status = getProperty(track, kSequenceTrackProperty_TimeResolution, value);
    if (status != noErr)
        safeprint(statusLine(status, ". \nDie Zeitauflösung der Spur konnte nicht ermittelt werden."));
    diagnose("Diagnose: Zeitauflösung der Spur: " + describe(value));
    return value;
}

// A negative length is stored as 0. For example, -2.5 becomes 0.0 beats, while 16.0 is stored as
// given.
void MIDISequence::setTrackLength(MusicTrack track, double value) {
    const MusicTimeStamp length = value < 0.0 ? 0.0 : value;
    const OSStatus status = MusicTrackSetProperty(track, kSequenceTrackProperty_TrackLength, &length, sizeof length);
    if (status != noErr) safeprint(statusLine(status, ". \nDie Länge der Spur konnte nicht gesetzt werden."));
}

// The loop duration is to - from. From 0 to 8 gives 8 beats; from 8 to 4 gives -4, which is
// replaced by 4.0 beats. times becomes numberOfLoops unchanged.
void MIDISequence::setLoopInfo(MusicTrack track, double from, double to, std::int32_t times) {
    const double span = to - from;
    const MusicTrackLoopInfo loop{span < 0.0 ? 4.0 : span, times};
    const OSStatus status = MusicTrackSetProperty(track, kSequenceTrackProperty_LoopInfo, &loop, sizeof loop);
    if (status != noErr)
        safeprint("MIDISequence::Fehler: Die Loop Information konnte nicht zur Spur hinzugefügt werden: " +
                  describe(status));
}

// The offset is stored unchanged, and negative values are not clamped.
void MIDISequence::setOfssetTime(MusicTrack track, double offset) {
    const MusicTimeStamp value = offset;
    const OSStatus status = MusicTrackSetProperty(track, kSequenceTrackProperty_OffsetTime, &value, sizeof value);
    if (status != noErr) safeprint(statusLine(status, ". \nDer Zeitverstaz der Spur konnte nicht gestzt werden."));
}

void MIDISequence::setMuteStatus(MusicTrack track, bool value) {
    const Boolean flag = value ? 1 : 0;
    const OSStatus status = MusicTrackSetProperty(track, kSequenceTrackProperty_MuteStatus, &flag, sizeof flag);
    if (status != noErr)
        safeprint(statusLine(status, ". \nDie Stumm Schaltung der Spur konnte nicht gestzt werden."));
}

void MIDISequence::setSoloStatus(MusicTrack track, bool value) {
    const Boolean flag = value ? 1 : 0;
    const OSStatus status = MusicTrackSetProperty(track, kSequenceTrackProperty_SoloStatus, &flag, sizeof flag);
    if (status != noErr)
        safeprint(statusLine(status, ". \nDie Solo Schaltung der Spur konnte nicht gestzt werden."));
}

void MIDISequence::setAutomatedParameters(const std::vector<MusicTrack>&) {}
void MIDISequence::setTimeResolution(const std::vector<MusicTrack>&) {}

// MARK: - Writing events

template <class Node>
void MIDISequence::written(void (SequenceFoundDelegate::*requirement)(std::shared_ptr<Node>),
                           const std::shared_ptr<Node>& node) {
    // The delegate hears of the event before the length grows. The length grows only to the
    // event's start position, never to its end.
    notify(requirement, node);
    ensureSongLength(node->position());
}

template <class Node>
void MIDISequence::writeChannelVoice(const std::shared_ptr<Node>& event, std::uint8_t data1, std::uint8_t data2,
                                     const char* noTrackLine, const char* failureText,
                                     void (SequenceFoundDelegate::*requirement)(std::shared_ptr<Node>)) {
    // The track index is the node's full channel value, so channel 3 writes to track 3, and a
    // channel without a track logs noTrackLine.
    const MusicTrack track = getTrack(event->channel());
    if (!track) {
        safeprint(noTrackLine);
        return;
    }
    // A channel above 15 must not change the kind of message.
    const MIDIChannelMessage message{static_cast<std::uint8_t>(event->statusMask() | (event->channel() & 0x0F)),
                                     data1, data2, 0};
    // Example: with statusMask 0xB0 and channel 17, the status byte is 0xB0 | 1 = 0xB1, while the
    // track looked up is index 17. The node's position in beats is the timestamp.
    const OSStatus status = MusicTrackNewMIDIChannelEvent(track, event->position(), &message);
    if (status != noErr) {
        // The log line is the status text, failureText, the channel number and " erzeugt werden.".
        safeprint(statusLine(status, failureText) + describe(event->channel()) + " erzeugt werden.");
        checkStatus(status);
        return;
    }
    written(requirement, event);
}

template <class Node>
void MIDISequence::writeSystemMessage(const std::shared_ptr<Node>& event, std::uint8_t data1, std::uint8_t data2,
                                      const char* failureHead, const char* failureText,
                                      void (SequenceFoundDelegate::*requirement)(std::shared_ptr<Node>)) {
    // The track also comes from the node's channel. The creators below set none on system nodes,
    // so it is whatever the node holds from its construction.
    const MusicTrack track = getTrack(event->channel());
    if (!track) {
        safeprint(kNoTrack);
        return;
    }
    // The status byte is statusMask alone, with no channel bits, since system messages carry no
    // channel.
    const MIDIChannelMessage message{event->statusMask(), data1, data2, 0};
    const OSStatus status = MusicTrackNewMIDIChannelEvent(track, event->position(), &message);
    if (status != noErr) {
        // The line is failureHead, then the status, then failureText.
        safeprint(failureHead + describe(status) + failureText);
        checkStatus(status);
        return;
    }
    written(requirement, event);
}

void MIDISequence::createNoteEvent(double position, std::uint8_t channel, std::uint8_t note, std::uint8_t velocity,
                                   std::uint8_t releaseVelocity, float duration) {
    // The node is passed to fileInTree before the track write, so it is filed even when the write
    // below fails.
    auto node = std::make_shared<MidiNoteEvent>();
    node->setChannel(channel);
    node->setPosition(position);
    node->setDuration(duration);
    node->setNumber(note);
    node->setVelocity(velocity);
    node->setReleaseVelocity(releaseVelocity);
    fileInTree(node);
    createNoteMessage(node);
}

void MIDISequence::createNoteMessage(const std::shared_ptr<MidiNoteEvent>& event) {
    if (!event) return;
    const MusicTrack track = getTrack(event->channel());
    if (!track) {
        safeprint(kNoTrack);
        return;
    }
    // The channel goes into the note message itself as well as choosing the track. The duration is
    // the node's float.
    const MIDINoteMessage message{event->channel(), event->number(), event->velocity(), event->releaseVelocity(),
                                  event->duration()};
    const OSStatus status = MusicTrackNewMIDINoteEvent(track, event->position(), &message);
    if (status != noErr) {
        safeprint(statusLine(status, ". \nEs konnte keine neue Note für Kanal ") + describe(event->channel()) +
                  " erzeugt werden.");
        checkStatus(status);
        return;
    }
    // For a note at beat 4.0 lasting 2.0, the song length grows to at least 4.0, not 6.0.
    written(&SequenceFoundDelegate::foundNoteEvent, event);
}

void MIDISequence::createPolyphonicPressureEvent(double position, std::uint8_t channel, std::uint8_t number,
                                                 std::uint8_t value) {
    auto node = std::make_shared<MidiPolyPressureEvent>();
    node->setChannel(channel);
    node->setPosition(position);
    node->setNumber(number);
    node->setValue(value);
    fileInTree(node);
    createPolyphonicPressureMessage(node);
}

void MIDISequence::createPolyphonicPressureMessage(const std::shared_ptr<MidiPolyPressureEvent>& event) {
    if (!event) return;
    // The number and the value become the two data bytes.
    writeChannelVoice(event, event->number(), event->value(), kNoTrack,
                      ". \nEs konnte kein POLY PRESSURE Event für Kanal ", &SequenceFoundDelegate::foundPolyPressureEvent);
}

void MIDISequence::createControllerEvent(double position, std::uint8_t channel, std::uint8_t number,
                                         std::uint8_t value) {
    auto node = std::make_shared<MidiControllerEvent>();
    node->setChannel(channel);
    node->setPosition(position);
    node->setNumber(number);
    node->setValue(value);
    fileInTree(node);
    createControllerMessage(node);
}

void MIDISequence::createControllerMessage(const std::shared_ptr<MidiControllerEvent>& event) {
    if (!event) return;
    // Same path as poly pressure, but a missing track logs its own line.
    writeChannelVoice(event, event->number(), event->value(), "MIDISequence::Die Spur ist undefiniert.",
                      ". \nEs konnte kein CONTROLLER Eventfür Kanal ", &SequenceFoundDelegate::foundControllerEvent);
}

void MIDISequence::createProgramChangeEvent(double position, std::uint8_t channel, std::uint8_t value) {
    auto node = std::make_shared<MidiProgramChangeEvent>();
    node->setChannel(channel);
    node->setPosition(position);
    node->setValue(value);
    fileInTree(node);
    createProgramChangeMessage(node);
}

void MIDISequence::createProgramChangeMessage(const std::shared_ptr<MidiProgramChangeEvent>& event) {
    if (!event) return;
    // Program change and channel pressure carry one data byte, so the second is 0.
    writeChannelVoice(event, event->value(), 0, kNoTrack, ". \nEs konnte kein PROGRAM CHANGE Event für Kanal ",
                      &SequenceFoundDelegate::foundProgramChangeEvent);
}

void MIDISequence::createAfterTouchEvent(double position, std::uint8_t channel, std::uint8_t value) {
    auto node = std::make_shared<MidiChannelPressureEvent>();
    node->setChannel(channel);
    node->setPosition(position);
    node->setValue(value);
    fileInTree(node);
    createAfterTouchMessage(node);
}

void MIDISequence::createAfterTouchMessage(const std::shared_ptr<MidiChannelPressureEvent>& event) {
    if (!event) return;
    writeChannelVoice(event, event->value(), 0, kNoTrack, ". \nEs konnte kein CHANNEL PRESSURE Event für Kanal ",
                      &SequenceFoundDelegate::foundChannelPressureEvent);
}

void MIDISequence::createPitchWheelEvent(double position, std::uint8_t channel, std::uint8_t msb, std::uint8_t lsb) {
    auto node = std::make_shared<MidiPitchBendEvent>();
    node->setChannel(channel);
    node->setPosition(position);
    node->bend()->setMsb(msb);
    node->bend()->setLsb(lsb);
    fileInTree(node);
    createPitchWheelMessage(node);
}

void MIDISequence::createPitchWheelMessage(const std::shared_ptr<MidiPitchBendEvent>& event) {
    if (!event) return;
    // A node without a bend sends 0 for both bytes. msb is the first data byte and lsb the second.
    const auto bend = event->bend();
    writeChannelVoice(event, bend ? bend->msb() : 0, bend ? bend->lsb() : 0, kNoTrack,
                      ". \nEs konnte kein PITCHBEND Event für Kanal ", &SequenceFoundDelegate::foundPitchBendEvent);
}

void MIDISequence::createSysExEvent(double position, std::uint16_t length, const std::vector<std::uint8_t>& data) {
    auto node = std::make_shared<SystemExclusiveEvent>();
    node->setPosition(position);
    // The data is stored before the length, and the length is the 16-bit value given by the
    // caller.
    node->setData(data);
    node->setLength(length);
    fileInTree(node);
    createSysExMessage(node);
}

void MIDISequence::createSysExMessage(const std::shared_ptr<SystemExclusiveEvent>& event) {
    if (!event) return;
    // Sysex always goes to track 0, whatever channel the node holds.
    const MusicTrack track = getTrack(0);
    if (!track) {
        safeprint(kNoTrack);
        return;
    }
    const std::vector<std::uint8_t> data = event->getData();
    // Empty data returns before the write, so no delegate call is made and the length is not
    // touched.
    if (data.empty()) {
        safeprint("MIDISequence::Warnung: Es befinden sich keine Einträge im übergebenen Daten Objekt.");
        return;
    }
    // Never more than the node holds.
    const std::uint32_t length = static_cast<std::uint32_t>(std::min<std::uint64_t>(event->length(), data.size()));
    // Words keep the record's length field aligned; at least the record's own size.
    std::vector<std::uint32_t> buffer((std::max<std::size_t>(sizeof(MIDIRawData), offsetof(MIDIRawData, data) + length) +
                                       sizeof(std::uint32_t) - 1) /
                                      sizeof(std::uint32_t));
    // Example with sizeof(MIDIRawData) = 8 and data at offset 4: a length of 3 needs max(8, 7) = 8
    // bytes, which is two words; a length of 100 needs 104 bytes, which is 26 words. The vector is
    // zero-filled, so unused tail bytes are 0.
    auto* record = reinterpret_cast<MIDIRawData*>(buffer.data());
    record->length = length;
    if (length > 0) std::memcpy(reinterpret_cast<std::uint8_t*>(buffer.data()) + offsetof(MIDIRawData, data),
                                data.data(), length);
    // A node length of 0 still writes a record whose length field is 0.
    const OSStatus status = MusicTrackNewMIDIRawDataEvent(track, event->position(), record);
    if (status != noErr) {
        safeprint(statusLine(status, ". \nEs konnte kein SYSEX Event erzeugt werden."));
        checkStatus(status);
        return;
    }
    written(&SequenceFoundDelegate::foundSysExEvent, event);
}

void MIDISequence::createSystemTimeCodeEvent(double position, std::uint8_t value) {
    auto node = std::make_shared<SystemTimeCodeEvent>();
    node->setPosition(position);
    node->setValue(value);
    fileInTree(node);
    createSystemTimeCodeMessage(node);
}

void MIDISequence::createSystemTimeCodeMessage(const std::shared_ptr<SystemTimeCodeEvent>& event) {
    if (!event) return;
    // The single value is the first data byte.
    writeSystemMessage(event, event->value(), 0, "MIDISequence::Fehler: ",
                       ". \nEs konnte kein TIME CODE Event erzeugt werden.",
                       &SequenceFoundDelegate::foundSystemTimeCodeEvent);
}

void MIDISequence::createSystemSongPositionPointerEvent(double position, std::uint8_t msb, std::uint8_t lsb) {
    auto node = std::make_shared<SystemSongPositionPointerEvent>();
    node->setPosition(position);
    node->setMsb(msb);
    node->setLsb(lsb);
    fileInTree(node);
    createSystemSongPositionPointerMessage(node);
}

void MIDISequence::createSystemSongPositionPointerMessage(const std::shared_ptr<SystemSongPositionPointerEvent>& event) {
    if (!event) return;
    // msb is the first data byte and lsb the second.
    writeSystemMessage(event, event->msb(), event->lsb(), "MIDISequence::Fehler: ",
                       ". \nEs konnte kein SONG POSITION POINTER Event erzeugt werden.",
                       &SequenceFoundDelegate::foundSystemSongPositionPointerEvent);
}

void MIDISequence::createSystemSongSelectEvent(double position, std::uint8_t value) {
    auto node = std::make_shared<SystemSongSelectEvent>();
    node->setPosition(position);
    node->setValue(value);
    fileInTree(node);
    createSystemSongSelectMessage(node);
}

void MIDISequence::createSystemSongSelectMessage(const std::shared_ptr<SystemSongSelectEvent>& event) {
    if (!event) return;
    writeSystemMessage(event, event->value(), 0, "MIDISequence::Fehler: ",
                       ". \nEs konnte kein SONG SELECT Event erzeugt werden.",
                       &SequenceFoundDelegate::foundSystemSongSelectEvent);
}

// The seven system kinds without data bytes.
#define KIVO_SYSTEM_PAIR(Kind, NodeClass, Requirement, Head, Text)                          \
    void MIDISequence::createSystem##Kind##Event(double position) {                         \
        auto node = std::make_shared<NodeClass>();                                          \
        node->setPosition(position);                                                        \
        fileInTree(node);                                                                   \
        createSystem##Kind##Message(node);                                                  \
    }                                                                                       \
    void MIDISequence::createSystem##Kind##Message(const std::shared_ptr<NodeClass>& event) { \
        if (!event) return;                                                                 \
        writeSystemMessage(event, 0, 0, Head, Text, &SequenceFoundDelegate::Requirement);    \
    }

// Each line expands to one Event creator and one Message writer, both sending 0 for the two data
// bytes.
KIVO_SYSTEM_PAIR(TuneRequest, SystemTuneRequestEvent, foundSystemTuneRequestEvent, "MIDISequence::Fehler: ",
                 ". \nEs konnte kein TUNE REQUEST Event erzeugt werden.")
KIVO_SYSTEM_PAIR(TimingClock, SystemClockEvent, foundSystemClockEvent, "MIDISequence::Fehler: ",
                 ". \nEs konnte kein CLOCK Event erzeugt werden.")
KIVO_SYSTEM_PAIR(Start, SystemStartEvent, foundSystemStartEvent, "1662 Fehler: ",
                 ". \nEs konnte kein START Event erzeugt werden.")
KIVO_SYSTEM_PAIR(Continue, SystemContinueEvent, foundSystemContinueEvent, "MIDISequence::Fehler: ",
                 ". \nEs konnte kein CONTINUE Event erzeugt werden.")
KIVO_SYSTEM_PAIR(Stop, SystemStopEvent, foundSystemStopEvent, "MIDISequence::Fehler: ",
                 ". \nEs konnte kein STOP Event erzeugt werden.")
KIVO_SYSTEM_PAIR(ActiveSensing, SystemActiveSensingEvent, foundSystemActiveSensingEvent, "MIDISequence::Fehler: ",
                 ". \nEs konnte kein ACTIVE SENSING Event erzeugt werden.")
KIVO_SYSTEM_PAIR(Reset, SystemResetEvent, foundSystemResetEvent, "MIDISequence::Fehler: ",
                 ". \nEs konnte kein SYSTEM RESET Event erzeugt werden.")

#undef KIVO_SYSTEM_PAIR

void MIDISequence::createUserEvent(double position) {
    // Only checks that track 0 exists. No node is filed and nothing is written to a track; only
    // the song length can grow.
    if (!getTrack(0)) {
        safeprint(kNoTrack);
        return;
    }
    ensureSongLength(position);
}

// Same as createUserEvent: no event is written, and only the song length can change.
void MIDISequence::createExtraEvent(double position) {
    if (!getTrack(0)) {
        safeprint(kNoTrack);
        return;
    }
    ensureSongLength(position);
}

// The length only grows. With a length of 8, position 5 leaves 8, and position 12 sets 12.
void MIDISequence::ensureSongLength(double length) {
    if (length > sequenceLength()) setSequenceLength(length);
}

// MARK: - Status

bool MIDISequence::isEmpty(MusicTrack track) {
    // A null track and a failed iterator both count as empty, so clear(track) leaves such a track
    // alone.
    if (!track) {
        safeprint(kNoTrack);
        return true;
    }
    MusicEventIterator iterator = nullptr;
    OSStatus status = NewMusicEventIterator(track, &iterator);
    if (status != noErr) {
        safeprint(statusLine(status, ". \nEs konnte kein Iterator erzeugt werden."));
        // Without an iterator nothing can be asked: counted as empty, so nothing is cleared.
        return true;
    }
    // hasEvent starts at 0, so a failed query also reports the track as empty. The iterator is
    // disposed on every path once it exists.
    Boolean hasEvent = 0;
    status = MusicEventIteratorHasCurrentEvent(iterator, &hasEvent);
    if (status != noErr)
        safeprint(statusLine(status, ". \nEs konnte nicht festgestellt werden, ob sich Daten in der Spur befinden."));
    DisposeMusicEventIterator(iterator);
    if (!hasEvent) {
        diagnose("Diagnose: Die Spur enthält keine Daten.");
        return true;
    }
    return false;
}

// Logs three lines: the raw status, the platform's description, and a German sentence for the
// listed toolbox codes, or the general sentence for any other status.
void MIDISequence::checkStatus(OSStatus status) {
    safeprint("Fehler: " + describe(status));
    safeprint(Error::osStatus(status).localizedDescription());
    const char* sentence = "Etwas ist fehlgeschlagen.";
    switch (status) {
        case kAudioToolboxErr_InvalidSequenceType: sentence = "Ungültiger Sequenztyp."; break;
        case kAudioToolboxErr_TrackIndexError: sentence = "Falscher Spur Index."; break;
        case kAudioToolboxErr_TrackNotFound: sentence = "Spur wurde nicht gefunden."; break;
        case kAudioToolboxErr_EndOfTrack: sentence = "Ende der Spur."; break;
        case kAudioToolboxErr_StartOfTrack: sentence = "Anfang der Spur."; break;
        case kAudioToolboxErr_IllegalTrackDestination: sentence = "Ungültiges Spurenziel."; break;
        case kAudioToolboxErr_NoSequence: sentence = "Keine Sequenz."; break;
        case kAudioToolboxErr_InvalidEventType: sentence = "Ungültiger Event Typ."; break;
        case kAudioToolboxErr_InvalidPlayerState: sentence = "Ungültiger Player Status."; break;
        case kAudioToolboxErr_CannotDoInCurrentContext: sentence = "Aktion im momentanen Kontext nicht möglich."; break;
        default: break;
    }
    safeprint(sentence);
}

// Discards its text, so every "Diagnose" line above is built and then dropped.
void MIDISequence::diagnose(const std::string&) {}
