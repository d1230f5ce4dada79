// Plays channel messages by a tempo map through a General MIDI synthesiser (FluidSynth with a
// sound font) on the sound card (SDL, 48000 Hz stereo; every playing playback is mixed into one
// stream). Without the sound font it plays silence; without a sound card it keeps time on the
// steady clock. Either way it prints one line saying so.
// [one caller thread at a time] The sound card's callback only reads what construction prepared,
// renders the synthesiser and moves the playhead; it neither allocates nor locks.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "AVFoundation/AVAudioSequencer.h"
#include "AudioToolbox/TrackChannelMessages.h"

struct _fluid_hashtable_t;
struct _fluid_synth_t;

namespace kivo {

class GeneralMIDIOutput;

class GeneralMIDIPlayback {
public:
    static constexpr double kSampleRate = 48000.0;

    using Message = smf::ChannelMessage;

    // `messages` in time order.
    GeneralMIDIPlayback(std::vector<Message> messages, const AVAudioSequencer::TempoMap& tempo);
    ~GeneralMIDIPlayback();
    GeneralMIDIPlayback(const GeneralMIDIPlayback&) = delete;
    GeneralMIDIPlayback& operator=(const GeneralMIDIPlayback&) = delete;

    // Plays on from the playhead; stop() keeps it and silences what sounds.
    void start();
    void stop();
    bool isPlaying() const { return playing_; }
    // The playhead in beats of the tempo map.
    double beats() const;

    // The sound font that new playbacks load; empty gives the installed TimGM6mb.
    static void setSoundFontPath(std::string path);

    // [sound card's thread, or a test's while the playback is stopped] The next `frames` frames,
    // interleaved stereo, the messages due in them sent on their frames.
    void render(float* out, uint32_t frames) noexcept;

private:
    void send(const Message& message) noexcept;
    void synthesize(float* out, uint32_t frames) noexcept;
    uint64_t playheadFrames() const;

    std::vector<Message> messages_;
    std::vector<uint64_t> messageFrames_;
    AVAudioSequencer::TempoMap tempo_;
    _fluid_hashtable_t* settings_ = nullptr;
    _fluid_synth_t* synth_ = nullptr;
    bool playing_ = false;
    // Mixed into the sound card's stream while it plays.
    bool inOutput_ = false;
    // Frames played; without a sound card, those up to the last stop.
    std::atomic<uint64_t> frames_{0};
    double clockStart_ = 0.0;
    // The sound card's thread while it plays: the next message to send, and the synthesiser's
    // planes before they are interleaved.
    std::size_t next_ = 0;
    static constexpr std::size_t kPlaneFrames = 1024;
    std::vector<float> left_;
    std::vector<float> right_;
};

}  // namespace kivo
