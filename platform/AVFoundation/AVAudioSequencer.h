// An audio sequencer bound to an audio engine: it loads a standard MIDI file through our codec
// and, while the engine renders, hands each track's events due in a cycle to the track's
// destination unit as MIDI render events with their sample offsets. It makes no sound of its own.
// While the engine runs (on the sound card or in manual rendering) the playhead moves by the
// frames rendered times the rate through the file's tempo map; without a running engine it moves
// with a clock times the rate and nothing is delivered. Past the end it runs on. A stop, a new
// position or a new file ends, in the next cycle, every note a destination still holds.
// [one caller thread at a time] Every call but engineWillRender(); that one runs on the render
// thread and neither allocates, locks nor waits.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "AVFoundation/AVAudioEngine.h"
#include "AVFoundation/AVMusicTrack.h"
#include "Dispatch/Clock.h"
#include "Foundation/Error.h"
#include "Foundation/PropertyList.h"
#include "Foundation/URL.h"

using AVMusicSequenceLoadOptions = uint32_t;
// Default: a file's tracks stay as they are.
constexpr AVMusicSequenceLoadOptions AVMusicSequenceLoadSMF_PreserveTracks = 0;
// A file's channels become one track each (as load flag 1 of music sequences).
constexpr AVMusicSequenceLoadOptions AVMusicSequenceLoadSMF_ChannelsToTracks = 1;

using AVMusicTimeStamp = double;

class AVAudioSequencer final : public AVAudioEngineRenderObserver {
public:
    // Beats and seconds of a file: 120 beats per minute until its first tempo event.
    class TempoMap {
    public:
        // (beat, beats per minute) pairs in time order; invalid tempi are skipped.
        void build(const std::vector<std::pair<double, double>>& changes);
        double secondsForBeats(double beats) const noexcept;
        double beatsForSeconds(double seconds) const noexcept;

    private:
        struct Segment {
            double beat;
            double seconds;
            double bpm;
        };
        std::vector<Segment> segments_{Segment{0.0, 0.0, 120.0}};
    };

    // The playhead moves with `clock` (the system's steady clock when null). The sequencer takes
    // part in every render cycle of the engine for as long as it lives.
    explicit AVAudioSequencer(std::shared_ptr<AVAudioEngine> engine, std::shared_ptr<kivo::Clock> clock = nullptr);
    ~AVAudioSequencer() override;
    AVAudioSequencer(const AVAudioSequencer&) = delete;
    AVAudioSequencer& operator=(const AVAudioSequencer&) = delete;

    // Replace what is loaded, stop playback and put the playhead at beat 0. A refused file gives
    // an error of the status domain and changes nothing.
    std::expected<void, Error> loadFromURL(const URL& url, AVMusicSequenceLoadOptions options);
    std::expected<void, Error> loadFromData(std::span<const uint8_t> data, AVMusicSequenceLoadOptions options);

    // The tempo track (never delivered: it holds no channel message) and the other tracks in order.
    std::shared_ptr<AVMusicTrack> tempoTrack() const { return tempoTrack_; }
    std::vector<std::shared_ptr<AVMusicTrack>> tracks() const { return tracks_; }

    // Nothing to get ready: the events are held decoded from the load on.
    void prepareToPlay() {}
    // An error when nothing is loaded, or when a test armed a failure.
    std::expected<void, Error> startAndReturnError();
    // Keeps the playhead where playback stopped.
    void stop();
    bool isPlaying() const { return playing_; }

    AVMusicTimeStamp currentPositionInBeats() const;
    // Negative beats give 0; a non-finite value is ignored.
    void setCurrentPositionInBeats(AVMusicTimeStamp beats);
    double currentPositionInSeconds() const;

    float rate() const { return rate_; }
    // A non-finite or non-positive rate is refused; the rate stays.
    void setRate(float rate);

    // Empty: the sequencer keeps no metadata of a file.
    std::map<std::string, PropertyListValue> userInfo() const { return {}; }

    // [render thread]
    void engineWillRender(AVAudioEngine& engine, AUAudioFrameCount frames, double sampleRate) noexcept override;

private:
    struct Score;
    struct Transport;

    std::expected<void, Error> loadBytes(std::span<const uint8_t> bytes, AVMusicSequenceLoadOptions options);
    // Playhead in file seconds on the caller's side.
    double positionSeconds() const;
    // Hands the current transport state to the render thread; `seek`: delivery starts again at
    // the playhead.
    void publish(bool seek = true);

    std::shared_ptr<AVAudioEngine> engine_;
    std::shared_ptr<kivo::Clock> clock_;
    std::shared_ptr<const Score> score_;
    std::shared_ptr<AVMusicTrack> tempoTrack_;
    std::vector<std::shared_ptr<AVMusicTrack>> tracks_;
    bool loaded_ = false;
    bool playing_ = false;
    double anchorSeconds_ = 0.0;
    double anchorClock_ = 0.0;
    float rate_ = 1.0f;
    std::uint64_t generation_ = 0;
    std::uint64_t seekGeneration_ = 0;

    // Notes a destination has been sent a note-on for and no note-off since.
    struct HeldNotes {
        const AVAudioNode* destination = nullptr;
        std::uint64_t keys[16][2] = {};
        bool any = false;
    };
    static constexpr std::size_t kHeldDestinations = 32;

    void noteSent(const AVAudioNode* destination, const uint8_t* bytes, uint16_t length) noexcept;
    void releaseHeldNotes(AVAudioEngine& engine) noexcept;

    std::atomic<Transport*> transport_{nullptr};
    // The render thread's playhead in file seconds and the publication it belongs to.
    std::atomic<double> renderedSeconds_{0.0};
    std::atomic<std::uint64_t> renderedGeneration_{0};
    // Render thread only.
    std::uint64_t seenGeneration_ = 0;
    std::uint64_t seenSeekGeneration_ = 0;
    // The stretch since the last seek or change of rate: the playhead is its start plus its
    // frames times the rate over the sample rate, so no rounding adds up over a long run.
    double stretchStartSeconds_ = 0.0;
    std::uint64_t stretchFrames_ = 0;
    double stretchRate_ = 1.0;
    double stretchSampleRate_ = 0.0;
    HeldNotes held_[kHeldDestinations];
};

// Test seam: the next startAndReturnError() of any sequencer fails with this status.
struct AVAudioSequencerTestHooks {
    static void failNextStart(OSStatus status);
    static void reset();
};
