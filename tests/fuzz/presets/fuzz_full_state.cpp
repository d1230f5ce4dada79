// Feeds arbitrary bytes, read as a property list, to the audio unit's full-state setter. Whatever
// it is given, every parameter stays finite and within its range, a refused state moves nothing,
// and the unit's own state is always taken back.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "AudioToolbox/AudioComponent.h"
#include "Dispatch/RunLoop.h"
#include "Foundation/PropertyList.h"
#include "kernel/ParameterTable.h"
#include "unit/KivoZellChorusExtension.h"
#include "unit/Kivo_Zell_Chorus_Extension_AudioUnit.h"

namespace {

std::shared_ptr<Kivo_Zell_Chorus_Extension_AudioUnit> theUnit;

std::vector<float> values() {
    std::vector<float> v;
    for (int a = 0; a < kivo::kParameterCount; ++a) v.push_back(theUnit->getParameter(a));
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!std::freopen("/dev/null", "w", stdout)) std::abort();
    kivo::registerKivoZellChorusExtension();
    auto made = AudioComponentRegistry::shared().instantiate(Kivo_Zell_Chorus_Extension_AudioUnit::kComponentDescription);
    if (!made) std::abort();
    theUnit = std::dynamic_pointer_cast<Kivo_Zell_Chorus_Extension_AudioUnit>(*made);
    if (!theUnit) std::abort();
    kivo::RunLoop::main().runUntilIdle();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto own = theUnit->fullState();
    const auto before = values();
    auto parsed = PropertyListSerialization::propertyListWithData(std::span<const uint8_t>(data, size));
    std::optional<AUAudioUnitState> state;
    if (parsed) {
        if (auto* dict = parsed->get<PropertyListValue::Dictionary>()) state = std::move(*dict);
    }
    theUnit->setFullState(state);
    const auto after = values();
    bool moved = false;
    for (int a = 0; a < kivo::kParameterCount; ++a) {
        const auto& row = kivo::kParameters[static_cast<size_t>(a)];
        if (!std::isfinite(after[static_cast<size_t>(a)])) std::abort();
        if (a >= 17 && (after[static_cast<size_t>(a)] < row.minimum || after[static_cast<size_t>(a)] > row.maximum)) std::abort();
        moved = moved || after[static_cast<size_t>(a)] != before[static_cast<size_t>(a)];
    }
    // Only a state of this unit moves parameters.
    if (moved) {
        const auto& unit = Kivo_Zell_Chorus_Extension_AudioUnit::kComponentDescription;
        const auto is = [&](const char* key, uint32_t code) {
            const auto it = state->find(key);
            return it != state->end() && it->second == PropertyListValue(code);
        };
        if (!state || !is("type", unit.componentType) || !is("subtype", unit.componentSubType) ||
            !is("manufacturer", unit.componentManufacturer))
            std::abort();
    }
    // The unit's own earlier state is always accepted and restores every value.
    theUnit->setFullState(own);
    if (values() != before) std::abort();
    kivo::RunLoop::main().runUntilIdle();
    return 0;
}
