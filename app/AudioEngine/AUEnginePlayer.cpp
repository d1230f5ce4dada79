/*
 * Runs the demo engine's playback and graph edits. start() draws and loads a file, then on the
 * serial state queue activates the session, schedules one pass of the file, connects the mixer to
 * the output and starts engine and player. Each finished pass hops through liveness_ to
 * loopStep(), which reports the loop on the main queue and schedules the next pass while
 * isPlaying_ holds. connect() and load() rewire player, effect and mixer under mutex_, pausing
 * playback around the change. The effect's MIDI output goes from the render block through
 * midiQueue_ to handlers that print it.
 */
#include "app/AudioEngine/AUEnginePlayer.h"

#include <cstdio>
#include <random>

#include "AVFoundation/AVAudioSession.h"
#include "Foundation/Bundle.h"
#include "app/Print.h"

using kivo::app::print;

AUEnginePlayer::AUEnginePlayer()
    : midiQueue_(MIDIQueue::create(
          [](const MIDIRecord& record) {
              // Runs for each record the render block pushed. The record keeps the reported
              // length, so any length other than 3 is flagged even though at most three bytes were
              // copied.
              if (record.length != 3) print("AUEnginePlayer::WARNING: The MIDI data length is not as expected.");
              print("AUEnginePlayer: MIDI event from audio unit at: " + std::to_string(record.sampleTime) +
                    ", data: " + std::to_string(record.bytes[0]) + ", " + std::to_string(record.bytes[1]) + ", " +
                    std::to_string(record.bytes[2]));
          },
          [](uint64_t lost) {
              // Reports how many records the queue could not hold.
              print("AUEnginePlayer::WARNING: " + std::to_string(lost) + " MIDI events from the audio unit were lost.");
          })),
      // [render thread] Copies what it reports (the bytes live only during the call) and leaves
      // the printing to the main queue.
      midiOutBlock_([queue = midiQueue_](AUEventSampleTime sampleTime, uint8_t, NSInteger length,
                                         const uint8_t* bytes) -> OSStatus {
          MIDIRecord record{sampleTime, length, {0, 0, 0}};
          // Clamps the copy to the record's three bytes: a length of 5 copies 3, while a negative
          // length or null bytes copy none and leave the zeros.
          const NSInteger count = bytes == nullptr ? 0 : (length < 0 ? 0 : (length > 3 ? 3 : length));
          for (NSInteger i = 0; i < count; ++i) record.bytes[i] = bytes[i];
          queue->push(record);
          return noErr;
      }),
      engine_(std::make_shared<AVAudioEngine>()),
      stateChangeQueue_(std::make_unique<DispatchQueue>("com.velmaro.AUEnginePlayer.stateQueue")),
      player_(std::make_shared<AVAudioPlayerNode>()),
      random_([](int64_t lowest, int64_t highest) {
          // One device is shared by every call of this default source, and each draw includes both
          // ends, so (1, 80) can give 1 or 80.
          static std::random_device device;
          return std::uniform_int_distribution<int64_t>(lowest, highest)(device);
      }),
      liveness_(std::make_shared<Liveness>()) {
    // Set here and cleared by the destructor, so scheduled-file callbacks reach this player only
    // while it lives.
    liveness_->player = this;
    engine_->attach(player_);
}

AUEnginePlayer::~AUEnginePlayer() {
    {
        // Clearing the pointer under the liveness mutex waits out any callback that is using it,
        // and every later callback sees null and returns.
        std::lock_guard lock(liveness_->mutex);
        liveness_->player = nullptr;
    }
    engine_->stop();
}

std::shared_ptr<AUEnginePlayerDelegate> AUEnginePlayer::delegate() const {
    std::lock_guard lock(delegateMutex_);
    // Null once the owner has released the delegate.
    return delegate_.lock();
}

void AUEnginePlayer::setDelegate(std::weak_ptr<AUEnginePlayerDelegate> delegate) {
    std::lock_guard lock(delegateMutex_);
    delegate_ = std::move(delegate);
}

void AUEnginePlayer::setRandomSource(RandomSource source) {
    std::lock_guard lock(mutex_);
    random_ = std::move(source);
}

void AUEnginePlayer::finalize() {
    stop();
    disconnect();
}

void AUEnginePlayer::disconnect() {
    connect(nullptr, [] { print("AUEnginePlayer: Performed audio unit disconnection."); });
}

void AUEnginePlayer::load(const URL& url) {
    std::shared_ptr<AVAudioFile> opened;
    {
        std::lock_guard lock(mutex_);
        // A new file restarts the loop count, even when opening it fails below.
        loopCount_.store(0);
        print("AUEnginePlayer: Audio file at '" + url.path() + "' was selected for loading into the player.");
        // fileURL_ is set before the open is tried, so after a failure it names the new URL while
        // file_ keeps the previous file.
        fileURL_ = url;
        auto result = AVAudioFile::forReading(url);
        if (!result) {
            print("AUEnginePlayer::ERROR: Could not create AVAudioFile instance for URL '" + url.absoluteString() +
                  "'. error: " + result.error().localizedDescription() + ".");
            return;
        }
        file_ = *result;
        opened = file_;
    }
    // The delegate runs with mutex_ released, so it may call back into the player.
    if (auto delegate = this->delegate()) delegate->onFileSelect(url.path());

    std::lock_guard lock(mutex_);
    const bool playing = isPlaying_.load();
    const auto mixer = engine_->mainMixerNode();
    // Without an effect the player feeds the mixer directly in the file's processing format. A
    // playing player is stopped for the rewiring and played again afterwards.
    if (!activeAVAudioUnit_) {
        if (playing) player_->stop();
        engine_->disconnectNodeInput(mixer);
        engine_->connect(player_, mixer, opened->processingFormat());
        print("AUEnginePlayer: The player was connected to the mainMixerNode.");
        if (playing) player_->play();
        return;
    }
    // With an effect, the mixer's and the effect's inputs are both cleared and the chain player to
    // effect to mixer is rebuilt without giving a format.
    if (playing) player_->stop();
    engine_->disconnectNodeInput(mixer);
    print("AUEnginePlayer: Player was (temporarily) disconnecting from the main mixer.");
    engine_->disconnectNodeInput(activeAVAudioUnit_);
    print("AUEnginePlayer: Audio unit was (temporarily) disconnecting from the player.");
    engine_->connect(player_, activeAVAudioUnit_, nullptr);
    print(std::to_string(opened->processingFormat()->channelCount()));
    print("AUEnginePlayer: Audio unit re-connecting to the player.");
    engine_->connect(activeAVAudioUnit_, mixer, nullptr);
    print("AUEnginePlayer: Audio unit re-connectingto the main mixer.");
    if (playing) player_->play();
}

void AUEnginePlayer::randomizeFile() {
    RandomSource draw;
    {
        std::lock_guard lock(mutex_);
        // Copied under the lock and called outside it, so a test source runs without holding
        // mutex_.
        draw = random_;
    }
    // For example, a draw of 17 looks up the resource "17.flac".
    const int64_t n = draw(1, kDemoFileCount);
    const std::string name = std::to_string(n);
    std::optional<URL> found = Bundle::main().url(name, "flac");
    {
        std::lock_guard lock(mutex_);
        // A failed lookup clears fileURL_.
        fileURL_ = found;
    }
    if (!found) {
        print("AUEnginePlayer::ERROR: The audio file '" + name + ".flac' was not found inside the resource folder for the app.");
        return;
    }
    load(*found);
    print(found->path());
    engine_->prepare();
}

void AUEnginePlayer::setSessionActive(bool active) {
    auto& session = AVAudioSession::sharedInstance();
    // setActive is tried only when setCategory succeeded, and either failure is reported through
    // the same message.
    auto result = session.setCategory(AVAudioSession::Category::Playback, AVAudioSession::Mode::Default, 0);
    if (result) result = session.setActive(active, 0);
    if (!result) {
        print(std::string("AUEnginePlayer::ERROR: Could not set audio session active ") + (active ? "true" : "false") +
              ". system error: " + result.error().localizedDescription() + ".");
        return;
    }
    print("AUEnginePlayer: Audio session was set active.");
}

void AUEnginePlayer::notifyOnMainQueue(std::optional<std::string> line, std::optional<bool> playing) {
    // The line is printed even when the player is gone. The delegate hears of a state only when
    // playing has a value and the player still exists.
    DispatchQueue::main().async([weak = weak_from_this(), line = std::move(line), playing] {
        if (line) print(*line);
        auto self = weak.lock();
        if (!self || !playing) return;
        if (auto delegate = self->delegate()) delegate->onPlayerStateChanged(*playing);
    });
}

void AUEnginePlayer::start() {
    // Runs before the state queue, so a file is drawn and loaded even when the player is already
    // playing.
    randomizeFile();
    stateChangeQueue_->sync([this] {
        if (isPlaying_.load()) return;
        startPlayingInternal();
        // A failed start still tells the delegate false, but prints no line of its own because
        // startPlayingInternal printed the error.
        if (isPlaying_.load())
            notifyOnMainQueue("AUEnginePlayer: Audio engine starting.", true);
        else
            notifyOnMainQueue(std::nullopt, false);
    });
}

void AUEnginePlayer::connectOutputLocked() {
    const auto output = engine_->outputNode();
    engine_->connect(engine_->mainMixerNode(), output, output->outputFormatForBus(0));
}

void AUEnginePlayer::startPlayingInternal() {
    // The order matters: a pass is scheduled before the engine starts, the mixer is connected to
    // the output, and the player plays only after the engine has started.
    setSessionActive(true);
    scheduleEffectLoop();
    {
        std::lock_guard lock(mutex_);
        connectOutputLocked();
    }
    if (auto started = engine_->start(); !started) {
        // The scheduled pass is dropped, so that a later start schedules one pass, not two.
        player_->stop();
        isPlaying_.store(false);
        print("AUEnginePlayer::ERROR: Could not start audio engine. error: " + started.error().localizedDescription() + ".");
        return;
    }
    player_->play();
    isPlaying_.store(true);
}

void AUEnginePlayer::scheduleEffectLoop() {
    std::shared_ptr<AVAudioFile> file;
    {
        std::lock_guard lock(mutex_);
        // Copied under the lock, so the scheduled pass uses this file even if load() replaces
        // file_ later.
        file = file_;
    }
    if (!file) {
        print("AUEnginePlayer::ERROR: `file` parameter must not be nil.");
        return;
    }
    // Runs on the engine's notifier thread and only hops to the state queue.
    player_->scheduleFile(file, [liveness = liveness_] {
        // Holding the liveness mutex keeps the player alive between the check and the hop to its
        // state queue.
        std::lock_guard lock(liveness->mutex);
        if (!liveness->player) return;
        liveness->player->stateChangeQueue_->async([liveness] {
            std::lock_guard lock(liveness->mutex);
            // The pointer is checked again on the state queue, because the player may have been
            // destroyed after the hop was queued.
            if (liveness->player) liveness->player->loopStep();
        });
    });
}

void AUEnginePlayer::loopStep() {
    // Once stop() has cleared the flag nothing is rescheduled, which ends the loop.
    if (!isPlaying_.load()) return;
    DispatchQueue::main().async([weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self) return;
        // onLoop sees the count before this pass is added, so the first completed pass reports 0
        // and the print says "looped: 1".
        if (auto delegate = self->delegate()) delegate->onLoop(self->loopCount_.load());
        const int64_t count = self->loopCount_.fetch_add(1) + 1;
        std::optional<URL> url;
        {
            std::lock_guard lock(self->mutex_);
            url = self->fileURL_;
        }
        print("AUEnginePlayer: Current audio file '" + (url ? url->path() : std::string("nil")) +
              "' looped: " + std::to_string(count) + ".");
    });
    // Scheduling the next pass right away keeps the file looping.
    scheduleEffectLoop();
}

void AUEnginePlayer::stop() {
    stateChangeQueue_->sync([this] {
        // Stopping an idle player does nothing and sends no notice.
        if (!isPlaying_.load()) return;
        stopPlayingInternal();
        notifyOnMainQueue("AUEnginePlayer: Audio engine stopping.", false);
    });
}

void AUEnginePlayer::stopPlayingInternal() {
    // The player stops first, then the engine, then the flag is cleared, and the session is
    // deactivated last.
    player_->stop();
    engine_->stop();
    isPlaying_.store(false);
    setSessionActive(false);
}

bool AUEnginePlayer::toggle() {
    if (isPlaying_.load())
        stop();
    else
        start();
    // start() and stop() return only after the state change, so the flag read here is the new
    // state.
    return isPlaying_.load();
}

void AUEnginePlayer::resetAudioLoopLocked() {
    // Wires the player straight to the mixer in the file's format. With no file the graph is left
    // as it is.
    if (file_) {
        engine_->connect(player_, engine_->mainMixerNode(), file_->processingFormat());
    } else {
        print("AUEnginePlayer: ERROR: There is a problem with the audio file processing format.");
    }
}

void AUEnginePlayer::connect(std::shared_ptr<AVAudioUnit> avAudioUnit, std::function<void()> completion) {
    if (!avAudioUnit)
        print("AUEnginePlayer::WARNING: Function connect() with argument 'nil' causes disconnection.");
    else
        print("AUEnginePlayer: A new audio unit will be connected.");
    std::unique_lock lock(mutex_);
    // needsReset stays true only when no effect was attached, so the player-to-mixer wiring is
    // done once whether or not an old effect is removed.
    bool needsReset = true;
    const auto mixer = engine_->mainMixerNode();
    // The old effect loses its inputs and the player is rewired to the mixer; only then is the
    // effect detached and released.
    if (activeAVAudioUnit_) {
        engine_->disconnectNodeInput(activeAVAudioUnit_);
        engine_->disconnectNodeInput(mixer);
        resetAudioLoopLocked();
        needsReset = false;
        engine_->detach(activeAVAudioUnit_);
        print("AUEnginePlayer: Audio unit was disconnecting and detaching.");
        activeAVAudioUnit_.reset();
    }
    activeAVAudioUnit_ = avAudioUnit;
    // The mixer is connected to the output again on every call.
    connectOutputLocked();
    const bool playing = isPlaying_.load();
    // Playback pauses during the rewiring and resumes in rewiringComplete.
    if (playing) player_->pause();

    // Resumes playback, releases mutex_ and only then runs the completion, so a completion may
    // call back into the player; each path below calls it once.
    auto rewiringComplete = [&] {
        if (playing) player_->play();
        lock.unlock();
        if (completion) completion();
    };
    if (!avAudioUnit) {
        if (needsReset) resetAudioLoopLocked();
        rewiringComplete();
        print("AUEnginePlayer: The audio unit was set to 'nil'.");
        return;
    }
    // The MIDI block is installed only when the unit reports MIDI output names.
    if (const auto unit = avAudioUnit->auAudioUnit(); unit && !unit->midiOutputNames().empty()) {
        print("AUEnginePlayer: The audio unit reports MIDI output names. Assigning a handling block.");
        unit->setMidiOutputEventBlock(midiOutBlock_);
    }
    engine_->attach(avAudioUnit);
    print("AUEnginePlayer: Audio unit was attached.");
    engine_->disconnectNodeInput(mixer);
    // Both edges use the file's processing format. Without a file the effect stays attached but
    // unconnected, and the mixer has no input.
    if (file_) {
        const auto format = file_->processingFormat();
        engine_->connect(player_, avAudioUnit, format);
        print("AUEnginePlayer: Audio Unit was connected to the player.");
        engine_->connect(avAudioUnit, mixer, format);
        print("AUEnginePlayer: Audio Unit was connected to the main mixer.");
    } else {
        print("AUEnginePlayer::ERROR: There was a problem with the file processing format or the file is nil (yet).");
    }
    rewiringComplete();
}
