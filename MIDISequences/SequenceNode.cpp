/*
 * Builds and edits the song tree. create makes the node under a shared pointer first and only then
 * runs build. build resets the process-wide uid counter, makes the tempo track on channel 0xFF and
 * appends one music track. Track changes keep numberOfTracks_ in step with the list length.
 * Lookups go by id through getrack or by clamped index through getTrack.
 */
#include "MIDISequences/SequenceNode.h"

#include <algorithm>
#include <limits>
#include <typeinfo>

#include "Foundation/Describe.h"
#include "MIDISequences/NodeText.h"

// Starts at 1 and is set back to 1 by every build, which restarts the identifiers for all trees of
// the process.
std::atomic<std::int64_t> SequenceNode::counter_{1};

namespace {
void printTrackLimit(std::uint16_t limit) {
    kivo::printNow("Fehler: Die Anzahl der Spuren ist auf " + kivo::describe(limit) + " begrenzt");
}
}  // namespace

std::shared_ptr<SequenceNode> SequenceNode::create() {
    std::shared_ptr<SequenceNode> node(new SequenceNode);
    // build relies on shared_from_this, which works only once a shared pointer owns the node, so
    // it can't run in the constructor.
    node->build();
    return node;
}

std::shared_ptr<SequenceNode> SequenceNode::create(std::uint16_t trackCount) {
    auto node = create();
    // Above maxTracks the node is returned as create() made it, with its one music track.
    if (trackCount > maxTracks) {
        printTrackLimit(maxTracks);
        return node;
    }
    if (trackCount > maxChannelTracks) {
        printTrackLimit(maxChannelTracks);
        trackCount = maxChannelTracks;
    }
    // A copy that starts with the track build made, which counts as track 0 on channel 0. For
    // example, trackCount 3 adds tracks on channels 1 and 2, while 0 or 1 adds none.
    TrackList list = node->tracks();
    for (std::uint16_t i = 1; i < trackCount; ++i) {
        auto track = std::make_shared<TrackNode>();
        // After the clamp i is at most 255, so the cast loses nothing.
        track->setChannel(static_cast<std::uint8_t>(i));
        track->setSequence(node);
        list.push_back(std::move(track));
    }
    // Writing the list back through setTracks also sets numberOfTracks to its length.
    node->setTracks(list);
    return node;
}

void SequenceNode::build() {
    setCounter(1);
    setTracks({});
    auto tempo = std::make_shared<TrackNode>();
    tempo->setSequence(shared_from_this());
    tempo->setIsTempoTrack(true);
    tempo->setChannel(0xFF);
    setTempoTrack(tempo);
    // Adds the first music track, so numberOfTracks ends at 1.
    addTrack();
}

std::int64_t SequenceNode::counter() { return counter_.load(std::memory_order_relaxed); }
void SequenceNode::setCounter(std::int64_t value) { counter_.store(value, std::memory_order_relaxed); }

std::int64_t SequenceNode::drawIdentifier() {
    std::int64_t value = counter_.load(std::memory_order_relaxed);
    // On failure compare_exchange_weak reloads value and the loop retries. For example, with 5 it
    // stores 6 and returns 5. At the largest value no store happens, and every caller gets that
    // value.
    while (value < std::numeric_limits<std::int64_t>::max() &&
           !counter_.compare_exchange_weak(value, value + 1, std::memory_order_relaxed)) {
    }
    return value;
}

std::uint16_t SequenceNode::numberOfTracks() const { return numberOfTracks_; }
void SequenceNode::setNumberOfTracks(std::uint16_t count) { numberOfTracks_ = count; }
std::shared_ptr<TrackNode> SequenceNode::tempoTrack() const { return tempoTrack_; }
void SequenceNode::setTempoTrack(const std::shared_ptr<TrackNode>& track) { tempoTrack_ = track; }
const SequenceNode::TrackList& SequenceNode::tracks() const { return tracks_; }

void SequenceNode::setTracks(const TrackList& tracks) {
    tracks_ = tracks;
    // Clamping before the cast stops a list longer than 65535 from wrapping to a small count.
    setNumberOfTracks(static_cast<std::uint16_t>(std::min<std::size_t>(tracks_.size(), 0xFFFF)));
}

const std::string& SequenceNode::text() const { return text_; }
void SequenceNode::setText(const std::string& text) { text_ = text; }
const std::string& SequenceNode::copyright() const { return copyright_; }
void SequenceNode::setCopyright(const std::string& copyright) { copyright_ = copyright; }

std::uint16_t SequenceNode::addTrack() {
    // The limit is checked against numberOfTracks, which setNumberOfTracks can set apart from the
    // list length.
    if (numberOfTracks() >= maxTracks) {
        printTrackLimit(maxTracks);
        return 0;
    }
    auto track = std::make_shared<TrackNode>();
    track->setChannel(0);
    // weak_from_this().lock() gives null when no shared pointer owns the node, where
    // shared_from_this would throw.
    track->setSequence(weak_from_this().lock());
    tracks_.push_back(track);
    setNumberOfTracks(static_cast<std::uint16_t>(tracks_.size()));
    return track->id();
}

void SequenceNode::removeTrack(std::uint16_t id) {
    // Only the first track with the id is removed; any later duplicates stay.
    const auto found = std::find_if(tracks_.begin(), tracks_.end(), [id](const auto& t) { return t->id() == id; });
    if (found == tracks_.end()) return;
    tracks_.erase(found);
    setNumberOfTracks(static_cast<std::uint16_t>(tracks_.size()));
}

// Returns the first match in list order, or null when none matches.
std::shared_ptr<TrackNode> SequenceNode::getrack(std::uint16_t id) const {
    for (const auto& track : tracks())
        if (track->id() == id) return track;
    return nullptr;
}

std::shared_ptr<TrackNode> SequenceNode::getTrack(std::uint16_t index) const {
    const auto& list = tracks();
    if (list.empty()) return nullptr;
    std::size_t at = index;
    const std::uint16_t count = numberOfTracks();
    // For example, with count 3, index 5 prints the warning and takes index 2. With a count of 0
    // but a non-empty list it takes index 0.
    if (index >= count) {
        kivo::printNow("Warnung: Der Spur Index wurde auf das Maximum (" + kivo::describe(count) + ") gesetzt. ");
        at = count == 0 ? 0 : count - 1u;
    }
    // A count set apart from the list must not lead past its end.
    return list[std::min(at, list.size() - 1)];
}

std::shared_ptr<TrackNode> SequenceNode::getTempoTrack() const { return tempoTrack(); }

std::uint16_t SequenceNode::getTrackCount() const {
    // Counts the list itself, unlike numberOfTracks, which can be set apart from it.
    return static_cast<std::uint16_t>(std::min<std::size_t>(tracks().size(), 0xFFFF));
}

SequenceNode::TrackList SequenceNode::children() const { return tracks(); }

std::shared_ptr<TrackNode> SequenceNode::child(std::uint16_t index) const { return getTrack(index); }

void SequenceNode::clear() {
    // The tempo track loses only its events, while each music track gets TrackNode's own clear.
    if (const auto tempo = getTempoTrack()) tempo->clearEvents();
    for (const auto& track : children()) track->clear();
}

void SequenceNode::diagnostics() {
    using kivo::printNow;
    printNow("\n\n+++++++++++++++++++++++++++++++++++++ Sequence +++++++++++++++++++++++++++++++++++++START\n\n");
    printNow(debugDescription());
    printNow("\n\tTrack 0 / Tempo Track:");
    if (const auto tempo = getTempoTrack())
        tempo->dumpout();
    else
        printNow("nil");
    const TrackList list = children();
    printNow("\nDie Anzahl der (Music) Tracks ist " + kivo::describe(list.size()) + ".");
    printNow("Tracks:");
    for (const auto& track : list) {
        printNow("\n\tTrack " + track->debugDescription() + ":");
        track->dumpout();
    }
    printNow("\n\n+++++++++++++++++++++++++++++++++++++ Sequence ++++++++++++++++++++++++++++++++++++++STOP\n\n");
}

// typeid on the dereferenced object gives its dynamic type, so a derived node prints its own class
// name.
std::string SequenceNode::debugDescription() const { return kivo::nodeDescription(typeid(*this), this); }
