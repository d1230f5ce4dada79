// The helpers that every source file of MIDISequence shares: the status line and the two steps
// of each event write (filing the node, telling the listener).
#pragma once

#include <string>

#include "Common/Logging.h"
#include "Dispatch/DispatchQueue.h"
#include "Foundation/Describe.h"
#include "MIDISequences/MIDISequence.h"

namespace kivo::sequence {

inline constexpr const char* kNoTrack = "MIDISequence::Fehler: Die Spur ist undefiniert.";
inline constexpr const char* kNoSequence = "MIDISequence::Fehler: Die Sequenz ist undefiniert.";

inline std::string statusLine(OSStatus status, const char* text) {
    return "MIDISequence::Fehler: " + kivo::describe(status) + text;
}

}  // namespace kivo::sequence

template <class Node>
void MIDISequence::fileInTree(const std::shared_ptr<Node>& node) {
    const auto tree = sequenceNode();
    const auto track = tree ? tree->getTrack(node->channel()) : nullptr;
    if (!track) {
        safeprint("MIDISequence::Fehler: Die Quell Sequenz ist undefiniert.");
        return;
    }
    track->addEvent(node);
}

template <class Node>
void MIDISequence::notify(void (SequenceFoundDelegate::*requirement)(std::shared_ptr<Node>),
                          const std::shared_ptr<Node>& node) {
    if (delegate().expired()) return;
    // The listener is read again when the block runs: a replacement receives the event, a
    // cleared or released one receives nothing.
    DispatchQueue::main().async([self = shared_from_this(), node, requirement] {
        if (const auto listener = self->delegate().lock()) ((*listener).*requirement)(node);
    });
}
