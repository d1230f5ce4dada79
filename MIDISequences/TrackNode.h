// One track of the song tree: a pattern node with a list of patterns of its own and the mark of
// the tempo track.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "MIDISequences/PatternNode.h"

class TrackNode : public PatternNode {
public:
    using PatternList = std::vector<std::shared_ptr<PatternNode>>;

    TrackNode();

    // Gives the event the next identifier and this track as its track (its pattern stays).
    std::int64_t addEvent(const std::shared_ptr<EventNode>& event) override;
    // Own lines straight to standard output; the events' lines through safeprint.
    void dumpout() override;

    virtual bool isTempoTrack() const;
    virtual void setIsTempoTrack(bool tempo);
    virtual const PatternList& patterns() const;
    virtual void setPatterns(const PatternList& patterns);

    // clearEvents(), then clearPatterns().
    virtual void clear();
    // The first pattern with the id, or a new pattern node that is placed nowhere.
    virtual std::shared_ptr<PatternNode> getPattern(std::uint16_t id) const;
    // Links the pattern and its events to this track and appends it; returns its id.
    virtual std::uint16_t addPattern(const std::shared_ptr<PatternNode>& pattern);
    virtual bool removePatternById(std::uint16_t id);
    // Removes the first entry that is this very object.
    virtual bool removePattern(const std::shared_ptr<PatternNode>& pattern);
    // An index outside the list changes nothing.
    virtual void removePatternAtIndex(std::int64_t index);
    virtual std::int64_t getPatternCount() const;
    // A copy of the list.
    virtual PatternList patternChildren() const;
    virtual std::shared_ptr<PatternNode> patternChildWithUID(std::uint16_t id) const;
    // Null for an index outside the list.
    virtual std::shared_ptr<PatternNode> patternChildAtIndex(std::int64_t index) const;
    virtual void clearPatterns();

private:
    bool isTempoTrack_ = false;
    PatternList patterns_;
};
