// The render-time MIDI player: a host loads a song, starts it at a sample time and calls
// process() once per render cycle; each call returns the song's events due in that cycle as a
// chain of render events.
//
// Threads: songs are read and converted on the host's thread into immutable Song objects and
// published by pointer; transport and seek changes travel as command records, realtime messages
// as plain records, both through preallocated one-way queues that the next render call applies
// in order. The render thread publishes its position, index, stopped flag and loop count back
// through atomics and hands replaced songs back through another queue; the host frees them.
// Delegate calls raised in the render cycle are delivered on the main queue.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "AudioToolbox/AudioToolbox.h"
#include "AudioToolbox/MusicTypes.h"
#include "Dispatch/RealtimeQueue.h"
#include "Dispatch/RenderWorkQueue.h"
#include "Foundation/URL.h"
#include "MIDISequences/AUMIDIMonitor.h"
#include "MIDISequences/MIDIPhraseArranger.h"
#include "MIDISequences/MIDISequence16.h"

class AUMIDISequencerDelegate {
public:
    virtual ~AUMIDISequencerDelegate() = default;
    virtual void onSequencerFinished() = 0;
    virtual void onSequencerLoop(std::int64_t count) = 0;
    virtual void onSequencerLoaded() = 0;
};

// A plain record of a file path and its events; unused by the player.
struct SequencerFile {
    std::string filePath;
    std::vector<std::shared_ptr<AUMIDIEventEx>> fileEvents;
};

class AUMIDISequencer : public AUMIDIMonitor {
public:
    static constexpr std::size_t kPoolSize = 8192;          // render events per call
    static constexpr std::size_t kRealtimeCapacity = 1024;  // queued realtime messages
    static constexpr std::size_t kCommandCapacity = 4096;   // queued transport commands
    static constexpr std::size_t kNoteCapacity = 2048;      // sounding notes followed
    static constexpr std::size_t kSpecialCapacity = 2048;   // kept meta carriers
    // Render records a song may hold; a larger song is refused. With its sequence, song tree and
    // the host's event objects a song takes about 380 bytes a record.
    static constexpr std::size_t kMaxSongRecords = 1'000'000;
    // What a song costs in kivo-midi-play, which also records and saves what plays (measured
    // address space): bytes per render record and per byte of the records longer than three
    // bytes (SysEx and meta carriers). A song that costs more than kMaxSongCost is refused, so
    // that with the tool's own kToolCost every song taken plays there in under 1 GiB.
    static constexpr std::size_t kRecordCost = 760;
    static constexpr std::size_t kPayloadByteCost = 16;
    static constexpr std::size_t kMaxSongCost = std::size_t{850} << 20;
    static constexpr std::size_t kToolCost = std::size_t{160} << 20;
    static constexpr std::size_t songCost(std::size_t records, std::size_t payloadBytes) {
        return records * kRecordCost + payloadBytes * kPayloadByteCost;
    }
    // Why the last load was refused.
    enum class LoadRefusal { none, unreadable, tooLarge, outOfMemory };

    // The song as the render thread plays it: compact records (file time in eventSampleTime)
    // beside the host's own event objects and the sequence they were read from. Immutable once
    // published.
    struct Song {
        std::vector<AUMIDIEvent> records;
        std::vector<std::shared_ptr<AUMIDIEventEx>> events;
        std::shared_ptr<MIDISequence16> sequence;
        // The file time at which a looping song starts again: the end of its longest track
        // (its End of Track, or its last event's end), never before its last record.
        std::int64_t length = 0;
        std::int64_t duration() const { return records.empty() ? 0 : records.back().eventSampleTime; }
    };

    // [main thread] Use this: the monitor's two-phase creation (it also ties the delegate
    // queue to the main run loop).
    static std::shared_ptr<AUMIDISequencer> make();

    AUMIDISequencer();
    // [host thread, render stopped] Frees every song, the live chain and the queued commands.
    ~AUMIDISequencer() override;

    // [host thread] Back to the state of a new player; the sequence and the kept fields stay.
    void reset() override;

    // MARK: Host-visible fields [host thread unless noted]
    void setDelegate(std::shared_ptr<AUMIDISequencerDelegate> delegate) { delegate_ = std::move(delegate); }
    std::shared_ptr<AUMIDISequencerDelegate> delegate() const { return delegate_; }
    bool isMultiChannel() const { return isMultiChannel_; }
    void setIsMultiChannel(bool value) { isMultiChannel_ = value; }
    bool isLooping() const { return isLooping_.load(std::memory_order_relaxed); }
    void setIsLooping(bool value) { isLooping_.store(value, std::memory_order_relaxed); }
    // The sequence of the playing song.
    std::shared_ptr<MIDISequence16> sequence() const;
    std::shared_ptr<MIDIPhraseArranger> arranger() const { return arranger_; }
    // Meta carriers the render cycle took out of the stream, each timed at its render time;
    // the latest kSpecialCapacity.
    std::vector<std::shared_ptr<AUMIDIEventEx>> specialEvents();
    double samplerate() const { return samplerate_; }
    std::optional<URL> currentFile() const { return currentFile_; }
    std::uint8_t currentChannel() const { return currentChannel_; }
    // [any thread] as the render thread last published it
    std::int64_t loopCount() const { return loopCount_.load(std::memory_order_relaxed); }
    double tempoFactor() const { return tempoFactor_.load(std::memory_order_relaxed); }
    double tempoRate() const { return tempoRate_.load(std::memory_order_relaxed); }
    // Written directly, without the setters' clamping (the render cycle still keeps the factor
    // within 0.01 to 100).
    void setTempoFactorField(double value) { tempoFactor_.store(value, std::memory_order_relaxed); }
    void setTempoRateField(double value) { tempoRate_.store(value, std::memory_order_relaxed); }
    bool stopped() const { return stopped_.load(std::memory_order_relaxed); }
    bool seeking() const { return seeking_.load(std::memory_order_relaxed); }
    // The ordered channel list; the render thread sees it as a 16-bit mask.
    const std::vector<std::uint8_t>& channelFilter() const { return channelFilter_; }
    // Message kinds (status with the channel bits cleared) not played.
    const std::vector<std::uint8_t>& statusFilter() const { return statusFilter_; }
    void setStatusFilter(std::vector<std::uint8_t> kinds);
    std::int64_t sequencerStartTime() const { return sequencerStartTime_.load(std::memory_order_relaxed); }
    std::int64_t sequencerPosition() const { return sequencerPosition_.load(std::memory_order_relaxed); }
    bool isLoadPending() const { return pending_.load(std::memory_order_relaxed) != nullptr; }
    // [host thread] Why the last loadMIDIFile() or loadSequence() was refused; none when it loaded.
    LoadRefusal lastLoadRefusal() const { return lastLoadRefusal_; }
    std::int64_t currentSampleTime() const { return currentSampleTime_.load(std::memory_order_relaxed); }
    std::int64_t currentFrames() const { return currentFrames_.load(std::memory_order_relaxed); }
    std::int64_t pausedSampletime() const { return pausedSampletime_.load(std::memory_order_relaxed); }
    std::uint8_t cable() const { return cable_; }
    std::int64_t suspendTime() const { return suspendTime_.load(std::memory_order_relaxed); }
    void setSuspendTime(std::int64_t value) { suspendTime_.store(value, std::memory_order_relaxed); }

    // Losses counted on the render thread: file events held over for a full pool, realtime
    // messages refused by a full queue, notes not followed because the table was full.
    std::uint64_t poolExhaustedCount() const { return poolExhausted_.load(std::memory_order_relaxed); }
    std::uint64_t droppedRealtimeCount() const { return droppedRealtime_.load(std::memory_order_relaxed); }
    std::uint64_t droppedNoteCount() const { return droppedNotes_.load(std::memory_order_relaxed); }
    std::uint64_t droppedCommandCount() const { return droppedCommands_.load(std::memory_order_relaxed); }

    // MARK: Queries [host thread]
    void setSamplerate(double value) { samplerate_ = value; }
    // The host's records of the playing song: changing them does not change what plays.
    std::vector<std::shared_ptr<AUMIDIEventEx>> getEventList() const;
    std::shared_ptr<AUMIDIEventEx> getCurrentEvent() const;
    std::int64_t getCurrentEventIndex() const { return currentEventIndex_.load(std::memory_order_relaxed); }
    // Moves the index alone; the position stays (events before it then come out late).
    void setCurrentEventIndex(std::int64_t index);
    bool isEmpty() const { return !currentFile_.has_value(); }

    // MARK: Loading [host thread]
    // Stops; reads the file now. With force the song plays at once, without it the song waits
    // for the next loop point. A refused file keeps the previous song, file and pending load.
    void loadMIDIFile(const URL& url, bool force);
    // Reads the host's music sequence (not taken over: the caller still owns it) and plays it
    // from its start without stopping; cancels a pending load. A refused sequence changes nothing.
    void loadSequence(MusicSequence musicSequence);
    std::vector<std::shared_ptr<AUMIDIEventEx>> getTempoEvents();
    std::uint8_t getPatchForChannel(std::uint8_t channel);
    // Does nothing (the arranger loads no tracks).
    void loadArranger();
    void saveMIDIFile(const URL& url);
    // Writes nothing.
    void saveMIDIFile2(const URL& url);
    void dumpout();

    // MARK: Render cycle [render thread]
    // The events due in this cycle, each timed within [time, time + frameCount) (a late one at
    // the immediate time); valid until the next call. The position advances by frameCount ×
    // factor, its fraction kept. Never allocates, locks, waits or does I/O.
    const AURenderEvent* process(std::int64_t time, std::int64_t frameCount) noexcept;
    // The reduced walk: render time = start time + file time, no tempo, no window, no releases;
    // at most MAXEVENTS events per call, valid until the next call.
    std::span<const AUMIDIEvent> processInternal(std::int64_t time, std::int64_t frameCount) noexcept;
    // Returns the previous chain's blocks to the pool.
    void deallocateRealtimeEventListHead() noexcept;
    const AURenderEvent* lastResult() const { return lastResult_; }

    // MARK: Realtime messages and channel messages [any thread, render-safe; setChannel host only]
    // A channel message: queues nothing for a channel above 15 or a status outside 0x80..0xE0.
    void sendEvent(std::uint8_t channel, std::uint8_t status, std::uint8_t data1, std::uint8_t data2);
    // Up to three bytes as one SysEx-typed record; a longer message is refused.
    void sendEvent(const std::vector<std::uint8_t>& data);
    void allNotesOff(std::uint8_t channel);
    void allNotesOff();
    void allSoundsOff(std::uint8_t channel);
    void allSoundsOff();
    void resetProgram(std::uint8_t channel);
    void resetPrograms();
    void resetControllers(std::uint8_t channel);
    void resetControllers();
    // Moves every channel message of the playing song to `channel` (a new song is published).
    void setChannel(std::uint8_t channel);

    // MARK: Transport [host thread]
    std::int64_t getCurrentPositionInSamples() const { return sequencerPositionV_.load(std::memory_order_relaxed); }
    std::int64_t getDurationInSamples() const;
    double getCurrentPositionInBeats() const;
    double getDurationInBeats() const;
    double getPositionInSeconds() const;
    double getDurationInSeconds() const;
    double getCurrentTimeInSeconds() const;
    double getProgress() const;
    // The factor is held within kMinTempoFactor..kMaxTempoFactor; NaN stands for 1.
    static constexpr double kMinTempoFactor = 0.1;
    static constexpr double kMaxTempoFactor = 10.0;
    void setTempoFactor(double value);
    double getTempoFactor() const { return tempoFactor(); }
    void setRate(double value);
    double getRate() const { return tempoRate(); }
    void start(std::int64_t time);
    void stop();
    void pause();
    void _continue();
    bool isPlaying() const { return !stopped(); }
    void seekToPosition(double value);
    void seekToEvent(std::int64_t index);
    void solo(std::uint8_t channel);
    void mute(std::uint8_t channel);
    void unmute(std::uint8_t channel);
    void unmuteAll();
    void muteAll();
    // Changes nothing.
    void transpose(std::int64_t semitones);

private:
    enum class CommandKind : std::uint8_t { Stop, Start, Pause, Continue, SeekPosition, SeekEvent, Replace, Load, Reset, SetIndex };
    struct Command {
        CommandKind kind;
        std::int64_t value;
        double fraction;
        Song* song;
    };
    struct Special {
        const Song* song;
        std::size_t index;
        std::int64_t time;
    };
    enum class Notice : std::uint8_t { Finished, Loop, Loaded };
    struct DelegateRecord {
        Notice notice;
        std::int64_t count;
    };
    // The render thread's own state; published to the atomics after each call.
    struct RenderState {
        Song* song = nullptr;
        std::int64_t index = 0;
        std::int64_t positionV = 0;
        std::int64_t position = 0;
        std::int64_t startTime = 0;
        std::int64_t sampleTime = 0;
        std::int64_t pausedTime = 0;
        std::int64_t loopCount = 0;
        // The virtual position's part below one sample, in [0, 1): positionV + it is exact.
        double positionFraction = 0.0;
        bool stopped = true;
        bool seeking = false;
        // File events before this file time that a full pool held back go out at the first frame.
        double carryUntil = -1.0;
    };

    // Host side.
    void pushCommand(const Command& command);
    void queueRecord(const AUMIDIEvent& record) noexcept;
    void seekMirror(double value);
    // Frees songs the render thread handed back and takes in its meta carriers.
    void collect();
    const Song* hostSong() const { return playing_.load(std::memory_order_acquire); }
    // Reads and converts a file or a music sequence; nullptr when refused (the lines are printed),
    // also when memory runs out or the song has more than kMaxSongRecords records or costs more
    // than kMaxSongCost; lastLoadRefusal_ says which.
    std::unique_ptr<Song> readFile(const URL& url);
    std::unique_ptr<Song> readSequence(MusicSequence musicSequence);
    std::unique_ptr<Song> songFrom(std::shared_ptr<MIDISequence16> sequence);
    void moveToChannel(Song& song, std::uint8_t channel) const;
    void rewindHost();
    void publishChannelMask();
    void loaded();
    // [host] Drops a waiting load and hands `song` to the render thread, from its start.
    void loadNow(std::unique_ptr<Song> song);
    static std::int64_t firstIndexAtOrAfter(const Song& song, std::int64_t positionV, std::int64_t fallback);

    // Render side.
    void applyCommands(RenderState& r) noexcept;
    void rewindRender(RenderState& r) noexcept;
    void takeSong(RenderState& r, Song* song) noexcept;
    void publish(const RenderState& r) noexcept;
    AURenderEvent* append(const AUMIDIEvent& event, AUEventSampleTime time) noexcept;
    void trackNote(const AUMIDIEvent& event) noexcept;
    void removeNote(std::uint8_t channel, std::uint8_t key) noexcept;
    // Ends the sounding notes of the channels not in `keep` at `when`.
    void releaseNotes(std::uint16_t keep, AUEventSampleTime when) noexcept;
    // Walks the file events due in this cycle's window, looping or stopping at the song's end.
    void walk(RenderState& r, std::int64_t time, std::int64_t frameCount, double factor) noexcept;
    void notify(Notice notice, std::int64_t count) noexcept;
    // Loops (taking a waiting song when `loadPending`) or stops, and tells the delegate.
    void endOfList(RenderState& r, std::int64_t lastFileTime, bool loadPending) noexcept;
    void logLate(std::int64_t position, std::int64_t time, std::int64_t t, std::int64_t frameMax, double factor) noexcept;

    std::shared_ptr<AUMIDISequencerDelegate> delegate_;
    bool isMultiChannel_ = true;
    std::atomic<bool> isLooping_{false};
    std::shared_ptr<MIDIPhraseArranger> arranger_ = std::make_shared<MIDIPhraseArranger>();
    // A ring of the latest kSpecialCapacity carriers; specialFirst_ is the oldest.
    std::vector<std::shared_ptr<AUMIDIEventEx>> specialEvents_;
    std::size_t specialFirst_ = 0;
    double samplerate_ = 48000.0;
    std::optional<URL> currentFile_;
    LoadRefusal lastLoadRefusal_ = LoadRefusal::none;
    std::uint8_t currentChannel_ = 0;
    std::atomic<std::int64_t> loopCount_{0};
    std::atomic<double> tempoFactor_{1.0};
    std::atomic<double> tempoRate_{1.0};
    std::atomic<bool> stopped_{true};
    std::atomic<bool> seeking_{false};
    std::vector<std::uint8_t> channelFilter_;
    std::vector<std::uint8_t> statusFilter_;
    std::atomic<std::uint16_t> channelMask_{0xFFFF};
    std::atomic<std::uint16_t> statusMask_{0};
    std::atomic<std::int64_t> currentEventIndex_{0};
    std::atomic<std::int64_t> sequencerStartTime_{0};
    std::atomic<std::int64_t> sequencerPosition_{0};
    std::atomic<std::int64_t> sequencerPositionV_{0};
    std::atomic<std::int64_t> currentSampleTime_{0};
    std::atomic<std::int64_t> currentFrames_{512};
    std::atomic<std::int64_t> pausedSampletime_{0};
    std::uint8_t cable_ = 1;
    std::atomic<std::int64_t> suspendTime_{0};

    std::atomic<std::uint64_t> poolExhausted_{0};
    std::atomic<std::uint64_t> droppedRealtime_{0};
    std::atomic<std::uint64_t> droppedNotes_{0};
    std::atomic<std::uint64_t> droppedCommands_{0};

    // Songs: the one the host sees as playing, the one waiting for the loop point, and those
    // the render thread handed back.
    std::atomic<Song*> playing_{nullptr};
    std::atomic<Song*> pending_{nullptr};
    std::unique_ptr<kivo::RealtimeQueue<Song*, 8192>> retired_;
    std::unique_ptr<kivo::RealtimeQueue<Special, 256>> specials_;
    std::unique_ptr<kivo::RealtimeQueue<Command, kCommandCapacity>> commands_;
    std::unique_ptr<kivo::RealtimeQueue<AUMIDIEvent, kRealtimeCapacity>> realtime_;
    std::shared_ptr<kivo::RenderWorkQueue<DelegateRecord, 256>> notices_;
    // Realtime records queued so far, and (render side) taken so far: a reset discards those
    // queued before it.
    std::atomic<std::uint64_t> realtimePushed_{0};
    std::uint64_t realtimeTaken_ = 0;
    std::uint64_t realtimeDiscardUntil_ = 0;
    // Counts the commands queued; a render call that sees it change leaves the host's own
    // values in place until the next call has applied them.
    std::atomic<std::uint64_t> commandEpoch_{0};

    // Render thread only.
    RenderState render_;
    std::unique_ptr<AURenderEvent[]> pool_;
    std::size_t poolUsed_ = 0;
    AURenderEvent* lastResult_ = nullptr;
    AURenderEvent* tail_ = nullptr;
    std::array<AUMIDIEvent, kNoteCapacity> notes_{};
    std::size_t noteCount_ = 0;
    std::array<bool, 16> sustained_{};
    // The channel mask whose silenced channels' notes have been ended.
    std::uint16_t releasedMask_ = 0xFFFF;
    std::array<AUMIDIEvent, kRealtimeCapacity> realtimeBatch_{};
    std::array<AUMIDIEvent, MAXEVENTS> internalResult_{};
};
