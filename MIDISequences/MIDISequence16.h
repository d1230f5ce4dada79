// A MIDI sequence fixed at sixteen tracks, one per MIDI channel: it checks that its platform
// sequence still has them, lists a track's events as time-stamped record copies and plays the
// sequence through a (silent) music player. [one thread at a time]
#pragma once

#include <any>
#include <concepts>
#include <cstdint>
#include <memory>
#include <vector>

#include "AudioToolbox/MusicPlayer.h"
#include "MIDISequences/MIDISequence.h"

class MIDISequence16 : public MIDISequence {
public:
    // One listed event: its type code, its time in beats and a copy of its payload record.
    struct TimedMIDIEvent {
        std::uint32_t eventType = 0;
        double eventTimeStamp = 0.0;
        std::any event;
    };

    static std::shared_ptr<MIDISequence16> make() { return MIDISequence::make<MIDISequence16>(); }

    // Stops and disposes of the players that play() started.
    ~MIDISequence16() override;

    static constexpr std::uint8_t trackCount = 16;

    // True when the platform sequence has a track at each index 0 to 15.
    virtual bool checkTracks();
    // The events of the listed types of a track, in the iterator's order. Records of variable
    // length keep their head and first data byte only.
    // An integer (0 too) names a track index, counted without the tempo track.
    template <std::integral Index>
    std::vector<TimedMIDIEvent> getTrackEvents(Index trackIndex) {
        return getTrackEvents(getTrack(static_cast<std::int64_t>(trackIndex)));
    }
    std::vector<TimedMIDIEvent> getTrackEvents(MusicTrack track);
    // Starts a further player on the whole sequence; it plays until this object goes.
    void play();

protected:
    MIDISequence16() = default;
    // Sixteen tracks once the base has made its first one.
    void didConstruct() override;

private:
    friend class MIDISequence;

    std::vector<MusicPlayer> players_;
};
