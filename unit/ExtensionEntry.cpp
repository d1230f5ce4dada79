// The plug-in module's one exported symbol; hosts find it through the module's manifest. Each
// instantiation goes through the principal object: a view controller made from its scene
// creates the unit.
#include "AudioToolbox/AudioComponent.h"
#include "interface/AudioUnitViewController.h"

extern "C" __attribute__((visibility("default"))) AudioComponentFactoryFunction KivoZellChorusExtensionFactory() {
    return &AudioUnitViewController::instantiate;
}
