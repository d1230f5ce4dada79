// Receives the parameters of a preset or full state that is being applied; the audio unit
// implements it.
#pragma once

#include <cstdint>
#include <string>

class KivoPresetDelegate {
public:
    virtual ~KivoPresetDelegate() = default;
    virtual void onFoundParameter(int64_t group, const std::string& identifier, uint64_t address, float value) = 0;
};
