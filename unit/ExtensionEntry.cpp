// The plug-in module's one exported symbol; hosts find it through the module's manifest.
#include "AudioToolbox/AudioComponent.h"
#include "unit/Kivo_Zell_Chorus_Extension_AudioUnit.h"

extern "C" __attribute__((visibility("default"))) AudioComponentFactoryFunction KivoZellChorusExtensionFactory() {
    return &Kivo_Zell_Chorus_Extension_AudioUnit::make;
}
