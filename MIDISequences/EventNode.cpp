/*
 * Implements the shared event fields: plain accessors, weak back-references to the owning track
 * and pattern, the status byte formed from mask and channel, and a dump that prints each field
 * through the logging helpers.
 */
#include "MIDISequences/EventNode.h"

#include <cstdio>
#include <typeinfo>

#include "Common/Logging.h"
#include "Foundation/Describe.h"
#include "MIDISequences/NodeText.h"
#include "MIDISequences/PatternNode.h"
#include "MIDISequences/TrackNode.h"

// lock() yields null once the track is destroyed or if it was never set, so callers must check the
// result; the weak reference does not keep the track alive.
std::shared_ptr<TrackNode> EventNode::track() const { return track_.lock(); }
void EventNode::setTrack(const std::shared_ptr<TrackNode>& track) { track_ = track; }
std::shared_ptr<PatternNode> EventNode::pattern() const { return pattern_.lock(); }
void EventNode::setPattern(const std::shared_ptr<PatternNode>& pattern) { pattern_ = pattern; }
std::int64_t EventNode::uid() const { return uid_; }
void EventNode::setUid(std::int64_t uid) { uid_ = uid; }
std::uint8_t EventNode::statusMask() const { return statusMask_; }
void EventNode::setStatusMask(std::uint8_t mask) { statusMask_ = mask; }
double EventNode::position() const { return position_; }
void EventNode::setPosition(double position) { position_ = position; }
std::uint8_t EventNode::channel() const { return channel_; }
void EventNode::setChannel(std::uint8_t channel) { channel_ = channel; }

std::string EventNode::toHex(std::uint8_t value) const {
    char text[8];
    // Eight bytes hold the longest output, "0xFF" plus its terminator, so the text is never
    // truncated.
    std::snprintf(text, sizeof text, "0x%2X", value);
    return text;
}

void EventNode::dumpout() {
    using kivo::eventDumpLine;
    safeprint(eventDumpLine("pattern", kivo::referenceText(pattern())));
    safeprint(eventDumpLine("track", kivo::referenceText(track())));
    safeprint(eventDumpLine("uid", kivo::describe(uid())));
    safeprint(eventDumpLine("status mask", kivo::describe(statusMask())));
    safeprint(eventDumpLine("status byte", kivo::describe(getStausByte())));
    safeprint(eventDumpLine("position", kivo::describe(position())));
    safeprint(eventDumpLine("channel", kivo::describe(channel())));
}

std::uint8_t EventNode::getStausByte() const {
    const unsigned mask = statusMask();
    // Added as unsigned int, then masked: mask 0x90 with channel 3 gives 0x93, while 0xF0 with
    // channel 0x20 wraps to 0x10.
    return static_cast<std::uint8_t>((mask + channel()) & 0xFF);
}

std::string EventNode::debugDescription() const { return kivo::nodeDescription(typeid(*this), this); }
