// Root of the song tree: a tempo track, the music tracks in index order and two texts. Also holds
// the process-wide counter from which every event added to a track or pattern takes its uid.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "MIDISequences/TrackNode.h"

class SequenceNode : public std::enable_shared_from_this<SequenceNode> {
public:
    using TrackList = std::vector<std::shared_ptr<TrackNode>>;

    static constexpr std::uint16_t maxTracks = 1000;
    // Channels of the tracks made by construction are one byte wide.
    static constexpr std::uint16_t maxChannelTracks = 256;

    // A tempo track and one music track; the uid counter starts again at 1.
    static std::shared_ptr<SequenceNode> create();
    // Track i on channel i. 0 gives one track; 257 to 1000 give 256 tracks with the limit
    // message for 256; above maxTracks, the limit message and one track.
    static std::shared_ptr<SequenceNode> create(std::uint16_t trackCount);

    virtual ~SequenceNode() = default;
    SequenceNode(const SequenceNode&) = delete;
    SequenceNode& operator=(const SequenceNode&) = delete;

    // The next event identifier. Shared by every tree of the process.
    static std::int64_t counter();
    static void setCounter(std::int64_t value);
    // Hands out the counter's value and raises it; at its largest value it stays there.
    static std::int64_t drawIdentifier();

    virtual std::uint16_t numberOfTracks() const;
    virtual void setNumberOfTracks(std::uint16_t count);
    virtual std::shared_ptr<TrackNode> tempoTrack() const;
    virtual void setTempoTrack(const std::shared_ptr<TrackNode>& track);
    virtual const TrackList& tracks() const;
    // Replaces the list; numberOfTracks follows its length.
    virtual void setTracks(const TrackList& tracks);
    virtual const std::string& text() const;
    virtual void setText(const std::string& text);
    virtual const std::string& copyright() const;
    virtual void setCopyright(const std::string& copyright);

    // Appends a music track on channel 0 and returns its id; 0 and the limit message when full.
    virtual std::uint16_t addTrack();
    virtual void removeTrack(std::uint16_t id);
    virtual std::shared_ptr<TrackNode> getrack(std::uint16_t id) const;
    // The track at the index, clamped to the last with a warning; null when there is no track.
    virtual std::shared_ptr<TrackNode> getTrack(std::uint16_t index) const;
    // Null when the tempo track was set absent.
    virtual std::shared_ptr<TrackNode> getTempoTrack() const;
    virtual std::uint16_t getTrackCount() const;
    // A copy of the music track list.
    virtual TrackList children() const;
    virtual std::shared_ptr<TrackNode> child(std::uint16_t index) const;
    // Empties every track; tracks, texts and the uid counter stay.
    virtual void clear();
    // Prints the whole tree straight to standard output; the events' lines go through safeprint.
    virtual void diagnostics();

    // "<SequenceNode: 0x…>".
    std::string debugDescription() const;

protected:
    SequenceNode() = default;
    // The construction steps that need the node's own shared pointer.
    virtual void build();

private:
    static std::atomic<std::int64_t> counter_;

    std::uint16_t numberOfTracks_ = 1;
    std::shared_ptr<TrackNode> tempoTrack_;
    TrackList tracks_;
    std::string text_ = "Song Beschreibung";
    std::string copyright_ = "Alle Rechte vorbehalten.";
};
