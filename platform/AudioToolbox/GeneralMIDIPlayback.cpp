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

void printPlaybackLine(const std::string& text) {
    const std::string line = "MusicPlayer: " + text + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

double steadySeconds() { return SteadyClock().now(); }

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

    // Opens the stream for the first playback; false with SDL's text when it cannot.
    bool add(GeneralMIDIPlayback* playback, std::string& error) {
        std::lock_guard lock(mutex_);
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

    // Returns once no callback renders the playback; the last one closes the stream.
    void remove(GeneralMIDIPlayback* playback) {
        std::lock_guard lock(mutex_);
        for (auto& slot : slots_) {
            GeneralMIDIPlayback* expected = playback;
            if (slot.compare_exchange_strong(expected, nullptr)) --users_;
        }
        if (users_ == 0) {
            close();
            return;
        }
        const uint64_t seen = cycle_.load();
        if ((seen & 1) == 0) return;
        while (cycle_.load() == seen) std::this_thread::sleep_for(std::chrono::microseconds(100));
    }

private:
    GeneralMIDIOutput() : mix_(2 * kChunkFrames, 0.0f) {}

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
        output.cycle_.fetch_add(1);
        auto* out = reinterpret_cast<float*>(stream);
        auto remaining = static_cast<uint32_t>(length / static_cast<int>(2 * sizeof(float)));
        std::memset(out, 0, static_cast<std::size_t>(remaining) * 2 * sizeof(float));
        while (remaining > 0) {
            const uint32_t frames = std::min(remaining, kChunkFrames);
            for (auto& slot : output.slots_) {
                GeneralMIDIPlayback* playback = slot.load();
                if (!playback) continue;
                playback->render(output.mix_.data(), frames);
                for (uint32_t i = 0; i < 2 * frames; ++i) out[i] += output.mix_[i];
            }
            out += 2 * frames;
            remaining -= frames;
        }
        output.cycle_.fetch_add(1);
    }

    std::mutex mutex_;
    uint32_t device_ = 0;
    int users_ = 0;
    std::array<std::atomic<GeneralMIDIPlayback*>, kSlots> slots_{};
    // Odd while a callback runs.
    std::atomic<uint64_t> cycle_{0};
    // The sound card's thread only.
    std::vector<float> mix_;
};

void GeneralMIDIPlayback::setSoundFontPath(std::string path) {
    std::lock_guard lock(soundFontMutex);
    soundFontOverride = std::move(path);
}

GeneralMIDIPlayback::GeneralMIDIPlayback(std::vector<Message> messages, const AVAudioSequencer::TempoMap& tempo)
    : messages_(std::move(messages)), tempo_(tempo), left_(kPlaneFrames), right_(kPlaneFrames) {
    messageFrames_.reserve(messages_.size());
    for (const auto& message : messages_) {
        const double frame = std::round(tempo_.secondsForBeats(message.beat) * kSampleRate);
        messageFrames_.push_back(frame > 0.0 ? static_cast<uint64_t>(std::min(frame, 1e18)) : 0);
    }

    static std::once_flag quiet;
    // FluidSynth's own messages would go to the terminal; this class reports what matters.
    std::call_once(quiet, [] {
        for (int level = 0; level < LAST_LOG_LEVEL; ++level) fluid_set_log_function(level, nullptr, nullptr);
    });
    std::string path;
    {
        std::lock_guard lock(soundFontMutex);
        path = soundFontOverride.empty() ? kInstalledSoundFont : soundFontOverride;
    }
    settings_ = new_fluid_settings();
    if (settings_) {
        fluid_settings_setnum(settings_, "synth.sample-rate", kSampleRate);
        // One thread calls the synthesiser at a time: the caller while the sound card is closed.
        fluid_settings_setint(settings_, "synth.threadsafe-api", 0);
        fluid_settings_setint(settings_, "synth.cpu-cores", 1);
        synth_ = new_fluid_synth(settings_);
    }
    if (synth_ && fluid_synth_sfload(synth_, path.c_str(), 1) == FLUID_FAILED) {
        delete_fluid_synth(synth_);
        synth_ = nullptr;
    }
    if (!synth_) printPlaybackLine("ERROR: The sound font " + path + " could not be loaded; the player keeps time silently.");
}

GeneralMIDIPlayback::~GeneralMIDIPlayback() {
    stop();
    if (synth_) delete_fluid_synth(synth_);
    if (settings_) delete_fluid_settings(settings_);
}

void GeneralMIDIPlayback::start() {
    if (playing_) return;
    const uint64_t from = frames_.load(std::memory_order_relaxed);
    next_ = static_cast<std::size_t>(std::lower_bound(messageFrames_.begin(), messageFrames_.end(), from) -
                                     messageFrames_.begin());
    playing_ = true;
    std::string error;
    inOutput_ = GeneralMIDIOutput::shared().add(this, error);
    if (inOutput_) return;
    printPlaybackLine("ERROR: No sound card: " + error + "; the player keeps time silently.");
    clockStart_ = steadySeconds();
}

void GeneralMIDIPlayback::stop() {
    if (!playing_) return;
    if (inOutput_) {
        GeneralMIDIOutput::shared().remove(this);
        inOutput_ = false;
        if (synth_) fluid_synth_all_sounds_off(synth_, -1);
    } else {
        frames_.store(playheadFrames(), std::memory_order_relaxed);
    }
    playing_ = false;
}

uint64_t GeneralMIDIPlayback::playheadFrames() const {
    const uint64_t frames = frames_.load(std::memory_order_relaxed);
    if (!playing_ || inOutput_) return frames;
    return frames + static_cast<uint64_t>(std::max(0.0, steadySeconds() - clockStart_) * kSampleRate);
}

double GeneralMIDIPlayback::beats() const {
    return tempo_.beatsForSeconds(static_cast<double>(playheadFrames()) / kSampleRate);
}

void GeneralMIDIPlayback::render(float* out, uint32_t frames) noexcept {
    const uint64_t at = frames_.load(std::memory_order_relaxed);
    uint32_t done = 0;
    while (done < frames) {
        // Render up to the next message's frame, then send it: onsets fall on their frame.
        uint32_t until = frames;
        while (next_ < messages_.size()) {
            const uint64_t due = messageFrames_[next_];
            if (due > at + done) {
                until = static_cast<uint32_t>(std::min<uint64_t>(frames, due - at));
                break;
            }
            send(messages_[next_]);
            ++next_;
        }
        const uint32_t count = until - done;
        synthesize(out + 2 * done, count);
        done = until;
    }
    frames_.store(at + frames, std::memory_order_relaxed);
}

void GeneralMIDIPlayback::synthesize(float* out, uint32_t frames) noexcept {
    if (!synth_) {
        std::memset(out, 0, static_cast<std::size_t>(frames) * 2 * sizeof(float));
        return;
    }
    // The planar call: the interleaving one runs a parallel region that allocates and locks.
    float* planes[2] = {left_.data(), right_.data()};
    while (frames > 0) {
        const uint32_t n = std::min<uint32_t>(frames, static_cast<uint32_t>(left_.size()));
        std::fill_n(left_.data(), n, 0.0f);
        std::fill_n(right_.data(), n, 0.0f);
        fluid_synth_process(synth_, static_cast<int>(n), 0, nullptr, 2, planes);
        for (uint32_t i = 0; i < n; ++i) {
            *out++ = left_[i];
            *out++ = right_[i];
        }
        frames -= n;
    }
}

void GeneralMIDIPlayback::send(const Message& message) noexcept {
    if (!synth_ || message.length == 0) return;
    const int channel = message.bytes[0] & 0x0F;
    const int a = message.bytes[1] & 0x7F;
    const int b = message.bytes[2] & 0x7F;
    switch (message.bytes[0] & 0xF0) {
        case 0x80: fluid_synth_noteoff(synth_, channel, a); break;
        case 0x90: b == 0 ? fluid_synth_noteoff(synth_, channel, a) : fluid_synth_noteon(synth_, channel, a, b); break;
        case 0xA0: fluid_synth_key_pressure(synth_, channel, a, b); break;
        case 0xB0: fluid_synth_cc(synth_, channel, a, b); break;
        case 0xC0: fluid_synth_program_change(synth_, channel, a); break;
        case 0xD0: fluid_synth_channel_pressure(synth_, channel, a); break;
        case 0xE0: fluid_synth_pitch_bend(synth_, channel, a | (b << 7)); break;
        default: break;
    }
}

}  // namespace kivo
