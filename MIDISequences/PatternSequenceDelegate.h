// Told by a pattern song when sections are appended or removed, synchronously on the song's thread.
#pragma once

#include <cstdint>

class PatternSequenceDelegate {
public:
    virtual ~PatternSequenceDelegate() = default;
    // The number of sections after the append.
    virtual void onSectionCreated(std::uint16_t /*count*/) {}
    // The number the removed section had.
    virtual void onSectionDeleted(std::uint16_t /*index*/) {}
};
