/*
 * Mixes six phrase tracks and renders the result either as a MIDI file or as timed three-byte
 * render records. Both save and phraseEventsToAUMIDIEvents call mixChannels first, which rebuilds
 * events_ from scratch. Each accompanying track is transposed by the chord track just before its
 * events are read. Note-offs in the mix are never emitted. A file gets each note's length through
 * createNoteEvent, and a render list gets a velocity-0 note-on one note length after each start.
 */
#include "MIDISequences/MIDIPhraseArranger.h"

#include <algorithm>
#include <optional>

#include "MIDISequences/MIDIStatus.h"
#include "MIDISequences/NodeText.h"
#include "MIDISequences/RenderRecordTime.h"

namespace {

std::optional<std::int64_t> samples(double beats) {
    // Converts beats to sample time at samplesPerBeat. An empty result is a time that cannot be
    // represented, and callers drop that event.
    return kivo::sampleTime(beats, MIDIPhraseArranger::samplesPerBeat);
}

AUMIDIEvent record(std::int64_t time, std::uint8_t status, std::uint8_t data1, std::uint8_t data2) {
    return kivo::threeByteRecord(time, AURenderEventMIDI, status, data1, data2);
}

std::uint8_t statusOf(MIDIStatus kind, std::uint8_t channel) {
    // Adds the channel into the status kind. Callers skip channels above 15 first, so the channel
    // only fills the low four bits.
    return static_cast<std::uint8_t>(static_cast<std::uint8_t>(kind) + channel);
}

}  // namespace

// The chord track is the master that transposes the others; the drum track is the only plain
// phrase and keeps its timing unquantised.
MIDIPhraseArranger::MIDIPhraseArranger() {
    chordTrack_->setChannel(0);
    chordTrack_->setIsMasterTrack(true);
    bassTrack_->setChannel(10);
    leadTrack_->setChannel(11);
    sequenceTrack_->setChannel(12);
    padTrack_->setChannel(13);
    drumTrack_->setChannel(9);
    drumTrack_->setQuantizeEvents(false);
}

void MIDIPhraseArranger::setChordTrack(const std::shared_ptr<MIDIChordPhrase>& track) {
    // Null is refused so that mixChannels can dereference every track without checks.
    if (track) chordTrack_ = track;
}
void MIDIPhraseArranger::setPadTrack(const std::shared_ptr<MIDIChordPhrase>& track) {
    if (track) padTrack_ = track;
}
void MIDIPhraseArranger::setSequenceTrack(const std::shared_ptr<MIDIChordPhrase>& track) {
    if (track) sequenceTrack_ = track;
}
void MIDIPhraseArranger::setLeadTrack(const std::shared_ptr<MIDIChordPhrase>& track) {
    if (track) leadTrack_ = track;
}
void MIDIPhraseArranger::setBassTrack(const std::shared_ptr<MIDIChordPhrase>& track) {
    if (track) bassTrack_ = track;
}
void MIDIPhraseArranger::setDrumTrack(const std::shared_ptr<MIDIPhrase>& track) {
    if (track) drumTrack_ = track;
}

void MIDIPhraseArranger::loadTrack(std::int64_t, const URL&) {}

void MIDIPhraseArranger::mixChannels() {
    events_.clear();
    const auto append = [this](const MIDIPhrase::EventList& list) {
        for (const auto& event : list)
            if (event) events_.push_back(event);
    };
    // The chord phrases contribute their events1() lists, while the drum track, a plain phrase,
    // contributes events().
    append(chordTrack_->events1());
    for (const auto& track : {padTrack_, sequenceTrack_, leadTrack_, bassTrack_}) {
        // Transposition runs before the track's events are appended, so the mix holds what
        // transposeTrack leaves in that track.
        chordTrack_->transposeTrack(*track);
        append(track->events1());
    }
    append(drumTrack_->events());
    // Stable sorting keeps events at equal positions in track order: chord, pad, sequence, lead,
    // bass, drums.
    std::stable_sort(events_.begin(), events_.end(),
                     [](const auto& a, const auto& b) { return a->position < b->position; });
}

void MIDIPhraseArranger::save(const URL& url) {
    mixChannels();
    // A new sequence per save keeps events of an earlier save out of the file.
    sequence_ = MIDISequence16::make();
    for (const auto& event : events_) {
        if (event->channel > 15) continue;
        switch (event->type) {
            case PhraseEvent::noteOn:
                sequence_->createNoteEvent(event->position, event->channel, event->number, event->value, event->value2,
                                           static_cast<float>(event->duration));
                break;
            case PhraseEvent::controlChange:
                sequence_->createControllerEvent(event->position, event->channel, event->number, event->value);
                break;
            case PhraseEvent::programChange:
                sequence_->createProgramChangeEvent(event->position, event->channel, event->number);
                break;
            case PhraseEvent::pitchBend:
                sequence_->createPitchWheelEvent(event->position, event->channel, event->number, event->value);
                break;
            case PhraseEvent::channelPressure:
                sequence_->createAfterTouchEvent(event->position, event->channel, event->number);
                break;
            default: break;  // note-offs ride on their note-ons' lengths
        }
    }
    sequence_->saveToFile(url);
}

std::vector<AUMIDIEvent> MIDIPhraseArranger::phraseEventsToAUMIDIEvents() {
    mixChannels();
    std::vector<AUMIDIEvent> list;
    // A note-on yields two records, so twice the event count is reserved.
    list.reserve(events_.size() * 2);
    for (const auto& event : events_) {
        if (event->channel > 15) continue;
        std::optional<MIDIStatus> kind;
        switch (event->type) {
            case PhraseEvent::noteOn: kind = MIDIStatus::NoteOn; break;
            case PhraseEvent::controlChange: kind = MIDIStatus::ControlChange; break;
            case PhraseEvent::programChange: kind = MIDIStatus::ProgramChange; break;
            case PhraseEvent::pitchBend: kind = MIDIStatus::PitchBend; break;
            case PhraseEvent::channelPressure: kind = MIDIStatus::ChannelPressure; break;
            default: break;  // note-offs: every note-on brings its own end
        }
        if (!kind) continue;
        const auto time = samples(event->position);
        std::optional<std::int64_t> end;
        if (time && *kind == MIDIStatus::NoteOn) {
            const auto length = samples(event->duration);
            std::int64_t sum = 0;
            // The end is the start plus the note length in samples. An addition that would
            // overflow leaves it empty, and the note is then dropped below.
            if (length && !__builtin_add_overflow(*time, *length, &sum)) end = sum;
        }
        if (!time || (*kind == MIDIStatus::NoteOn && !end)) {
            kivo::printNow("error: event time out of range.");
            continue;
        }
        const std::uint8_t status = statusOf(*kind, event->channel);
        list.push_back(record(*time, status, event->number, event->value));
        // The end reuses the note-on status with velocity 0.
        if (end) list.push_back(record(*end, status, event->number, 0));
    }
    // The sort is stable. A note ending at beat 1 and a same-pitch note starting at beat 1 both
    // land at sample time 24000, and the first note's end stays ahead of the second start.
    std::stable_sort(list.begin(), list.end(),
                     [](const AUMIDIEvent& a, const AUMIDIEvent& b) { return a.eventSampleTime < b.eventSampleTime; });
    return list;
}
