#include "AudioToolbox/GeneralMIDIPlayback.h"

#include <fluidsynth.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <array>
#include <mutex>
#include <utility>

#include "AVFoundation/SoundCard.h"
#include "Dispatch/Clock.h"

namespace kivo {

namespace {

constexpr const char* kInstalledSoundFont = "/usr/share/sounds/sf2/TimGM6mb.sf2";
constexpr int kCallbackFrames = 512;
// Voices of the synthesiser for each channel block: a song that fits alone never loses a voice to
// another. The synthesiser makes them all when it is made.
constexpr int kVoicesPerBlock = 256;
// How long the notes of a stopped or ended playback may ring out before they are cut.
constexpr uint64_t kReleaseFrames = static_cast<uint64_t>(0.3 * GeneralMIDIPlayback::kSampleRate);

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
        // FluidSynth renders reverb and chorus in a parallel region of its own, whose team is
        // allocated and freed in every block even on one thread: the callback must not allocate.
        fluid_settings_setint(made->settings, "synth.reverb.active", 0);
        fluid_settings_setint(made->settings, "synth.chorus.active", 0);
        fluid_settings_setint(made->settings, "synth.midi-channels", 16 * GeneralMIDIPlayback::kBlocks);
        fluid_settings_setint(made->settings, "synth.polyphony", kVoicesPerBlock * GeneralMIDIPlayback::kBlocks);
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

// Holds the sound card's own lock for a scope: no callback runs meanwhile. Nothing when the
// device is gone (SDL shut) or not open.
class SoundCardLock {
public:
    explicit SoundCardLock(uint32_t device) : device_(device) { lockSoundCard(device_); }
    ~SoundCardLock() { unlockSoundCard(device_); }
    SoundCardLock(const SoundCardLock&) = delete;
    SoundCardLock& operator=(const SoundCardLock&) = delete;

private:
    uint32_t device_;
};

// One sound-card stream that every playing playback is mixed into: drivers may open only one.
// Slot b holds the playback that plays on channel block b.
// [callers] add and remove under the mutex: add publishes a slot, remove clears one and ends its
// notes under the sound card's lock; [sound card's thread] the callback reads the slots.
class GeneralMIDIOutput {
public:
    static constexpr std::size_t kSlots = GeneralMIDIPlayback::kBlocks;

    static GeneralMIDIOutput& shared() {
        // Never destroyed: a playback may stop during exit.
        static GeneralMIDIOutput* output = new GeneralMIDIOutput();
        return *output;
    }

    // Gives the playback a free channel block, or the block of an ended playback, and opens the
    // stream for the first playback; false with the reason when no block is free or no sound
    // card opens.
    bool add(GeneralMIDIPlayback* playback, std::string& error) {
        std::lock_guard lock(mutex_);
        forgetShutDevice();
        std::size_t block = 0;
        while (block < kSlots && slots_[block].load(std::memory_order_relaxed)) ++block;
        if (block == kSlots) block = takeEndedBlock();
        if (block == kSlots) {
            error = std::to_string(kSlots) + " players play at once";
            return false;
        }
        // The reset of the block cuts what rings on it: no later cut for this synthesiser.
        GeneralMIDISynth* same = playback->synth_.get();
        releasing_[block].synth.compare_exchange_strong(same, nullptr, std::memory_order_acq_rel);
        // The callback resets the block before it sends the playback's first message. In the
        // slot before the stream opens, so that the first callback plays its first frame.
        playback->channelBase_ = 16 * static_cast<int>(block);
        playback->resetPending_ = true;
        playback->inOutput_.store(true, std::memory_order_release);
        slots_[block].store(playback, std::memory_order_release);
        if (device_ == 0) {
            if (!open(error)) {
                slots_[block].store(nullptr, std::memory_order_relaxed);
                playback->inOutput_.store(false, std::memory_order_release);
                error = "No sound card: " + error;
                return false;
            }
            if (void (*opened)() = openObserver_.load(std::memory_order_acquire)) opened();
        }
        ++users_;
        return true;
    }

    // Ends the playback's notes and lets its block go between two callbacks: it waits at most for
    // the callback in progress, never for one to come. The last one closes the stream. False
    // when the playback was not in the stream (its block was given to another).
    bool remove(GeneralMIDIPlayback* playback) {
        std::lock_guard lock(mutex_);
        forgetShutDevice();
        for (std::size_t block = 0; block < kSlots; ++block) {
            if (slots_[block].load(std::memory_order_relaxed) != playback) continue;
            {
                SoundCardLock hold(device_);
                slots_[block].store(nullptr, std::memory_order_relaxed);
                playback->releaseNotes();
                cutLater(block, playback->synth_);
            }
            if (--users_ == 0) {
                close();
                // No callback runs: what still rings is cut before the stream opens again.
                if (fluid_synth_t* synth = playback->synth_->synth) fluid_synth_all_sounds_off(synth, -1);
                for (std::size_t b = 0; b < kSlots; ++b) cutNow(b);
            }
            return true;
        }
        return false;
    }

    void setObserver(void (*observer)(bool)) { observer_.store(observer, std::memory_order_release); }
    void setOpenObserver(void (*observer)()) { openObserver_.store(observer, std::memory_order_release); }

    void hold(bool held) {
        std::lock_guard lock(mutex_);
        pauseSoundCard(device_, held);
    }

private:
    GeneralMIDIOutput() = default;

    static constexpr uint32_t kChunkFrames = 4096;

    // A block let go whose notes ring out: the callback cuts them on its synthesiser once the
    // stream has played `due` frames.
    struct Releasing {
        // [callers] Keeps the synthesiser while a cut may come.
        std::shared_ptr<GeneralMIDISynth> keep;
        // Null once cut (or when the block's next reset cuts it).
        std::atomic<GeneralMIDISynth*> synth{nullptr};
        std::atomic<uint64_t> due{0};
    };

    static void cut(GeneralMIDISynth* synth, std::size_t block) noexcept {
        if (!synth->synth) return;
        for (int c = 0; c < 16; ++c) fluid_synth_all_sounds_off(synth->synth, 16 * static_cast<int>(block) + c);
    }

    // [no callback runs] Schedules the cut of what `synth` still plays on the block.
    void cutLater(std::size_t block, const std::shared_ptr<GeneralMIDISynth>& synth) {
        Releasing& releasing = releasing_[block];
        // An earlier release of the block on another synthesiser ends now.
        if (GeneralMIDISynth* earlier = releasing.synth.load(std::memory_order_acquire); earlier && earlier != synth.get())
            cut(earlier, block);
        releasing.keep = synth;
        releasing.due.store(played_.load(std::memory_order_relaxed) + kReleaseFrames, std::memory_order_relaxed);
        releasing.synth.store(synth.get(), std::memory_order_release);
    }

    // [no callback runs] Cuts a release that is still due, and lets its synthesiser go.
    void cutNow(std::size_t block) {
        if (GeneralMIDISynth* synth = releasing_[block].synth.exchange(nullptr, std::memory_order_acq_rel))
            cut(synth, block);
        releasing_[block].keep.reset();
    }

    // [under the mutex] Takes the block of a playback that has ended, which goes on on the steady
    // clock; kSlots when none has.
    std::size_t takeEndedBlock() {
        SoundCardLock hold(device_);
        for (std::size_t block = 0; block < kSlots; ++block) {
            GeneralMIDIPlayback* playback = slots_[block].load(std::memory_order_relaxed);
            if (!playback || !playback->ended()) continue;
            slots_[block].store(nullptr, std::memory_order_relaxed);
            playback->releaseNotes();
            cutLater(block, playback->synth_);
            playback->clockStart_.store(steadySeconds(), std::memory_order_relaxed);
            playback->inOutput_.store(false, std::memory_order_release);
            --users_;
            return block;
        }
        return kSlots;
    }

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

    // SDL_Quit closes the device under the players: a later start opens a new one.
    void forgetShutDevice() {
        if (device_ != 0 && !soundCardOpen(device_)) device_ = 0;
    }

    static void callback(void* self, uint8_t* stream, int length) {
        auto& output = *static_cast<GeneralMIDIOutput*>(self);
        void (*observer)(bool) = output.observer_.load(std::memory_order_acquire);
        if (observer) observer(true);
        auto* out = reinterpret_cast<float*>(stream);
        auto remaining = static_cast<uint32_t>(length / static_cast<int>(2 * sizeof(float)));
        std::memset(out, 0, static_cast<std::size_t>(remaining) * 2 * sizeof(float));
        const uint64_t played = output.played_.load(std::memory_order_relaxed);
        for (std::size_t block = 0; block < kSlots; ++block) {
            Releasing& releasing = output.releasing_[block];
            GeneralMIDISynth* synth = releasing.synth.load(std::memory_order_acquire);
            if (synth && played >= releasing.due.load(std::memory_order_relaxed) &&
                releasing.synth.compare_exchange_strong(synth, nullptr, std::memory_order_acq_rel))
                cut(synth, block);
        }
        output.played_.store(played + remaining, std::memory_order_relaxed);
        std::array<GeneralMIDIPlayback*, kSlots> group{};
        std::array<GeneralMIDISynth*, kSlots> rendered{};
        while (remaining > 0) {
            const uint32_t frames = std::min(remaining, kChunkFrames);
            std::size_t count = 0;
            for (auto& slot : output.slots_)
                if (GeneralMIDIPlayback* playback = slot.load(std::memory_order_acquire)) group[count++] = playback;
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
        if (observer) observer(false);
    }

    std::mutex mutex_;
    uint32_t device_ = 0;
    int users_ = 0;
    std::array<std::atomic<GeneralMIDIPlayback*>, kSlots> slots_{};
    std::array<Releasing, kSlots> releasing_{};
    // Frames the callback has filled.
    std::atomic<uint64_t> played_{0};
    std::atomic<void (*)(bool)> observer_{nullptr};
    std::atomic<void (*)()> openObserver_{nullptr};
};

void GeneralMIDIPlayback::setSoundFontPath(std::string path) {
    std::lock_guard lock(soundFontMutex);
    soundFontOverride = std::move(path);
}

void GeneralMIDIPlayback::prepareSynth() { sharedSynth(); }

uint64_t GeneralMIDIPlayback::synthsMade() { return synthsMadeCount.load(std::memory_order_relaxed); }

void GeneralMIDIPlayback::setCallbackObserver(void (*observer)(bool)) { GeneralMIDIOutput::shared().setObserver(observer); }

void GeneralMIDIPlayback::setOpenObserver(void (*observer)()) { GeneralMIDIOutput::shared().setOpenObserver(observer); }

void GeneralMIDIPlayback::holdSoundCard(bool held) { GeneralMIDIOutput::shared().hold(held); }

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
    clockStart_.store(steadySeconds(), std::memory_order_relaxed);
    // Nothing left to send: no channel block to take.
    if (next_ == messages_.size()) return;
    prepareResume();
    std::string error;
    if (GeneralMIDIOutput::shared().add(this, error)) return;
    printPlaybackLine("ERROR: " + error + "; the player keeps time silently.");
    clockStart_.store(steadySeconds(), std::memory_order_relaxed);
}

void GeneralMIDIPlayback::stop() {
    if (!playing_) return;
    // A playback whose block went to another has kept time on the clock since.
    if (!inOutput_.load(std::memory_order_acquire) || !GeneralMIDIOutput::shared().remove(this))
        frames_.store(playheadFrames(), std::memory_order_relaxed);
    inOutput_.store(false, std::memory_order_release);
    playing_ = false;
}

namespace {

// What one channel's messages have left on the synthesiser, as it applies them; -1 where the
// block's reset value stands.
struct ChannelModel {
    // Controllers 0 to 119; parameter entry (6, 38, 96 to 101) is followed apart.
    std::array<int16_t, 120> controllers;
    // The bend range, fine and coarse tuning as entered (data entry MSB and LSB).
    std::array<std::array<int16_t, 2>, 3> parameters;
    // The selected parameter numbers and which kind was selected last.
    int16_t rpnMsb = -1, rpnLsb = -1, nrpnMsb = -1, nrpnLsb = -1;
    bool nrpnLast = false;
    int16_t program = -1;
    // The bank select controllers when the program was chosen.
    int16_t programBankMsb = -1, programBankLsb = -1;
    int bend = -1;
    int16_t pressure = -1;
    std::array<int16_t, 128> keyPressure;

    ChannelModel() {
        controllers.fill(-1);
        for (auto& parameter : parameters) parameter.fill(-1);
        keyPressure.fill(-1);
    }

    // Controllers that "reset all controllers" leaves as they are.
    static bool keptByReset(int cc) {
        return cc == 0 || cc == 32 || cc == 7 || cc == 39 || cc == 8 || cc == 40 || cc == 10 || cc == 42 ||
               (cc >= 70 && cc <= 79) || (cc >= 91 && cc <= 95);
    }

    void controller(int cc, int value) {
        switch (cc) {
            case 6:
                controllers[6] = static_cast<int16_t>(value);
                // The synthesiser takes the entry with the LSB sent before it.
                if (!nrpnLast && rpnMsb == 0 && rpnLsb >= 0 && rpnLsb <= 2)
                    parameters[static_cast<std::size_t>(rpnLsb)] = {static_cast<int16_t>(value),
                                                                    std::max<int16_t>(controllers[38], 0)};
                break;
            // The synthesiser ignores data increment and decrement: they change no parameter.
            case 96:
            case 97: break;
            case 98: nrpnLsb = static_cast<int16_t>(value), nrpnLast = true; break;
            case 99: nrpnMsb = static_cast<int16_t>(value), nrpnLast = true; break;
            case 100: rpnLsb = static_cast<int16_t>(value), nrpnLast = false; break;
            case 101: rpnMsb = static_cast<int16_t>(value), nrpnLast = false; break;
            case 121:
                // As the synthesiser applies it: modulation and the other controllers at 0,
                // expression 127, pedals off, no parameter selected, bend centred, pressures 0,
                // tuning back at 0; the bend range stays.
                for (int c = 0; c < 120; ++c)
                    if (!keptByReset(c)) controllers[static_cast<std::size_t>(c)] = -1;
                rpnMsb = rpnLsb = nrpnMsb = nrpnLsb = -1;
                nrpnLast = false;
                parameters[1].fill(-1);
                parameters[2].fill(-1);
                bend = -1;
                pressure = -1;
                keyPressure.fill(-1);
                break;
            default:
                if (cc < 120) controllers[static_cast<std::size_t>(cc)] = static_cast<int16_t>(value);
                break;
        }
    }

    void apply(const smf::ChannelMessage& message) {
        const int a = message.bytes[1] & 0x7F, b = message.bytes[2] & 0x7F;
        switch (message.bytes[0] & 0xF0) {
            // A note takes the portamento start key with it.
            case 0x90:
                if (b > 0) controllers[84] = -1;
                break;
            case 0xA0: keyPressure[static_cast<std::size_t>(a)] = static_cast<int16_t>(b); break;
            case 0xB0: controller(a, b); break;
            case 0xC0:
                program = static_cast<int16_t>(a);
                programBankMsb = controllers[0];
                programBankLsb = controllers[32];
                break;
            case 0xD0: pressure = static_cast<int16_t>(a); break;
            case 0xE0: bend = a | (b << 7); break;
            default: break;
        }
    }

    // After the reset: the parameters as full sequences, then the controllers, the program with
    // its bank, the bend and the pressures.
    void send(uint8_t channel, std::vector<smf::ChannelMessage>& out) const {
        const auto message = [&](uint8_t kind, int a, int b, uint8_t length) {
            out.push_back({0.0, {static_cast<uint8_t>(kind | channel), static_cast<uint8_t>(a), static_cast<uint8_t>(b)}, length});
        };
        const auto cc = [&](int number, int value) {
            if (value >= 0) message(0xB0, number, value, 3);
        };
        bool entered = false;
        for (std::size_t p = 0; p < parameters.size(); ++p) {
            if (parameters[p][0] < 0) continue;
            cc(101, 0);
            cc(100, static_cast<int>(p));
            cc(38, parameters[p][1]);
            cc(6, parameters[p][0]);
            entered = true;
        }
        if (entered) {
            cc(101, 127);
            cc(100, 127);
        }
        // The entry controllers' own values, with no parameter selected, then the song's selection.
        cc(38, controllers[38]);
        cc(6, controllers[6]);
        if (nrpnLast) {
            cc(101, rpnMsb);
            cc(100, rpnLsb);
        }
        cc(99, nrpnMsb);
        cc(98, nrpnLsb);
        if (!nrpnLast) {
            cc(101, rpnMsb);
            cc(100, rpnLsb);
        }
        for (int c = 0; c < 120; ++c)
            if (c != 0 && c != 32 && c != 6 && c != 38) cc(c, controllers[static_cast<std::size_t>(c)]);
        if (program >= 0) {
            cc(0, programBankMsb);
            cc(32, programBankLsb);
            message(0xC0, program, 0, 2);
        }
        cc(0, controllers[0]);
        cc(32, controllers[32]);
        if (bend >= 0) message(0xE0, bend & 0x7F, bend >> 7, 3);
        if (pressure >= 0) message(0xD0, pressure, 0, 2);
        for (int key = 0; key < 128; ++key)
            if (keyPressure[static_cast<std::size_t>(key)] >= 0) message(0xA0, key, keyPressure[static_cast<std::size_t>(key)], 3);
    }
};

}  // namespace

void GeneralMIDIPlayback::prepareResume() {
    resumeState_.clear();
    if (next_ == 0 || !synth_->synth) return;
    std::array<ChannelModel, 16> channels;
    for (std::size_t i = 0; i < next_; ++i)
        if (messages_[i].length > 0) channels[messages_[i].bytes[0] & 0x0F].apply(messages_[i]);
    for (uint8_t c = 0; c < 16; ++c) channels[c].send(c, resumeState_);
}

void GeneralMIDIPlayback::resetBlock() noexcept {
    resetPending_ = false;
    sounding_.fill(0);
    fluid_synth_t* synth = synth_->synth;
    if (!synth) return;
    // Controllers that "reset all controllers" leaves alone, at the values a channel starts with.
    static constexpr std::pair<int, int> kStartValues[] = {
        {0, 0},  {32, 0}, {7, 100}, {39, 0}, {10, 64}, {42, 0}, {8, 64}, {40, 0}, {70, 0}, {71, 0}, {72, 0}, {73, 0},
        {74, 0}, {75, 0}, {76, 0},  {77, 0}, {78, 0},  {79, 0}, {91, 0}, {92, 0}, {93, 0}, {94, 0}, {95, 0}};
    for (int c = 0; c < 16; ++c) {
        const int channel = channelBase_ + c;
        const bool drums = c == 9;
        // What the block's last playback left ringing.
        fluid_synth_all_sounds_off(synth, channel);
        fluid_synth_set_channel_type(synth, channel, drums ? CHANNEL_TYPE_DRUM : CHANNEL_TYPE_MELODIC);
        // No parameter number selected, so that nothing below enters a parameter.
        for (int cc : {101, 100, 99, 98}) fluid_synth_cc(synth, channel, cc, 127);
        fluid_synth_cc(synth, channel, 121, 0);
        for (const auto& [cc, value] : kStartValues) fluid_synth_cc(synth, channel, cc, value);
        fluid_synth_pitch_wheel_sens(synth, channel, 2);
        fluid_synth_pitch_bend(synth, channel, 8192);
        fluid_synth_bank_select(synth, channel, drums ? 128 : 0);
        fluid_synth_program_change(synth, channel, 0);
    }
    for (const Message& message : resumeState_) send(message);
}

void GeneralMIDIPlayback::releaseNotes() noexcept {
    fluid_synth_t* synth = synth_->synth;
    for (int c = 0; c < 16; ++c) {
        const int channel = channelBase_ + c;
        // Sustain, sostenuto and soft pedal up, so that the note-offs end what they held.
        if (synth)
            for (int cc : {64, 66, 67}) fluid_synth_cc(synth, channel, cc, 0);
        for (int key = 0; key < 128; ++key) {
            uint8_t& count = sounding_[static_cast<std::size_t>(c * 128 + key)];
            for (; count > 0; --count)
                if (synth) fluid_synth_noteoff(synth, channel, key);
        }
    }
}

bool GeneralMIDIPlayback::ended() const noexcept {
    if (next_ < messages_.size()) return false;
    if (!messageFrames_.empty() && frames_.load(std::memory_order_relaxed) < messageFrames_.back() + kReleaseFrames)
        return false;
    return std::all_of(sounding_.begin(), sounding_.end(), [](uint8_t count) { return count == 0; });
}

uint64_t GeneralMIDIPlayback::playheadFrames() const {
    const uint64_t frames = frames_.load(std::memory_order_relaxed);
    if (!playing_ || inOutput_.load(std::memory_order_acquire)) return frames;
    const double since = steadySeconds() - clockStart_.load(std::memory_order_relaxed);
    return frames + static_cast<uint64_t>(std::max(0.0, since) * kSampleRate);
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
    for (std::size_t i = 0; i < count; ++i)
        if (group[i]->synth_.get() == synth && group[i]->resetPending_) group[i]->resetBlock();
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
    const int c = message.bytes[0] & 0x0F;
    const int channel = channelBase_ + c;
    const int a = message.bytes[1] & 0x7F;
    const int b = message.bytes[2] & 0x7F;
    // The counts follow the synthesiser: a note-off ends every sounding instance of its key, and
    // all sounds off, all notes off and the mode messages every note of the channel.
    uint8_t& count = sounding_[static_cast<std::size_t>(c * 128 + a)];
    switch (message.bytes[0] & 0xF0) {
        case 0x80:
            fluid_synth_noteoff(synth, channel, a);
            count = 0;
            break;
        case 0x90:
            if (b == 0) {
                fluid_synth_noteoff(synth, channel, a);
                count = 0;
            } else {
                fluid_synth_noteon(synth, channel, a, b);
                if (count < 255) ++count;
            }
            break;
        case 0xA0: fluid_synth_key_pressure(synth, channel, a, b); break;
        case 0xB0:
            // The channel-mode messages (omni off and on, mono, poly) would set the mode of the
            // shared synthesiser's channels, every song's: as a General MIDI receiver does, they
            // only end the notes of their own channel.
            if (a >= 124) fluid_synth_cc(synth, channel, 123, 0);
            else fluid_synth_cc(synth, channel, a, b);
            if (a == 120 || a >= 123)
                std::fill_n(sounding_.begin() + static_cast<std::ptrdiff_t>(c * 128), 128, uint8_t{0});
            break;
        case 0xC0: fluid_synth_program_change(synth, channel, a); break;
        case 0xD0: fluid_synth_channel_pressure(synth, channel, a); break;
        case 0xE0: fluid_synth_pitch_bend(synth, channel, a | (b << 7)); break;
        default: break;
    }
}

}  // namespace kivo
