// A MIDI sequence of exactly one platform track, its pattern track: every track lookup of the
// sequence class lands on it, so all events it writes go there whatever their channel. Writes one
// song-tree node with its length, loop, mute, solo and offset, and edits time ranges of the track.
//
// [one thread at a time] Texts go straight to standard output on the caller's thread.
#pragma once

#include <cstdint>
#include <memory>

#include "MIDISequences/MIDISequence.h"

class MIDIPattern : public MIDISequence {
public:
    // MIDISequence::make<MIDIPattern>() builds one.
    std::uint16_t trackCount() const { return trackCount_; }
    virtual MusicTrack musicTrack() const;
    virtual void setMusicTrack(MusicTrack track);

    // A new platform sequence with one new track; the count is not used.
    void create(std::uint16_t numberOfTracks = 1) override;
    // The track-length property of the pattern track.
    double getLength() override;
    // Always the pattern track.
    MusicTrack getTrack(std::int64_t trackIndex) override;
    void sequenceNodeToMusicSequence() override;
    // Both writers ignore `musicTrack` and write into the pattern track.
    void trackNodeToMusicTrack(const std::shared_ptr<TrackNode>& trackNode, MusicTrack musicTrack) override;
    void trackNodeToMusicSequence(const std::shared_ptr<TrackNode>& trackNode) override;
    void patternNodeToMusicTrack(const std::shared_ptr<PatternNode>& patternNode, MusicTrack musicTrack) override;
    void patternNodeToMusicSequence(const std::shared_ptr<PatternNode>& patternNode) override;
    // Need a song tree with a first track node; without one they print and stop.
    void saveToFile(const URL& url) override;
    // The pattern track follows the loaded sequence's first track.
    void loadFromFile(const URL& url) override;
    // Changes nothing.
    void setChannel(std::uint8_t channel);

    // Range editing. Times are corrected against the track length with a warning; an empty
    // range stops the edit before any track is touched.
    bool check(double& from, double& to);
    bool check(double& to);
    void clearRange(double from, double to);
    void cut(double from, double to);
    // Moves the range's events later by `to` (an amount, kept within 0 ... length).
    void move(double begin, double end, double to);
    void mergeFrom(const std::shared_ptr<MIDIPattern>& other);
    void mergeTo(const std::shared_ptr<MIDIPattern>& other);
    void mergeFrom(const std::shared_ptr<MIDIPattern>& other, double begin, double end, double to);
    void mergeTo(const std::shared_ptr<MIDIPattern>& other, double begin, double end, double to);
    void copyFrom(const std::shared_ptr<MIDIPattern>& other, double begin, double end, double to);
    void copyTo(const std::shared_ptr<MIDIPattern>& other, double begin, double end, double to);

protected:
    friend class MIDISequence;  // make() runs didConstruct()
    MIDIPattern() = default;
    void didConstruct() override;

private:
    // Source and destination tracks of a two-pattern edit; false (with its line) when one is missing.
    bool tracksFor(const std::shared_ptr<MIDIPattern>& other, MusicTrack& own, MusicTrack& others);
    bool hasTree();

    const std::uint16_t trackCount_ = 1;
    MusicTrack musicTrack_ = nullptr;
};
