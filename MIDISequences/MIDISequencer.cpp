/*
 * Plays MIDI files through an audio sequencer that is built on the first connected engine. Both
 * loads first reset the patches, stop playback and zero the lengths, then load the audio sequencer
 * either straight from the file or from the bytes of a parsed 16-channel sequence, whose program
 * changes arrive through foundProgramChangeEvent. After a successful load with a unit connected,
 * routing sends the tempo track and every track to that unit, measures the longest track, and
 * prepares the sequencer. The transport methods share currentPosition_: pause stores the playhead
 * and play resumes from it, while start and stop rewind the audio sequencer to beat 0.
 */
#include "MIDISequences/MIDISequencer.h"

#include <algorithm>
#include <string>

#include "Common/Logging.h"
#include "Foundation/Bundle.h"
#include "Foundation/Describe.h"
#include "Foundation/Error.h"
#include "MIDISequences/NodeText.h"

using kivo::printNow;

namespace {

// The audio sequencer's load option: a file's channels become one track each.
constexpr AVMusicSequenceLoadOptions kChannelsToTracks = AVMusicSequenceLoadSMF_ChannelsToTracks;

// The text form of a platform error in the log lines.
std::string errorText(const Error& error) { return error.debugDescription(); }

}  // namespace

// The clock is only kept here to hand to the audio sequencer that connect(engine) makes.
MIDISequencer::MIDISequencer(std::shared_ptr<kivo::Clock> clock)
    : clock_(std::move(clock)), defaultMIDIFile_(Bundle::main().url("test1", "mid")) {}

// MARK: - Engine and units

void MIDISequencer::connect(std::shared_ptr<AVAudioEngine> engine) {
    engine_ = std::move(engine);
    // The sequencer is made only once; a later engine replaces engine_, but the existing sequencer
    // stays bound to the first engine.
    if (engine_ && !sequencer_) sequencer_ = std::make_shared<AVAudioSequencer>(engine_, clock_);
}

// The unit takes effect at the next load's routing; tracks already routed keep their current
// destination.
void MIDISequencer::connect(std::shared_ptr<AVAudioUnit> unit) { unit_ = std::move(unit); }

// MARK: - Loading

void MIDISequencer::beginLoad() {
    // Patches are reset before a parse reports program changes, so the lists hold only the new
    // file's programs. The lengths are zeroed so that measure() can only raise them from the new
    // tracks.
    resetPatches();
    stop();
    lengthInSeconds_ = 0.0;
    lengthInBeats_ = 0.0;
}

void MIDISequencer::loadMIDIFile(const URL& url) {
    beginLoad();
    // The reset above still runs without a sequencer, so patches and lengths are cleared even when
    // nothing loads.
    if (!sequencer_) return;
    if (auto loaded = sequencer_->loadFromURL(url, kChannelsToTracks); !loaded) {
        debugprint("MIDISequencer::loadMIDIFile() : ERROR: The MIDI file could not be loaded: " + errorText(loaded.error()));
        return;
    }
    debugprint("MIDISequencer::loadMIDIFile() : The following file was loaded into the sequencer: " + url.absoluteString());
    // currentMIDIFile_ changes only after a successful load.
    currentMIDIFile_ = url;
    // Without a unit the tracks stay unrouted and unprepared, and the lengths stay 0, so
    // getLength() and getBeats() give 1.0.
    if (unit_) {
        setTrackPorts();
        sequencer_->prepareToPlay();
    }
}

void MIDISequencer::loadMIDIFileAndParse(const URL& url) {
    beginLoad();
    if (!sequencer_) {
        debugprint("MIDISequencer::loadMIDIFileAndParse() : ERROR: sequencer is nil");
        return;
    }
    auto parsed = MIDISequence16::make();
    // weak_from_this() is empty unless the player is owned by a shared_ptr, in which case the
    // sequence has no delegate to report to.
    parsed->setDelegate(weak_from_this());
    parsed->loadFromFile(url);
    // A refused file would leave an empty sequence: loading that and reporting success would
    // hide the failure, so the audio sequencer keeps the previous file.
    if (const OSStatus status = parsed->lastLoadStatus(); status != noErr) {
        debugprint("MIDISequencer::loadMIDIFileAndParse() : ERROR: The MIDI file could not be parsed. Status: " +
                   std::to_string(status));
        return;
    }
    // sequences_ is replaced only after a successful parse, so a refused file keeps the previous
    // sequence and its channel assignments.
    sequences_ = std::move(parsed);
    sequences_->musicSequenceToSequenceNode();
    musicSequence_ = sequences_->getMusicSequence();
    // A null music sequence is treated like a failed conversion.
    const auto data = musicSequence_ ? sequenceData(musicSequence_) : std::nullopt;
    if (!data) {
        debugprint("MIDISequencer::loadMIDIFileAndParse() : ERROR: Could not receive data from music sequence.");
        return;
    }
    // By this point sequences_ already holds the new parse, even if the audio sequencer refuses
    // the data.
    if (auto loaded = sequencer_->loadFromData(*data, kChannelsToTracks); !loaded) {
        debugprint("MIDISequencer::loadMIDIFileAndParse() : ERROR: The external sequencer could not load Data. Status: " +
                   errorText(loaded.error()));
        return;
    }
    debugprint("MIDISequencer::loadMIDIFileAndParse() : The external sequencer was loaded with data.");
    currentMIDIFile_ = url;
    if (unit_) {
        setTrackPorts();
        sequencer_->prepareToPlay();
    }
}

std::optional<std::vector<std::uint8_t>> MIDISequencer::sequenceData(MusicSequence sequence) {
    std::vector<std::uint8_t> data;
    // The sequence is written as a standard MIDI file at a resolution of 480 ticks per quarter
    // note.
    const OSStatus status = MusicSequenceFileCreateData(sequence, kMusicSequenceFile_MIDIType,
                                                        kMusicSequenceFileFlags_EraseFile, 480, &data);
    if (status != noErr) {
        debugprint("MIDISequencer::sequenceData() : Error: Could not convert music sequence to data. Status: " +
                   std::to_string(status));
        return std::nullopt;
    }
    return data;
}

// MARK: - Routing

void MIDISequencer::measure(const AVMusicTrack& track) {
    // The lengths keep the maximum over all tracks: tracks of 10 s and 12.5 s leave 12.5.
    if (track.lengthInSeconds() > lengthInSeconds_) lengthInSeconds_ = track.lengthInSeconds();
    if (track.lengthInBeats() > lengthInBeats_) lengthInBeats_ = track.lengthInBeats();
    debugprint("lengthInSeconds: " + kivo::describe(lengthInSeconds_) + ", lengthInBeats: " + kivo::describe(lengthInBeats_));
}

void MIDISequencer::setTrackPorts() {
    if (!unit_) {
        debugprint("MIDISequencer::setTrackPorts() : ERROR: The synthesizer is nil.");
        return;
    }
    if (!sequencer_) return;
    // The tempo track needs a destination too, so it goes to the same unit as the notes.
    sequencer_->tempoTrack()->setDestinationAudioUnit(unit_);
    for (const auto& track : sequencer_->tracks()) {
        measure(*track);
        track->setDestinationAudioUnit(unit_);
    }
}

void MIDISequencer::setTrackPorts(const std::vector<std::shared_ptr<AVAudioUnit>>& units) {
    if (!sequencer_) return;
    constexpr const char* kTooFewUnits = "MIDISequencer::setTrackPorts() : ERROR: The unit count is smaller than the channel number.";
    if (units.empty()) {
        debugprint(kTooFewUnits);
        return;
    }
    // The tempo track goes to the channel-0 unit.
    sequencer_->tempoTrack()->setDestinationAudioUnit(units.front());
    const auto tracks = sequencer_->tracks();
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        measure(*tracks[i]);
        // For example, if track 3 has channel assignment 9, it goes to units[9]. With only 8 units
        // the method logs and returns at track 3, so track 3 and every later track are neither
        // measured nor routed.
        const std::size_t channel =
            sequences_ && i < 256 ? sequences_->getChannelAssignment(static_cast<std::uint8_t>(i)) : 0;
        if (channel >= units.size()) {
            debugprint(kTooFewUnits);
            return;
        }
        tracks[i]->setDestinationAudioUnit(units[channel]);
    }
}

// MARK: - Transport

bool MIDISequencer::isPlaying() { return sequencer_ && sequencer_->isPlaying(); }

bool MIDISequencer::stop() {
    // Returns false when nothing was playing, so the caller can tell that nothing changed. Only
    // the sequencer's playhead is rewound; the position that pause() stored for play() stays as it
    // was.
    if (!sequencer_ || !sequencer_->isPlaying()) return false;
    sequencer_->stop();
    sequencer_->setCurrentPositionInBeats(0.0);
    printNow("The sequencer was stopped.");
    return true;
}

bool MIDISequencer::start() {
    if (!sequencer_) return false;
    // start() always begins at beat 0, whatever pause() stored.
    if (sequencer_->isPlaying()) stop();
    sequencer_->setCurrentPositionInBeats(0.0);
    if (auto started = sequencer_->startAndReturnError(); !started) {
        printNow("Error: The sequencer could not be started: " + errorText(started.error()));
        return false;
    }
    printNow("The sequencer is playing.");
    return true;
}

bool MIDISequencer::pause() {
    if (!sequencer_) return false;
    // The position is recorded and true is returned even when the sequencer was already stopped.
    if (sequencer_->isPlaying()) sequencer_->stop();
    currentPosition_ = sequencer_->currentPositionInBeats();
    printNow("The sequencer was paused.");
    return true;
}

bool MIDISequencer::play() {
    if (!sequencer_) return false;
    if (sequencer_->isPlaying()) stop();
    // Playback resumes from the beat that pause() stored, which is 0.0 before any pause.
    sequencer_->setCurrentPositionInBeats(currentPosition_);
    if (auto started = sequencer_->startAndReturnError(); !started) {
        // On failure the sequencer's playhead is rewound, but currentPosition_ is kept.
        sequencer_->setCurrentPositionInBeats(0.0);
        printNow("Error: The sequencer could not be started. Status: " + errorText(started.error()));
        return false;
    }
    printNow("The sequencer is playing / continuing.");
    return true;
}

double MIDISequencer::getPosition() {
    if (!sequencer_) return 0.0;
    // Strictly past: a playhead exactly 4 seconds after the length has not ended.
    if (sequencer_->currentPositionInSeconds() > getLength() + 4.0) {
        if (sequencer_->isPlaying()) stop();
        sequencer_->setCurrentPositionInBeats(0.0);
        printNow("The sequencer has been finished.");
    }
    return sequencer_->currentPositionInBeats();
}

// The result is never 0, so a ratio of position to length stays defined.
double MIDISequencer::getLength() { return lengthInSeconds_ > 0.0 ? lengthInSeconds_ : 1.0; }

double MIDISequencer::getBeats() { return lengthInBeats_ > 0.0 ? lengthInBeats_ : 1.0; }

double MIDISequencer::getTime() { return sequencer_ ? sequencer_->currentPositionInSeconds() : 0.0; }

std::map<std::string, PropertyListValue> MIDISequencer::getInfo() {
    return sequencer_ ? sequencer_->userInfo() : std::map<std::string, PropertyListValue>{};
}

void MIDISequencer::setTempo(float factor) {
    // The factor is the sequencer's playback rate, where 1.0 is normal speed.
    if (sequencer_) sequencer_->setRate(factor);
}

void MIDISequencer::setPosition(float value) {
    // The value is in beats, and pause's stored position is not changed.
    if (sequencer_) sequencer_->setCurrentPositionInBeats(static_cast<double>(value));
}

// MARK: - Status texts

void MIDISequencer::checkStatus(OSStatus status) {
    struct Name {
        OSStatus status;
        const char* text;
    };
    static constexpr Name kNames[] = {
        {kAudioToolboxErr_InvalidSequenceType, "kAudioToolboxErr_InvalidSequenceType"},
        {kAudioToolboxErr_TrackIndexError, "kAudioToolboxErr_TrackIndexError"},
        {kAudioToolboxErr_TrackNotFound, "kAudioToolboxErr_TrackNotFound"},
        {kAudioToolboxErr_EndOfTrack, "kAudioToolboxErr_EndOfTrack"},
        {kAudioToolboxErr_StartOfTrack, "kAudioToolboxErr_StartOfTrack"},
        {kAudioToolboxErr_IllegalTrackDestination, "kAudioToolboxErr_IllegalTrackDestination"},
        {kAudioToolboxErr_NoSequence, "kAudioToolboxErr_NoSequence"},
        {kAudioToolboxErr_InvalidEventType, "kAudioToolboxErr_InvalidEventType"},
        {kAudioToolboxErr_InvalidPlayerState, "kAudioToolboxErr_InvalidPlayerState"},
        {kAudioToolboxErr_CannotDoInCurrentContext, "kAudioToolboxErr_CannotDoInCurrentContext"},
    };
    printNow("Error: " + std::to_string(status));
    printNow(Error::osStatus(status).localizedDescription());
    const char* name = "unknown error";
    // A linear search where the first matching row wins; a status with no row keeps the fallback
    // name.
    for (const auto& entry : kNames)
        if (entry.status == status) {
            name = entry.text;
            break;
        }
    printNow(name);
}

// MARK: - Patches

std::uint8_t MIDISequencer::getPatch(std::int64_t channel) const {
    // The range check guards the index; patches_ is always 16 entries long, from its initializer
    // and from resetPatches().
    return channel < 0 || channel > 15 ? 0 : patches_[static_cast<std::size_t>(channel)];
}

void MIDISequencer::resetPatches() {
    // Both lists restart as {0}, so program 0 is always listed, and a file's program 0 is not
    // added a second time.
    melodicPatches_.assign(1, 0);
    rhythmicPatches_.assign(1, 0);
    patches_.assign(16, 0);
}

void MIDISequencer::foundProgramChangeEvent(std::shared_ptr<MidiProgramChangeEvent> event) {
    // A channel above 15 is dropped so the index into patches_ stays in range.
    if (!event || event->channel() > 15) return;
    const std::uint8_t program = event->value();
    patches_[event->channel()] = program;
    // Example: program 40 on channel 2 sets patches_[2] to 40 and appends 40 once; the same
    // program on other channels is not added again.
    if (std::find(melodicPatches_.begin(), melodicPatches_.end(), program) == melodicPatches_.end())
        melodicPatches_.push_back(program);
}
