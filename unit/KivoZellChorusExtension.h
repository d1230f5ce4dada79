// Registration of the effect's audio unit in the process's component registry.
#pragma once

#include "AudioToolbox/AudioComponent.h"

namespace kivo {

// [any thread] Registers the unit's factory for 'aumf' 'kZlx' 'VLMR' under the name
// "VLMR: Kivo Zell Chorus Extension", once per process; returns the component.
AudioComponent registerKivoZellChorusExtension();

}  // namespace kivo
