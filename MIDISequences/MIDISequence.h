// A platform music sequence with a mirror song tree: every event is written twice, as a node in
// the tree and as an event in the platform track of the node's channel. Tracks, their
// properties, the song length and the listener told of each written event live here too.
//
// [one thread at a time] No lock: the operations and the platform calls run on the caller's
// thread. Log lines and listener calls reach the main queue later, in posting order.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "AudioToolbox/AudioToolbox.h"
#include "AudioToolbox/MusicSequence.h"
#include "MIDISequences/AUMIDIEventEx.h"
#include "MIDISequences/ChannelEvents.h"
#include "MIDISequences/MIDIPayloadRecords.h"
#include "MIDISequences/MetaEvent.h"
#include "MIDISequences/MetaEvents.h"
#include "MIDISequences/MetaValueEvents.h"
#include "MIDISequences/SequenceFoundDelegate.h"
#include "MIDISequences/SequenceNode.h"
#include "MIDISequences/SystemExclusiveEvent.h"
#include "MIDISequences/UserEvent.h"

class URL;

class MIDISequence : public std::enable_shared_from_this<MIDISequence> {
public:
    struct ChannelAssignment {
        std::int64_t index = 0;
        std::uint8_t channel = 0;
    };

    // Constructs, then runs the virtual steps a constructor cannot reach: create(1), then
    // didConstruct(), where a subclass makes its own tracks.
    template <class T = MIDISequence, class... Args>
    static std::shared_ptr<T> make(Args&&... args) {
        struct Made final : T {
            explicit Made(Args&&... a) : T(std::forward<Args>(a)...) {}
        };
        std::shared_ptr<T> sequence = std::make_shared<Made>(std::forward<Args>(args)...);
        sequence->create(1);
        sequence->didConstruct();
        return sequence;
    }

    // Empties the tracks with this class's own clear(); disposes of the platform sequence only
    // when this object made it.
    virtual ~MIDISequence();
    MIDISequence(const MIDISequence&) = delete;
    MIDISequence& operator=(const MIDISequence&) = delete;

    static constexpr std::int16_t midiResolution = 480;

    // Field accessors. The platform sequence is set through setMusicSequence(sequence).
    virtual std::uint16_t maxTracks() const;
    virtual void setMaxTracks(std::uint16_t value);
    virtual MusicSequenceLoadFlags loadFlag() const;
    virtual void setLoadFlag(MusicSequenceLoadFlags value);
    // Not owned: a listener that holds this sequence would otherwise never be released.
    virtual std::weak_ptr<SequenceFoundDelegate> delegate() const;
    virtual void setDelegate(const std::weak_ptr<SequenceFoundDelegate>& value);
    virtual MusicSequence musicSequence() const;
    virtual std::shared_ptr<SequenceNode> sequenceNode() const;
    virtual void setSequenceNode(const std::shared_ptr<SequenceNode>& value);
    virtual double sequenceLength() const;
    virtual void setSequenceLength(double value);
    virtual double currentTempo() const;
    virtual void setCurrentTempo(double value);

    // A new platform sequence with that many tracks, then a new song tree. A failure leaves
    // the tree as it was.
    virtual void create(std::uint16_t numberOfTracks = 1);
    // Null after a failure.
    virtual MusicTrack createTrack();
    virtual void deleteTrack(MusicTrack track);
    // Empties every track (the tempo track stays) and sets the length to 0.
    virtual void clear();
    virtual void clear(MusicTrack track);
    // 0 when the index cannot be found.
    virtual std::uint32_t getTrackIndex(MusicTrack track);

    // Track properties. A refused getter gives its starting value: 0.0, -1.0 for the offset,
    // false, a zero loop, 0.
    virtual double getTrackLength(MusicTrack track);
    virtual MusicTrackLoopInfo getTrackLoopInfo(MusicTrack track);
    virtual double getTrackOffsetTime(MusicTrack track);
    virtual bool getTrackMuteStaus(MusicTrack track);
    virtual bool getTrackSoloStatus(MusicTrack track);
    virtual bool getTrackAutomatedParameters(MusicTrack track);
    virtual std::int16_t getTrackTimeResolution(MusicTrack track);
    // A negative length sets 0.0.
    virtual void setTrackLength(MusicTrack track, double value = 4.0);
    // A negative span sets a loop of 4.0 beats.
    virtual void setLoopInfo(MusicTrack track, double from, double to, std::int32_t times = 0);
    virtual void setOfssetTime(MusicTrack track, double offset);
    virtual void setMuteStatus(MusicTrack track, bool value);
    virtual void setSoloStatus(MusicTrack track, bool value);
    // Change nothing.
    virtual void setAutomatedParameters(const std::vector<MusicTrack>& tracks = {});
    virtual void setTimeResolution(const std::vector<MusicTrack>& tracks = {});

    // Stores the handle; the caller keeps owning it. Tree and tracks are not touched.
    virtual void setMusicSequence(MusicSequence sequence);
    virtual MusicSequence getMusicSequence();
    virtual std::shared_ptr<SequenceNode> getSequenceNode();
    virtual double getLength();
    // Without the tempo track; -1 when there is no sequence.
    virtual std::int64_t getNumberOfTracks();
    // Null when there is no sequence or no track at the index.
    virtual MusicTrack getTrack(std::int64_t trackIndex);

    // Channel messages. The Event half files a new node in the tree track of its channel and
    // hands it to the Message half, which writes it into the platform track of its channel.
    virtual void createNoteEvent(double position, std::uint8_t channel, std::uint8_t note, std::uint8_t velocity,
                                 std::uint8_t releaseVelocity, float duration);
    virtual void createNoteMessage(const std::shared_ptr<MidiNoteEvent>& event);
    virtual void createPolyphonicPressureEvent(double position, std::uint8_t channel, std::uint8_t number,
                                               std::uint8_t value);
    virtual void createPolyphonicPressureMessage(const std::shared_ptr<MidiPolyPressureEvent>& event);
    virtual void createControllerEvent(double position, std::uint8_t channel, std::uint8_t number, std::uint8_t value);
    virtual void createControllerMessage(const std::shared_ptr<MidiControllerEvent>& event);
    virtual void createProgramChangeEvent(double position, std::uint8_t channel, std::uint8_t value);
    virtual void createProgramChangeMessage(const std::shared_ptr<MidiProgramChangeEvent>& event);
    virtual void createAfterTouchEvent(double position, std::uint8_t channel, std::uint8_t value);
    virtual void createAfterTouchMessage(const std::shared_ptr<MidiChannelPressureEvent>& event);
    virtual void createPitchWheelEvent(double position, std::uint8_t channel, std::uint8_t msb, std::uint8_t lsb);
    virtual void createPitchWheelMessage(const std::shared_ptr<MidiPitchBendEvent>& event);

    // System exclusive and system messages: nodes on channel 0. SysEx always goes to platform
    // track 0; a system message to the track of its node's channel, its status unchanged.
    virtual void createSysExEvent(double position, std::uint16_t length, const std::vector<std::uint8_t>& data);
    virtual void createSysExMessage(const std::shared_ptr<SystemExclusiveEvent>& event);
    virtual void createSystemTimeCodeEvent(double position, std::uint8_t value);
    virtual void createSystemTimeCodeMessage(const std::shared_ptr<SystemTimeCodeEvent>& event);
    virtual void createSystemSongPositionPointerEvent(double position, std::uint8_t msb, std::uint8_t lsb);
    virtual void createSystemSongPositionPointerMessage(const std::shared_ptr<SystemSongPositionPointerEvent>& event);
    virtual void createSystemSongSelectEvent(double position, std::uint8_t value);
    virtual void createSystemSongSelectMessage(const std::shared_ptr<SystemSongSelectEvent>& event);
    virtual void createSystemTuneRequestEvent(double position);
    virtual void createSystemTuneRequestMessage(const std::shared_ptr<SystemTuneRequestEvent>& event);
    virtual void createSystemTimingClockEvent(double position);
    virtual void createSystemTimingClockMessage(const std::shared_ptr<SystemClockEvent>& event);
    virtual void createSystemStartEvent(double position);
    virtual void createSystemStartMessage(const std::shared_ptr<SystemStartEvent>& event);
    virtual void createSystemContinueEvent(double position);
    virtual void createSystemContinueMessage(const std::shared_ptr<SystemContinueEvent>& event);
    virtual void createSystemStopEvent(double position);
    virtual void createSystemStopMessage(const std::shared_ptr<SystemStopEvent>& event);
    virtual void createSystemActiveSensingEvent(double position);
    virtual void createSystemActiveSensingMessage(const std::shared_ptr<SystemActiveSensingEvent>& event);
    virtual void createSystemResetEvent(double position);
    virtual void createSystemResetMessage(const std::shared_ptr<SystemResetEvent>& event);

    // Meta events, written through a meta record of at most 1024 payload bytes (the node keeps
    // all of them). The Event half files a node on channel 0; the Message half writes a node into
    // the platform track of its channel, never raises the song length, and does nothing without
    // a node. The generic event takes `data` as three leading bytes and the payload, `length`
    // counting all of them; a length of 3 or less does nothing.
    virtual void createMetaEvent(double position, std::int64_t length, const std::vector<std::uint8_t>& data,
                                 std::uint8_t type);
    virtual void createMetaSequenceNumberEvent(double position, std::uint16_t value);
    virtual void createMetaSequenceNumberMessage(const std::shared_ptr<MetaSequenceNumberEvent>& event);
    virtual void createMetaTextEvent(double position, const std::string& text);
    virtual void createMetaTextMessage(const std::shared_ptr<MetaTextEvent>& event);
    virtual void createMetaCopyrightEvent(double position, const std::string& text);
    virtual void createMetaCopyrightMessage(const std::shared_ptr<MetaCopyrightEvent>& event);
    virtual void createMetaTrackNameEvent(double position, const std::string& text);
    virtual void createMetaTrackNameMessage(const std::shared_ptr<MetaTrackNameEvent>& event);
    virtual void createMetaInstrumentNameEvent(double position, const std::string& text);
    virtual void createMetaInstrumentNameMessage(const std::shared_ptr<MetaInstrumentNameEvent>& event);
    virtual void createMetaLyricsEvent(double position, const std::string& text);
    virtual void createMetaLyricsMessage(const std::shared_ptr<MetaLyricsEvent>& event);
    virtual void createMetaMarkerEvent(double position, const std::string& text);
    virtual void createMetaMarkerMessage(const std::shared_ptr<MetaMarkerEvent>& event);
    virtual void createMetaCuePointEvent(double position, const std::string& text);
    virtual void createMetaCuePointMessage(const std::shared_ptr<MetaCuePointEvent>& event);
    virtual void createMetaProgramNameEvent(double position, const std::string& text);
    virtual void createMetaProgramNameMessage(const std::shared_ptr<MetaProgramNameEvent>& event);
    virtual void createMetaDeviceNameEvent(double position, const std::string& text);
    virtual void createMetaDeviceNameMessage(const std::shared_ptr<MetaDeviceNameEvent>& event);
    virtual void createMetaChannelPrefixEvent(double position, std::uint8_t prefix);
    virtual void createMetaChannelPrefixMessage(const std::shared_ptr<MetaChannelPrefixEvent>& event);
    virtual void createMetaMidiPortEvent(double position, std::uint8_t port);
    virtual void createMetaMidiPortMessage(const std::shared_ptr<MetaMidiPortEvent>& event);
    virtual void createMetaEndOfTrackEvent(double position);
    virtual void createMetaEndOfTrackMessage(const std::shared_ptr<MetaEndOfTrackEvent>& event);
    virtual void createMetaSetTempoEvent(double position, std::uint8_t value1, std::uint8_t value2,
                                         std::uint8_t value3);
    virtual void createMetaSetTempoMessage(const std::shared_ptr<MetaSetTempoEvent>& event);
    virtual void createMetaSMTPOffsetEvent(double position, std::uint8_t hours, std::uint8_t minutes,
                                           std::uint8_t seconds, std::uint8_t frames, std::uint8_t fract);
    virtual void createMetaSMTPOffsetMessage(const std::shared_ptr<MetaSMTPOffsetEvent>& event);
    virtual void createMetaTimeSignatureEvent(double position, std::uint8_t numerator, std::uint8_t denumerator,
                                              std::uint8_t _8th, std::uint8_t _32nd);
    virtual void createMetaTimeSignatureMessage(const std::shared_ptr<MetaTimeSignatureEvent>& event);
    virtual void createMetaKeySignatureEvent(double position, std::uint8_t sf, std::uint8_t mi);
    virtual void createMetaKeySignatureMessage(const std::shared_ptr<MetaKeySignatureEvent>& event);
    // `length` is not used: the node's length is the byte count of `data`.
    virtual void createMetaSequencerSpecificEvent(double position, std::uint32_t length,
                                                  const std::vector<std::uint8_t>& data);
    virtual void createMetaSequencerSpecificMessage(const std::shared_ptr<MetaSequencerSpecificEvent>& event);

    // Tempo. setTempo(tempo) leaves one tempo event, at beat 0; setTempo(tempo, at) adds one.
    virtual void setTempo(double tempo);
    virtual double getTempo();
    // Deletes every tempo event of the track (other events stay) and sets the tempo to 120.0.
    virtual void removeTempoEvents(MusicTrack track);
    // One tempo carrier event per tempo event of the track, in its order: FD 51, the whole bpm,
    // then the file's set-tempo event FF 51 03 with three bytes of microseconds per beat. The
    // sample time counts two beats per second; ids run from 1,000,000 in every call.
    virtual std::vector<std::shared_ptr<AUMIDIEventEx>> getTempoEvents(MusicTrack track, double samplerate);
    virtual void setTempo(double tempo, double at);
    // Null after a failure or without a sequence.
    virtual MusicTrack getTempoTrack();

    // Copy song-tree content into the platform sequence, emptying the destination first. Every
    // node goes through the Message operation of its kind; tempo nodes become tempo events.
    virtual void sequenceNodeToMusicSequence();
    virtual void trackNodeToMusicTrack(const std::shared_ptr<TrackNode>& trackNode, MusicTrack musicTrack);
    // Adds `offset` into the node's position, then writes the node by its status and meta type.
    virtual void eventsToMusicTrack(const std::shared_ptr<EventNode>& event, MusicTrack track, double offset = 0.0);
    virtual void trackNodeToMusicSequence(const std::shared_ptr<TrackNode>& trackNode);
    virtual void patternNodeToMusicTrack(const std::shared_ptr<PatternNode>& patternNode, MusicTrack musicTrack);
    virtual void patternNodeToMusicSequence(const std::shared_ptr<PatternNode>& patternNode);

private:
    template <class Node>
    void writeMeta(const std::shared_ptr<Node>& event, const char* failureText,
                   void (SequenceFoundDelegate::*requirement)(std::shared_ptr<Node>));
    // Walks the track once, handing each tempo event to `onTempo`, which answers true when it
    // deleted the event (the iterator then stands on the following one). Other events get their
    // line; the iterator is disposed of on every way out.
    void walkTempoTrack(MusicTrack track,
                        const std::function<bool(MusicEventIterator, MusicTimeStamp, double)>& onTempo);

public:

    // Placeholders: write nothing, only raise the song length when track 0 exists.
    virtual void createUserEvent(double position);
    virtual void createExtraEvent(double position);
    // Raises the song length to `length` when that is larger.
    virtual void ensureSongLength(double length);

    // True when the track is null or holds no event.
    virtual bool isEmpty(MusicTrack track);
    // Three lines: the number, the platform's description and a German sentence.
    virtual void checkStatus(OSStatus status);

    // Sink of the "Diagnose: " texts; drops them.
    void diagnose(const std::string& text);

    // Song tree to render records, sorted by sample time at two beats per second. Allocates and
    // logs: never on the render thread. Owned records with payloads, tempo carriers first (cable
    // 0) and every node's record on `cable`; ids count the sorted list from 0.
    std::vector<std::shared_ptr<AUMIDIEventEx>> nodesToAUMIDIEvent(double samplerate, std::uint8_t cable = 0);
    // The same walk as plain three-byte records on cable 0, without tempo carriers or payloads.
    std::vector<AUMIDIEvent> nodesToPlainAUMIDIEvent(double samplerate);
    // Does nothing.
    void nodesToPhraseEvents();

    // Reading a music sequence into the song tree, and MIDI files.
    // The channel of the last note or channel voice message read from the file track at that
    // position; 0 past the end of the list.
    virtual std::uint8_t getChannelAssignment(std::uint8_t channel);
    // The last program read on the channel; 0 for none and for channels 16 and above.
    virtual std::uint8_t getPatchForChannel(std::uint8_t channel);
    // Empties the song tree and reads the tempo track, then every track, into it.
    virtual void musicSequenceToSequenceNode();
    // Reads one track; `index` is -1 for the tempo track, else the track's number.
    virtual void iterateEvents(MusicTrack track, std::int64_t index);
    // Append the record's first min(length, 1024) payload bytes to the node's data; the node's
    // length stays as the reader set it.
    virtual void fillMetaData(const MIDIMetaEventEx& source, MetaEvent& dest);
    virtual void fillSysExData(const MIDIRawDataEx& source, SystemExclusiveEvent& dest);
    virtual void fillUserData(const MusicEventUserDataEx& source, UserEvent& dest);
    // The platform's dump of the music sequence on standard output.
    virtual void diagnostics();
    // Writes the music sequence as a standard MIDI file, replacing the file only when the
    // whole file could be written.
    virtual void saveToFile(const URL& url);
    // A new music sequence filled from the file; the song tree is read by
    // musicSequenceToSequenceNode(). A refused file leaves a fresh 16-track sequence and tree.
    virtual void loadFromFile(const URL& url);
    // The status of the last loadFromFile(): noErr after success.
    OSStatus lastLoadStatus() const;
    // Prints the reader's lines for a file it refused with `status`.
    void reportRefusedFile(OSStatus status);
    // The status of the last saveToFile(): noErr when the file was written.
    OSStatus lastSaveStatus() const { return lastSaveStatus_; }
    // Where the reader files a node it built (not tempo nodes): the song-tree track of that
    // number. False when the node could not be filed; the listener then hears nothing of it.
    virtual bool fileReadNode(std::uint16_t trackNumber, const std::shared_ptr<EventNode>& node);
    // The event walk's texts: a plain one, and a report of a failed call (`kind` "Fehler" or
    // "Warnung", `line` the source line that makes it). The sequence logs them with its class
    // prefix, which walkPrefix() gives for the texts that carry it.
    virtual void walkSay(const std::string& text);
    virtual void walkReport(int line, const char* kind, OSStatus status, const char* tail);
    virtual std::string walkPrefix() const { return "MIDISequence::"; }
    // Whether the walk records per track its channel and per channel its last program.
    virtual bool walkRecordsChannels() const { return true; }

private:
    OSStatus lastLoadStatus_ = noErr;
    OSStatus lastSaveStatus_ = noErr;

public:

protected:
    MIDISequence();
    // The subclass's construction steps that need virtual calls; empty here.
    virtual void didConstruct() {}
    // Stores a sequence the subclass made and disposes of it when it is replaced or this object
    // goes; the sequence held before is disposed of when this object made it.
    void adoptMusicSequence(MusicSequence sequence);
    // A sequence taken out of this object undisposed, to be put back when a load fails.
    struct HeldSequence {
        MusicSequence sequence = nullptr;
        bool owned = false;
    };
    HeldSequence detachMusicSequence() noexcept;
    // Puts a detached sequence back; the sequence held meanwhile is disposed of when owned.
    void reattachMusicSequence(HeldSequence held) noexcept;
    void setLastSaveStatus(OSStatus status) { lastSaveStatus_ = status; }
    void setLastLoadStatus(OSStatus status) { lastLoadStatus_ = status; }
    // One file track of the reading pass: its diagnose lines and properties, then its events.
    void readTrack(MusicTrack track, std::int64_t index);

private:
    template <class Node>
    void fileInTree(const std::shared_ptr<Node>& node);
    template <class Node>
    void notify(void (SequenceFoundDelegate::*requirement)(std::shared_ptr<Node>), const std::shared_ptr<Node>& node);
    template <class Node>
    void writeSystemMessage(const std::shared_ptr<Node>& event, std::uint8_t data1, std::uint8_t data2,
                            const char* failureHead, const char* failureText,
                            void (SequenceFoundDelegate::*requirement)(std::shared_ptr<Node>));
    template <class Node>
    void writeChannelVoice(const std::shared_ptr<Node>& event, std::uint8_t data1, std::uint8_t data2,
                           const char* noTrackLine, const char* failureText,
                           void (SequenceFoundDelegate::*requirement)(std::shared_ptr<Node>));
    // After a write the platform took: the listener told, the song length raised.
    template <class Node>
    void written(void (SequenceFoundDelegate::*requirement)(std::shared_ptr<Node>), const std::shared_ptr<Node>& node);
    void disposeOwnedSequence();

    std::uint16_t maxTracks_ = 16;
    MusicSequenceLoadFlags loadFlag_ = kMusicSequenceLoadSMF_ChannelsToTracks;
    std::atomic<std::weak_ptr<SequenceFoundDelegate>> delegate_;
    MusicSequence musicSequence_ = nullptr;
    // True while musicSequence_ is one this object made and must dispose of.
    bool ownsSequence_ = false;
    std::shared_ptr<SequenceNode> sequenceNode_;
    std::atomic<double> sequenceLength_{0.0};
    std::atomic<double> currentTempo_{120.0};
    std::vector<ChannelAssignment> channelAssignments_;
    std::vector<std::uint8_t> patches_ = std::vector<std::uint8_t>(16, 0);
};
