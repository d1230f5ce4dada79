// A moment on the host's clock.
#pragma once

#include <cstdint>
#include <string>

class AVAudioTime {
public:
    explicit AVAudioTime(uint64_t hostTime) : hostTime_(hostTime) {}

    uint64_t hostTime() const { return hostTime_; }
    std::string description() const;

private:
    uint64_t hostTime_;
};
