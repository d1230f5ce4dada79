// The effects the manager creates by number: one row per effect, with its preset count.
#pragma once

#include <memory>
#include <span>

#include "engine/Effects/Effect.h"

namespace kivo {

struct EffectKind {
    int number;
    const char* name;
    int presets;
    std::unique_ptr<Effect> (*create)(int insertion, float* wetLeft, float* wetRight);
};

// Every row, by rising number.
std::span<const EffectKind> effectKinds();
// The row of a number, or null.
const EffectKind* findEffectKind(int number);

}  // namespace kivo
