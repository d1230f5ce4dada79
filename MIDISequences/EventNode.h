// Base of every event of the song tree: position, status mask and channel, the identifier given
// when the event joins a track or pattern, and non-owning references back to them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class TrackNode;
class PatternNode;

class EventNode {
public:
    EventNode() = default;
    virtual ~EventNode() = default;
    EventNode(const EventNode&) = delete;
    EventNode& operator=(const EventNode&) = delete;

    virtual std::shared_ptr<TrackNode> track() const;
    virtual void setTrack(const std::shared_ptr<TrackNode>& track);
    virtual std::shared_ptr<PatternNode> pattern() const;
    virtual void setPattern(const std::shared_ptr<PatternNode>& pattern);
    virtual std::int64_t uid() const;
    virtual void setUid(std::int64_t uid);
    virtual std::uint8_t statusMask() const;
    virtual void setStatusMask(std::uint8_t mask);
    virtual double position() const;
    virtual void setPosition(double position);
    virtual std::uint8_t channel() const;
    virtual void setChannel(std::uint8_t channel);

    // "0x%2X": "0x 5", "0xFF".
    virtual std::string toHex(std::uint8_t value) const;
    // Prints the shared fields through safeprint, one line each.
    virtual void dumpout();
    // statusMask + channel; a sum above 255 wraps modulo 256.
    virtual std::uint8_t getStausByte() const;

    // "<ClassName: 0x…>".
    std::string debugDescription() const;

private:
    std::weak_ptr<TrackNode> track_;
    std::weak_ptr<PatternNode> pattern_;
    std::int64_t uid_ = -1;
    std::uint8_t statusMask_ = 0;
    double position_ = 0.0;
    std::uint8_t channel_ = 0;
};
