/*
 * Checks the typed queries of PatternNode on a pattern holding notes, controllers, meta events and
 * a system exclusive event. Results keep the order in which events were added, and the tests
 * compare raw pointers, so they check identity rather than equal values. Each test builds its own
 * MixedPattern, so nothing carries over between tests. The last test overrides the virtual class
 * query that takes a predicate with begin and end, and shows that getNotes, getNotesInRange,
 * getControllers and the template class query reach that override.
 */
#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <vector>

#include "MIDISequences/ChannelEvents.h"
#include "MIDISequences/MetaEvents.h"
#include "MIDISequences/MetaValueEvents.h"
#include "MIDISequences/PatternNode.h"
#include "MIDISequences/SystemExclusiveEvent.h"
#include "MIDISequences/TrackNode.h"

namespace {

// Only number and position vary between the built notes; the other constructor arguments stay
// fixed.
std::shared_ptr<MidiNoteEvent> note(std::uint8_t number, double position = 0.0) {
    return std::make_shared<MidiNoteEvent>(position, 1.0f, 0, number, 100, 0);
}

std::shared_ptr<MidiControllerEvent> controller(std::uint8_t number) {
    return std::make_shared<MidiControllerEvent>(0.0, 0, number, 1);
}

template <class T>
std::vector<EventNode*> raw(const std::vector<std::shared_ptr<T>>& events) {
    std::vector<EventNode*> out;
    for (const auto& e : events) out.push_back(e.get());
    return out;
}

// A pattern of mixed events, one at a negative position.
struct MixedPattern {
    std::shared_ptr<PatternNode> pattern = std::make_shared<PatternNode>();
    std::shared_ptr<MidiNoteEvent> n60 = note(60, -1.0);
    std::shared_ptr<MidiNoteEvent> n64 = note(64, 2.0);
    std::shared_ptr<MidiNoteEvent> n60b = note(60, 1e7);
    std::shared_ptr<MidiControllerEvent> c7 = controller(7);
    std::shared_ptr<MidiControllerEvent> c64 = controller(64);
    std::shared_ptr<MetaTextEvent> text = std::make_shared<MetaTextEvent>();
    std::shared_ptr<MetaSetTempoEvent> tempo = std::make_shared<MetaSetTempoEvent>();
    std::shared_ptr<MetaEndOfTrackEvent> end = std::make_shared<MetaEndOfTrackEvent>();
    std::shared_ptr<SystemExclusiveEvent> sysex = std::make_shared<SystemExclusiveEvent>();

    // The queries below expect events back in this same mixed insertion order.
    MixedPattern() {
        for (const std::shared_ptr<EventNode>& e :
             std::vector<std::shared_ptr<EventNode>>{n60, text, c7, n64, tempo, sysex, c64, n60b, end}) {
            pattern->addEvent(e);
        }
    }
};

}  // namespace

TEST(PatternQueries, SelectByClassIncludingDerivedClasses) {
    MixedPattern p;
    // Class matching includes derived classes: the three Meta* events come back for MetaEvent, and
    // EventNode yields every event.
    EXPECT_EQ(raw(p.pattern->getElementsOfClass<MetaEvent>()),
              (std::vector<EventNode*>{p.text.get(), p.tempo.get(), p.end.get()}));
    EXPECT_EQ(raw(p.pattern->getElementsOfClass<EventNode>()), raw(p.pattern->events()));
    // The window selects nothing: notes at -1 and 1e7 are kept.
    EXPECT_EQ(raw(p.pattern->getNotes()), (std::vector<EventNode*>{p.n60.get(), p.n64.get(), p.n60b.get()}));
    // Begin and end do not narrow the result here either, since the window 0..1 still returns the
    // notes at -1, 2 and 1e7.
    EXPECT_EQ(raw(p.pattern->getNotes(0.0, 1.0)), raw(p.pattern->getNotes()));
}

TEST(PatternQueries, NoteRangeAndControllerNumber) {
    MixedPattern p;
    // Bounds are given high first: (64, 61) keeps only 64 and (127, 0) keeps every note, while
    // (60, 64) with the low bound first gives nothing.
    EXPECT_EQ(raw(p.pattern->getNotesInRange(60, 60)), (std::vector<EventNode*>{p.n60.get(), p.n60b.get()}));
    EXPECT_EQ(raw(p.pattern->getNotesInRange(127, 0)), raw(p.pattern->getNotes()));
    EXPECT_EQ(raw(p.pattern->getNotesInRange(64, 61)), (std::vector<EventNode*>{p.n64.get()}));
    EXPECT_TRUE(p.pattern->getNotesInRange(60, 64).empty());
    EXPECT_EQ(raw(p.pattern->getControllers(64)), (std::vector<EventNode*>{p.c64.get()}));
    EXPECT_TRUE(p.pattern->getControllers(1).empty());

    PatternNode notesOnly;
    notesOnly.addEvent(note(60));
    EXPECT_TRUE(notesOnly.getControllers(7).empty());
}

TEST(PatternQueries, EmptyPatternAndTrackGiveEmptyLists) {
    PatternNode pattern;
    TrackNode track;
    // TrackNode is used through a PatternNode pointer, so it answers these same queries.
    for (const PatternNode* node : std::initializer_list<const PatternNode*>{&pattern, &track}) {
        EXPECT_TRUE(node->getElementsOfClass<EventNode>().empty());
        EXPECT_TRUE(node->getNotes().empty());
        EXPECT_TRUE(node->getNotesInRange(127, 0).empty());
        EXPECT_TRUE(node->getControllers(7).empty());
    }
}

namespace {

// Hands back only the events before position 1: the typed queries must go through it.
class EarlyEventsPattern : public PatternNode {
public:
    using PatternNode::getElementsOfClass;
    // Filters the base result to positions below 1, which removes the note at 3.0 from every typed
    // query.
    EventList getElementsOfClass(const std::function<bool(const EventNode&)>& isInstance, double begin,
                                 double end) const override {
        EventList kept;
        for (const auto& e : PatternNode::getElementsOfClass(isInstance, begin, end)) {
            if (e->position() < 1.0) kept.push_back(e);
        }
        return kept;
    }
};

}  // namespace

TEST(PatternQueries, SubclassClassQueryReachesTheTypedQueries) {
    EarlyEventsPattern pattern;
    auto early = note(60, 0.5);
    auto late = note(60, 3.0);
    auto knob = controller(7);
    pattern.addEvent(early);
    pattern.addEvent(late);
    pattern.addEvent(knob);
    EXPECT_EQ(raw(pattern.getNotes()), (std::vector<EventNode*>{early.get()}));
    EXPECT_EQ(raw(pattern.getNotesInRange(60, 60)), (std::vector<EventNode*>{early.get()}));
    // The controller sits at position 0, so it passes the filter.
    EXPECT_EQ(raw(pattern.getControllers(7)), (std::vector<EventNode*>{knob.get()}));
    EXPECT_EQ(raw(pattern.getElementsOfClass<MidiNoteEvent>()), (std::vector<EventNode*>{early.get()}));
}
