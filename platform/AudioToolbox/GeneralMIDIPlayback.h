// Plays channel messages by a tempo map through a General MIDI synthesiser (FluidSynth with a
// sound font) on the sound card (SDL, 48000 Hz stereo; every playing playback is mixed into one
// stream). Without the sound font it plays silence; without a sound card it keeps time on the
// steady clock. Either way it prints one line saying so.
// The synthesiser and its sound font are made once per process and shared by every playback;
// each playing playback has a block of 16 channels and 256 voices of its own on it (up to 15 play
// at once), reset when the playback takes it, so that no song changes another's sound (a song's
// channel-mode messages only end the notes of its channel, as a General MIDI receiver's). A playback
// that has sent its last message and whose notes have ended gives its block to the next playback
// that finds none free, and keeps time on the steady clock. The sound card's callback resets a
// block that a playback takes before its first message, sends each playback's messages on their
// frames and renders the synthesiser once.
// [one caller thread at a time] The sound card's callback only reads what construction prepared,
// renders the synthesiser and moves the playhead; it neither allocates nor locks. A stop ends its
// notes under the device's own lock, which SDL holds around every callback; the callback cuts
// what still rings on the block a short release later.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "AVFoundation/AVAudioSequencer.h"
#include "AudioToolbox/TrackChannelMessages.h"

namespace kivo {

class GeneralMIDIOutput;
struct GeneralMIDISynth;

class GeneralMIDIPlayback {
public:
    static constexpr double kSampleRate = 48000.0;

    using Message = smf::ChannelMessage;

    // `messages` in time order.
    GeneralMIDIPlayback(std::vector<Message> messages, const AVAudioSequencer::TempoMap& tempo);
    ~GeneralMIDIPlayback();
    GeneralMIDIPlayback(const GeneralMIDIPlayback&) = delete;
    GeneralMIDIPlayback& operator=(const GeneralMIDIPlayback&) = delete;

    // Plays on from the playhead (on the steady clock alone when nothing is left to send); stop()
    // keeps it and silences what sounds.
    void start();
    void stop();
    bool isPlaying() const { return playing_; }
    // The playhead in beats of the tempo map.
    double beats() const;

    // The sound font that new playbacks load; empty gives the installed TimGM6mb.
    static void setSoundFontPath(std::string path);
    // [any thread] Makes the shared synthesiser with the current sound font unless it is made;
    // playbacks made afterwards find it ready. A slow call the first time (the sound font loads).
    static void prepareSynth();
    // Synthesisers made so far in this process (a sound font that failed to load counts none).
    static uint64_t synthsMade();
    // Playbacks that can play at once: one per block of 16 channels. FluidSynth marks a free voice
    // with channel 255 and works on free voices in messages to that channel: the blocks stop
    // below it.
    static constexpr int kBlocks = 15;

    // Test hooks: a function the sound card's callback calls on its own thread as it begins
    // (true) and ends (false); one that the starting thread calls right after it opens the sound
    // card, before start() returns (a slow machine's pause there); and holding back the callbacks,
    // as a lost device does.
    static void setCallbackObserver(void (*observer)(bool entering));
    static void setOpenObserver(void (*observer)());
    static void holdSoundCard(bool held);

    // [sound card's thread, or a test's while the playback is stopped] The next `frames` frames,
    // interleaved stereo, the messages due in them sent on their frames.
    void render(float* out, uint32_t frames) noexcept;

private:
    friend class GeneralMIDIOutput;

    // [rendering thread] Sends the messages due up to frame `done` of the block that starts at
    // the playhead; returns the block frame (at most `frames`) of the next message.
    uint32_t sendDue(uint32_t done, uint32_t frames) noexcept;
    void send(const Message& message) noexcept;
    // [caller] The state that the messages before the playhead left on each channel (parameters,
    // controllers, program with its bank, bend and pressures): what a resumed playback sends
    // after the reset.
    void prepareResume();
    // [rendering thread] Gives the playback's channel block the state a song starts with, then
    // sends what prepareResume() found.
    void resetBlock() noexcept;
    // Lifts the pedals of this playback's channel block and ends its sounding notes.
    void releaseNotes() noexcept;
    // [rendering thread, or a caller while no callback runs] Whether the last message is sent,
    // every note has ended and a release has passed since the last message.
    bool ended() const noexcept;
    // Renders the playbacks that share `synth` (every entry of `group` that uses it) into `out`,
    // added to what is there, and moves their playheads on by `frames`.
    static void renderGroup(GeneralMIDISynth* synth, GeneralMIDIPlayback* const* group, std::size_t count,
                            float* out, uint32_t frames) noexcept;
    uint64_t playheadFrames() const;

    std::vector<Message> messages_;
    std::vector<uint64_t> messageFrames_;
    AVAudioSequencer::TempoMap tempo_;
    std::shared_ptr<GeneralMIDISynth> synth_;
    // The synthesiser's channel of the playback's channel 0: 16 times its block; and whether
    // the block still needs its reset. Set before the playback enters the sound card's slots.
    int channelBase_ = 0;
    bool resetPending_ = false;
    std::vector<Message> resumeState_;
    // The rendering thread's count of sounding notes per channel and key: what a stop must end
    // on the shared synthesiser.
    std::array<uint8_t, 16 * 128> sounding_{};
    bool playing_ = false;
    // Mixed into the sound card's stream while it plays; cleared by the output when it takes
    // the block of an ended playback.
    std::atomic<bool> inOutput_{false};
    // Frames played; off the sound card, those up to the last stop or up to leaving the stream.
    std::atomic<uint64_t> frames_{0};
    // When the playhead left frames_ for the steady clock.
    std::atomic<double> clockStart_{0.0};
    // The sound card's thread while it plays: the next message to send.
    std::size_t next_ = 0;
};

}  // namespace kivo
