/*
 * Keeps a track's events and patterns and ties each added item back to this track. Each event gets
 * a fresh identifier from SequenceNode::drawIdentifier. Each pattern gets the track's sequence,
 * and so do the pattern's own events. The track link comes from weak_from_this(), so the track
 * must already be owned by a std::shared_ptr when items are added; otherwise the link is set
 * empty. Patterns are found by id or position and removed by id, identity or index. They are
 * dumped after the track's own fields and events.
 */
#include "MIDISequences/TrackNode.h"

#include <algorithm>

#include "Foundation/Describe.h"
#include "MIDISequences/NodeText.h"
#include "MIDISequences/SequenceNode.h"

TrackNode::TrackNode() {
    setText("Spur Beschreibung");
    setName("Spur Name");
}

std::int64_t TrackNode::addEvent(const std::shared_ptr<EventNode>& event) {
    // Returns -1 for a null event; otherwise it returns the uid just drawn.
    if (!event) return -1;
    event->setUid(SequenceNode::drawIdentifier());
    // The event keeps whatever pattern link it had; only its track changes.
    event->setTrack(std::static_pointer_cast<TrackNode>(weak_from_this().lock()));
    eventList().push_back(event);
    return event->uid();
}

bool TrackNode::isTempoTrack() const { return isTempoTrack_; }
void TrackNode::setIsTempoTrack(bool tempo) { isTempoTrack_ = tempo; }
const TrackNode::PatternList& TrackNode::patterns() const { return patterns_; }
void TrackNode::setPatterns(const PatternList& patterns) { patterns_ = patterns; }

void TrackNode::clear() {
    clearEvents();
    clearPatterns();
}

// A miss never yields null. Callers cannot tell a missing id from a found pattern by the pointer
// alone.
std::shared_ptr<PatternNode> TrackNode::getPattern(std::uint16_t id) const {
    for (const auto& pattern : patterns())
        if (pattern->id() == id) return pattern;
    return std::make_shared<PatternNode>();
}

std::uint16_t TrackNode::addPattern(const std::shared_ptr<PatternNode>& pattern) {
    // A null pattern returns 0 and leaves the list unchanged.
    if (!pattern) return 0;
    // The self pointer is taken once and shared by the pattern and all its events. The pattern's
    // events are linked only after the pattern is appended.
    const auto self = std::static_pointer_cast<TrackNode>(weak_from_this().lock());
    pattern->setSequence(sequence());
    pattern->setTrack(self);
    patterns_.push_back(pattern);
    for (const auto& event : pattern->events()) event->setTrack(self);
    return pattern->id();
}

bool TrackNode::removePatternById(std::uint16_t id) {
    // Only the first pattern with a matching id is erased; later duplicates stay.
    const auto found = std::find_if(patterns_.begin(), patterns_.end(), [id](const auto& p) { return p->id() == id; });
    if (found == patterns_.end()) return false;
    patterns_.erase(found);
    return true;
}

bool TrackNode::removePattern(const std::shared_ptr<PatternNode>& pattern) {
    const auto found = std::find(patterns_.begin(), patterns_.end(), pattern);
    if (found == patterns_.end()) return false;
    patterns_.erase(found);
    return true;
}

// The erased pattern keeps its own sequence and track links. Nothing here resets them.
void TrackNode::removePatternAtIndex(std::int64_t index) {
    if (index < 0 || index >= static_cast<std::int64_t>(patterns_.size())) return;
    patterns_.erase(patterns_.begin() + index);
}

// This is the size of the pattern list, cast to signed to match the index type used by
// patternChildAtIndex.
std::int64_t TrackNode::getPatternCount() const { return static_cast<std::int64_t>(patterns().size()); }

TrackNode::PatternList TrackNode::patternChildren() const { return patterns(); }

std::shared_ptr<PatternNode> TrackNode::patternChildWithUID(std::uint16_t id) const { return getPattern(id); }

std::shared_ptr<PatternNode> TrackNode::patternChildAtIndex(std::int64_t index) const {
    const auto& list = patterns();
    if (index < 0 || index >= static_cast<std::int64_t>(list.size())) return nullptr;
    return list[static_cast<std::size_t>(index)];
}

void TrackNode::clearPatterns() { patterns_.clear(); }

void TrackNode::dumpout() {
    using kivo::describe;
    using kivo::nodeDumpLine;
    using kivo::printNow;
    printNow(nodeDumpLine("sequence", kivo::referenceText(sequence())));
    printNow(nodeDumpLine("isTempoTrack", describe(isTempoTrack())));
    printNow(nodeDumpLine("channel", describe(channel())));
    dumpEvents();
    // The dump works on a copy of the list, so a pattern's dumpout cannot change what is iterated.
    const PatternList list = patterns();
    printNow("\n\tDie Anzahl der Patterns ist " + describe(list.size()) + ".");
    printNow("\tPatterns:");
    for (const auto& pattern : list) {
        printNow("\n\t\tPattern " + pattern->debugDescription() + ":");
        pattern->dumpout();
    }
}
