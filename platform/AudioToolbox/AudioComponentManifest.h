// A plug-in module's registration manifest: an XML property list beside the module that says
// which component the module makes, so that hosts find the component without loading the module.
//
// Keys, all required:
//   "type", "subtype", "manufacturer"   texts of four printable ASCII characters ("aumf")
//   "flags", "version"                  integers from 0 to 4294967295
//   "name"                              non-empty text, "Manufacturer: Unit name"
//   "entrySymbol"                       the module's C entry function (AudioComponentEntryFunction)
//   "module"                            file name of the module, in the manifest's own folder
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>

#include "AudioToolbox/AudioComponent.h"

struct AudioComponentManifest {
    static constexpr std::size_t kMaxLength = 64 * 1024;

    AudioComponentDescription description;  // the mask is 0
    std::string name;
    uint32_t version = 0;
    std::string entrySymbol;
    std::string modulePath;  // the manifest's folder, "/", the module's file name

    // [any thread] Reads and checks the manifest at `path` (the module must be a file there);
    // the error text says what is wrong.
    static std::expected<AudioComponentManifest, std::string> read(const std::string& path);

    // A factory that loads the module on its first call, keeps it loaded for the life of the
    // process and runs the factory that the entry symbol gives. A module that cannot be loaded
    // or lacks the symbol gives an Error with the loader's text, every time it is asked.
    AudioComponentFactory lazyFactory() const;
};
