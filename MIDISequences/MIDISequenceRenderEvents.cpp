// The song tree as render-time records: the sequencer's owned records with payloads and tempo
// carriers, and the plain three-byte records. Times count at two beats per second.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "Common/Logging.h"
#include "Common/MIDIConstants.h"
#include "Foundation/Describe.h"
#include "MIDISequences/MIDISequence.h"
#include "MIDISequences/MetaEvent.h"
#include "MIDISequences/RenderRecordTime.h"

using kivo::describe;

namespace {

// Printed wherever a node's time or note-off time cannot be formed; the node is then left out and
// no record is made for it.
constexpr const char* kTimeOutOfRange = "error: event time out of range.";
// The record's length field is 16 bits wide.
constexpr std::size_t kMaxRecordBytes = 0xFFFF;

using kivo::sampleTime;

// The node's sample time, or the out-of-range line and nothing.
std::optional<std::int64_t> timeOrReport(double beats, double factor) {
    // sampleTime gives nothing when the beat position cannot become a sample time, so the line is
    // printed once here and callers only have to skip the node.
    const auto time = sampleTime(beats, factor);
    if (!time) safeprint(kTimeOutOfRange);
    return time;
}

// The note-off time T + D, D formed in single precision as the players have always done.
std::optional<std::int64_t> noteOffTime(std::int64_t start, float duration, double factor) {
    // The duration is scaled in single precision because factor is narrowed to float first; e.g.
    // 0.5 beats at 44100 Hz gives factor 22050 and d = 11025.0f, added to the start sample.
    const float d = duration * static_cast<float>(factor);
    // The negated test also rejects NaN; 0x1p63f is exactly 2^63, so every d that passes converts
    // to int64 without leaving its range.
    if (!(d >= -0x1p63f && d < 0x1p63f)) return std::nullopt;
    std::int64_t end = 0;
    // The conversion truncates toward zero, and a sum beyond int64 yields nothing, so the note is
    // dropped rather than wrapped.
    if (__builtin_add_overflow(start, static_cast<std::int64_t>(d), &end)) return std::nullopt;
    return end;
}

// One channel message of the record table, the note excepted. `count` is its MIDI length.
struct ChannelMessage {
    // Bytes a message does not use stay 0; a two-byte message still fills three slots.
    std::uint8_t bytes[3] = {0, 0, 0};
    // 2 for program change and channel pressure, 3 for the rest; the plain records ignore it and
    // always write all three bytes.
    std::uint8_t count = 3;
};

// The channel is added to the base status, so channel 3 raises the base byte by 3.
std::uint8_t status(std::uint8_t base, const EventNode& node) {
    return static_cast<std::uint8_t>(base + node.channel());
}

// In the table's order: program change, controller, pitch bend, channel and poly pressure.
std::optional<ChannelMessage> channelMessage(const EventNode& node) {
    // The casts are tried in this order and the first match wins; a node matching none gives
    // nothing, and the caller tries its later kinds.
    if (const auto* program = dynamic_cast<const MidiProgramChangeEvent*>(&node))
        return ChannelMessage{{status(STATUS_PROGRAM, node), program->value(), 0}, 2};
    if (const auto* controller = dynamic_cast<const MidiControllerEvent*>(&node))
        return ChannelMessage{{status(STATUS_CONTROLLER, node), controller->number(), controller->value()}, 3};
    if (const auto* bend = dynamic_cast<const MidiPitchBendEvent*>(&node)) {
        // When the bend has no value both data bytes become 0; otherwise MSB goes before LSB.
        const auto pair = bend->bend();
        return ChannelMessage{
            {status(STATUS_PITCHBEND, node), pair ? pair->msb() : std::uint8_t{0}, pair ? pair->lsb() : std::uint8_t{0}},
            3};
    }
    if (const auto* pressure = dynamic_cast<const MidiChannelPressureEvent*>(&node))
        return ChannelMessage{{status(STATUS_CPRESSURE, node), pressure->value(), 0}, 2};
    if (const auto* poly = dynamic_cast<const MidiPolyPressureEvent*>(&node))
        return ChannelMessage{{status(STATUS_PPRESSURE, node), poly->number(), poly->value()}, 3};
    // Notes, meta, user and unknown nodes all arrive here and are handled by appendRecords' own
    // branches.
    return std::nullopt;
}

// Payloads longer than 65535 bytes lose their tail so their length fits the record's length field.
std::vector<std::uint8_t> capped(std::vector<std::uint8_t> bytes) {
    if (bytes.size() > kMaxRecordBytes) bytes.resize(kMaxRecordBytes);
    return bytes;
}

using RecordList = std::vector<std::shared_ptr<AUMIDIEventEx>>;

std::shared_ptr<AUMIDIEventEx> makeRecord(AURenderEventType type, const std::uint8_t* bytes, std::size_t count,
                                          std::int64_t time, std::uint8_t cable, double beats) {
    // The count is narrowed to 32 bits; every caller passes at most 65535 bytes or a fixed 3.
    auto record = std::make_shared<AUMIDIEventEx>(type, bytes, static_cast<std::uint32_t>(count), 0);
    record->pEvent()->eventSampleTime = time;
    record->pEvent()->cable = cable;
    record->beats = beats;
    return record;
}

// The records of one node, appended in the order made.
void appendRecords(const std::shared_ptr<EventNode>& node, double factor, std::uint8_t cable, RecordList& list) {
    // Position in beats; the same value is stored on each record so the render side keeps both
    // beat and sample time.
    const double position = node->position();
    // A note becomes two records, and if either time cannot be formed neither is appended.
    if (const auto note = std::dynamic_pointer_cast<MidiNoteEvent>(node)) {
        const auto start = sampleTime(position, factor);
        const auto end = start ? noteOffTime(*start, note->duration(), factor) : std::nullopt;
        if (!end) {
            safeprint(kTimeOutOfRange);
            return;
        }
        const std::uint8_t onBytes[3] = {status(STATUS_NOTEON, *note), note->number(), note->velocity()};
        auto on = makeRecord(AURenderEventMIDI, onBytes, 3, *start, cable, position);
        // Only the note-on carries the duration, in beats.
        on->duration = static_cast<double>(note->duration());
        list.push_back(std::move(on));
        const std::uint8_t offBytes[3] = {status(STATUS_NOTEOFF, *note), note->number(), 0};
        // The note-off has velocity 0 and its beat position is start plus duration, matching the
        // sample time computed above.
        list.push_back(makeRecord(AURenderEventMIDI, offBytes, 3, *end, cable,
                                  position + static_cast<double>(note->duration())));
        return;
    }
    // Each channel message yields exactly one record.
    if (const auto message = channelMessage(*node)) {
        const auto time = timeOrReport(position, factor);
        if (!time) return;
        list.push_back(makeRecord(AURenderEventMIDI, message->bytes, message->count, *time, cable, position));
        return;
    }
    if (const auto meta = std::dynamic_pointer_cast<MetaEvent>(node)) {
        const auto data = meta->data();
        // A meta node needs a non-empty payload and a length of at least 1, else it is reported
        // and skipped.
        if (data.empty()) {
            safeprint("error: data count of meta is zero.");
            return;
        }
        if (meta->length() < 1) {
            safeprint("error: meta length is smaller than 1.");
            return;
        }
        const auto time = timeOrReport(position, factor);
        if (!time) return;
        // Layout is meta status, meta type, a 0 byte, then the payload; a 4-byte payload gives 7
        // bytes before capping.
        std::vector<std::uint8_t> bytes{STATUS_META, meta->type(), 0x00};
        bytes.insert(bytes.end(), data.begin(), data.end());
        const auto payload = capped(std::move(bytes));
        auto record = makeRecord(AURenderEventMIDISysEx, payload.data(), payload.size(), *time, cable, position);
        // The meta type is kept on the record so consumers need not parse the payload.
        record->meta = meta->type();
        list.push_back(std::move(record));
        return;
    }
    if (const auto user = std::dynamic_pointer_cast<UserEvent>(node)) {
        // The sysex check only chooses the label of the dump line; both kinds are built the same
        // way.
        const bool sysEx = std::dynamic_pointer_cast<SystemExclusiveEvent>(node) != nullptr;
        // The node's dump comes first: its own lines precede the length line.
        user->dumpout();
        safeprint(std::string(sysEx ? " S Y S E X : length = " : " U S E R E V E N T : length = ") +
                  describe(user->length()) + " : ()");
        const auto data = user->data();
        // A payload starting with 0 is refused, so every user record passes the status check at
        // the end of nodesToAUMIDIEvent.
        if (data.empty() || data.front() == 0) {
            safeprint("error: data of user event is 0.");
            return;
        }
        if (user->length() < 1) {
            safeprint("error: user event length is smaller than 1.");
            return;
        }
        const auto time = timeOrReport(position, factor);
        if (!time) return;
        // User payloads are copied as they stand, with no header, then capped.
        const auto payload = capped(data);
        list.push_back(makeRecord(AURenderEventMIDISysEx, payload.data(), payload.size(), *time, cable, position));
        return;
    }
    // Any other kind: a placeholder of three zero bytes that the players pass over.
    const auto time = timeOrReport(position, factor);
    if (!time) return;
    const std::uint8_t placeholder[3] = {0, 0, 0};
    // The placeholder has data[0] = 0 and beats 0.0, so the final loop of nodesToAUMIDIEvent
    // reports it as an invalid status.
    list.push_back(makeRecord(AURenderEventMIDI, placeholder, 3, *time, cable, 0.0));
}

// Only the first three data bytes are shown, whatever the record's length.
std::string recordText(const AUMIDIEvent& record) {
    return "AUMIDIEvent(eventSampleTime: " + describe(record.eventSampleTime) +
           ", eventType: " + describe(static_cast<unsigned>(record.eventType)) + ", length: " +
           describe(record.length) + ", cable: " + describe(record.cable) + ", data: [" + describe(record.data[0]) +
           ", " + describe(record.data[1]) + ", " + describe(record.data[2]) + "])";
}

}  // namespace

// Times come from positions at two beats per second, so tempo changes do not move records; they
// only travel as carriers.
std::vector<std::shared_ptr<AUMIDIEventEx>> MIDISequence::nodesToAUMIDIEvent(double samplerate, std::uint8_t cable) {
    const auto tree = sequenceNode();
    // No song tree gives an empty list, with no tempo carriers either.
    if (!tree) return {};
    // Samples per beat at 120 bpm: 44100 Hz gives 22050, so beat 2.0 lands on sample 44100.
    const double factor = samplerate / 2.0;
    RecordList list;
    std::size_t nodes = 0;
    for (const auto& track : tree->tracks())
        if (track) nodes += track->events().size();
    // Twice the node count covers a note-on and note-off per node; carriers may grow the list
    // beyond that.
    list.reserve(2 * nodes);
    // Tempo changes travel as carriers on cable 0; the times themselves stay at 120 bpm.
    if (const MusicTrack tempoTrack = getTempoTrack())
        for (auto& carrier : getTempoEvents(tempoTrack, samplerate))
            if (carrier) list.push_back(std::move(carrier));
    for (const auto& track : tree->tracks()) {
        if (!track) continue;
        const auto& events = track->events();
        for (const auto& node : events)
            if (node) appendRecords(node, factor, cable, list);
    }
    // The stable sort keeps insertion order among equal times: carriers stay ahead of track
    // records at the same sample, and a zero-length note keeps its note-on before its note-off.
    std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
        return a->pEvent()->eventSampleTime < b->pEvent()->eventSampleTime;
    });
    for (std::size_t i = 0; i < list.size(); ++i) {
        // Ids become sorted positions 0..n-1, replacing the 1000000-based ids the tempo carriers
        // were made with.
        list[i]->id = static_cast<std::int64_t>(i);
        // Only a record whose first byte is 0, as the placeholder for an unknown kind, is
        // reported; it stays in the list.
        if (list[i]->pEvent()->data[0] == 0)
            safeprint("INVALID EVENT (status): Kivo_Zell_Chorus_Extension.AUMIDIEventEx");
    }
    return list;
}

// Every record here is three bytes with no payload, no cable and no beat position.
std::vector<AUMIDIEvent> MIDISequence::nodesToPlainAUMIDIEvent(double samplerate) {
    const auto tree = sequenceNode();
    if (!tree) return {};
    const double factor = samplerate / 2.0;
    std::vector<AUMIDIEvent> list;
    const auto append = [&list](AURenderEventType type, std::int64_t time, std::uint8_t b0, std::uint8_t b1,
                                std::uint8_t b2) { list.push_back(kivo::threeByteRecord(time, type, b0, b1, b2)); };
    // A meta or user node is carried only with a payload whose first byte is not 0 and a length.
    const auto carried = [](const UserEvent& node) {
        const auto data = node.data();
        return !data.empty() && data.front() != 0 && node.length() >= 1;
    };
    for (const auto& track : tree->tracks()) {
        if (!track) continue;
        for (const auto& node : track->events()) {
            if (!node) continue;
            const double position = node->position();
            // Notes are handled as in appendRecords: both records or neither.
            if (const auto note = std::dynamic_pointer_cast<MidiNoteEvent>(node)) {
                const auto start = sampleTime(position, factor);
                const auto end = start ? noteOffTime(*start, note->duration(), factor) : std::nullopt;
                if (!end) {
                    safeprint(kTimeOutOfRange);
                    continue;
                }
                append(AURenderEventMIDI, *start, status(STATUS_NOTEON, *note), note->number(), note->velocity());
                append(AURenderEventMIDI, *end, status(STATUS_NOTEOFF, *note), note->number(), 0);
                continue;
            }
            // A channel message keeps MIDI type; only the user branch below switches it.
            std::optional<ChannelMessage> message = channelMessage(*node);
            AURenderEventType type = AURenderEventMIDI;
            if (!message) {
                // The meta test comes before the user test, since a meta node would also pass as a
                // UserEvent.
                if (const auto meta = std::dynamic_pointer_cast<MetaEvent>(node)) {
                    if (!carried(*meta)) continue;
                    // A meta node is marked by STATUS_RESERVED4 and its type byte; its payload is
                    // not carried.
                    message = ChannelMessage{{STATUS_RESERVED4, meta->type(), 0}, 3};
                } else if (const auto user = std::dynamic_pointer_cast<UserEvent>(node)) {
                    if (!carried(*user)) continue;
                    message = ChannelMessage{{STATUS_SYSEX, 0, 0}, 3};
                    // These sysex-typed records are exactly the ones the check after sorting
                    // reports.
                    type = AURenderEventMIDISysEx;
                } else {
                    // Unknown kinds are dropped here, unlike the placeholder record the owned list
                    // receives.
                    safeprint("stop");
                    continue;
                }
            }
            const auto time = timeOrReport(position, factor);
            if (!time) continue;
            append(type, *time, message->bytes[0], message->bytes[1], message->bytes[2]);
        }
    }
    std::stable_sort(list.begin(), list.end(),
                     [](const AUMIDIEvent& a, const AUMIDIEvent& b) { return a.eventSampleTime < b.eventSampleTime; });
    // Reports records of any type other than MIDI; they stay in the list.
    for (const auto& record : list)
        if (record.eventType != AURenderEventMIDI) safeprint("INVALID EVENT (type): " + recordText(record));
    return list;
}

// Does nothing.
void MIDISequence::nodesToPhraseEvents() {}
