/*
 * Plays a loaded song on the render thread while host-thread calls steer it through lock-free
 * queues. Host calls update mirrored atomics and push Commands. A Song travels as a raw pointer:
 * the host builds it, playing_ names the newest one for host reads, the render adopts it in
 * takeSong and hands the old one back through retired_ for collect() to free. Each process() call
 * applies commands, drains queued realtime messages, ends notes on stop, seek or mute, and walks
 * the song window into a linked list taken from a per-call pool. Meta records travel as Specials
 * that collect() copies into a ring, and delegate notices go through a work queue.
 */
#include "MIDISequences/AUMIDISequencer.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <string>

#include "AudioToolbox/MusicSequence.h"
#include "AudioToolbox/StandardMIDIFile.h"
#include "Common/Logging.h"
#include "Common/MIDIConstants.h"
#include "Dispatch/RenderThread.h"
#include "Foundation/Describe.h"
#include "Foundation/FileManager.h"
#include "MIDISequences/ChannelEvents.h"
#include "MIDISequences/MetaEvent.h"
#include "MIDISequences/RenderRecordTime.h"
#include "MIDISequences/SequenceNode.h"
#include "MIDISequences/TrackNode.h"
#include "MIDISequences/UserEvent.h"

namespace {

// Logged after each rewind in endOfList, where the render side returns to position 0 without
// calling seekToPosition.
constexpr const char* kSeekZero = "AUMIDISequencer::seek(0.0)";
// The suspend time of a started player: every render time lies after it.
constexpr std::int64_t kNotSuspended = std::numeric_limits<std::int64_t>::min();

// A factor the render cycle can use: non-finite counts as 1.0, the rest is held to 0.01..100.
double usableFactor(double factor) noexcept {
    // Example: 250 gives 100, 0.001 gives 0.01, and infinity or NaN give 1.0. This keeps 1/factor
    // and frameCount*factor in walk finite.
    if (!std::isfinite(factor)) return 1.0;
    return std::clamp(factor, 0.01, 100.0);
}

// The end of the sequence's longest track (tempo track included) in file time, or 0.
std::int64_t trackEnd(MusicSequence sequence, double samplerate) {
    if (!sequence) return 0;
    std::vector<MusicTrack> tracks;
    MusicTrack track = nullptr;
    if (MusicSequenceGetTempoTrack(sequence, &track) == noErr && track) tracks.push_back(track);
    std::uint32_t count = 0;
    // If the count fails, only the tempo track, when present, is measured.
    if (MusicSequenceGetTrackCount(sequence, &count) != noErr) count = 0;
    for (std::uint32_t i = 0; i < count; ++i)
        if (MusicSequenceGetIndTrack(sequence, i, &track) == noErr && track) tracks.push_back(track);
    std::int64_t end = 0;
    for (MusicTrack t : tracks) {
        MusicTimeStamp beats = 0.0;
        std::uint32_t size = 0;
        if (MusicTrackGetProperty(t, kSequenceTrackProperty_TrackLength, &beats, &size) != noErr) continue;
        // A track whose length property fails, or whose beats sampleTime cannot convert, adds
        // nothing; with no usable track the end is 0.
        if (const auto samples = kivo::sampleTime(beats, samplerate / 2.0)) end = std::max(end, *samples);
    }
    return end;
}

// Totals that songFrom compares with its limits before converting a song, so that an oversized
// file is refused before its records are built.
struct SongSize {
    std::size_t records = 0;
    std::size_t payloadBytes = 0;  // of the records longer than three bytes
};

// The render records a song tree gives (two for a note, one for every other event) and the
// bytes of its SysEx and meta carriers, as the records will hold them.
SongSize songSize(const MIDISequence16& sequence) {
    SongSize size;
    const auto tree = sequence.sequenceNode();
    if (!tree) return size;
    // Each carrier counts at most 0xFFFF bytes, the largest a record's 16-bit length can state.
    constexpr std::size_t kLongestRecord = 0xFFFF;
    for (const auto& track : tree->tracks()) {
        if (!track) continue;
        for (const auto& node : track->events()) {
            // A note node becomes a note-on and a note-off record, hence 2.
            size.records += dynamic_cast<const MidiNoteEvent*>(node.get()) ? 2 : 1;
            std::size_t length = 0;
            if (const auto* meta = dynamic_cast<const MetaEvent*>(node.get()))
                length = 3 + meta->data().size();
            else if (const auto* user = dynamic_cast<const UserEvent*>(node.get()))
                length = user->data().size();
            if (length > 3) size.payloadBytes += std::min(length, kLongestRecord);
        }
    }
    return size;
}

// A load that ran out of memory is refused like a file the reader refuses.
void refusedForMemory(MIDISequence16* sequence) noexcept {
    // Without room for an empty sequence, or for the line itself, the refusal stays silent.
    try {
        if (sequence) sequence->reportRefusedFile(kAudioFileInvalidFileError);
    } catch (const std::bad_alloc&) {
    }
}

AUMIDIEvent channelRecord(std::uint8_t first, std::uint8_t data1, std::uint8_t data2, std::uint8_t cable) noexcept {
    // Value-initialised, so next is null and the fields left unset are zero.
    AUMIDIEvent record{};
    record.eventType = AURenderEventMIDI;
    record.length = 3;
    record.cable = cable;
    record.data[0] = first;
    record.data[1] = data1;
    record.data[2] = data2;
    return record;
}

}  // namespace

// MARK: - Creation and reset

AUMIDISequencer::AUMIDISequencer()
    : retired_(std::make_unique<kivo::RealtimeQueue<Song*, 8192>>()),
      specials_(std::make_unique<kivo::RealtimeQueue<Special, 256>>()),
      commands_(std::make_unique<kivo::RealtimeQueue<Command, kCommandCapacity>>()),
      realtime_(std::make_unique<kivo::RealtimeQueue<AUMIDIEvent, kRealtimeCapacity>>()),
      pool_(std::make_unique<AURenderEvent[]>(kPoolSize)) {
    // The first song is empty but real, so r.song and playing_ are never null. render_.song is set
    // directly because the render thread cannot run before construction ends.
    auto* first = new Song;
    first->sequence = MIDISequence16::make();
    playing_.store(first, std::memory_order_relaxed);
    render_.song = first;
    // Reserved so that the filter's 16 channels and the special-event ring never reallocate later.
    channelFilter_.reserve(16);
    specialEvents_.reserve(kSpecialCapacity);
}

std::shared_ptr<AUMIDISequencer> AUMIDISequencer::make() {
    // notices_ is set only after create() has finished, and its callback holds a weak pointer so
    // that the queue does not keep the player alive.
    auto player = AUMIDIMonitor::create<AUMIDISequencer>();
    // A notice for a player that has gone is dropped.
    std::weak_ptr<AUMIDISequencer> weak = player;
    player->notices_ = kivo::RenderWorkQueue<DelegateRecord, 256>::create(
        [weak](const DelegateRecord& record) {
            // A player already gone, or one with no delegate, drops the notice.
            const auto alive = weak.lock();
            if (!alive || !alive->delegate_) return;
            switch (record.notice) {
                case Notice::Finished: alive->delegate_->onSequencerFinished(); break;
                case Notice::Loop: alive->delegate_->onSequencerLoop(record.count); break;
                case Notice::Loaded: alive->delegate_->onSequencerLoaded(); break;
            }
        },
        [](std::uint64_t lost) {
            debugprint("AUMIDISequencer::WARNING: " + std::to_string(lost) +
                       " delegate calls could not be handed to the main queue (queue full).");
        });
    return player;
}

AUMIDISequencer::~AUMIDISequencer() {
    // Frees retired songs, then songs of commands never applied, skipping the one render_ holds;
    // that one is freed last so no song is deleted twice.
    Song* song = nullptr;
    while (retired_->tryPop(song)) delete song;
    Command command{};
    while (commands_->tryPop(command))
        if (command.song != render_.song) delete command.song;
    delete pending_.exchange(nullptr);
    delete render_.song;
}

void AUMIDISequencer::reset() {
    // collect() runs first so that retired songs are freed before the new empty song is queued.
    AUMIDIMonitor::reset();
    collect();
    isMultiChannel_ = true;
    isLooping_.store(false, std::memory_order_relaxed);
    currentFile_.reset();
    currentChannel_ = 0;
    loopCount_.store(0, std::memory_order_relaxed);
    tempoFactor_.store(1.0, std::memory_order_relaxed);
    stopped_.store(true, std::memory_order_relaxed);
    currentEventIndex_.store(0, std::memory_order_relaxed);
    sequencerPosition_.store(0, std::memory_order_relaxed);
    sequencerPositionV_.store(0, std::memory_order_relaxed);
    sequencerStartTime_.store(0, std::memory_order_relaxed);
    delete pending_.exchange(nullptr);
    // An empty song on the same sequence: the song stays in the sequence, nothing plays.
    auto* empty = new Song;
    empty->sequence = hostSong()->sequence;
    // The value is the count of realtime messages pushed so far. The render side drops every
    // message whose pop count is below it; with 10 pushed, the first 10 taken are discarded.
    pushCommand({CommandKind::Reset, static_cast<std::int64_t>(realtimePushed_.load(std::memory_order_relaxed)), 0.0,
                 empty});
    channelFilter_.clear();
    // Every channel is let through again, and the render side sees it through the published mask.
    for (std::uint8_t channel = 0; channel < 16; ++channel) channelFilter_.push_back(channel);
    publishChannelMask();
}

// MARK: - Host side

void AUMIDISequencer::collect() {
    // Retired songs are taken first and freed last, so that a carrier queued before its song
    // was retired still finds the song.
    std::vector<Song*> freed;
    Song* song = nullptr;
    while (retired_->tryPop(song)) freed.push_back(song);
    // At most one queue's worth: that holds every carrier queued before those songs were
    // retired, and an offline render that keeps refilling the queue cannot hold the host here.
    Special special{};
    for (std::size_t taken = 0; taken < specials_->capacity() && specials_->tryPop(special); ++taken) {
        // Skips entries whose index lies beyond their song's events.
        if (special.index >= special.song->events.size()) continue;
        auto copy = std::make_shared<AUMIDIEventEx>(*special.song->events[special.index]);
        copy->pEvent()->eventSampleTime = special.time;
        if (specialEvents_.size() < kSpecialCapacity) {
            specialEvents_.push_back(std::move(copy));
        } else {
            // With the ring full, the oldest entry is overwritten and the start advances. With
            // capacity N, entry N+1 replaces slot 0 and specialFirst_ becomes 1.
            specialEvents_[specialFirst_] = std::move(copy);
            specialFirst_ = (specialFirst_ + 1) % kSpecialCapacity;
        }
    }
    for (Song* old : freed) delete old;
}

void AUMIDISequencer::pushCommand(const Command& command) {
    // A refused push counts the loss and frees the song, because the render side will never see
    // it. Only a queued song becomes playing_, so host reads follow the queue.
    if (!commands_->tryPush(command)) {
        droppedCommands_.fetch_add(1, std::memory_order_relaxed);
        debugprint("AUMIDISequencer::ERROR: The command queue is full; a transport change was lost.");
        delete command.song;
    } else if (command.song) {
        playing_.store(command.song, std::memory_order_release);
    }
    // The epoch rises even on failure, so a process() call already running does not publish its
    // state over the mirrors the host just wrote.
    commandEpoch_.fetch_add(1, std::memory_order_release);
}

std::shared_ptr<MIDISequence16> AUMIDISequencer::sequence() const {
    const_cast<AUMIDISequencer*>(this)->collect();
    return hostSong()->sequence;
}

std::vector<std::shared_ptr<AUMIDIEventEx>> AUMIDISequencer::specialEvents() {
    collect();
    std::vector<std::shared_ptr<AUMIDIEventEx>> ordered;
    ordered.reserve(specialEvents_.size());
    // Oldest first: with 4 entries and specialFirst_ 2, the order is 2, 3, 0, 1.
    for (std::size_t i = 0; i < specialEvents_.size(); ++i)
        ordered.push_back(specialEvents_[(specialFirst_ + i) % specialEvents_.size()]);
    return ordered;
}

void AUMIDISequencer::setStatusFilter(std::vector<std::uint8_t> kinds) {
    statusFilter_ = std::move(kinds);
    std::uint16_t mask = 0;
    // One bit per kind, taken from the high nibble: 0xB0 sets bit 11. walk() skips the kinds set
    // here, so the list names kinds not to play.
    for (const auto kind : statusFilter_) mask |= static_cast<std::uint16_t>(1u << (kind >> 4));
    statusMask_.store(mask, std::memory_order_relaxed);
}

void AUMIDISequencer::publishChannelMask() {
    std::uint16_t mask = 0;
    for (const auto channel : channelFilter_)
        if (channel < 16) mask |= static_cast<std::uint16_t>(1u << channel);
    channelMask_.store(mask, std::memory_order_relaxed);
}

std::vector<std::shared_ptr<AUMIDIEventEx>> AUMIDISequencer::getEventList() const {
    const_cast<AUMIDISequencer*>(this)->collect();
    return hostSong()->events;
}

std::shared_ptr<AUMIDIEventEx> AUMIDISequencer::getCurrentEvent() const {
    const_cast<AUMIDISequencer*>(this)->collect();
    const auto& events = hostSong()->events;
    const auto index = getCurrentEventIndex();
    // An index past the end, including the size itself after the last event, returns nullptr.
    if (index < 0 || index >= static_cast<std::int64_t>(events.size())) return nullptr;
    return events[static_cast<std::size_t>(index)];
}

// MARK: - Loading

std::unique_ptr<AUMIDISequencer::Song> AUMIDISequencer::songFrom(std::shared_ptr<MIDISequence16> sequence) {
    const auto size = songSize(*sequence);
    // Limits are checked on the node tree before any record is built; a refusal reports the file
    // as invalid and sets tooLarge.
    if (size.records > kMaxSongRecords || songCost(size.records, size.payloadBytes) > kMaxSongCost) {
        lastLoadRefusal_ = LoadRefusal::tooLarge;
        sequence->reportRefusedFile(kAudioFileInvalidFileError);
        return nullptr;
    }
    auto song = std::make_unique<Song>();
    song->sequence = std::move(sequence);
    // Times are fixed at the current sample rate and cable; in single-channel mode every channel
    // message is moved to the chosen channel.
    song->events = song->sequence->nodesToAUMIDIEvent(samplerate_, cable_);
    if (!isMultiChannel_) moveToChannel(*song, currentChannel_);
    song->records.reserve(song->events.size());
    // Records are plain copies with next cleared, so the render thread reads times and bytes
    // without touching shared pointers.
    for (const auto& event : song->events) {
        AUMIDIEvent record = event->event();
        record.next = nullptr;
        song->records.push_back(record);
    }
    // The loop length is the longer of the track end and the last event, so a song with trailing
    // silence loops after that silence.
    song->length = std::max(trackEnd(song->sequence->musicSequence(), samplerate_), song->duration());
    return song;
}

std::unique_ptr<AUMIDISequencer::Song> AUMIDISequencer::readFile(const URL& url) {
    std::shared_ptr<MIDISequence16> sequence;
    try {
        sequence = MIDISequence16::make();
        sequence->loadFromFile(url);
        // The reason is taken from the reader's last limit; any limit other than memory or size
        // counts as unreadable.
        if (sequence->lastLoadStatus() != noErr) {  // the reader has said why
            const auto limit = kivo::smf::lastReadLimit();
            lastLoadRefusal_ = limit == kivo::smf::ReadLimit::outOfMemory ? LoadRefusal::outOfMemory
                               : limit == kivo::smf::ReadLimit::tooLarge  ? LoadRefusal::tooLarge
                                                                          : LoadRefusal::unreadable;
            return nullptr;
        }
        // The node tree must exist before songFrom, which measures and converts it.
        sequence->musicSequenceToSequenceNode();
        return songFrom(sequence);
    } catch (const std::bad_alloc&) {
        // Any allocation failure, from making the sequence to building records, ends up here.
        lastLoadRefusal_ = LoadRefusal::outOfMemory;
        refusedForMemory(sequence.get());
        return nullptr;
    }
}

std::unique_ptr<AUMIDISequencer::Song> AUMIDISequencer::readSequence(MusicSequence musicSequence) {
    std::shared_ptr<MIDISequence16> sequence;
    try {
        sequence = MIDISequence16::make();
        sequence->setMusicSequence(musicSequence);
        sequence->diagnostics();
        sequence->musicSequenceToSequenceNode();
        return songFrom(sequence);
    } catch (const std::bad_alloc&) {
        lastLoadRefusal_ = LoadRefusal::outOfMemory;
        refusedForMemory(sequence.get());
        return nullptr;
    }
}

void AUMIDISequencer::moveToChannel(Song& song, std::uint8_t channel) const {
    for (const auto& event : song.events) {
        std::uint8_t& first = event->pEvent()->data[0];
        // Only channel voice statuses 0x80..0xEF take the new channel: 0x93 moved to channel 5
        // becomes 0x95; system bytes from 0xF0 stay.
        if (first >= 0x80 && first < 0xF0) first = static_cast<std::uint8_t>((first & 0xF0) + channel);
    }
}

void AUMIDISequencer::loaded() {
    if (delegate_) delegate_->onSequencerLoaded();
}

void AUMIDISequencer::loadMIDIFile(const URL& url, bool force) {
    collect();
    // stop() queues the note and controller resets and a Stop before the new song is read.
    stop();
    lastLoadRefusal_ = LoadRefusal::none;
    tempoFactor_.store(1.0, std::memory_order_relaxed);
    // Saved so that a refused file leaves the previous file name in place.
    const auto previousFile = currentFile_;
    currentFile_ = url;
    const std::string path = url.path();
    // A missing file clears currentFile_ rather than restoring the previous one.
    if (!FileManager::defaultManager().fileExists(path)) {
        debugprint("AUMIDISequencer::ERROR: The given MIDI file (" + path + " does not exist.");
        lastLoadRefusal_ = LoadRefusal::unreadable;
        currentFile_.reset();
        return;
    }
    debugprint("AUMIDISequencer: The following MIDI file will be loaded and parsed: " + path);
    auto song = readFile(url);
    if (!song) {
        // Refused and said why; the previous song, file and pending load stay.
        currentFile_ = previousFile;
        return;
    }
    if (force) {
        rewindHost();
        loadNow(std::move(song));
    } else {
        // Without force, the song waits in pending_, freeing any earlier pending one; walk or
        // endOfList adopts it when a loop ends.
        delete pending_.exchange(song.release());
    }
}

void AUMIDISequencer::loadSequence(MusicSequence musicSequence) {
    collect();
    lastLoadRefusal_ = LoadRefusal::none;
    auto song = readSequence(musicSequence);
    // No stop() here: the song replaces the current one at the next render call, with its position
    // rewound.
    if (song) loadNow(std::move(song));
}

void AUMIDISequencer::loadNow(std::unique_ptr<Song> song) {
    // A waiting pending song is dropped, so it cannot replace this one at the next loop end.
    delete pending_.exchange(nullptr);
    currentEventIndex_.store(0, std::memory_order_relaxed);
    sequencerPosition_.store(0, std::memory_order_relaxed);
    sequencerPositionV_.store(0, std::memory_order_relaxed);
    pushCommand({CommandKind::Load, 0, 0.0, song.release()});
    // The delegate is called on the calling thread here, not through the notice queue.
    loaded();
}

std::vector<std::shared_ptr<AUMIDIEventEx>> AUMIDISequencer::getTempoEvents() {
    const auto seq = sequence();
    MusicTrack track = seq->getTempoTrack();
    if (!track) return {};
    return seq->getTempoEvents(track, samplerate_);
}

std::uint8_t AUMIDISequencer::getPatchForChannel(std::uint8_t channel) { return sequence()->getPatchForChannel(channel); }

void AUMIDISequencer::loadArranger() {
    arranger_->loadTrack(0, URL::fileURLWithPath(""));
    arranger_->loadTrack(1, URL::fileURLWithPath(""));
}

void AUMIDISequencer::saveMIDIFile(const URL& url) { sequence()->saveToFile(url); }

void AUMIDISequencer::saveMIDIFile2(const URL&) {}

void AUMIDISequencer::dumpout() {
    collect();
    debugprint("AUMIDISequencer: The following MIDI data is loaded and scheduled for playing: ");
    for (const auto& event : hostSong()->events) {
        const AUMIDIEvent& e = *event->pEvent();
        debugprint(" - " + std::to_string(e.eventSampleTime) + " : (" + std::to_string(e.data[0]) + ", " +
                   std::to_string(e.data[1]) + ", " + std::to_string(e.data[2]) + ")");
    }
}

// MARK: - Realtime and channel messages

void AUMIDISequencer::queueRecord(const AUMIDIEvent& record) noexcept {
    // Pushes are counted so that reset() can mark where its discard ends; refused pushes are only
    // counted.
    if (realtime_->tryPush(record))
        realtimePushed_.fetch_add(1, std::memory_order_relaxed);
    else
        droppedRealtime_.fetch_add(1, std::memory_order_relaxed);
}

void AUMIDISequencer::sendEvent(std::uint8_t channel, std::uint8_t status, std::uint8_t data1, std::uint8_t data2) {
    // Only a channel message kind with a channel 0..15 names a message.
    if (channel > 15 || status < 0x80 || status > 0xE0 || (status & 0x0F) != 0) return;
    queueRecord(channelRecord(static_cast<std::uint8_t>(status + channel), data1, data2, cable_));
}

void AUMIDISequencer::sendEvent(const std::vector<std::uint8_t>& data) {
    // A record carries three bytes: a longer message would arrive cut off.
    if (data.size() > 3) {
        debugprint("AUMIDISequencer::ERROR: The message is longer than three bytes.");
        return;
    }
    AUMIDIEvent record{};
    record.eventType = AURenderEventMIDISysEx;
    record.length = static_cast<std::uint16_t>(data.size());
    std::copy(data.begin(), data.end(), record.data);
    queueRecord(record);
}

void AUMIDISequencer::allNotesOff(std::uint8_t channel) { sendEvent(channel, STATUS_CONTROLLER, CONTROLLER_NOTES_OFF, 0); }
void AUMIDISequencer::allSoundsOff(std::uint8_t channel) { sendEvent(channel, STATUS_CONTROLLER, CONTROLLER_SOUNDS_OFF, 0); }
void AUMIDISequencer::resetProgram(std::uint8_t channel) { sendEvent(channel, STATUS_PROGRAM, 0, 0); }
void AUMIDISequencer::resetControllers(std::uint8_t channel) {
    sendEvent(channel, STATUS_CONTROLLER, CONTROLLER_RESET_CONTROLLERS, 0);
    // Sustain is set to 0 after the reset so that held notes are let go on every receiver.
    sendEvent(channel, STATUS_CONTROLLER, CONTROLLER_SUSTAIN, 0);
}
void AUMIDISequencer::allNotesOff() {
    for (std::uint8_t channel = 0; channel < 16; ++channel) allNotesOff(channel);
}
void AUMIDISequencer::allSoundsOff() {
    for (std::uint8_t channel = 0; channel < 16; ++channel) allSoundsOff(channel);
}
void AUMIDISequencer::resetPrograms() {
    for (std::uint8_t channel = 0; channel < 16; ++channel) resetProgram(channel);
}
void AUMIDISequencer::resetControllers() {
    for (std::uint8_t channel = 0; channel < 16; ++channel) resetControllers(channel);
}

void AUMIDISequencer::setChannel(std::uint8_t channel) {
    if (channel > 15) {
        debugprint("AUMIDISequencer::ERROR: The channel is invalid.");
        return;
    }
    collect();
    currentChannel_ = channel;
    const Song* current = hostSong();
    auto song = std::make_unique<Song>();
    song->sequence = current->sequence;
    // The records are copied whole and only their status bytes are refreshed from the moved
    // events, since the render side plays records, not events.
    song->events = current->events;
    moveToChannel(*song, channel);
    song->records = current->records;
    for (std::size_t i = 0; i < song->records.size(); ++i) song->records[i].data[0] = song->events[i]->pEvent()->data[0];
    pushCommand({CommandKind::Replace, 0, 0.0, song.release()});
}

// MARK: - Transport

std::int64_t AUMIDISequencer::getDurationInSamples() const {
    const_cast<AUMIDISequencer*>(this)->collect();
    return hostSong()->duration();
}

double AUMIDISequencer::getDurationInBeats() const {
    const_cast<AUMIDISequencer*>(this)->collect();
    const auto& events = hostSong()->events;
    // The last event's beat count; an empty song gives 0.
    return events.empty() ? 0.0 : events.back()->beats;
}

double AUMIDISequencer::getProgress() const {
    const auto duration = getDurationInSamples();
    if (duration <= 0) return 0.0;
    // Zero or negative duration gives 0; a position past the end gives 1.
    return std::min(1.0, static_cast<double>(getCurrentPositionInSamples()) / static_cast<double>(duration));
}

// Beats are estimated as a share of the whole, so they grow evenly even where the tempo changes.
double AUMIDISequencer::getCurrentPositionInBeats() const { return getProgress() * getDurationInBeats(); }
double AUMIDISequencer::getPositionInSeconds() const {
    return static_cast<double>(getCurrentPositionInSamples()) / samplerate_;
}
double AUMIDISequencer::getDurationInSeconds() const { return static_cast<double>(getDurationInSamples()) / samplerate_; }
double AUMIDISequencer::getCurrentTimeInSeconds() const {
    // Counted from the start time, which continue() shifts by the paused span.
    return static_cast<double>(currentSampleTime() - sequencerStartTime()) / samplerate_;
}

void AUMIDISequencer::setTempoFactor(double value) {
    // NaN gives 1.0; other values, infinities included, are clamped to the tempo factor's limits.
    tempoFactor_.store(std::isnan(value) ? 1.0 : std::clamp(value, kMinTempoFactor, kMaxTempoFactor),
                       std::memory_order_relaxed);
}

void AUMIDISequencer::setRate(double value) {
    tempoRate_.store(std::isnan(value) ? 1.0 : std::clamp(value, 0.1, 10.0), std::memory_order_relaxed);
}

// The records must be ordered by time. Example: times 0, 100, 200 and positionV 150 give index 2;
// past the last record the fallback is returned.
std::int64_t AUMIDISequencer::firstIndexAtOrAfter(const Song& song, std::int64_t positionV, std::int64_t fallback) {
    const auto it = std::lower_bound(song.records.begin(), song.records.end(), positionV,
                                     [](const AUMIDIEvent& e, std::int64_t v) { return e.eventSampleTime < v; });
    if (it == song.records.end()) return fallback;
    return it - song.records.begin();
}

void AUMIDISequencer::seekMirror(double value) {
    debugprint("AUMIDISequencer::seek(" + kivo::describe(value) + ")");
    // seeking_ is set before the NaN check, so even a NaN seek makes the next call end the
    // sounding notes.
    seeking_.store(true, std::memory_order_relaxed);
    if (std::isnan(value)) return;
    const double p = std::clamp(value, 0.0, 1.0);
    const Song* song = hostSong();
    // Example: duration 96000 and value 0.25 give a virtual position of 24000.
    const auto positionV = static_cast<std::int64_t>(p * static_cast<double>(song->duration()));
    sequencerPositionV_.store(positionV, std::memory_order_relaxed);
    currentEventIndex_.store(firstIndexAtOrAfter(*song, positionV, getCurrentEventIndex()), std::memory_order_relaxed);
}

void AUMIDISequencer::seekToPosition(double value) {
    collect();
    seekMirror(value);
    // The command carries the fraction, not a position, so the render side applies it to the song
    // it actually holds.
    if (!std::isnan(value)) pushCommand({CommandKind::SeekPosition, 0, std::clamp(value, 0.0, 1.0), nullptr});
}

void AUMIDISequencer::seekToEvent(std::int64_t index) {
    collect();
    seeking_.store(true, std::memory_order_relaxed);
    const Song* song = hostSong();
    // Out-of-range indexes still set seeking_ but change no position.
    if (index < 0 || index >= static_cast<std::int64_t>(song->records.size())) return;
    currentEventIndex_.store(index, std::memory_order_relaxed);
    sequencerPositionV_.store(song->records[static_cast<std::size_t>(index)].eventSampleTime, std::memory_order_relaxed);
    pushCommand({CommandKind::SeekEvent, index, 0.0, nullptr});
}

void AUMIDISequencer::setCurrentEventIndex(std::int64_t index) {
    collect();
    currentEventIndex_.store(index, std::memory_order_relaxed);
    pushCommand({CommandKind::SetIndex, index, 0.0, nullptr});
}

void AUMIDISequencer::rewindHost() {
    currentEventIndex_.store(0, std::memory_order_relaxed);
    sequencerPosition_.store(0, std::memory_order_relaxed);
    sequencerPositionV_.store(0, std::memory_order_relaxed);
    currentSampleTime_.store(0, std::memory_order_relaxed);
    pausedSampletime_.store(0, std::memory_order_relaxed);
    suspendTime_.store(0, std::memory_order_relaxed);
    loopCount_.store(0, std::memory_order_relaxed);
    seekMirror(0.0);
    currentEventIndex_.store(0, std::memory_order_relaxed);
}

void AUMIDISequencer::stop() {
    collect();
    debugprint("AUMIDISequencer::stop()");
    // These resets go out through the realtime queue and play at the next call's first frame,
    // ahead of any song events.
    allNotesOff();
    allSoundsOff();
    resetControllers();
    resetPrograms();
    rewindHost();
    stopped_.store(true, std::memory_order_relaxed);
    pushCommand({CommandKind::Stop, 0, 0.0, nullptr});
}

void AUMIDISequencer::start(std::int64_t time) {
    // stop() rewinds first, so each start plays from the song's beginning.
    stop();
    currentSampleTime_.store(time, std::memory_order_relaxed);
    sequencerStartTime_.store(time, std::memory_order_relaxed);
    debugprint("AUMIDISequencer::start() at " + std::to_string(time));
    // With no records, the Stop already queued leaves the render side stopped.
    if (hostSong()->records.empty()) {
        debugprint("AUMIDISequencer::ERROR: There is no MIDI data available for playing.");
        return;
    }
    stopped_.store(false, std::memory_order_relaxed);
    // kNotSuspended lies below every render time, so walk runs from the first call.
    suspendTime_.store(kNotSuspended, std::memory_order_relaxed);
    pushCommand({CommandKind::Start, time, 0.0, nullptr});
}

void AUMIDISequencer::pause() {
    collect();
    debugprint("AUMIDISequencer::pause()");
    pausedSampletime_.store(currentSampleTime(), std::memory_order_relaxed);
    allNotesOff();
    stopped_.store(true, std::memory_order_relaxed);
    pushCommand({CommandKind::Pause, 0, 0.0, nullptr});
}

void AUMIDISequencer::_continue() {
    collect();
    debugprint("AUMIDISequencer::continue()");
    // Example: start 1000, paused at 5000, now 8000: the start moves to 4000, so playback resumes
    // where it stopped.
    sequencerStartTime_.store(sequencerStartTime() + (currentSampleTime() - pausedSampletime()),
                              std::memory_order_relaxed);
    stopped_.store(false, std::memory_order_relaxed);
    pushCommand({CommandKind::Continue, 0, 0.0, nullptr});
}

void AUMIDISequencer::mute(std::uint8_t channel) {
    if (channel <= 15) {
        // Only a channel present in the filter is removed; note-offs are sent either way, and
        // sendEvent ignores a channel above 15.
        const auto it = std::find(channelFilter_.begin(), channelFilter_.end(), channel);
        if (it != channelFilter_.end()) channelFilter_.erase(it);
        publishChannelMask();
    }
    allNotesOff(channel);
}

void AUMIDISequencer::unmute(std::uint8_t channel) {
    // A channel already let through is not added twice.
    if (channel > 15 || std::find(channelFilter_.begin(), channelFilter_.end(), channel) != channelFilter_.end()) return;
    channelFilter_.push_back(channel);
    publishChannelMask();
}

void AUMIDISequencer::unmuteAll() {
    channelFilter_.clear();
    for (std::uint8_t channel = 0; channel < 16; ++channel) channelFilter_.push_back(channel);
    publishChannelMask();
}

void AUMIDISequencer::muteAll() {
    channelFilter_.clear();
    publishChannelMask();
    allNotesOff();
}

void AUMIDISequencer::solo(std::uint8_t channel) {
    // Only the solo channel stays in the filter, so that the others' later events stay silent.
    channelFilter_.clear();
    if (channel <= 15) channelFilter_.push_back(channel);
    publishChannelMask();
    // A channel above 15 empties the filter, muting every channel and ending notes on all 16.
    for (std::uint8_t other = 0; other < 16; ++other)
        if (other != channel) allNotesOff(other);
}

void AUMIDISequencer::transpose(std::int64_t) {}

// MARK: - Render side

void AUMIDISequencer::takeSong(RenderState& r, Song* song) noexcept {
    Song* old = r.song;
    r.song = song;
    // Published before the old song is handed back, so the host never reads a freed song.
    playing_.store(song, std::memory_order_release);
    // When retired_ is full, the old song is not handed back; the loss is counted in
    // droppedCommands_.
    if (old && old != song && !retired_->tryPush(old)) droppedCommands_.fetch_add(1, std::memory_order_relaxed);
}

void AUMIDISequencer::rewindRender(RenderState& r) noexcept {
    r.index = 0;
    r.position = 0;
    r.positionV = 0;
    r.sampleTime = 0;
    r.pausedTime = 0;
    r.loopCount = 0;
    r.positionFraction = 0.0;
    // -1 means no window was held back by a full pool.
    r.carryUntil = -1.0;
    // Setting seeking_ makes the next call end all sounding notes and clear sustain.
    suspendTime_.store(0, std::memory_order_relaxed);
    seeking_.store(true, std::memory_order_relaxed);
}

void AUMIDISequencer::applyCommands(RenderState& r) noexcept {
    Command c{};
    // Every queued command is applied in order before the cycle renders, so a Load followed by a
    // Start plays the new song.
    while (commands_->tryPop(c)) {
        switch (c.kind) {
            case CommandKind::Stop:
                rewindRender(r);
                r.stopped = true;
                break;
            case CommandKind::Start:
                r.sampleTime = c.value;
                r.startTime = c.value;
                // An empty song stays stopped even after Start.
                r.stopped = r.song->records.empty();
                // Nothing held back: the call at the start time plays the song's start.
                suspendTime_.store(kNotSuspended, std::memory_order_relaxed);
                break;
            case CommandKind::Pause:
                r.pausedTime = r.sampleTime;
                r.stopped = true;
                break;
            case CommandKind::Continue:
                // Mirrors continue() on the host: the start moves by the paused span.
                r.startTime += r.sampleTime - r.pausedTime;
                r.stopped = false;
                break;
            case CommandKind::SeekPosition: {
                // The fraction is applied to the render side's own song, which can differ from the
                // host's song when the seek was made.
                r.positionV = static_cast<std::int64_t>(c.fraction * static_cast<double>(r.song->duration()));
                r.index = firstIndexAtOrAfter(*r.song, r.positionV, r.index);
                r.positionFraction = 0.0;
                r.carryUntil = -1.0;
                break;
            }
            case CommandKind::SeekEvent:
                if (c.value >= 0 && c.value < static_cast<std::int64_t>(r.song->records.size())) {
                    r.index = c.value;
                    r.positionV = r.song->records[static_cast<std::size_t>(c.value)].eventSampleTime;
                    r.positionFraction = 0.0;
                    r.carryUntil = -1.0;
                }
                break;
            case CommandKind::SetIndex:
                // Clamped to 0..size; the size itself means nothing left to play.
                r.index = std::clamp<std::int64_t>(c.value, 0, static_cast<std::int64_t>(r.song->records.size()));
                break;
            case CommandKind::Replace:
                takeSong(r, c.song);
                seeking_.store(true, std::memory_order_relaxed);  // the notes moved channel
                break;
            case CommandKind::Reset:
                // Messages whose pop count lies below this value are dropped in process().
                realtimeDiscardUntil_ = static_cast<std::uint64_t>(c.value);
                r.loopCount = 0;
                r.stopped = true;
                r.startTime = 0;
                [[fallthrough]];
            case CommandKind::Load:
                takeSong(r, c.song);
                r.index = 0;
                r.position = 0;
                r.positionV = 0;
                r.positionFraction = 0.0;
                r.carryUntil = -1.0;
                seeking_.store(true, std::memory_order_relaxed);
                break;
        }
    }
}

void AUMIDISequencer::publish(const RenderState& r) noexcept {
    // Copies the render state to the host's atomics; process() calls this only when no command
    // came during the call.
    currentEventIndex_.store(r.index, std::memory_order_relaxed);
    sequencerPosition_.store(r.position, std::memory_order_relaxed);
    sequencerPositionV_.store(r.positionV, std::memory_order_relaxed);
    sequencerStartTime_.store(r.startTime, std::memory_order_relaxed);
    currentSampleTime_.store(r.sampleTime, std::memory_order_relaxed);
    pausedSampletime_.store(r.pausedTime, std::memory_order_relaxed);
    loopCount_.store(r.loopCount, std::memory_order_relaxed);
    stopped_.store(r.stopped, std::memory_order_relaxed);
}

void AUMIDISequencer::deallocateRealtimeEventListHead() noexcept {
    // The pool is reused each call, so the list returned by the previous process() is no longer
    // valid.
    lastResult_ = nullptr;
    tail_ = nullptr;
    poolUsed_ = 0;
}

AURenderEvent* AUMIDISequencer::append(const AUMIDIEvent& event, AUEventSampleTime time) noexcept {
    // With the pool full, the event is not added and nullptr is returned.
    if (poolUsed_ >= kPoolSize) return nullptr;
    AURenderEvent* block = &pool_[poolUsed_++];
    // Zeroed first so that the bytes of the render event beyond the MIDI record are zero.
    std::memset(static_cast<void*>(block), 0, sizeof(AURenderEvent));
    block->MIDI = event;
    block->MIDI.next = nullptr;
    block->MIDI.eventSampleTime = time;
    if (tail_)
        tail_->MIDI.next = block;
    else
        lastResult_ = block;
    tail_ = block;
    return block;
}

void AUMIDISequencer::removeNote(std::uint8_t channel, std::uint8_t key) noexcept {
    // Removes only the first entry of that channel and key, shifting later entries down so the
    // order stays.
    for (std::size_t i = 0; i < noteCount_; ++i) {
        const AUMIDIEvent& note = notes_[i];
        if ((note.data[0] & 0x0F) == channel && note.data[1] == key) {
            std::copy(notes_.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                      notes_.begin() + static_cast<std::ptrdiff_t>(noteCount_), notes_.begin() + static_cast<std::ptrdiff_t>(i));
            --noteCount_;
            return;
        }
    }
}

// The monitor's note rules, except that a note-off matches channel and key.
void AUMIDISequencer::trackNote(const AUMIDIEvent& event) noexcept {
    const std::uint8_t status = event.data[0];
    const std::uint8_t channel = status & 0x0F;
    auto add = [&] {
        if (noteCount_ < kNoteCapacity)
            notes_[noteCount_++] = event;
        else
            droppedNotes_.fetch_add(1, std::memory_order_relaxed);
    };
    // Sustain on only marks the channel; sustain off drops every held entry of the channel at
    // once.
    if (isController(event, CONTROLLER_SUSTAIN)) {
        if (event.data[2] != 0) {
            sustained_[channel] = true;
            return;
        }
        sustained_[channel] = false;
        // Each held entry of the channel releases one entry of its key: all of the channel's go.
        std::size_t kept = 0;
        for (std::size_t i = 0; i < noteCount_; ++i)
            if ((notes_[i].data[0] & 0x0F) != channel) notes_[kept++] = notes_[i];
        noteCount_ = kept;
        return;
    }
    // A note-on with velocity 0 counts as a note-off.
    const bool noteOn = status >= STATUS_NOTEON && status < STATUS_PPRESSURE && event.data[2] > 0;
    const bool noteOff = (status >= STATUS_NOTEOFF && status < STATUS_NOTEON) ||
                         (status >= STATUS_NOTEON && status < STATUS_PPRESSURE && event.data[2] == 0);
    // On a sustained channel, each event isNote accepts is added, so releases pile up until
    // sustain ends.
    if (!sustained_[channel]) {
        if (noteOn)
            add();
        else if (noteOff)
            removeNote(channel, event.data[1]);
    } else if (isNote(event)) {
        add();
    }
}

void AUMIDISequencer::notify(Notice notice, std::int64_t count) noexcept {
    // Before make() sets notices_, notices are dropped.
    if (notices_) notices_->push(DelegateRecord{notice, count});
}

void AUMIDISequencer::logLate(std::int64_t position, std::int64_t time, std::int64_t t, std::int64_t frameMax,
                              double factor) noexcept {
    char line[192];
    std::snprintf(line, sizeof line, "sequencer position: %" PRId64, position);
    debugprint(line);
    debugprint("AUMIDISequencer::WARNING: A MIDI events is out of the timeframe (in the past) and will be scheduled now.");
    std::snprintf(line, sizeof line, "expected frame time: %" PRId64, time);
    debugprint(line);
    std::snprintf(line, sizeof line, "allowed frame min: %" PRId64, time);
    debugprint(line);
    std::snprintf(line, sizeof line, "current: %" PRId64 " (%" PRId64 ")", t, t - frameMax);
    debugprint(line);
    char f[kivo::kDescribeBufferSize];
    char bpm[kivo::kDescribeBufferSize];
    kivo::describeTo(factor, f);
    kivo::describeTo(120.0 * factor, bpm);
    std::snprintf(line, sizeof line, "tempo factor: %s (%s) bpm", f, bpm);
    debugprint(line);
}

void AUMIDISequencer::endOfList(RenderState& r, std::int64_t lastFileTime, bool loadPending) noexcept {
    // The loop count survives the rewind, and the start moves by the time of the last event, so
    // the next pass starts right after it.
    if (isLooping_.load(std::memory_order_relaxed)) {
        const auto count = r.loopCount;
        rewindRender(r);
        debugprint(kSeekZero);
        r.loopCount = count + 1;
        r.startTime += lastFileTime;
        notify(Notice::Loop, r.loopCount);
        // Only when the caller allows it does a waiting song replace the current one at the loop
        // point.
        if (Song* next = loadPending ? pending_.exchange(nullptr) : nullptr) {
            takeSong(r, next);
            notify(Notice::Loaded, 0);
        }
    } else {
        // These resets go into the realtime queue, so they play at the next call's first frame.
        debugprint("AUMIDISequencer::stop()");
        allNotesOff();
        allSoundsOff();
        resetControllers();
        resetPrograms();
        rewindRender(r);
        debugprint(kSeekZero);
        r.stopped = true;
        notify(Notice::Finished, 0);
    }
}

void AUMIDISequencer::releaseNotes(std::uint16_t keep, AUEventSampleTime when) noexcept {
    // Channels set in keep stay held; each other entry is sent again with velocity 0 at when. With
    // keep 0, every held note ends.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < noteCount_; ++i) {
        const AUMIDIEvent& note = notes_[i];
        if (keep & (1u << (note.data[0] & 0x0F))) {
            notes_[kept++] = note;
        } else {
            AUMIDIEvent release = note;
            release.data[2] = 0;
            append(release, when);
        }
    }
    noteCount_ = kept;
}

// The window is [from, to) in file time counted from the whole samples `base` of the virtual
// position; an event at file time v falls at render time time + (v - base - from) / factor.
void AUMIDISequencer::walk(RenderState& r, std::int64_t time, std::int64_t frameCount, double factor) noexcept {
    // Absorbs the rounding of the division, so that an event due on a whole frame gets that frame.
    constexpr double kFrameSlack = 1e-6;
    // Passes begun in one call, at most: a song of a few samples cannot hold the render thread.
    constexpr int kMaxPassesPerCall = 1024;
    r.position = std::max<std::int64_t>(0, time - r.startTime);
    const double inverse = 1.0 / factor;
    std::int64_t base = r.positionV;
    const double from = r.positionFraction;
    // Example: from 0.5, 512 frames and factor 1.25 give to 640.5, whole 640, rest 0.5 and due
    // 641, so file times base..base+640 fall in this call.
    const double to = from + std::min(static_cast<double>(frameCount) * factor, 0x1p62);
    // to is not negative: truncation is its floor.
    const auto whole = static_cast<std::int64_t>(to);
    const double rest = to - static_cast<double>(whole);
    const std::int64_t frameMax = time + frameCount;
    const std::uint16_t channels = channelMask_.load(std::memory_order_relaxed);
    const std::uint16_t kinds = statusMask_.load(std::memory_order_relaxed);
    const double lastFrame = static_cast<double>(std::max<std::int64_t>(frameCount - 1, 0));
    // File times below `base + due` lie in the window: v - base < to for whole v.
    const std::int64_t due = whole + (rest > 0.0 ? 1 : 0);
    // Folds the fractional start and the slack into one offset added to every event.
    const double shift = kFrameSlack - from * inverse;
    // The frame, counted from `time`, at which file time v falls; negative when it is past.
    const auto offsetOf = [&](std::int64_t v) noexcept -> std::int64_t {
        // Example: base 1000, from 0, factor 2 and v 1010 give x just above 5, so frame 5; the
        // result never passes the call's last frame.
        const double x = static_cast<double>(v - base) * inverse + shift;
        if (x < 0.0) return x > -0x1p62 ? static_cast<std::int64_t>(std::floor(x)) : -(std::int64_t{1} << 62);
        return static_cast<std::int64_t>(std::min(x, lastFrame));
    };
    for (int passes = 0;;) {
        const Song& song = *r.song;
        const auto count = static_cast<std::int64_t>(song.records.size());
        // A song replaced by a shorter one keeps the index within range.
        if (r.index > count) r.index = count;
        const std::int64_t dueBefore = base + due;
        for (; r.index < count; ++r.index) {
            const AUMIDIEvent& event = song.records[static_cast<std::size_t>(r.index)];
            const std::int64_t v = event.eventSampleTime;
            if (v >= dueBefore) break;
            const std::int64_t offset = offsetOf(v);
            const std::int64_t t = time + offset;
            const std::uint8_t b = event.data[0];
            // A record longer than its three bytes stays in the song as data; it is not played.
            bool play = event.length <= 3;
            // Data bytes below 0x80 and SysEx records are not played.
            if (b < STATUS_NOTEOFF || b == STATUS_SYSEX) {
                play = false;
            } else if (b == STATUS_META) {
                // The stored record keeps its file time; the render time goes with the entry.
                specials_->tryPush(Special{&song, static_cast<std::size_t>(r.index), t});
                play = false;
            } else if (!(channels & (1u << (b & 0x0F))) || (kinds & (1u << (b >> 4)))) {
                play = false;
            }
            if (!play) continue;
            AUEventSampleTime when = t;
            // A past event held back by a full pool plays at the first frame; any other past event
            // is logged and sent immediately, except notes, which are skipped.
            if (offset < 0) {
                if (static_cast<double>(v) < r.carryUntil) {
                    when = time;  // held back by a full pool: due now, not late
                } else {
                    logLate(r.position, time, t, frameMax, factor);
                    when = AUEventSampleTimeImmediate;
                    if (isNote(event)) continue;
                }
            }
            if (poolUsed_ >= kPoolSize) {
                // The rest of the window waits for the next call's first frame.
                poolExhausted_.fetch_add(1, std::memory_order_relaxed);
                // Saves the window end and position so that the next call resumes at the same
                // index and treats these events as carried, not late.
                r.carryUntil = static_cast<double>(base) + to;
                r.positionV = base + whole;
                r.positionFraction = rest;
                return;
            }
            // Held notes are tracked before appending, so a later stop or mute can end them.
            trackNote(event);
            append(event, when);
        }
        // A pass ends when events remain beyond the window or the song is empty.
        if (r.index < count || count == 0) break;
        if (!isLooping_.load(std::memory_order_relaxed)) {
            // endOfList rewinds the position itself, so the window update at the end is skipped.
            endOfList(r, 0, false);
            return;
        }
        // The next pass begins at the song's length; it plays in this call if that lies in the window.
        const std::int64_t length = std::max<std::int64_t>(song.length, 1);
        // Example: length 1000, base 900, due 200: the loop point falls in the window, base
        // becomes -100, and file times 0..99 of the new pass play in this call.
        if (length >= base + due || ++passes > kMaxPassesPerCall) break;
        const std::int64_t restart = time + offsetOf(length);
        // Every held note ends at the loop point, and sustain is cleared with them.
        releaseNotes(0, restart);
        sustained_.fill(false);
        base -= length;
        r.index = 0;
        r.carryUntil = -1.0;
        r.startTime = restart;
        r.loopCount += 1;
        notify(Notice::Loop, r.loopCount);
        if (Song* next = pending_.exchange(nullptr)) {
            takeSong(r, next);
            notify(Notice::Loaded, 0);
        }
    }
    // Advances the virtual position by the window's whole samples and keeps the fraction for the
    // next call.
    r.positionV = base + whole;
    r.positionFraction = rest;
}

const AURenderEvent* AUMIDISequencer::process(std::int64_t time, std::int64_t frameCount) noexcept {
    kivo::RenderThreadScope renderThread;
    RenderState& r = render_;
    deallocateRealtimeEventListHead();
    // The epoch is read before commands are applied; if the host pushes during the call, publish()
    // is skipped so its mirror values stay.
    const auto epoch = commandEpoch_.load(std::memory_order_acquire);
    applyCommands(r);
    const double factor = usableFactor(tempoFactor_.load(std::memory_order_relaxed) *
                                       tempoRate_.load(std::memory_order_relaxed));
    if (frameCount < 0) frameCount = 0;
    currentFrames_.store(frameCount, std::memory_order_relaxed);
    r.sampleTime = time;

    // The realtime messages of this call; those queued before a reset are dropped.
    std::size_t batch = 0;
    AUMIDIEvent record{};
    // At most one batch is taken per call; the rest wait in the queue for later calls.
    while (batch < realtimeBatch_.size() && realtime_->tryPop(record)) {
        // Every pop is counted, discarded ones too, so the count matches the pushes reset()
        // measured.
        if (realtimeTaken_++ < realtimeDiscardUntil_) continue;
        realtimeBatch_[batch++] = record;
    }
    // With no song and no messages, nothing is rendered and the list is null.
    if (r.song->records.empty() && batch == 0) {
        if (commandEpoch_.load(std::memory_order_acquire) == epoch) publish(r);
        return nullptr;
    }

    const bool seek = seeking_.exchange(false, std::memory_order_relaxed);
    const std::uint16_t channels = channelMask_.load(std::memory_order_relaxed);
    // A stop or seek ends every held note at the first frame; otherwise only newly muted channels
    // lose theirs.
    if (r.stopped || seek) {
        releaseNotes(0, time);
        sustained_.fill(false);
    } else if (channels != releasedMask_) {
        // A mute or a solo ends the notes of the channels it silences, and only those.
        releaseNotes(channels, time);
    }
    releasedMask_ = channels;
    // Queued messages are due at the cycle's first frame, before the file's events: the reset
    // that start() queues must not end or undo what the song plays at its first beat.
    for (std::size_t i = 0; i < batch; ++i) append(realtimeBatch_[i], time);

    // The song is walked only while playing and after any suspend time.
    if (!r.stopped && suspendTime_.load(std::memory_order_relaxed) < time) walk(r, time, frameCount, factor);
    if (commandEpoch_.load(std::memory_order_acquire) == epoch) publish(r);
    return lastResult_;
}

// A second render path: copies of played records go into internalResult_ at time start + file
// time, with no pool, factor or status filter.
std::span<const AUMIDIEvent> AUMIDISequencer::processInternal(std::int64_t time, std::int64_t frameCount) noexcept {
    kivo::RenderThreadScope renderThread;
    RenderState& r = render_;
    const auto epoch = commandEpoch_.load(std::memory_order_acquire);
    applyCommands(r);
    if (frameCount < 0) frameCount = 0;
    currentFrames_.store(frameCount, std::memory_order_relaxed);
    r.sampleTime = time;
    const Song& song = *r.song;
    std::size_t used = 0;
    if (!song.records.empty() && !r.stopped) {
        r.position = std::max<std::int64_t>(0, time - r.startTime);
        const std::int64_t end = r.position + frameCount;
        const std::uint16_t channels = channelMask_.load(std::memory_order_relaxed);
        const auto count = static_cast<std::int64_t>(song.records.size());
        if (r.index > count) r.index = count;
        for (std::int64_t i = r.index; i < count; ++i) {
            r.index = i;
            const AUMIDIEvent& event = song.records[static_cast<std::size_t>(i)];
            const std::int64_t v = event.eventSampleTime;
            // Records up to and including the window end are taken.
            if (end < v) break;
            const bool play = (channels & (1u << (event.data[0] & 0x0F))) != 0 && event.length <= 3;
            // With the buffer full, r.index stays on this record, which is taken next call.
            if (play && used == internalResult_.size()) break;  // the rest waits for the next call
            // The start is saved before endOfList moves it, so the last record keeps the current
            // pass's time.
            const std::int64_t passStart = r.startTime;
            const bool last = i == count - 1;
            // The last record ends the list before it is copied: looping moves the start by this
            // record's time, otherwise playback stops.
            if (last) endOfList(r, v, false);
            if (play) {
                AUMIDIEvent copy = event;
                copy.eventSampleTime = passStart + v;
                internalResult_[used++] = copy;
                trackNote(event);
            }
            if (last) break;
        }
    }
    if (commandEpoch_.load(std::memory_order_acquire) == epoch) publish(r);
    return {internalResult_.data(), used};
}
