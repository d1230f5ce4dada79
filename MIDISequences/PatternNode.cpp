/*
 * Holds one pattern of the song tree: its settings, its text fields and the ordered list of event
 * nodes it owns. Patterns link upward to their sequence and track through weak pointers, while the
 * event list holds shared pointers, so a pattern does not keep its parents alive. Events enter
 * through addEvent, which gives each one a fresh uid and points it back at this pattern. The
 * lookups, class queries and dumps then read the list in order.
 */
#include "MIDISequences/PatternNode.h"

#include <algorithm>
#include <typeinfo>

#include "Foundation/Describe.h"
#include "MIDISequences/ChannelEvents.h"
#include "MIDISequences/NodeText.h"
#include "MIDISequences/SequenceNode.h"
#include "MIDISequences/TrackNode.h"

// The next id to hand out, shared by all patterns; it starts at 1, so the first pattern made gets
// id 1.
std::atomic<std::uint16_t> PatternNode::patternCount_{1};

// Reads the current count and moves it on in one atomic step, so patterns made on different
// threads get distinct ids until the 16-bit counter wraps from 65535 to 0.
PatternNode::PatternNode() : id_(patternCount_.fetch_add(1, std::memory_order_relaxed)) {}

std::uint16_t PatternNode::patternCount() { return patternCount_.load(std::memory_order_relaxed); }
// Sets the id the next pattern will get; existing patterns keep theirs.
void PatternNode::setPatternCount(std::uint16_t count) { patternCount_.store(count, std::memory_order_relaxed); }

std::uint16_t PatternNode::id() const { return id_; }
void PatternNode::setId(std::uint16_t id) { id_ = id; }
// Null once the sequence is gone, since only a weak reference is kept.
std::shared_ptr<SequenceNode> PatternNode::sequence() const { return sequence_.lock(); }
void PatternNode::setSequence(const std::shared_ptr<SequenceNode>& sequence) { sequence_ = sequence; }
std::shared_ptr<TrackNode> PatternNode::track() const { return track_.lock(); }
void PatternNode::setTrack(const std::shared_ptr<TrackNode>& track) { track_ = track; }
std::uint8_t PatternNode::channel() const { return channel_; }
void PatternNode::setChannel(std::uint8_t channel) { channel_ = channel; }
const PatternNode::EventList& PatternNode::events() const { return events_; }
void PatternNode::setEvents(const EventList& events) { events_ = events; }
double PatternNode::offset() const { return offset_; }
void PatternNode::setOffset(double offset) { offset_ = offset; }
std::uint8_t PatternNode::bars() const { return bars_; }
void PatternNode::setBars(std::uint8_t bars) { bars_ = bars; }
std::uint8_t PatternNode::beats() const { return beats_; }
void PatternNode::setBeats(std::uint8_t beats) { beats_ = beats; }
bool PatternNode::loop() const { return loop_; }
void PatternNode::setLoop(bool loop) { loop_ = loop; }
bool PatternNode::mute() const { return mute_; }
void PatternNode::setMute(bool mute) { mute_ = mute; }
bool PatternNode::solo() const { return solo_; }
void PatternNode::setSolo(bool solo) { solo_ = solo; }
const std::string& PatternNode::text() const { return text_; }
void PatternNode::setText(const std::string& text) { text_ = text; }
const std::string& PatternNode::copyright() const { return copyright_; }
void PatternNode::setCopyright(const std::string& copyright) { copyright_ = copyright; }
const std::string& PatternNode::name() const { return name_; }
void PatternNode::setName(const std::string& name) { name_ = name; }
const std::string& PatternNode::deviceName() const { return deviceName_; }
void PatternNode::setDeviceName(const std::string& name) { deviceName_ = name; }
const std::string& PatternNode::instrumentName() const { return instrumentName_; }
void PatternNode::setInstrumentName(const std::string& name) { instrumentName_ = name; }
const std::string& PatternNode::programName() const { return programName_; }
void PatternNode::setProgramName(const std::string& name) { programName_ = name; }
const std::string& PatternNode::lyrics() const { return lyrics_; }
void PatternNode::setLyrics(const std::string& lyrics) { lyrics_ = lyrics; }
const std::string& PatternNode::marker() const { return marker_; }
void PatternNode::setMarker(const std::string& marker) { marker_ = marker; }
const std::string& PatternNode::cue() const { return cue_; }
void PatternNode::setCue(const std::string& cue) { cue_ = cue; }
MusicTrack PatternNode::link() const { return link_; }
void PatternNode::setLink(MusicTrack link) { link_ = link; }

std::shared_ptr<EventNode> PatternNode::getEvent(std::int64_t uid) const {
    for (const auto& event : events())
        if (event->uid() == uid) return event;
    // A miss returns a new, empty EventNode rather than null, so callers cannot test the result
    // for null; eventChildAtIndex does return null.
    return std::make_shared<EventNode>();
}

std::int64_t PatternNode::addEvent(const std::shared_ptr<EventNode>& event) {
    if (!event) return -1;
    // Any uid the event already had is replaced by a newly drawn one, and that uid is what the
    // call returns.
    event->setUid(SequenceNode::drawIdentifier());
    // When this pattern is not owned by a shared_ptr, the lock yields null and the event gets no
    // pattern.
    event->setPattern(weak_from_this().lock());
    // Appended at the end; an event added twice appears twice, both times under its latest uid.
    eventList().push_back(event);
    return event->uid();
}

bool PatternNode::removeEventByUid(std::int64_t uid) {
    auto& list = eventList();
    // Only the first event with this uid is removed.
    const auto found = std::find_if(list.begin(), list.end(), [uid](const auto& e) { return e->uid() == uid; });
    if (found == list.end()) return false;
    list.erase(found);
    return true;
}

bool PatternNode::removeEvent(const std::shared_ptr<EventNode>& event) {
    auto& list = eventList();
    // Compared by pointer, so an equal but distinct event object is not found.
    const auto found = std::find(list.begin(), list.end(), event);
    if (found == list.end()) return false;
    list.erase(found);
    return true;
}

void PatternNode::removeEventAtIndex(std::int64_t index) {
    auto& list = eventList();
    // An index outside the list is ignored without a message.
    if (index < 0 || index >= static_cast<std::int64_t>(list.size())) return;
    list.erase(list.begin() + index);
}

std::int64_t PatternNode::getEventCount() const { return static_cast<std::int64_t>(events().size()); }

bool PatternNode::isEmpty() const { return events().empty(); }

PatternNode::EventList PatternNode::getElementsOfClass(const std::function<bool(const EventNode&)>& isInstance,
                                                      double /*begin*/, double /*end*/) const {
    EventList found;
    for (const auto& event : events()) {
        // Null entries are skipped before the predicate sees them.
        if (event && isInstance(*event)) found.push_back(event);
    }
    return found;
}

namespace {

template <class T>
bool isA(const EventNode& event) {
    return dynamic_cast<const T*>(&event) != nullptr;
}

// The events of the list that are a T, as T; an override of the class query may hand back others.
template <class T>
std::vector<std::shared_ptr<T>> asTyped(const PatternNode::EventList& events) {
    std::vector<std::shared_ptr<T>> typed;
    typed.reserve(events.size());
    for (const auto& event : events) {
        if (auto cast = std::dynamic_pointer_cast<T>(event)) typed.push_back(std::move(cast));
    }
    return typed;
}

}  // namespace

std::vector<std::shared_ptr<MidiNoteEvent>> PatternNode::getNotes(double begin, double end) const {
    return asTyped<MidiNoteEvent>(getElementsOfClass(isA<MidiNoteEvent>, begin, end));
}

std::vector<std::shared_ptr<MidiNoteEvent>> PatternNode::getNotesInRange(std::uint8_t high, std::uint8_t low,
                                                                         double begin, double end) const {
    std::vector<std::shared_ptr<MidiNoteEvent>> notes;
    for (auto& note : asTyped<MidiNoteEvent>(getElementsOfClass(isA<MidiNoteEvent>, begin, end))) {
        // Both bounds are inclusive and high comes first: high 72 with low 60 keeps notes 60
        // through 72, and a low above high keeps none.
        if (note->number() >= low && note->number() <= high) notes.push_back(std::move(note));
    }
    return notes;
}

std::vector<std::shared_ptr<MidiControllerEvent>> PatternNode::getControllers(std::uint8_t number, double begin,
                                                                             double end) const {
    std::vector<std::shared_ptr<MidiControllerEvent>> controllers;
    for (auto& controller : asTyped<MidiControllerEvent>(getElementsOfClass(isA<MidiControllerEvent>, begin, end))) {
        // Only controllers with exactly this number are kept.
        if (controller->number() == number) controllers.push_back(std::move(controller));
    }
    return controllers;
}

PatternNode::EventList PatternNode::eventChildren() const { return events(); }

std::shared_ptr<EventNode> PatternNode::eventChildWithUID(std::int64_t uid) const { return getEvent(uid); }

std::shared_ptr<EventNode> PatternNode::eventChildAtIndex(std::int64_t index) const {
    const auto& list = events();
    // Unlike eventChildWithUID, a miss here gives null.
    if (index < 0 || index >= static_cast<std::int64_t>(list.size())) return nullptr;
    return list[static_cast<std::size_t>(index)];
}

void PatternNode::clearEvents() { eventList().clear(); }

void PatternNode::dumpout() {
    using kivo::describe;
    using kivo::nodeDumpLine;
    using kivo::printNow;
    // A missing sequence or track prints as "nil" instead of failing.
    printNow(nodeDumpLine("sequence", kivo::referenceText(sequence())));
    printNow(nodeDumpLine("track", kivo::referenceText(track())));
    printNow(nodeDumpLine("id", describe(id())));
    printNow(nodeDumpLine("channel", describe(channel())));
    printNow(nodeDumpLine("offset", describe(offset())));
    printNow(nodeDumpLine("bars", describe(bars())));
    printNow(nodeDumpLine("beats", describe(beats())));
    printNow(nodeDumpLine("loop", describe(loop())));
    printNow(nodeDumpLine("mute", describe(mute())));
    printNow(nodeDumpLine("solo", describe(solo())));
    dumpEvents();
}

void PatternNode::dumpEvents() {
    // A copy: an event's dump may not change the list being walked.
    const EventList list = events();
    // The count is taken from the copy, so it matches the events dumped below.
    kivo::printNow("\n\tDie Anzahl der Events ist " + kivo::describe(list.size()) + ".");
    kivo::printNow("\tEvents:");
    for (const auto& event : list) {
        // Each event gets a heading line with its class and address before its own dump lines.
        kivo::printNow("\n\t\tEvent " + event->debugDescription() + ":");
        event->dumpout();
    }
}

// typeid(*this) gives the dynamic class, so a subclass prints its own name.
std::string PatternNode::debugDescription() const { return kivo::nodeDescription(typeid(*this), this); }
