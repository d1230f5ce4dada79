// Meta events: the generic one, the nine numeric kinds and the nine text kinds.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>

#include "MIDISequences/MIDISequence.h"
#include "MIDISequences/MIDISequenceTemplates.h"
#include "MIDISequences/MyMIDIMetaEvent.h"

using kivo::describe;
using kivo::sequence::statusLine;

namespace {

using kivo::sequence::kNoTrack;

}  // namespace

// Shared write path of every typed meta kind. A null node returns silently. Otherwise the platform
// track is looked up by the node's channel, the node's bytes are wrapped in a meta record, and the
// record is written at the node's position. The listener requirement runs only after the platform
// accepts the record. A refused write therefore leaves a node filed by a create function in the
// tree, but unreported.
template <class Node>
void MIDISequence::writeMeta(const std::shared_ptr<Node>& event, const char* failureText,
                             void (SequenceFoundDelegate::*requirement)(std::shared_ptr<Node>)) {
    if (!event) return;
    // The node's channel chooses the platform track, so a channel that names no track prints
    // kNoTrack and writes nothing.
    const MusicTrack track = getTrack(event->channel());
    if (!track) {
        safeprint(kNoTrack);
        return;
    }
    const std::vector<std::uint8_t> data = event->data();
    const auto record = MyMIDIMetaEvent::make(data);
    // The record's type field is set from the node, whatever the bytes passed to make contained.
    record->ext().metaEventType = event->type();
    const OSStatus status = MusicTrackNewMetaEvent(track, event->position(), record->MIDIMetaEventPtr());
    // On refusal the status is printed with failureText and handed to checkStatus, and the
    // function returns before notify.
    if (status != noErr) {
        safeprint(statusLine(status, failureText));
        checkStatus(status);
        return;
    }
    notify(requirement, event);
}

// The generic meta kind always goes to track 0. The first three bytes of data are skipped, and the
// rest, up to length, become the record's payload.
void MIDISequence::createMetaEvent(double position, std::int64_t length, const std::vector<std::uint8_t>& data,
                                   std::uint8_t type) {
    const MusicTrack track = getTrack(0);
    if (!track) {
        safeprint("Fehler: Die Spur ist undefiniert.");
        return;
    }
    // A length of 3 or less returns before anything is filed, leaving neither a tree node nor a
    // platform record; for example, length 3 yields nothing.
    if (length <= 3) return;
    auto node = std::make_shared<MetaEvent>();
    node->setType(type);
    node->setPosition(position);
    node->setData(data);
    // Lengths beyond the 32-bit range are stored clamped; for example, 5000000000 becomes
    // 4294967295.
    node->setLength(static_cast<std::uint32_t>(std::min<std::int64_t>(length, std::numeric_limits<std::uint32_t>::max())));
    safeprint("META: length: " + describe(length) + ", data : " + describe(data));
    // The node is filed before the data check, so empty data leaves a node in the tree with no
    // platform record and no notification.
    fileInTree(node);
    if (data.empty()) {
        safeprint("MIDISequence::Warnung: Es befinden sich keine Einträge im übergebenen Daten Objekt.");
        return;
    }
    // The payload ends where the length or the data end, whichever comes first.
    const std::size_t end = static_cast<std::size_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(length), data.size()));
    // Worked example: length 10 with 8 data bytes gives end 8, so count is 5 and data[3] to
    // data[7] are copied. Length 6 with 2 data bytes gives end 2, so count is 0.
    const std::size_t count = std::min<std::size_t>(end > 3 ? end - 3 : 0, std::numeric_limits<std::uint32_t>::max());
    // Words keep the record's length field aligned; at least the record's own size.
    std::vector<std::uint32_t> buffer(
        (std::max(sizeof(MIDIMetaEvent), offsetof(MIDIMetaEvent, data) + count) + sizeof(std::uint32_t) - 1) /
        sizeof(std::uint32_t));
    // The record lives inside buffer, so it stays valid only until this function returns. The
    // platform call receives it before then.
    auto* record = reinterpret_cast<MIDIMetaEvent*>(buffer.data());
    record->metaEventType = type;
    record->dataLength = static_cast<std::uint32_t>(count);
    // The copy is skipped when count is 0, so no pointer three bytes into a shorter vector is
    // used.
    if (count > 0)
        std::memcpy(reinterpret_cast<std::uint8_t*>(buffer.data()) + offsetof(MIDIMetaEvent, data), data.data() + 3,
                    count);
    const OSStatus status = MusicTrackNewMetaEvent(track, position, record);
    if (status != noErr) {
        safeprint(statusLine(status, ". \nEs konnte kein META Event erzeugt werden."));
        checkStatus(status);
        return;
    }
    // The song length grows to this position only after a successful write. The typed create
    // functions below do not call ensureSongLength.
    notify(&SequenceFoundDelegate::foundMetaEvent, std::shared_ptr<MetaEvent>(node));
    ensureSongLength(position);
}

// Every typed creator follows one order: build the node, set its position and fields, file it in
// the tree, then let its Message function write the platform record and notify.
void MIDISequence::createMetaSequenceNumberEvent(double position, std::uint16_t value) {
    auto node = std::make_shared<MetaSequenceNumberEvent>();
    node->setPosition(position);
    node->setSequenceNumber(value);
    fileInTree(node);
    createMetaSequenceNumberMessage(node);
}

// The Message functions can also be called alone with a node that was filed elsewhere.
void MIDISequence::createMetaSequenceNumberMessage(const std::shared_ptr<MetaSequenceNumberEvent>& event) {
    writeMeta(event, ". \nEs konnte kein META TRACKNUMBER Event erzeugt werden.",
              &SequenceFoundDelegate::foundMetaSequenceNumberEvent);
}

// The nine text kinds differ in their class, listener requirement and failure text.
#define KIVO_META_TEXT_PAIR(Kind, Text)                                                        \
    void MIDISequence::createMeta##Kind##Event(double position, const std::string& text) {     \
        auto node = std::make_shared<Meta##Kind##Event>();                                     \
        node->setPosition(position);                                                           \
        node->setText(text);                                                                   \
        fileInTree(node);                                                                      \
        createMeta##Kind##Message(node);                                                       \
    }                                                                                          \
    void MIDISequence::createMeta##Kind##Message(const std::shared_ptr<Meta##Kind##Event>& event) { \
        writeMeta(event, ". \nEs konnte kein META " Text " Event erzeugt werden.",             \
                  &SequenceFoundDelegate::foundMeta##Kind##Event);                             \
    }

// Each use expands to a createMetaXEvent and createMetaXMessage pair. The second argument is
// joined into the failure text by literal concatenation; for example, Text yields "META
// DESCRIPTION Event".
KIVO_META_TEXT_PAIR(Text, "DESCRIPTION")
KIVO_META_TEXT_PAIR(Copyright, "COPYRIGHT")
KIVO_META_TEXT_PAIR(TrackName, "TRACKNAME")
KIVO_META_TEXT_PAIR(InstrumentName, "INSTRUMENTNAME")
KIVO_META_TEXT_PAIR(Lyrics, "LYRICS")
KIVO_META_TEXT_PAIR(Marker, "TEXTMARKER")
KIVO_META_TEXT_PAIR(CuePoint, "CUEPOINT")
KIVO_META_TEXT_PAIR(ProgramName, "PROGRAMNAME")
KIVO_META_TEXT_PAIR(DeviceName, "DEVICENAME")

#undef KIVO_META_TEXT_PAIR

void MIDISequence::createMetaChannelPrefixEvent(double position, std::uint8_t prefix) {
    auto node = std::make_shared<MetaChannelPrefixEvent>();
    node->setPosition(position);
    node->setPrefix(prefix);
    fileInTree(node);
    createMetaChannelPrefixMessage(node);
}

// The channel-prefix value travels in the node's bytes. Its track, like every typed kind's, comes
// from the node's channel, not from the prefix.
void MIDISequence::createMetaChannelPrefixMessage(const std::shared_ptr<MetaChannelPrefixEvent>& event) {
    writeMeta(event, ". \nEs konnte kein META CANNELPREFIX Event erzeugt werden.",
              &SequenceFoundDelegate::foundMetaChannelPrefixEvent);
}

void MIDISequence::createMetaMidiPortEvent(double position, std::uint8_t port) {
    auto node = std::make_shared<MetaMidiPortEvent>();
    node->setPosition(position);
    node->setPort(port);
    fileInTree(node);
    createMetaMidiPortMessage(node);
}

void MIDISequence::createMetaMidiPortMessage(const std::shared_ptr<MetaMidiPortEvent>& event) {
    writeMeta(event, ". \nEs konnte kein META MIDIPORT Event erzeugt werden.",
              &SequenceFoundDelegate::foundMetaMidiPortEvent);
}

void MIDISequence::createMetaEndOfTrackEvent(double position) {
    auto node = std::make_shared<MetaEndOfTrackEvent>();
    node->setPosition(position);
    fileInTree(node);
    createMetaEndOfTrackMessage(node);
}

void MIDISequence::createMetaEndOfTrackMessage(const std::shared_ptr<MetaEndOfTrackEvent>& event) {
    writeMeta(event, ". \nEs konnte kein META ENDOFTRACK Event erzeugt werden.",
              &SequenceFoundDelegate::foundMetaEndOfTrackEvent);
}

void MIDISequence::createMetaSetTempoEvent(double position, std::uint8_t value1, std::uint8_t value2,
                                           std::uint8_t value3) {
    auto node = std::make_shared<MetaSetTempoEvent>();
    node->setPosition(position);
    // The three bytes are handed to the node as given; writeMeta later takes the record payload
    // from the node's data().
    node->setTempo(value1, value2, value3);
    fileInTree(node);
    createMetaSetTempoMessage(node);
}

void MIDISequence::createMetaSetTempoMessage(const std::shared_ptr<MetaSetTempoEvent>& event) {
    writeMeta(event, ". \nEs konnte kein META SETTEMPO Event erzeugt werden.",
              &SequenceFoundDelegate::foundMetaSetTempoEvent);
}

void MIDISequence::createMetaSMTPOffsetEvent(double position, std::uint8_t hours, std::uint8_t minutes,
                                             std::uint8_t seconds, std::uint8_t frames, std::uint8_t fract) {
    auto node = std::make_shared<MetaSMTPOffsetEvent>();
    node->setPosition(position);
    // The five offset parts are handed to the node unchanged.
    node->setOffset(hours, minutes, seconds, frames, fract);
    fileInTree(node);
    createMetaSMTPOffsetMessage(node);
}

void MIDISequence::createMetaSMTPOffsetMessage(const std::shared_ptr<MetaSMTPOffsetEvent>& event) {
    writeMeta(event, ". \nEs konnte kein META SMTPOFFSET Event erzeugt werden.",
              &SequenceFoundDelegate::foundMetaSMTPOffsetEvent);
}

void MIDISequence::createMetaTimeSignatureEvent(double position, std::uint8_t numerator, std::uint8_t denumerator,
                                                std::uint8_t _8th, std::uint8_t _32nd) {
    auto node = std::make_shared<MetaTimeSignatureEvent>();
    node->setPosition(position);
    // The four signature bytes are stored by the node as passed.
    node->setSignature(numerator, denumerator, _8th, _32nd);
    fileInTree(node);
    createMetaTimeSignatureMessage(node);
}

void MIDISequence::createMetaTimeSignatureMessage(const std::shared_ptr<MetaTimeSignatureEvent>& event) {
    writeMeta(event, ". \nEs konnte kein META TIMESIGNATURE Event erzeugt werden.",
              &SequenceFoundDelegate::foundMetaTimeSignatureEvent);
}

void MIDISequence::createMetaKeySignatureEvent(double position, std::uint8_t sf, std::uint8_t mi) {
    auto node = std::make_shared<MetaKeySignatureEvent>();
    node->setPosition(position);
    node->setSignature(sf, mi);
    fileInTree(node);
    createMetaKeySignatureMessage(node);
}

void MIDISequence::createMetaKeySignatureMessage(const std::shared_ptr<MetaKeySignatureEvent>& event) {
    writeMeta(event, ". \nEs konnte kein META KEYSIGNATURE Event erzeugt werden.",
              &SequenceFoundDelegate::foundMetaKeySignatureEvent);
}

void MIDISequence::createMetaSequencerSpecificEvent(double position, std::uint32_t length,
                                                    const std::vector<std::uint8_t>& data) {
    auto node = std::make_shared<MetaSequencerSpecificEvent>();
    node->setPosition(position);
    // Both the declared length and the bytes go to the node, whose data() later supplies the
    // record payload in writeMeta.
    node->setData(length, data);
    fileInTree(node);
    createMetaSequencerSpecificMessage(node);
}

void MIDISequence::createMetaSequencerSpecificMessage(const std::shared_ptr<MetaSequencerSpecificEvent>& event) {
    writeMeta(event, ". \nEs konnte kein META SEQUENCERSPECIFIC Event erzeugt werden.",
              &SequenceFoundDelegate::foundMetaSequencerSpecificEvent);
}
