/*
 * Lists the effect types by number, each with a name, a preset count and a factory that builds the
 * effect on the caller's wet arrays. It also finds an entry by its number.
 */
#include "engine/Effects/EffectKinds.h"

#include "engine/Effects/Alienwah.h"
#include "engine/Effects/Chorus.h"
#include "engine/Effects/Distorsion.h"
#include "engine/Effects/DynamicFilter.h"
#include "engine/Effects/EQ.h"
#include "engine/Effects/Echo.h"
#include "engine/Effects/Phaser.h"
#include "engine/Effects/Reverb.h"

namespace kivo {

namespace {

// Returns the concrete effect as a unique_ptr to the Effect interface.
template <class E>
std::unique_ptr<Effect> make(int insertion, float* wetLeft, float* wetRight) {
    return std::make_unique<E>(insertion, wetLeft, wetRight);
}

constexpr EffectKind kKinds[] = {
    {1, "Reverb", Reverb::kPresetCount, &make<Reverb>},
    {2, "Echo", Echo::kPresetCount, &make<Echo>},
    {3, "Chorus", Chorus::kPresetCount, &make<Chorus>},
    {4, "Phaser", Phaser::kPresetCount, &make<Phaser>},
    {5, "Alienwah", Alienwah::kPresetCount, &make<Alienwah>},
    {6, "Distorsion", Distorsion::kPresetCount, &make<Distorsion>},
    {7, "EQ", EQ::kPresetCount, &make<EQ>},
    {8, "DynamicFilter", DynamicFilter::kPresetCount, &make<DynamicFilter>},
};

}  // namespace

std::span<const EffectKind> effectKinds() { return kKinds; }

// Linear search over the eight entries; numbers outside 1 to 8, such as 0, give nullptr.
const EffectKind* findEffectKind(int number) {
    for (const EffectKind& k : kKinds) {
        if (k.number == number) return &k;
    }
    return nullptr;
}

}  // namespace kivo
