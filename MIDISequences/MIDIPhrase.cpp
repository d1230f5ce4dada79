/*
 * Turns a MIDI file into the phrase's flat event list and writes the loaded sequence back out.
 * loadPhrase builds a fresh sixteen-channel sequence with this phrase as its delegate and loads
 * the file. Only if that succeeds are the URL, the list, the duplicate marker and the id counter
 * reset; musicSequenceToSequenceNode is called after that reset and the list is sorted afterwards.
 * So events that the found callbacks append during that call start from an empty list and end up
 * in position order.
 */
#include "MIDISequences/MIDIPhrase.h"

#include <algorithm>
#include <cmath>

#include "Foundation/Describe.h"
#include "Foundation/FileManager.h"
#include "MIDISequences/NodeText.h"

using kivo::describe;

namespace {
constexpr double kMaxBeats = static_cast<double>(MIDIPhrase::MAXBEATLENGTH);
}  // namespace

void MIDIPhrase::foundNoteEvent(std::shared_ptr<MidiNoteEvent> event) {
    if (!event) return;
    const double position = event->position();
    // Events past beat 16 are dropped, but an event exactly at 16.0 is kept.
    if (position > kMaxBeats) return;
    // A phrase channel outside one byte cannot be stored; such a phrase takes no notes.
    if (channel_ < 0 || channel_ > 255) return;
    // Only the most recent note-on is compared, so a repeat is caught only when it directly
    // follows the same note at the same position.
    if (lastNoteOn_ && lastNoteOn_->position == position && lastNoteOn_->number == event->number() &&
        lastNoteOn_->channel == event->channel()) {
        kivo::printNow("Warning: Duplicated note event (" + describe(event->number()) + ") at position " +
                       describe(position) + ".");
        return;
    }
    const double duration = static_cast<double>(event->duration());
    auto on = std::make_shared<PhraseEvent>();
    on->id = currentID_;
    on->type = PhraseEvent::noteOn;
    // Notes take the phrase's channel rather than the event's; the range check above guarantees
    // the cast keeps the value.
    on->channel = static_cast<std::uint8_t>(channel_);
    on->number = event->number();
    on->position = position;
    on->duration = duration;
    on->value = event->velocity();
    on->value2 = event->releaseVelocity();
    events_.push_back(on);
    lastNoteOn_ = on;

    // The note-off copies every field of its note-on, so the pair shares one id. Its end is capped
    // at beat 16: a note at 15 with duration 2 ends at 16.
    auto off = std::make_shared<PhraseEvent>(*on);
    off->type = PhraseEvent::noteOff;
    off->position = std::min(position + duration, kMaxBeats);
    events_.push_back(std::move(off));
    ++currentID_;
}

void MIDIPhrase::foundControllerEvent(std::shared_ptr<MidiControllerEvent> event) {
    if (!event || event->position() > kMaxBeats) return;
    auto controller = std::make_shared<PhraseEvent>();
    controller->id = currentID_;
    controller->type = PhraseEvent::controlChange;
    // Controllers keep the channel of the incoming event, unlike notes.
    controller->channel = event->channel();
    controller->number = event->number();
    controller->position = event->position();
    controller->value = event->value();
    ++currentID_;
    events_.push_back(std::move(controller));
}

void MIDIPhrase::foundMetaMarkerEvent(std::shared_ptr<MetaMarkerEvent> event) {
    if (!event) return;
    kivo::printNow("marker: " + describe(event->position()));
}

void MIDIPhrase::loadPhrase(const URL& url) {
    if (!FileManager::defaultManager().fileExists(url.path())) {
        kivo::printNow("MIDIPhrase: Error: The pattern file does not exist.");
        return;
    }
    auto fresh = MIDISequence16::make();
    // Not owned by the sequence: phrase and sequence form no cycle.
    fresh->setDelegate(std::weak_ptr<SequenceFoundDelegate>(weak_from_this()));
    fresh->loadFromFile(url);
    // A refused file keeps the previous phrase; the sequence has said why.
    if (fresh->lastLoadStatus() != noErr) return;

    currentURL_ = url;
    events_.clear();
    lastNoteOn_.reset();
    currentID_ = 0;
    sequence_ = fresh;
    sequence_->musicSequenceToSequenceNode();
    const double length = sequence_->getLength();
    kivo::printNow("MIDIPhrase: Sequence length is: " + describe(length));
    const double whole = std::ceil(length);
    // The length is rounded up to whole beats and kept within 0 to 16: 12.3 gives 13, 20 gives 16,
    // and 0 or a negative length gives 0.
    currentLength_ = whole >= kMaxBeats ? MAXBEATLENGTH : whole > 0.0 ? static_cast<std::int64_t>(whole) : 0;
    // The sort is stable, so a zero-length note's on still comes before its off at the same
    // position.
    std::stable_sort(events_.begin(), events_.end(),
                     [](const auto& a, const auto& b) { return a->position < b->position; });
}

void MIDIPhrase::savePhrase(const URL& url) {
    if (sequence_) sequence_->saveToFile(url);
}
