/*
 * Implements the sequencer: loading decodes a MIDI file into a Score whose per-track events are
 * timed in file seconds through a TempoMap. The caller-side transport state (playing flag, anchor
 * seconds and clock, rate) is snapshotted into an immutable Transport by publish(), which swaps it
 * into an atomic pointer and frees the old one after a render cycle boundary. On each engine cycle
 * engineWillRender adopts any new generation, advances its own playhead as a stretch of frames
 * from a start point, and schedules the events falling in the cycle to each track's destination.
 * It records sounding notes so a stop, start, seek or load can send note-offs, and reports its
 * playhead back through renderedSeconds_ and renderedGeneration_, which positionSeconds and stop
 * read.
 */
#include "AVFoundation/AVAudioSequencer.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "AudioToolbox/StandardMIDIFile.h"
#include "AudioToolbox/TrackChannelMessages.h"

namespace {

// Process-wide: one armed failure is taken by whichever sequencer starts next.
std::atomic<bool> failNextStartArmed{false};
std::atomic<OSStatus> failNextStartStatus{noErr};

// One message that a track delivers, at its time through the tempo map.
struct DeliveredEvent {
    // File seconds through the tempo map; the lower_bound search in engineWillRender relies on
    // each track's events being ordered by this value.
    double seconds;
    uint8_t bytes[3];
    // How many of bytes are sent; noteSent tracks a message only when it has all three.
    uint16_t length;
};

// The end of the track's last event, note lengths included. A length set on the track does not
// count: split by channel, every track would carry the whole file's end.
double eventsEnd(const kivo::smf::TrackContent& track) {
    // An empty track ends at beat 0. A note at beat 4 lasting 1.5 beats ends at 5.5; a non-finite
    // or non-positive duration counts as zero.
    double end = 0.0;
    for (const auto& event : track.events) {
        double last = event.time;
        if (event.type == kMusicEventType_MIDINoteMessage && event.data.size() >= sizeof(MIDINoteMessage)) {
            MIDINoteMessage note;
            std::memcpy(&note, event.data.data(), sizeof note);
            if (std::isfinite(note.duration) && note.duration > 0.0f) last += note.duration;
        }
        end = std::max(end, last);
    }
    return end;
}

Error loadError(OSStatus status) {
    switch (status) {
        case fnfErr: return Error::osStatus(status, "The MIDI file does not exist.");
        case kAudioFileUnsupportedDataFormatError:
            return Error::osStatus(status, "The MIDI file uses a format that is not supported.");
        // Every other status, the invalid-file status from loadFromURL included, gets this
        // message.
        default: return Error::osStatus(status, "The data is not a valid standard MIDI file.");
    }
}

}  // namespace

// Immutable once built; each Transport shares it, so it lives as long as the render thread may
// still read an unreleased snapshot.
struct AVAudioSequencer::Score {
    struct Track {
        std::vector<DeliveredEvent> events;
        std::shared_ptr<AVMusicTrack> track;
    };
    std::vector<Track> tracks;
    TempoMap tempo;
};

// What the render thread reads of the transport; never changed once published.
struct AVAudioSequencer::Transport {
    std::shared_ptr<const Score> score;
    bool playing = false;
    // File seconds at the clock reading anchorClock.
    double anchorSeconds = 0.0;
    double anchorClock = 0.0;
    double rate = 1.0;
    // Raised by every publication, so the render thread sees any change once.
    std::uint64_t generation = 0;
    // The publication of the last start, position or file: delivery starts again at its anchor
    // once; a new rate or a stop goes on where delivery was.
    std::uint64_t seekGeneration = 0;
};

// MARK: - Tempo map

void AVAudioSequencer::TempoMap::build(const std::vector<std::pair<double, double>>& changes) {
    // With changes {(0, 90), (8, 60)}, the first only retempos the initial segment to 90 bpm; the
    // second starts a segment at beat 8 and 8 × 60 / 90 = 5.333 s at 60 bpm.
    segments_.assign(1, Segment{0.0, 0.0, 120.0});
    for (const auto& [beat, bpm] : changes) {
        if (!std::isfinite(beat) || beat < 0.0 || !std::isfinite(bpm) || bpm <= 0.0) continue;
        Segment& last = segments_.back();
        // A change at or before the last segment's beat overwrites that segment's tempo rather
        // than adding one.
        if (beat <= last.beat) {
            last.bpm = bpm;
            continue;
        }
        segments_.push_back(Segment{beat, last.seconds + (beat - last.beat) * 60.0 / last.bpm, bpm});
    }
}

// Uses the last segment starting at or before beats; earlier beats extrapolate from the first.
// With the map above, beat 10 gives 5.333 + 2 × 60 / 60 = 7.333 s.
double AVAudioSequencer::TempoMap::secondsForBeats(double beats) const noexcept {
    auto it = std::upper_bound(segments_.begin(), segments_.end(), beats,
                               [](double b, const Segment& s) { return b < s.beat; });
    const Segment& s = it == segments_.begin() ? segments_.front() : *(it - 1);
    return s.seconds + (beats - s.beat) * 60.0 / s.bpm;
}

// The inverse walk by seconds: 7.333 s falls in the beat-8 segment and gives 8 + 2 = beat 10.
double AVAudioSequencer::TempoMap::beatsForSeconds(double seconds) const noexcept {
    auto it = std::upper_bound(segments_.begin(), segments_.end(), seconds,
                               [](double t, const Segment& s) { return t < s.seconds; });
    const Segment& s = it == segments_.begin() ? segments_.front() : *(it - 1);
    return s.beat + (seconds - s.seconds) * s.bpm / 60.0;
}

// MARK: - Life

AVAudioSequencer::AVAudioSequencer(std::shared_ptr<AVAudioEngine> engine, std::shared_ptr<kivo::Clock> clock)
    : engine_(std::move(engine)),
      clock_(clock ? std::move(clock) : std::make_shared<kivo::SteadyClock>()),
      score_(std::make_shared<Score>()),
      tempoTrack_(std::make_shared<AVMusicTrack>(0.0, 0.0)) {
    // The first publication happens before registering, so the render thread finds a transport
    // from its first cycle.
    publish();
    if (engine_) engine_->addRenderObserver(this);
}

AVAudioSequencer::~AVAudioSequencer() {
    // Unregisters before freeing the last transport.
    if (engine_) engine_->removeRenderObserver(this);
    delete transport_.exchange(nullptr);
}

void AVAudioSequencer::publish(bool seek) {
    auto next = std::make_unique<Transport>();
    next->score = score_;
    next->playing = playing_;
    next->anchorSeconds = anchorSeconds_;
    next->anchorClock = anchorClock_;
    next->rate = rate_;
    ++generation_;
    next->generation = generation_;
    // A seek marks this generation, which makes the render thread jump to the anchor and release
    // held notes.
    if (seek) seekGeneration_ = generation_;
    next->seekGeneration = seekGeneration_;
    // Sequentially consistent, as the engine's cycle counter: a cycle that read the old state is
    // seen running by the wait below.
    Transport* old = transport_.exchange(next.release());
    // The first publication has nothing to free; without an engine the old snapshot is freed at
    // once.
    if (old && engine_) engine_->waitForRenderCycleBoundary();
    delete old;
}

// MARK: - Loading

std::expected<void, Error> AVAudioSequencer::loadFromURL(const URL& url, AVMusicSequenceLoadOptions options) {
    if (!url.isFileURL()) return std::unexpected(Error::osStatus(kAudio_ParamError, "The URL is not a file URL."));
    std::error_code error;
    // A missing path and a directory both report a missing file.
    if (!std::filesystem::is_regular_file(url.path(), error)) return std::unexpected(loadError(fnfErr));
    auto bytes = kivo::readFileContents(url.path(), kivo::smf::kMaxFileSize);
    // A read that yields nothing, as at kMaxFileSize, reports an invalid file.
    if (!bytes) return std::unexpected(loadError(kAudioFileInvalidFileError));
    return loadBytes(*bytes, options);
}

std::expected<void, Error> AVAudioSequencer::loadFromData(std::span<const uint8_t> data,
                                                          AVMusicSequenceLoadOptions options) {
    return loadBytes(data, options);
}

// Everything is built into locals first; member state is replaced only after decoding succeeds, so
// a refused file leaves the previous one loaded.
std::expected<void, Error> AVAudioSequencer::loadBytes(std::span<const uint8_t> bytes, AVMusicSequenceLoadOptions options) {
    kivo::smf::SequenceContent content;
    const OSStatus status =
        kivo::smf::read(bytes, (options & AVMusicSequenceLoadSMF_ChannelsToTracks) != 0, content);
    if (status != noErr) return std::unexpected(loadError(status));

    auto score = std::make_shared<Score>();
    score->tempo.build(kivo::smf::tempoChanges(content.tempo));
    const auto makeTrack = [&](const kivo::smf::TrackContent& track) {
        const double beats = eventsEnd(track);
        // Each track's length in beats and, through the new tempo map, in seconds.
        return std::make_shared<AVMusicTrack>(beats, score->tempo.secondsForBeats(beats));
    };
    // The tempo track gets its length but no delivered events.
    auto tempoTrack = makeTrack(content.tempo);
    std::vector<std::shared_ptr<AVMusicTrack>> tracks;
    for (const auto& track : content.tracks) {
        tracks.push_back(makeTrack(track));
        std::vector<DeliveredEvent> events;
        for (const auto& message : kivo::smf::channelMessages(track))
            events.push_back({score->tempo.secondsForBeats(message.beat),
                              {message.bytes[0], message.bytes[1], message.bytes[2]},
                              message.length});
        score->tracks.push_back(Score::Track{std::move(events), tracks.back()});
    }

    score_ = std::move(score);
    tempoTrack_ = std::move(tempoTrack);
    tracks_ = std::move(tracks);
    loaded_ = true;
    playing_ = false;
    anchorSeconds_ = 0.0;
    anchorClock_ = clock_->now();
    // A seek publication: the render thread ends held notes and starts again at second 0.
    publish();
    return {};
}

// MARK: - Transport

double AVAudioSequencer::positionSeconds() const {
    if (!playing_) return anchorSeconds_;
    // A running engine moves the playhead as it renders; until its next cycle the playhead is
    // where the last publication put it.
    if (engine_ && engine_->isRunning())
        return renderedGeneration_.load() == generation_ ? renderedSeconds_.load() : anchorSeconds_;
    // Without a running engine: anchor plus elapsed clock times rate, e.g. 2 s + 3 s × 1.5 = 6.5
    // s.
    return anchorSeconds_ + (clock_->now() - anchorClock_) * static_cast<double>(rate_);
}

std::expected<void, Error> AVAudioSequencer::startAndReturnError() {
    // The armed failure is taken by exchange, so exactly one start fails per arming.
    if (failNextStartArmed.exchange(false))
        return std::unexpected(Error::osStatus(failNextStartStatus.load(), "The sequencer could not be started."));
    if (!loaded_)
        return std::unexpected(Error::osStatus(kAudioToolboxErr_NoSequence, "No sequence is loaded."));
    // Already playing: success without a new publication.
    if (playing_) return {};
    playing_ = true;
    // anchorSeconds_ is kept, so playback resumes where it stopped; the seek publication restarts
    // delivery there.
    anchorClock_ = clock_->now();
    publish();
    return {};
}

void AVAudioSequencer::stop() {
    if (!playing_) return;
    // The playing publication's generation, so a cycle that last saw it is still accepted below.
    const std::uint64_t playingGeneration = generation_;
    // A first estimate, used when the engine is not running.
    anchorSeconds_ = positionSeconds();
    playing_ = false;
    publish(false);
    // Once the stop is published the render thread no longer moves its playhead: take where it
    // ended, a cycle that ran meanwhile included.
    if (engine_ && engine_->isRunning()) {
        const std::uint64_t seen = renderedGeneration_.load();
        // A cycle that saw the stop publication does not advance its stretch, so its seconds are
        // where playback ended too.
        if (seen == playingGeneration || seen == generation_) anchorSeconds_ = renderedSeconds_.load();
    }
}

AVMusicTimeStamp AVAudioSequencer::currentPositionInBeats() const {
    return score_->tempo.beatsForSeconds(positionSeconds());
}

void AVAudioSequencer::setCurrentPositionInBeats(AVMusicTimeStamp beats) {
    if (!std::isfinite(beats)) return;
    // Negative beats clamp to 0, then map through the tempo map to seconds.
    anchorSeconds_ = score_->tempo.secondsForBeats(std::max(0.0, beats));
    anchorClock_ = clock_->now();
    publish();
}

double AVAudioSequencer::currentPositionInSeconds() const { return positionSeconds(); }

void AVAudioSequencer::setRate(float rate) {
    if (!std::isfinite(rate) || rate <= 0.0f) return;
    // Re-anchors at the current position under the old rate first, so the position does not jump:
    // at 4 s, after a change from 1 to 2, one clock second later it is 6 s.
    anchorSeconds_ = positionSeconds();
    anchorClock_ = clock_->now();
    rate_ = rate;
    // Not a seek: the render thread continues from its own playhead at the new rate.
    publish(false);
}

// MARK: - Delivery

void AVAudioSequencer::noteSent(const AVAudioNode* destination, const uint8_t* bytes, uint16_t length) noexcept {
    if (length < 3) return;
    const uint8_t kind = bytes[0] & 0xF0;
    if (kind != 0x90 && kind != 0x80) return;
    // A note-on with velocity 0 counts as a note-off.
    const bool on = kind == 0x90 && bytes[2] != 0;
    HeldNotes* slot = nullptr;
    for (auto& candidate : held_) {
        if (candidate.destination == destination) {
            slot = &candidate;
            break;
        }
        // Otherwise the first empty slot, but only for a note-on; a note-off never claims a slot.
        if (!slot && !candidate.destination && on) slot = &candidate;
    }
    // More destinations than places: their notes are not tracked.
    if (!slot || (slot->destination != destination && !on)) return;
    slot->destination = destination;
    const uint8_t key = bytes[1] & 0x7F;
    // 128 keys per channel in two 64-bit words: key 70 lands in word 1, bit 6.
    const std::uint64_t bit = std::uint64_t{1} << (key & 63);
    std::uint64_t& word = slot->keys[bytes[0] & 0x0F][key >> 6];
    if (on) {
        word |= bit;
        // any stays set even if every bit is later cleared; the release loop then finds no bits.
        slot->any = true;
    } else {
        word &= ~bit;
    }
}

void AVAudioSequencer::releaseHeldNotes(AVAudioEngine& engine) noexcept {
    for (auto& slot : held_) {
        if (slot.destination && slot.any) {
            for (uint8_t channel = 0; channel < 16; ++channel)
                for (uint8_t word = 0; word < 2; ++word)
                    for (std::uint64_t bits = slot.keys[channel][word]; bits != 0; bits &= bits - 1) {
                        const uint8_t off[3] = {static_cast<uint8_t>(0x80 | channel),
                                                static_cast<uint8_t>(word * 64 + std::countr_zero(bits)), 0};
                        engine.scheduleMIDIEvent(slot.destination, 0, 0, off, 3);
                    }
        }
        // Every slot is cleared, which frees it for any destination.
        slot = HeldNotes{};
    }
}

void AVAudioSequencer::engineWillRender(AVAudioEngine& engine, AUAudioFrameCount frames, double sampleRate) noexcept {
    const Transport* transport = transport_.load();
    if (!transport) return;
    // Playhead = start + frames × rate / sample rate: from 2 s, 48000 frames at rate 1.5 and 48000
    // Hz give 3.5 s. Before a sample rate is known it stays at the start.
    const auto secondsAt = [this](std::uint64_t frame) {
        return stretchSampleRate_ > 0.0
                   ? stretchStartSeconds_ + static_cast<double>(frame) * stretchRate_ / stretchSampleRate_
                   : stretchStartSeconds_;
    };
    // The playhead under the stretch that was in force before any change below.
    const double playhead = secondsAt(stretchFrames_);
    if (transport->generation != seenGeneration_) {
        seenGeneration_ = transport->generation;
        const bool seek = transport->seekGeneration != seenSeekGeneration_;
        // A stop, a start, a new position or a new file: what still sounds ends first.
        if (seek || !transport->playing) releaseHeldNotes(engine);
        // A seek jumps to the caller's anchor; a rate change or stop continues from the render
        // playhead, so delivery does not jump back to the caller's estimate.
        stretchStartSeconds_ = seek ? transport->anchorSeconds : playhead;
        stretchFrames_ = 0;
        stretchRate_ = transport->rate;
        seenSeekGeneration_ = transport->seekGeneration;
    }
    // A new sample rate folds the frames so far into the start, so earlier frames keep the old
    // rate's timing.
    if (sampleRate != stretchSampleRate_) {
        stretchStartSeconds_ = secondsAt(stretchFrames_);
        stretchFrames_ = 0;
        stretchSampleRate_ = sampleRate;
    }
    if (transport->playing && transport->score && frames > 0 && sampleRate > 0.0) {
        const Score& score = *transport->score;
        // Stretch frames per file second: at rate 2 and 48000 Hz, one file second is 24000 frames.
        const double framesPerSecond = sampleRate / stretchRate_;
        const double cycleStart = static_cast<double>(stretchFrames_);
        const double cycleEnd = cycleStart + static_cast<double>(frames);
        // An event goes in the cycle of its nearest frame of the stretch; the search starts a
        // frame early so that one rounded up into this cycle is not missed.
        const double searchFrom = secondsAt(stretchFrames_) - 1.0 / framesPerSecond;
        // Advanced before the loop; this cycle's bounds are already captured.
        stretchFrames_ += frames;
        for (const auto& track : score.tracks) {
            const AVAudioNode* destination = track.track->destinationKey();
            // A track with no destination delivers nothing.
            if (!destination) continue;
            auto it = std::lower_bound(track.events.begin(), track.events.end(), searchFrom,
                                       [](const DeliveredEvent& e, double s) { return e.seconds < s; });
            for (; it != track.events.end(); ++it) {
                // Rounds to the nearest stretch frame: an event at 1.01 s with the stretch at 1 s
                // and 48000 frames per second lands on frame 480, offset 480 in a cycle starting
                // at frame 0.
                const double frame = std::floor((it->seconds - stretchStartSeconds_) * framesPerSecond + 0.5);
                if (frame < cycleStart) continue;
                // Events are in time order, so the first past the cycle ends the track's search.
                if (frame >= cycleEnd) break;
                // Only events the engine accepted are tracked as held.
                if (engine.scheduleMIDIEvent(destination, static_cast<AUEventSampleTime>(frame - cycleStart), 0,
                                             it->bytes, it->length))
                    noteSent(destination, it->bytes, it->length);
            }
        }
    }
    // Reports the playhead together with its generation; positionSeconds and stop trust it only
    // when the generation matches.
    renderedSeconds_.store(secondsAt(stretchFrames_));
    renderedGeneration_.store(seenGeneration_);
}

// MARK: - Test seam

void AVAudioSequencerTestHooks::failNextStart(OSStatus status) {
    // The status is stored before the flag is armed, so a start that sees the flag reads this
    // status.
    failNextStartStatus.store(status);
    failNextStartArmed.store(true);
}

// Disarms only; the stored status is unused until armed again.
void AVAudioSequencerTestHooks::reset() { failNextStartArmed.store(false); }
