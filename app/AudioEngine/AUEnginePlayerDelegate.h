// What the demo engine player tells its owner.
#pragma once

#include <cstdint>
#include <string>

class AUEnginePlayerDelegate {
public:
    virtual ~AUEnginePlayerDelegate() = default;
    // [main queue] Playback started (true) or stopped or failed to start (false).
    virtual void onPlayerStateChanged(bool playing) = 0;
    // [the thread that loads] The path of the file just loaded.
    virtual void onFileSelect(const std::string& file) = 0;
    // [main queue] Passes of the current file completed before this one.
    virtual void onLoop(int64_t count) = 0;
};
