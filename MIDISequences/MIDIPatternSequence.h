// A song made of sections of sixteen channel patterns. Each pattern that holds events is written
// into a platform track of its own, marked by a Channel Prefix (its channel) and a Sequence Number
// (its section), so a saved song reads back into the same sections and patterns.
//
// [one thread at a time] Texts go straight to standard output on the caller's thread; the
// pattern delegate is called there too.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "MIDISequences/MIDISequence.h"
#include "MIDISequences/PatternNode.h"
#include "MIDISequences/PatternSequenceDelegate.h"

class MIDIPatternSequence : public MIDISequence {
public:
    // One row of patterns; the index of a pattern is its channel.
    class Section {
    public:
        static constexpr std::int64_t channelCount = 16;
        Section();
        virtual ~Section() = default;
        Section(const Section&) = delete;
        Section& operator=(const Section&) = delete;
        virtual const std::vector<std::shared_ptr<PatternNode>>& patterns() const { return patterns_; }
        virtual std::vector<std::shared_ptr<PatternNode>>& patterns() { return patterns_; }
        virtual void setPatterns(const std::vector<std::shared_ptr<PatternNode>>& patterns) { patterns_ = patterns; }
        // Appends sixteen new patterns and names the first "New Pattern".
        virtual void create();
        // Empties every pattern's events.
        virtual void clear();

    private:
        std::vector<std::shared_ptr<PatternNode>> patterns_;
    };

    // MIDISequence::make<MIDIPatternSequence>() builds one.

    // Not owned.
    virtual std::weak_ptr<PatternSequenceDelegate> pattern_delegate() const { return patternDelegate_; }
    virtual void setPattern_delegate(const std::weak_ptr<PatternSequenceDelegate>& value) { patternDelegate_ = value; }
    virtual const std::vector<std::shared_ptr<Section>>& sections() const { return sections_; }
    virtual void setSections(const std::vector<std::shared_ptr<Section>>& value) { sections_ = value; }
    virtual std::uint16_t currentPatternIndex() const { return currentPatternIndex_; }
    virtual void setCurrentPatternIndex(std::uint16_t value) { currentPatternIndex_ = value; }
    virtual std::uint8_t currentChannelIndex() const { return currentChannelIndex_; }
    virtual void setCurrentChannelIndex(std::uint8_t value) { currentChannelIndex_ = value; }
    virtual std::shared_ptr<PatternNode> currentPattern() const { return currentPattern_; }
    virtual void setCurrentPattern(const std::shared_ptr<PatternNode>& value) { currentPattern_ = value; }

    // Sections bigger than this are refused by the look-up, so a small file cannot make a huge song.
    static constexpr std::uint16_t maxSections = 4096;

    // Pattern writing: every event goes into the given track; the track is not emptied first.
    void patternNodeToMusicTrack(const std::shared_ptr<PatternNode>& patternNode, MusicTrack musicTrack) override;
    // Does nothing: the tracks are built from the sections.
    void sequenceNodeToMusicSequence() override;
    // Every track index names the track a pattern is being written to while one is.
    MusicTrack getTrack(std::int64_t trackIndex) override;
    // Writes the whole song, then the music sequence as a standard MIDI file.
    void saveToFile(const URL& url) override;
    // A refused file leaves the song as it was; otherwise the file's tracks are read into
    // sections and patterns.
    void loadFromFile(const URL& url) override;
    // Reads the tempo track, then every track, into the patterns their markers select.
    void musicSequenceToSequenceNode() override;
    void iterateEvents(MusicTrack track, std::int64_t index) override;
    // Files every node but tempo ones in the current pattern; the markers first move it. Of the
    // tempo track's events only its markers go into a pattern; the rest stay in the tempo track.
    bool fileReadNode(std::uint16_t trackNumber, const std::shared_ptr<EventNode>& node) override;
    // The walk's texts go to standard output without the class prefix; the channel
    // assignments and patches are left as the plain reading pass set them.
    void walkSay(const std::string& text) override;
    void walkReport(int line, const char* kind, OSStatus status, const char* tail) override;
    std::string walkPrefix() const override { return ""; }
    bool walkRecordsChannels() const override { return false; }

    virtual void musicTrackToPatterns();
    virtual void patternsToMusicSequence();
    virtual void createSection();
    virtual void deleteSection(std::uint16_t index);
    virtual void clearSection(std::uint16_t index);
    virtual void clearAllSections();
    virtual void moveSection(std::uint16_t, std::uint16_t) {}
    virtual void muteSection(std::uint16_t) {}
    virtual void soloSection(std::uint16_t) {}
    virtual std::shared_ptr<PatternNode> getPattern(std::uint16_t sectionIndex, std::uint8_t channelIndex);
    virtual void setPattern(const std::shared_ptr<PatternNode>& patternNode, std::uint16_t sectionIndex,
                            std::uint8_t channelIndex);
    virtual void copyPattern(const std::shared_ptr<PatternNode>&, std::uint16_t, std::uint8_t) {}
    virtual void clearPattern(std::uint16_t sectionIndex, std::uint8_t channelIndex);
    virtual void movePattern(std::uint16_t, std::uint8_t, std::uint16_t, std::uint8_t) {}
    virtual void soloPattern(std::uint16_t, std::uint8_t, std::uint16_t, std::uint8_t) {}
    virtual void mutePattern(std::uint16_t, std::uint8_t, std::uint16_t, std::uint8_t) {}
    virtual void muteTrack(std::uint8_t) {}
    virtual void soloTrack(std::uint8_t) {}
    // Deletes the tracks no written pattern holds, empties the rest, then writes every section.
    virtual void updateSequence();
    virtual void updateSection(std::uint16_t sectionIndex);
    virtual void updateTrack(std::uint8_t channelIndex);
    virtual void updatePattern(std::uint16_t) {}

protected:
    friend class MIDISequence;  // make() runs didConstruct()
    MIDIPatternSequence() = default;
    void didConstruct() override;

private:
    void writePattern(const std::shared_ptr<PatternNode>& pattern, std::uint16_t section, std::uint8_t channel);
    // Deletes the pattern's track, when it names one, and forgets it.
    void unlink(PatternNode& pattern);
    bool sectionExists(std::uint16_t index) const { return index < sections_.size(); }
    bool storeInCurrentPattern(const std::shared_ptr<EventNode>& node);
    void storePendingMarkers();
    // A pattern's events and track as they were before a load.
    struct KeptPattern {
        std::shared_ptr<PatternNode> pattern;
        PatternNode::EventList events;
        MusicTrack link = nullptr;
    };
    // Puts back the song of before a load that ran out of memory and says why it was refused;
    // `shown` is the number of sections the delegate was last told of.
    void refuseForMemory(std::vector<std::shared_ptr<Section>> sections, const std::vector<KeptPattern>& patterns,
                         std::size_t shown, double length) noexcept;

    std::weak_ptr<PatternSequenceDelegate> patternDelegate_;
    std::vector<std::shared_ptr<Section>> sections_;
    std::uint16_t currentPatternIndex_ = 0;
    std::uint8_t currentChannelIndex_ = 0;
    std::shared_ptr<PatternNode> currentPattern_;
    // The track every lookup names while a pattern is written.
    MusicTrack writeTarget_ = nullptr;
    // Markers read before the first other event of the track being read.
    std::vector<std::shared_ptr<EventNode>> pendingMarkers_;
    bool trackStarted_ = true;
    bool walkingTempoTrack_ = false;
    // While a file is read, new sections take their names from the file.
    bool readingFile_ = false;
};
