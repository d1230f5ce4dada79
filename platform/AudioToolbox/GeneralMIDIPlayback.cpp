#include "AudioToolbox/GeneralMIDIPlayback.h"

#include <fluidsynth.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <array>
#include <chrono>
#include <mutex>
#include <thread>

#include "AVFoundation/SoundCard.h"
#include "Dispatch/Clock.h"

namespace kivo {

namespace {

constexpr const char* kInstalledSoundFont = "/usr/share/sounds/sf2/TimGM6mb.sf2";
constexpr int kCallbackFrames = 512;

std::mutex soundFontMutex;
std::string soundFontOverride;

std::atomic<uint64_t> synthsMadeCount{0};

void printPlaybackLine(const std::string& text) {
    const std::string line = "MusicPlayer: " + text + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

double steadySeconds() { return SteadyClock().now(); }

std::string soundFontPath() {
    std::lock_guard lock(soundFontMutex);
    return soundFontOverride.empty() ? kInstalledSoundFont : soundFontOverride;
}

}  // namespace

// The process's synthesiser for one sound font (no synthesiser when the font did not load).
// [the rendering thread] renders it and sends to it; nothing else does while it renders.
struct GeneralMIDISynth {
    static constexpr std::size_t kPlaneFrames = 1024;

    std::string path;
    fluid_settings_t* settings = nullptr;
    fluid_synth_t* synth = nullptr;
    // The synthesiser's planes before they are added into the interleaved stream.
    std::vector<float> left = std::vector<float>(kPlaneFrames);
    std::vector<float> right = std::vector<float>(kPlaneFrames);

    GeneralMIDISynth() = default;
    GeneralMIDISynth(const GeneralMIDISynth&) = delete;
    GeneralMIDISynth& operator=(const GeneralMIDISynth&) = delete;
    ~GeneralMIDISynth() {
        if (synth) delete_fluid_synth(synth);
        if (settings) delete_fluid_settings(settings);
    }

    // Adds `frames` frames of the synthesiser into `out` (interleaved stereo).
    void synthesize(float* out, uint32_t frames) noexcept {
        if (!synth) return;
        // The planar call: the interleaving one allocates in every block.
        float* planes[2] = {left.data(), right.data()};
        while (frames > 0) {
            const uint32_t n = std::min<uint32_t>(frames, static_cast<uint32_t>(kPlaneFrames));
            std::fill_n(left.data(), n, 0.0f);
            std::fill_n(right.data(), n, 0.0f);
            fluid_synth_process(synth, static_cast<int>(n), 0, nullptr, 2, planes);
            for (uint32_t i = 0; i < n; ++i) {
                *out++ += left[i];
                *out++ += right[i];
            }
            frames -= n;
        }
    }
};

namespace {

std::mutex synthMutex;
std::shared_ptr<GeneralMIDISynth> currentSynth;

// The shared synthesiser for the current sound font, made on the first call for that font.
std::shared_ptr<GeneralMIDISynth> sharedSynth() {
    const std::string path = soundFontPath();
    // A second caller waits here for the synthesiser the first one is making.
    std::lock_guard lock(synthMutex);
    if (currentSynth && currentSynth->path == path) return currentSynth;
    static std::once_flag quiet;
    // FluidSynth's own messages would go to the terminal; this class reports what matters.
    std::call_once(quiet, [] {
        for (int level = 0; level < LAST_LOG_LEVEL; ++level) fluid_set_log_function(level, nullptr, nullptr);
    });
    auto made = std::make_shared<GeneralMIDISynth>();
    made->path = path;
    made->settings = new_fluid_settings();
    if (made->settings) {
        fluid_settings_setnum(made->settings, "synth.sample-rate", GeneralMIDIPlayback::kSampleRate);
        // One thread calls the synthesiser at a time: the sound card's, or a caller's while the
        // sound card is closed. One core: no rendering threads to hand blocks to and wait for.
        fluid_settings_setint(made->settings, "synth.threadsafe-api", 0);
        fluid_settings_setint(made->settings, "synth.cpu-cores", 1);
        made->synth = new_fluid_synth(made->settings);
    }
    if (made->synth && fluid_synth_sfload(made->synth, path.c_str(), 1) == FLUID_FAILED) {
        delete_fluid_synth(made->synth);
        made->synth = nullptr;
    }
    if (made->synth) synthsMadeCount.fetch_add(1, std::memory_order_relaxed);
    currentSynth = made;
    return made;
}

}  // namespace

// One sound-card stream that every playing playback is mixed into: drivers may open only one.
// [callers] add and remove under the mutex; [sound card's thread] the callback reads the slots.
class GeneralMIDIOutput {
public:
    static constexpr std::size_t kSlots = 32;

    static GeneralMIDIOutput& shared() {
        // Never destroyed: a playback may stop during exit.
        static GeneralMIDIOutput* output = new GeneralMIDIOutput();
        return *output;
    }

    // Opens the stream for the first playback; false with SDL's text when it cannot. A playback
    // that starts from its beginning while nothing plays finds the synthesiser reset.
    bool add(GeneralMIDIPlayback* playback, bool fromTheStart, std::string& error) {
        std::lock_guard lock(mutex_);
        if (users_ == 0 && fromTheStart && playback->synth_->synth) fluid_synth_system_reset(playback->synth_->synth);
        if (device_ == 0 && !open(error)) return false;
        for (auto& slot : slots_) {
            GeneralMIDIPlayback* expected = nullptr;
            if (slot.compare_exchange_strong(expected, playback)) {
                ++users_;
                return true;
            }
        }
        error = "Too many players play at once";
        if (users_ == 0) close();
        return false;
    }

    // Returns once no callback renders the playback and its notes are ended; the last one
    // closes the stream.
    void remove(GeneralMIDIPlayback* playback) {
        std::lock_guard lock(mutex_);
        for (auto& slot : slots_) {
            if (slot.load() != playback) continue;
            if (users_ == 1) {
                slot.store(nullptr);
                users_ = 0;
                close();
                // No callback runs: the caller silences the synthesiser itself.
                playback->silence();
                return;
            }
            // Others play on the synthesiser: the callback ends this one's notes, then lets go.
            playback->stopping_.store(true, std::memory_order_release);
            while (slot.load(std::memory_order_acquire) == playback)
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            playback->stopping_.store(false, std::memory_order_relaxed);
            --users_;
            return;
        }
    }

private:
    GeneralMIDIOutput() = default;

    static constexpr uint32_t kChunkFrames = 4096;

    bool open(std::string& error) {
        device_ = openSoundCard(static_cast<int>(GeneralMIDIPlayback::kSampleRate), kCallbackFrames,
                                &GeneralMIDIOutput::callback, this, error);
        return device_ != 0;
    }

    void close() {
        // Returns once no callback runs.
        closeSoundCard(device_);
        device_ = 0;
    }

    static void callback(void* self, uint8_t* stream, int length) {
        auto& output = *static_cast<GeneralMIDIOutput*>(self);
        auto* out = reinterpret_cast<float*>(stream);
        auto remaining = static_cast<uint32_t>(length / static_cast<int>(2 * sizeof(float)));
        std::memset(out, 0, static_cast<std::size_t>(remaining) * 2 * sizeof(float));
        std::array<GeneralMIDIPlayback*, kSlots> group{};
        std::array<GeneralMIDISynth*, kSlots> rendered{};
        while (remaining > 0) {
            const uint32_t frames = std::min(remaining, kChunkFrames);
            std::size_t count = 0;
            for (auto& slot : output.slots_) {
                GeneralMIDIPlayback* playback = slot.load(std::memory_order_acquire);
                if (!playback) continue;
                if (playback->stopping_.load(std::memory_order_acquire)) {
                    playback->releaseNotes();
                    slot.store(nullptr, std::memory_order_release);
                    continue;
                }
                group[count++] = playback;
            }
            // Each synthesiser renders once, with every playback that plays on it.
            std::size_t synths = 0;
            for (std::size_t i = 0; i < count; ++i) {
                GeneralMIDISynth* synth = group[i]->synth_.get();
                if (std::find(rendered.begin(), rendered.begin() + static_cast<std::ptrdiff_t>(synths), synth) !=
                    rendered.begin() + static_cast<std::ptrdiff_t>(synths))
                    continue;
                rendered[synths++] = synth;
                GeneralMIDIPlayback::renderGroup(synth, group.data(), count, out, frames);
            }
            out += 2 * frames;
            remaining -= frames;
        }
    }

    std::mutex mutex_;
    uint32_t device_ = 0;
    int users_ = 0;
    std::array<std::atomic<GeneralMIDIPlayback*>, kSlots> slots_{};
};

void GeneralMIDIPlayback::setSoundFontPath(std::string path) {
    std::lock_guard lock(soundFontMutex);
    soundFontOverride = std::move(path);
}

void GeneralMIDIPlayback::prepareSynth() { sharedSynth(); }

uint64_t GeneralMIDIPlayback::synthsMade() { return synthsMadeCount.load(std::memory_order_relaxed); }

GeneralMIDIPlayback::GeneralMIDIPlayback(std::vector<Message> messages, const AVAudioSequencer::TempoMap& tempo)
    : messages_(std::move(messages)), tempo_(tempo), synth_(sharedSynth()) {
    messageFrames_.reserve(messages_.size());
    for (const auto& message : messages_) {
        const double frame = std::round(tempo_.secondsForBeats(message.beat) * kSampleRate);
        messageFrames_.push_back(frame > 0.0 ? static_cast<uint64_t>(std::min(frame, 1e18)) : 0);
    }
    if (!synth_->synth)
        printPlaybackLine("ERROR: The sound font " + synth_->path + " could not be loaded; the player keeps time silently.");
}

GeneralMIDIPlayback::~GeneralMIDIPlayback() { stop(); }

void GeneralMIDIPlayback::start() {
    if (playing_) return;
    const uint64_t from = frames_.load(std::memory_order_relaxed);
    next_ = static_cast<std::size_t>(std::lower_bound(messageFrames_.begin(), messageFrames_.end(), from) -
                                     messageFrames_.begin());
    playing_ = true;
    std::string error;
    inOutput_ = GeneralMIDIOutput::shared().add(this, from == 0, error);
    if (inOutput_) return;
    printPlaybackLine("ERROR: No sound card: " + error + "; the player keeps time silently.");
    clockStart_ = steadySeconds();
}

void GeneralMIDIPlayback::stop() {
    if (!playing_) return;
    if (inOutput_) {
        GeneralMIDIOutput::shared().remove(this);
        inOutput_ = false;
    } else {
        frames_.store(playheadFrames(), std::memory_order_relaxed);
    }
    playing_ = false;
}

void GeneralMIDIPlayback::silence() noexcept {
    if (synth_->synth) fluid_synth_all_sounds_off(synth_->synth, -1);
    releaseNotes();
}

void GeneralMIDIPlayback::releaseNotes() noexcept {
    fluid_synth_t* synth = synth_->synth;
    for (int channel = 0; channel < 16; ++channel) {
        if (synth && (sustained_ & (1u << channel))) fluid_synth_cc(synth, channel, 64, 0);
        for (int key = 0; key < 128; ++key) {
            uint8_t& count = sounding_[static_cast<std::size_t>(channel * 128 + key)];
            for (; count > 0; --count)
                if (synth) fluid_synth_noteoff(synth, channel, key);
        }
    }
    sustained_ = 0;
}

uint64_t GeneralMIDIPlayback::playheadFrames() const {
    const uint64_t frames = frames_.load(std::memory_order_relaxed);
    if (!playing_ || inOutput_) return frames;
    return frames + static_cast<uint64_t>(std::max(0.0, steadySeconds() - clockStart_) * kSampleRate);
}

double GeneralMIDIPlayback::beats() const {
    return tempo_.beatsForSeconds(static_cast<double>(playheadFrames()) / kSampleRate);
}

uint32_t GeneralMIDIPlayback::sendDue(uint32_t done, uint32_t frames) noexcept {
    const uint64_t at = frames_.load(std::memory_order_relaxed);
    while (next_ < messages_.size()) {
        const uint64_t due = messageFrames_[next_];
        if (due > at + done) return static_cast<uint32_t>(std::min<uint64_t>(frames, due - at));
        send(messages_[next_]);
        ++next_;
    }
    return frames;
}

void GeneralMIDIPlayback::renderGroup(GeneralMIDISynth* synth, GeneralMIDIPlayback* const* group, std::size_t count,
                                      float* out, uint32_t frames) noexcept {
    uint32_t done = 0;
    while (done < frames) {
        // Render up to the next message's frame of any of them, then send it: onsets fall on their frame.
        uint32_t until = frames;
        for (std::size_t i = 0; i < count; ++i)
            if (group[i]->synth_.get() == synth) until = std::min(until, group[i]->sendDue(done, frames));
        synth->synthesize(out + 2 * static_cast<std::size_t>(done), until - done);
        done = until;
    }
    for (std::size_t i = 0; i < count; ++i)
        if (group[i]->synth_.get() == synth)
            group[i]->frames_.store(group[i]->frames_.load(std::memory_order_relaxed) + frames, std::memory_order_relaxed);
}

void GeneralMIDIPlayback::render(float* out, uint32_t frames) noexcept {
    std::memset(out, 0, static_cast<std::size_t>(frames) * 2 * sizeof(float));
    GeneralMIDIPlayback* self = this;
    renderGroup(synth_.get(), &self, 1, out, frames);
}

void GeneralMIDIPlayback::send(const Message& message) noexcept {
    fluid_synth_t* synth = synth_->synth;
    if (!synth || message.length == 0) return;
    const int channel = message.bytes[0] & 0x0F;
    const int a = message.bytes[1] & 0x7F;
    const int b = message.bytes[2] & 0x7F;
    uint8_t& count = sounding_[static_cast<std::size_t>(channel * 128 + a)];
    switch (message.bytes[0] & 0xF0) {
        case 0x80:
            fluid_synth_noteoff(synth, channel, a);
            if (count > 0) --count;
            break;
        case 0x90:
            if (b == 0) {
                fluid_synth_noteoff(synth, channel, a);
                if (count > 0) --count;
            } else {
                fluid_synth_noteon(synth, channel, a, b);
                if (count < 255) ++count;
            }
            break;
        case 0xA0: fluid_synth_key_pressure(synth, channel, a, b); break;
        case 0xB0:
            fluid_synth_cc(synth, channel, a, b);
            if (a == 64) sustained_ = static_cast<uint16_t>(b >= 64 ? sustained_ | (1u << channel) : sustained_ & ~(1u << channel));
            break;
        case 0xC0: fluid_synth_program_change(synth, channel, a); break;
        case 0xD0: fluid_synth_channel_pressure(synth, channel, a); break;
        case 0xE0: fluid_synth_pitch_bend(synth, channel, a | (b << 7)); break;
        default: break;
    }
}

}  // namespace kivo
