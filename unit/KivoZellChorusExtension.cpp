/*
 * Registers the unit's description, name, version and factory with the shared component registry
 * on the first call. The function-local static makes every later call, including concurrent ones,
 * return that same component without registering again.
 */
#include "unit/KivoZellChorusExtension.h"

#include "unit/Kivo_Zell_Chorus_Extension_AudioUnit.h"

namespace kivo {

AudioComponent registerKivoZellChorusExtension() {
    static const AudioComponent component = AudioComponentRegistry::shared().registerComponent(
        Kivo_Zell_Chorus_Extension_AudioUnit::kComponentDescription, Kivo_Zell_Chorus_Extension_AudioUnit::kComponentName,
        Kivo_Zell_Chorus_Extension_AudioUnit::kComponentVersion, &Kivo_Zell_Chorus_Extension_AudioUnit::make);
    return component;
}

}  // namespace kivo
