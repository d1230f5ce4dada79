// A unit that renders silence and keeps the MIDI events of its render calls (up to its capacity).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "AudioToolbox/AUAudioUnit.h"

namespace kivo::test {

class RecordingUnit : public AUAudioUnit {
public:
    struct Received {
        AUEventSampleTime time;
        uint16_t length;
        std::array<uint8_t, 3> data;
        friend bool operator==(const Received&, const Received&) = default;
    };

    static std::shared_ptr<RecordingUnit> make();
    AUInternalRenderBlock internalRenderBlock() override;

    std::vector<Received> received;

private:
    RecordingUnit();
};

}  // namespace kivo::test
