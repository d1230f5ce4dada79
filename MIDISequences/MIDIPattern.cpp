/*
 * Implements MIDIPattern over the platform's MusicSequence and MusicTrack API, with musicTrack_ as
 * the state that every method reads. didConstruct() must run first: it calls create(), which makes
 * the sequence and its track, and loadFromFile later points musicTrack_ at the loaded sequence's
 * first track. Song-tree writers clear the track and refill it from a node's events. Range edits
 * pass their times through check(), which clamps them against getLength() before any platform
 * call. Failures are printed as German text through say(), and the method then returns without
 * throwing.
 */
#include "MIDISequences/MIDIPattern.h"

#include <cstdio>
#include <string>
#include <utility>

#include "Foundation/Describe.h"
#include "MIDISequences/PatternTexts.h"
#include "MIDISequences/TrackNode.h"

using kivo::describe;

namespace {

using kivo::pattern::numbered;
using kivo::pattern::say;

const char* const kPatternNoTargetSequence = "Fehler: Die Ziel Sequenz ist undefiniert.";
const char* const kPatternNoTargetTrack = "Fehler: Die Ziel Spur ist undefiniert.";
const char* const kPatternNoSourceTrack = "Fehler: Die Quell Spur ist undefiniert.";
const char* const kMergeFailed = "Fehler: Die Spuren konnten nicht zusammengeführt werden.";

}  // namespace

// The track limit is set to trackCount_ (1) before create() builds the sequence and its only
// track.
void MIDIPattern::didConstruct() {
    setMaxTracks(trackCount_);
    create(trackCount_);
    setLoadFlag(0);
}

MusicTrack MIDIPattern::musicTrack() const { return musicTrack_; }
void MIDIPattern::setMusicTrack(MusicTrack track) { musicTrack_ = track; }

void MIDIPattern::create(std::uint16_t) {
    MusicSequence fresh = nullptr;
    const OSStatus status = NewMusicSequence(&fresh);
    // On failure nothing is replaced: the old sequence and musicTrack_ stay as they were.
    if (status != noErr) {
        say(numbered(__LINE__, status, ". \nEs konnte keine Sequenz erzeugt werden."));
        return;
    }
    adoptMusicSequence(fresh);
    MusicTrack track = nullptr;
    const OSStatus trackStatus = MusicSequenceNewTrack(fresh, &track);
    // The previous track went with its sequence, so a failure leaves no track.
    musicTrack_ = trackStatus == noErr ? track : nullptr;
    if (trackStatus != noErr) say("Fehler: Die interne Spur konnte nicht erzeugt werden. : " + describe(trackStatus));
}

// Returns 0.0 when there is no track or the property read fails, since length starts at 0.0;
// check() then treats the track as empty.
double MIDIPattern::getLength() {
    if (!musicTrack_) {
        say(kPatternNoTargetTrack);
        return 0.0;
    }
    double length = 0.0;
    std::uint32_t size = 0;
    const OSStatus status = MusicTrackGetProperty(musicTrack_, kSequenceTrackProperty_TrackLength, &length, &size);
    if (status != noErr) say(numbered(__LINE__, status, ". \nDie Länge der Spur konnte nicht ermittelt werden."));
    return length;
}

// The index is ignored, so getTrack(5) and getTrack(0) return the same track.
MusicTrack MIDIPattern::getTrack(std::int64_t) { return musicTrack_; }

void MIDIPattern::setChannel(std::uint8_t) {}

// MARK: - Writing song-tree nodes

void MIDIPattern::trackNodeToMusicTrack(const std::shared_ptr<TrackNode>& trackNode, MusicTrack) {
    // Checked in the order sequence, track, source node; the first missing one prints its line and
    // stops before the track is cleared.
    if (!musicSequence()) return say(kPatternNoTargetSequence);
    if (!musicTrack_) return say(kPatternNoTargetTrack);
    if (!trackNode) return say(kPatternNoSourceTrack);
    clear(musicTrack_);
    // The track node's own events are written at time offset 0.0, before its pattern children.
    for (const auto& event : trackNode->eventChildren()) eventsToMusicTrack(event, musicTrack_, 0.0);
    for (const auto& pattern : trackNode->patternChildren()) patternNodeToMusicTrack(pattern, musicTrack_);
}

void MIDIPattern::patternNodeToMusicTrack(const std::shared_ptr<PatternNode>& patternNode, MusicTrack) {
    if (!musicSequence()) return say(kPatternNoTargetSequence);
    if (!musicTrack_) return say(kPatternNoTargetTrack);
    if (!patternNode) return say("Fehler: Das Quell Pattern ist undefiniert.");
    const MusicTrack track = musicTrack_;
    clear(track);
    for (const auto& event : patternNode->eventChildren()) eventsToMusicTrack(event, track, 0.0);
    // Length is beats × bars: 4 beats over 2 bars gives 8.0, and with looping on, the loop runs
    // from 0.0 over 9.0 with a count of 0.
    const double length = static_cast<double>(patternNode->beats()) * static_cast<double>(patternNode->bars());
    setTrackLength(track, length);
    if (patternNode->loop()) setLoopInfo(track, 0.0, length + 1.0, 0);
    // Mute and solo are only ever switched on here; a node that has them off leaves the track's
    // current state as it is.
    if (patternNode->mute()) setMuteStatus(track, true);
    if (patternNode->solo()) setSoloStatus(track, true);
    // A negative offset is skipped, so the track keeps whatever offset it had.
    if (patternNode->offset() >= 0.0) setOfssetTime(track, patternNode->offset());
}

bool MIDIPattern::hasTree() {
    const auto tree = sequenceNode();
    // A tree with no children counts as missing, because writing takes child(0).
    if (tree && !tree->children().empty()) return true;
    say(kPatternNoSourceTrack);
    return false;
}

void MIDIPattern::sequenceNodeToMusicSequence() {
    if (!hasTree()) return;
    // The whole sequence is cleared first, and then only the first track node is written.
    clear();
    trackNodeToMusicTrack(sequenceNode()->child(0), musicTrack_);
}

void MIDIPattern::trackNodeToMusicSequence(const std::shared_ptr<TrackNode>& trackNode) {
    trackNodeToMusicTrack(trackNode, musicTrack_);
}

void MIDIPattern::patternNodeToMusicSequence(const std::shared_ptr<PatternNode>& patternNode) {
    clear();
    patternNodeToMusicTrack(patternNode, getTrack(0));
}

void MIDIPattern::saveToFile(const URL& url) {
    // The platform sequence is rebuilt from the tree just before the base class saves it, so the
    // file reflects the tree and not edits made directly on the track.
    if (!hasTree()) return;
    sequenceNodeToMusicSequence();
    MIDISequence::saveToFile(url);
}

void MIDIPattern::loadFromFile(const URL& url) {
    MIDISequence::loadFromFile(url);
    // A refused file ends in create(), which made the track already.
    if (lastLoadStatus() == noErr) {
        MusicTrack first = nullptr;
        if (MusicSequenceGetIndTrack(musicSequence(), 0, &first) != noErr) first = nullptr;
        musicTrack_ = first ? first : createTrack();
    }
    // Without a tree, the loaded events are not read back into a song tree.
    if (!sequenceNode()) return say(kPatternNoSourceTrack);
    musicSequenceToSequenceNode();
}

// MARK: - Range editing

bool MIDIPattern::check(double& from, double& to) {
    // Both ends are clamped into 0 ... length and then swapped if reversed; only an empty range
    // fails. With length 8, (−1, 10) becomes (0, 8), (5, 2) becomes (2, 5), and (9, 12) becomes
    // (8, 8) and returns false. With no track the length is 0, so every range fails.
    const double length = getLength();
    if (from < 0.0) {
        from = 0.0;
        say("Warnung: Die Anfangsposition ist kleiner als 0.0.");
    } else if (from > length) {
        from = length;
        say("Warnung: Die Anfangsposition ist größer als die Länge " + describe(length) + ".");
    }
    if (to < 0.0) {
        to = 0.0;
        say("Warnung: Die Endposition ist kleiner als 0.0.");
    } else if (to > length) {
        to = length;
        say("Warnung: Die Endposition ist größer als die Länge " + describe(length) + ".");
    }
    if (to < from) {
        std::swap(from, to);
        say("Warnung: Die Anfangsposition ist größer als die Endposition.");
    }
    if (from == to) {
        say("Fehler: Die Anfangsposition ist gleich der Endposition.");
        return false;
    }
    return true;
}

// Only clamps and always returns true.
bool MIDIPattern::check(double& to) {
    const double length = getLength();
    if (to < 0.0) {
        to = 0.0;
        say("Warnung: Die Zielposition ist 0.0.");
    } else if (to > length) {
        to = length;
        say("Warnung: Die Zielposition ist kleiner die Länge " + describe(length) + ".");
    }
    return true;
}

void MIDIPattern::clearRange(double from, double to) {
    if (!musicTrack_) return say(kPatternNoTargetTrack);
    if (!check(from, to)) return;
    if (MusicTrackClear(musicTrack_, from, to) != noErr) say("Fehler: Die Spur konnte nicht geleert werden.");
}

void MIDIPattern::cut(double from, double to) {
    if (!musicTrack_) return say(kPatternNoTargetTrack);
    if (!check(from, to)) return;
    if (MusicTrackCut(musicTrack_, from, to) != noErr) say("Fehler: Die Events konnten nicht ausgeschnitten werden.");
}

void MIDIPattern::move(double begin, double end, double to) {
    if (!musicTrack_) return say(kPatternNoTargetTrack);
    if (!check(begin, end)) return;
    // The moved amount is clamped to the track length, so an amount past the end becomes the
    // length; the result of check is not used.
    check(to);
    if (MusicTrackMoveEvents(musicTrack_, begin, end, to) != noErr)
        say("Fehler: Die Events konnten nicht verschoben werden.");
}

// own is always this pattern's track and others is the other pattern's track 0; the caller decides
// which of them is the source.
bool MIDIPattern::tracksFor(const std::shared_ptr<MIDIPattern>& other, MusicTrack& own, MusicTrack& others) {
    if (!other) {
        say(kPatternNoSourceTrack);
        return false;
    }
    own = musicTrack_;
    others = other->getTrack(0);
    if (!own || !others) {
        say(kPatternNoTargetTrack);
        return false;
    }
    return true;
}

void MIDIPattern::mergeFrom(const std::shared_ptr<MIDIPattern>& other) {
    MusicTrack own = nullptr, others = nullptr;
    if (!tracksFor(other, own, others)) return;
    // Merges the whole of the other pattern into this one at time 0, with the range checked
    // against the other pattern's length.
    double begin = 0.0, end = other->getLength(), to = 0.0;
    if (!other->check(begin, end)) return;
    check(to);
    if (MusicTrackMerge(others, begin, end, own, to) != noErr) say(kMergeFailed);
}

void MIDIPattern::mergeTo(const std::shared_ptr<MIDIPattern>& other) {
    MusicTrack own = nullptr, others = nullptr;
    if (!tracksFor(other, own, others)) return;
    // The range is checked on this pattern, so it ends at the shorter of the two lengths.
    double begin = 0.0, end = other->getLength(), to = 0.0;
    if (!check(begin, end)) return;
    other->check(to);
    if (MusicTrackMerge(own, begin, end, others, to) != noErr) say(kMergeFailed);
}

void MIDIPattern::mergeFrom(const std::shared_ptr<MIDIPattern>& other, double begin, double end, double to) {
    MusicTrack own = nullptr, others = nullptr;
    if (!tracksFor(other, own, others)) return;
    // The source range is checked against `other`, and the destination time against this pattern.
    if (!other->check(begin, end)) return;
    check(to);
    if (MusicTrackMerge(others, begin, end, own, to) != noErr) say(kMergeFailed);
}

void MIDIPattern::mergeTo(const std::shared_ptr<MIDIPattern>& other, double begin, double end, double to) {
    MusicTrack own = nullptr, others = nullptr;
    if (!tracksFor(other, own, others)) return;
    // The mirror of mergeFrom: the range is checked here, and the destination time against
    // `other`.
    if (!check(begin, end)) return;
    other->check(to);
    if (MusicTrackMerge(own, begin, end, others, to) != noErr) say(kMergeFailed);
}

void MIDIPattern::copyFrom(const std::shared_ptr<MIDIPattern>& other, double begin, double end, double to) {
    MusicTrack own = nullptr, others = nullptr;
    if (!tracksFor(other, own, others)) return;
    if (!other->check(begin, end)) return;
    check(to);
    // MusicTrackCopyInsert moves the destination's later events back to make room, whereas
    // MusicTrackMerge places the copied events among the existing ones.
    if (MusicTrackCopyInsert(others, begin, end, own, to) != noErr)
        say("Fehler: Die Events konnten nicht in diese Spur eingefügt werden.");
}

void MIDIPattern::copyTo(const std::shared_ptr<MIDIPattern>& other, double begin, double end, double to) {
    MusicTrack own = nullptr, others = nullptr;
    if (!tracksFor(other, own, others)) return;
    if (!check(begin, end)) return;
    other->check(to);
    if (MusicTrackCopyInsert(own, begin, end, others, to) != noErr)
        say("Fehler: Die Events konnten nicht in die andere Spur eingefügt werden.");
}
