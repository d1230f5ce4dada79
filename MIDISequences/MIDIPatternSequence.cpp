/*
 * Keeps a song as sections of sixteen channel patterns on top of MIDISequence and maps it both
 * ways to the platform's music sequence. Writing runs updateSequence → updateSection →
 * writePattern → patternNodeToMusicTrack: each non-empty pattern gets a fresh track that starts
 * with a Channel Prefix and a Sequence Number, while writeTarget_ steers the base class's track
 * lookups into that track. Reading runs loadFromFile → musicTrackToPatterns →
 * musicSequenceToSequenceNode, whose per-track walk calls back into fileReadNode. There the
 * markers move currentPatternIndex_ and currentChannelIndex_, and pendingMarkers_ holds them until
 * the track's first other event. A pattern's link names the track it was last written to, and
 * unlink deletes that track.
 */
#include "MIDISequences/MIDIPatternSequence.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <set>
#include <string>

#include "Common/Logging.h"
#include "Foundation/Describe.h"
#include "MIDISequences/PatternTexts.h"
#include "Foundation/URL.h"
#include "MIDISequences/MetaEvents.h"

namespace {

using kivo::pattern::numbered;
using kivo::pattern::say;

const char* const kNoSectionToClear = "Fehler: Die Anzahl der Sektionen ist kleiner als der Index.";
const char* const kSectionMissing = "Fehler: Der Index ist größer als die Anzahl der verfügbaren Sektionen.";
const char* const kChannelMissing = "Fehler: Der Index ist größer als die Anzahl der verfügbaren Kanäle.";

// True for the two meta-events that tag a pattern track with its channel and section; writePattern
// strips and re-adds them, and fileReadNode lets them move the read cursor.
bool isMarker(const EventNode& event) {
    return dynamic_cast<const MetaChannelPrefixEvent*>(&event) || dynamic_cast<const MetaSequenceNumberEvent*>(&event);
}

}  // namespace

// MARK: - Section

MIDIPatternSequence::Section::Section() { create(); }

void MIDIPatternSequence::Section::create() {
    // Exactly channelCount slots are appended, so patterns()[c] for c < 16 is valid right after
    // construction; only channel 0 gets a track-name event.
    for (int i = 0; i < 16; ++i) patterns_.push_back(std::make_shared<PatternNode>());
    patterns_[0]->addEvent(std::make_shared<MetaTrackNameEvent>(0.0, "New Pattern"));
}

void MIDIPatternSequence::Section::clear() {
    // The pattern objects and their links stay; clearSection unlinks first so no emptied pattern
    // still names a track.
    for (const auto& pattern : patterns_) pattern->clearEvents();
}

// MARK: - Construction

void MIDIPatternSequence::didConstruct() {
    // Caps the tracks musicSequenceToSequenceNode reads from a file; the load flag is what the
    // trial load in loadFromFile passes.
    setMaxTracks(10000);
    setLoadFlag(0);
    const std::int64_t count = getNumberOfTracks();
    // Fetched from the end, since each deletion renumbers the tracks after it.
    for (std::int64_t i = count - 1; i >= 0; --i) deleteTrack(MIDISequence::getTrack(i));
    // The song starts with one section, which updateSequence then writes into the emptied
    // sequence.
    createSection();
    updateSequence();
}

MusicTrack MIDIPatternSequence::getTrack(std::int64_t trackIndex) {
    // While patternNodeToMusicTrack runs, writeTarget_ wins over any index, so base writers that
    // pick a track by channel all write into the pattern's track; otherwise the base lookup
    // answers.
    return writeTarget_ ? writeTarget_ : MIDISequence::getTrack(trackIndex);
}

// MARK: - Sections and patterns

void MIDIPatternSequence::createSection() {
    auto section = std::make_shared<Section>();
    // While a file is read the default track-name event is removed, so the section holds only what
    // the file puts in it.
    if (readingFile_) section->clear();
    sections_.push_back(std::move(section));
    if (auto delegate = patternDelegate_.lock())
        delegate->onSectionCreated(static_cast<std::uint16_t>(sections_.size()));
}

void MIDIPatternSequence::unlink(PatternNode& pattern) {
    // Patterns never written, or already unlinked, have no track to delete.
    if (!pattern.link()) return;
    deleteTrack(pattern.link());
    pattern.setLink(nullptr);
}

void MIDIPatternSequence::clearSection(std::uint16_t index) {
    if (!sectionExists(index)) return say(kNoSectionToClear);
    const auto& section = sections_[index];
    for (const auto& pattern : section->patterns()) unlink(*pattern);
    section->clear();
}

void MIDIPatternSequence::deleteSection(std::uint16_t index) {
    if (!sectionExists(index)) return say(kNoSectionToClear);
    clearSection(index);
    sections_.erase(sections_.begin() + index);
    // Unlike onSectionCreated, this gets the zero-based index of the removed section.
    if (auto delegate = patternDelegate_.lock()) delegate->onSectionDeleted(index);
}

void MIDIPatternSequence::clearAllSections() {
    // Deletes from the last index down so each index is still valid when reached; with three
    // sections the delegate hears 2, 1, 0, then the fresh section as 1.
    for (std::size_t n = sections_.size(); n > 0; --n) deleteSection(static_cast<std::uint16_t>(n - 1));
    createSection();
}

std::shared_ptr<PatternNode> MIDIPatternSequence::getPattern(std::uint16_t sectionIndex, std::uint8_t channelIndex) {
    if (!sectionExists(sectionIndex)) {
        say("Warnung: Der Index ist größer als die Anzahl der verfügbaren Sektionen.");
        // Indices from maxSections up are refused; below that, missing sections are created up to
        // the index, e.g. asking for section 3 with one section present creates sections 1, 2 and
        // 3, each announced to the delegate.
        if (sectionIndex >= maxSections) return nullptr;
        while (sections_.size() < static_cast<std::size_t>(sectionIndex) + 1) createSection();
    }
    // Unlike a missing section, a channel out of range is never created.
    if (channelIndex >= Section::channelCount) {
        say(kChannelMissing);
        return nullptr;
    }
    return sections_[sectionIndex]->patterns()[channelIndex];
}

void MIDIPatternSequence::setPattern(const std::shared_ptr<PatternNode>& patternNode, std::uint16_t sectionIndex,
                                     std::uint8_t channelIndex) {
    if (!sectionExists(sectionIndex)) return say(kSectionMissing);
    if (channelIndex >= Section::channelCount) return say(kChannelMissing);
    if (!patternNode) return say("Warnung: Das Pattern ist undefiniert.");
    auto& place = sections_[sectionIndex]->patterns()[channelIndex];
    // The old occupant's track is deleted and its events emptied only when it names a track; the
    // slot then holds the caller's node, with whatever link it carries.
    if (place->link()) {
        unlink(*place);
        place->clearEvents();
    }
    place = patternNode;
}

void MIDIPatternSequence::clearPattern(std::uint16_t sectionIndex, std::uint8_t channelIndex) {
    if (!sectionExists(sectionIndex)) return say(kSectionMissing);
    if (channelIndex >= Section::channelCount) return say(kChannelMissing);
    const auto& pattern = sections_[sectionIndex]->patterns()[channelIndex];
    // A pattern without a track keeps its events; one with a track loses both.
    if (pattern->link()) {
        unlink(*pattern);
        pattern->clearEvents();
    }
}

// MARK: - Writing

void MIDIPatternSequence::sequenceNodeToMusicSequence() {}

void MIDIPatternSequence::patternNodeToMusicTrack(const std::shared_ptr<PatternNode>& patternNode,
                                                  MusicTrack musicTrack) {
    if (!musicSequence()) return say("Fehler: Die Ziel Sequenz ist undefiniert.");
    if (!patternNode) return say("Fehler: Das Quell Pattern ist undefiniert.");
    if (!musicTrack) return say("Fehler: Die Ziel Spur ist undefiniert.");
    // The sequence class's writers find their track by the event's channel; here every event
    // belongs to the given track.
    const MusicTrack previous = writeTarget_;
    writeTarget_ = musicTrack;
    for (const auto& event : patternNode->eventChildren()) MIDISequence::eventsToMusicTrack(event, musicTrack, 0.0);
    // The previous target is put back rather than nulled, so a write nested inside another keeps
    // the outer write's target.
    writeTarget_ = previous;
}

void MIDIPatternSequence::writePattern(const std::shared_ptr<PatternNode>& pattern, std::uint16_t section,
                                       std::uint8_t channel) {
    // One pair per pattern, kept at the end of its list and written first, so that the reader
    // meets it before the pattern's own events.
    auto events = pattern->events();
    // Markers from an earlier write are dropped first, so repeated writes do not pile up pairs;
    // events keeps the list without them.
    std::erase_if(events, [](const auto& event) { return event && isMarker(*event); });
    pattern->setEvents(events);
    auto prefix = std::make_shared<MetaChannelPrefixEvent>(0.0, channel);
    auto number = std::make_shared<MetaSequenceNumberEvent>(0.0, section);
    pattern->addEvent(prefix);
    pattern->addEvent(number);
    pattern->setChannel(channel);
    // Section s starts at 4.0 × s, e.g. section 3 at 12.0.
    pattern->setOffset(4.0 * section);
    // The old track goes before a new one is made, so a pattern names at most one track; if
    // createTrack fails the pattern stays unlinked but keeps its new pair.
    unlink(*pattern);
    const MusicTrack track = createTrack();
    if (!track) return;
    pattern->setLink(track);

    auto ordered = std::make_shared<PatternNode>();
    // Only the written copy puts prefix and number first; the pattern's own list is not reordered.
    PatternNode::EventList list{prefix, number};
    list.insert(list.end(), events.begin(), events.end());
    ordered->setEvents(list);
    patternNodeToMusicTrack(ordered, track);
}

void MIDIPatternSequence::updateSection(std::uint16_t sectionIndex) {
    if (!sectionExists(sectionIndex)) return say("Fehler: Mit der Anzahl der Sektionen stimmt etwas nicht.");
    const auto section = sections_[sectionIndex];
    // Bounded by both the section's size and channelCount, so a section given more patterns
    // through setPatterns writes only its first sixteen.
    for (std::size_t c = 0; c < section->patterns().size() && c < Section::channelCount; ++c) {
        const auto pattern = section->patterns()[c];
        // Empty patterns get no track.
        if (pattern->isEmpty()) continue;
        writePattern(pattern, sectionIndex, static_cast<std::uint8_t>(c));
    }
}

void MIDIPatternSequence::updateTrack(std::uint8_t channelIndex) {
    if (channelIndex >= Section::channelCount) return say("Fehler: Mit dem Pattern Index (Kanal) stimmt etwas nicht.");
    for (std::size_t s = 0; s < sections_.size(); ++s) {
        // Null comes back only for a bad index; each section's pattern for the channel is written,
        // empty or not.
        const auto pattern = getPattern(static_cast<std::uint16_t>(s), channelIndex);
        if (pattern) writePattern(pattern, static_cast<std::uint16_t>(s), channelIndex);
    }
}

void MIDIPatternSequence::updateSequence() {
    // The writers' line per event goes to the main queue as one task.
    kivo::PrintBatch batch;
    // Only the tracks of written patterns that still hold events survive; the file then holds one
    // track per written pattern.
    std::set<MusicTrack> kept;
    for (const auto& section : sections_)
        for (const auto& pattern : section->patterns()) {
            // An empty pattern's track is deleted here, so it is never counted as kept.
            if (pattern->link() && pattern->isEmpty()) unlink(*pattern);
            if (pattern->link()) kept.insert(pattern->link());
        }
    if (musicSequence()) {
        // Backward for the same renumbering reason as in didConstruct.
        for (std::int64_t i = getNumberOfTracks() - 1; i >= 0; --i) {
            const MusicTrack track = MIDISequence::getTrack(i);
            if (track && !kept.contains(track)) deleteTrack(track);
        }
    }
    clear();
    for (std::size_t s = 0; s < sections_.size(); ++s) updateSection(static_cast<std::uint16_t>(s));
}

void MIDIPatternSequence::patternsToMusicSequence() { updateSequence(); }

void MIDIPatternSequence::saveToFile(const URL& url) {
    try {
        // Both steps share the handler, so running out of memory in either is reported the same
        // way.
        patternsToMusicSequence();
        MIDISequence::saveToFile(url);
    } catch (const std::bad_alloc&) {
        // The patterns keep their events and the file on disk stays; the next writing replaces
        // whatever tracks this one left.
        setLastSaveStatus(kAudio_MemFullError);
        // Building the message can itself run out of memory; that second bad_alloc is swallowed so
        // none escapes the report.
        try {
            say("MIDISequence::Fehler: Die MIDI Datei konnte nicht gespeichert werden. : " +
                kivo::describe(kAudio_MemFullError));
        } catch (const std::bad_alloc&) {
        }
    }
}

void MIDIPatternSequence::musicTrackToPatterns() {
    // readingFile_ makes the fresh section from clearAllSections, and any section getPattern
    // creates during the read, start empty.
    readingFile_ = true;
    clearAllSections();
    musicSequenceToSequenceNode();
    readingFile_ = false;
}

// MARK: - Loading and reading

void MIDIPatternSequence::loadFromFile(const URL& url) {
    // Tried on a scratch sequence first, so a refused file changes nothing.
    MusicSequence probe = nullptr;
    OSStatus status = noErr;
    try {
        status = NewMusicSequence(&probe);
        if (status == noErr) status = MusicSequenceFileLoad(probe, url, kMusicSequenceFile_MIDIType, loadFlag());
    } catch (const std::bad_alloc&) {
        status = kAudioFileInvalidFileError;  // refused like a file the reader cannot hold
    }
    // Disposed of whether or not the file loaded, and also after a bad_alloc.
    if (probe) DisposeMusicSequence(probe);
    if (status != noErr) {
        setLastLoadStatus(status);
        say(numbered(__LINE__, status, ". \nDie MIDI Datei konnte nicht geladen werden."));
        checkStatus(status);
        return;
    }
    // The song before the load, put back when memory runs out on the way: its sections, each
    // pattern's events and track, and its music sequence, which is disposed of only on success.
    std::vector<KeptPattern> kept;
    std::vector<std::shared_ptr<Section>> keptSections;
    const double keptLength = sequenceLength();
    try {
        // Copies of the section pointers and of each pattern's event list; the pattern objects are
        // shared, so the read below would change them in place.
        keptSections = sections_;
        for (const auto& section : sections_)
            for (const auto& pattern : section->patterns()) kept.push_back({pattern, pattern->events(), pattern->link()});
    } catch (const std::bad_alloc&) {
        setLastLoadStatus(kAudioFileInvalidFileError);
        try {
            reportRefusedFile(kAudioFileInvalidFileError);  // nothing has changed yet
        } catch (const std::bad_alloc&) {
        }
        return;
    }
    // Taken out so the base load builds a new sequence, and held so it can be reattached on
    // failure.
    const HeldSequence held = detachMusicSequence();
    const auto keptNode = sequenceNode();
    try {
        // The links name tracks of the sequence about to be replaced: forgotten, not deleted.
        for (const auto& section : sections_)
            for (const auto& pattern : section->patterns()) pattern->setLink(nullptr);
        MIDISequence::loadFromFile(url);
        if (lastLoadStatus() != noErr) {
            // Refused after the trial (the file changed in between), with the reader's line: the
            // song and its music sequence stay.
            reattachMusicSequence(held);
            setSequenceNode(keptNode);
            for (const auto& [pattern, events, link] : kept) pattern->setLink(link);
            return;
        }
        musicTrackToPatterns();
    } catch (const std::bad_alloc&) {
        readingFile_ = false;
        // The sections the read has announced so far, for refuseForMemory to retract.
        const std::size_t shown = sections_.size();
        reattachMusicSequence(held);
        // The read's sections go before the kept ones are moved back.
        sections_.clear();
        setCurrentPattern(nullptr);
        pendingMarkers_.clear();
        refuseForMemory(std::move(keptSections), kept, shown, keptLength);
        return;
    }
    // On success the old sequence is freed only when it was owned and is not the one now in use.
    if (held.owned && held.sequence != musicSequence()) DisposeMusicSequence(held.sequence);
}

void MIDIPatternSequence::refuseForMemory(std::vector<std::shared_ptr<Section>> sections,
                                          const std::vector<KeptPattern>& patterns, std::size_t shown,
                                          double length) noexcept {
    // Being noexcept, any throw would end the program, so only the event copies, delegate calls
    // and report sit in the try, cut short by a bad_alloc.
    setLastLoadStatus(kAudioFileInvalidFileError);
    sections_ = std::move(sections);
    setSequenceLength(length);
    try {
        for (const auto& [pattern, events, link] : patterns) {
            pattern->setEvents(events);
            pattern->setLink(link);
        }
        // The delegate saw the load's sections come and go: it is told the song it has again.
        if (auto delegate = patternDelegate_.lock()) {
            // E.g. shown 3 and two kept sections: the delegate hears deleted 2, 1, 0, then created
            // 1, 2, the count-style numbers createSection sends.
            for (std::size_t n = shown; n > 0; --n) delegate->onSectionDeleted(static_cast<std::uint16_t>(n - 1));
            for (std::size_t n = 1; n <= sections_.size(); ++n) delegate->onSectionCreated(static_cast<std::uint16_t>(n));
        }
        reportRefusedFile(kAudioFileInvalidFileError);
    } catch (const std::bad_alloc&) {
    }
}

void MIDIPatternSequence::musicSequenceToSequenceNode() {
    const MusicSequence sequence = musicSequence();
    if (!sequence) return say("Fehler: Die Sequenz ist undefiniert.");
    // The read cursor starts at section 0, channel 0 for every file.
    setCurrentPattern(nullptr);
    setCurrentChannelIndex(0);
    setCurrentPatternIndex(0);
    setSequenceLength(0.0);
    say("\nDiagnose:");
    say("--------------------------------- Pattern Sequence ------------------------------------START");

    MusicTrack tempo = nullptr;
    const OSStatus tempoStatus = MusicSequenceGetTempoTrack(sequence, &tempo);
    diagnose("\nDiagnose: Tempo Spur :");
    if (tempoStatus != noErr) {
        say(numbered(__LINE__, tempoStatus, ". \nDie Tempo Spur konnte nicht ermittelt werden."));
        checkStatus(tempoStatus);
    } else {
        getTrackLength(tempo);
        getTrackTimeResolution(tempo);
        // Index -1 marks the tempo track for iterateEvents, so fileReadNode files only its
        // markers.
        iterateEvents(tempo, -1);
    }

    std::uint32_t count = 0;
    // If the count cannot be read it stays 0 and no track is read.
    const OSStatus countStatus = MusicSequenceGetTrackCount(sequence, &count);
    if (countStatus != noErr) {
        say(numbered(__LINE__, countStatus, ". \nDie Anzahl der Spuren konnte nicht ermittelt werden."));
        checkStatus(countStatus);
    }
    diagnose("Diagnose: Es wurden " + kivo::describe(count) + " Spuren in der MIDI Datei gefunden.");
    for (std::uint32_t i = 0; i < count; ++i) {
        // maxTracks is 10000 from didConstruct; tracks past it are not read.
        if (i >= maxTracks()) {
            say("Warnung: Die Anzahl der Spuren in der Sequenz ist größer als das Maximum: " +
                std::to_string(maxTracks()) + ".");
            break;
        }
        MusicTrack track = nullptr;
        const OSStatus status = MusicSequenceGetIndTrack(sequence, i, &track);
        if (status != noErr) {
            say(numbered(__LINE__, status, ". \nFür den Index konnte keine Spur ermittelt werden."));
            checkStatus(status);
            // One failed lookup ends the loop; later tracks are not tried.
            break;
        }
        readTrack(track, i);
    }
    say("\nDiagnose:");
    say("--------------------------------- Pattern Sequence -------------------------------------STOP\n");
}

void MIDIPatternSequence::iterateEvents(MusicTrack track, std::int64_t index) {
    pendingMarkers_.clear();
    // Each track starts with an empty buffer and in the buffering state, so markers wait for its
    // first non-marker event.
    trackStarted_ = false;
    walkingTempoTrack_ = index < 0;
    MIDISequence::iterateEvents(track, index);
    walkingTempoTrack_ = false;
    // A track of markers alone still lands in the pattern they select.
    storePendingMarkers();
    // Back to true so nodes filed outside a walk go straight into the current pattern.
    trackStarted_ = true;
}

bool MIDIPatternSequence::storeInCurrentPattern(const std::shared_ptr<EventNode>& node) {
    // getPattern may create sections up to the current index; currentPattern_ records the result
    // even when null.
    const auto pattern = getPattern(currentPatternIndex_, currentChannelIndex_);
    currentPattern_ = pattern;
    if (!pattern) return false;
    pattern->addEvent(node);
    return true;
}

void MIDIPatternSequence::storePendingMarkers() {
    // Each marker lands in the pattern selected at flush time, after all leading markers have
    // moved the cursor.
    for (const auto& marker : pendingMarkers_) storeInCurrentPattern(marker);
    pendingMarkers_.clear();
}

void MIDIPatternSequence::walkSay(const std::string& text) { say(text); }

void MIDIPatternSequence::walkReport(int line, const char* kind, OSStatus status, const char* tail) {
    say(std::to_string(line) + " " + kind + ": " + std::to_string(status) + tail);
}

bool MIDIPatternSequence::fileReadNode(std::uint16_t, const std::shared_ptr<EventNode>& node) {
    if (!node) return false;
    // The tempo track is saved as it was loaded: of its events only the markers, which the
    // writer replaces by its own pair, may also go into a pattern.
    if (walkingTempoTrack_ && !isMarker(*node)) return true;
    if (const auto* number = dynamic_cast<const MetaSequenceNumberEvent*>(node.get())) {
        // A number from maxSections up leaves the section cursor as it was; the marker itself is
        // still filed.
        if (number->getSequenceNumber() >= maxSections)
            say("Warnung: Der Index ist größer als die Anzahl der verfügbaren Sektionen.");
        else
            currentPatternIndex_ = number->getSequenceNumber();
    } else if (const auto* prefix = dynamic_cast<const MetaChannelPrefixEvent*>(node.get())) {
        if (prefix->getPrefix() >= Section::channelCount)
            say(kChannelMissing);
        else
            currentChannelIndex_ = prefix->getPrefix();
    } else if (!trackStarted_) {
        trackStarted_ = true;
        storePendingMarkers();
    }
    if (!trackStarted_) {
        pendingMarkers_.push_back(node);
        return true;
    }
    // False when the current indices name no pattern.
    return storeInCurrentPattern(node);
}
