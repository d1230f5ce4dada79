/*
 * Parses and checks a component manifest and builds its lazy factory. read() loads a bounded file
 * and parses a property-list dictionary. Each key goes through helpers that turn a missing or
 * mistyped key into a quoted message. It then checks the name, symbol and module name and resolves
 * the module beside the manifest. Copies of lazyFactory()'s closure share one ModuleLoader, which
 * opens the module under its mutex and keeps the plain factory pointer the entry gives.
 */
#include "AudioToolbox/AudioComponentManifest.h"

#include <dlfcn.h>

#include <filesystem>
#include <mutex>

#include "Foundation/FileName.h"
#include "Foundation/PropertyList.h"

namespace {

using Dictionary = PropertyListValue::Dictionary;

// get<T> yields null when the stored value is of another kind, so a "flags" given as text reports
// "flags" is not an integer.
template <typename T>
std::expected<const T*, std::string> entry(const Dictionary& root, const char* key, const char* kind) {
    const auto found = root.find(key);
    if (found == root.end()) return std::unexpected(std::string("\"") + key + "\" is missing");
    const T* value = found->second.get<T>();
    if (!value) return std::unexpected(std::string("\"") + key + "\" is not " + kind);
    return value;
}

std::expected<OSType, std::string> code(const Dictionary& root, const char* key) {
    auto text = entry<std::string>(root, key, "a text");
    if (!text) return std::unexpected(text.error());
    const std::string& s = **text;
    // The size counts bytes, so a character outside ASCII, taking several bytes in UTF-8, fails
    // here or in the printable check below.
    if (s.size() != 4) return std::unexpected(std::string("\"") + key + "\" is not four characters");
    OSType value = 0;
    for (const char c : s) {
        if (c < 0x20 || c > 0x7e) return std::unexpected(std::string("\"") + key + "\" is not printable ASCII");
        // Each character is shifted in from the right, so the first ends in the top byte, the
        // layout fourCC uses.
        value = (value << 8) | static_cast<unsigned char>(c);
    }
    return value;
}

std::expected<uint32_t, std::string> unsigned32(const Dictionary& root, const char* key) {
    auto value = entry<std::int64_t>(root, key, "an integer");
    if (!value) return std::unexpected(value.error());
    // The range is checked on the 64-bit value before narrowing, so -1 or 4294967296 is an error
    // rather than a wrapped value.
    if (**value < 0 || **value > 0xffffffffLL)
        return std::unexpected(std::string("\"") + key + "\" is not from 0 to 4294967295");
    return static_cast<uint32_t>(**value);
}

bool isCIdentifier(const std::string& s) {
    // "3band" fails on its leading digit and "_entry2" passes; only letters, digits and underscore
    // are allowed after the first character.
    if (s.empty() || s.size() > 255 || (s[0] >= '0' && s[0] <= '9')) return false;
    for (const char c : s)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
    return true;
}

// Loads one module when first asked and never unloads it: units it made may still live.
class ModuleLoader {
public:
    ModuleLoader(std::string path, std::string symbol) : path_(std::move(path)), symbol_(std::move(symbol)) {}

    std::expected<AudioComponentFactoryFunction, Error> factory() {
        std::lock_guard lock(mutex_);
        // Once a factory is cached it is returned without touching the loader again; a failure
        // leaves factory_ null, so each later call tries again.
        if (factory_) return factory_;
        // RTLD_NOW resolves all of the module's symbols at load, so a missing dependency fails
        // here rather than mid-render; RTLD_LOCAL keeps its symbols from other modules.
        void* handle = ::dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) return failure("The plug-in module could not be loaded: ");
        ::dlerror();
        void* symbol = ::dlsym(handle, symbol_.c_str());
        if (!symbol) return failure("The plug-in module has no entry symbol: ");
        const auto entryFunction = reinterpret_cast<AudioComponentEntryFunction>(symbol);
        // The entry runs under the loader's mutex, so concurrent first instantiations call it
        // once; while it returns null, every call runs it again.
        factory_ = entryFunction();
        if (!factory_)
            return std::unexpected(Error::osStatus(kAudioUnitErr_FailedInitialization,
                                                   "The plug-in module's entry gave no factory: " + path_));
        return factory_;
    }

private:
    std::unexpected<Error> failure(const char* what) const {
        // When the loader gives no message, the module path stands as the reason.
        const char* reason = ::dlerror();
        return std::unexpected(Error::osStatus(kAudioUnitErr_FailedInitialization,
                                               what + std::string(reason ? reason : path_.c_str())));
    }

    const std::string path_;
    const std::string symbol_;
    std::mutex mutex_;
    AudioComponentFactoryFunction factory_ = nullptr;
};

}  // namespace

std::expected<AudioComponentManifest, std::string> AudioComponentManifest::read(const std::string& path) {
    auto bytes = kivo::readFileContents(path, kMaxLength);
    if (!bytes) return std::unexpected(bytes.error().localizedDescription());
    auto plist = PropertyListSerialization::propertyListWithData(*bytes);
    if (!plist) return std::unexpected("not a property list");
    const Dictionary* root = plist->get<Dictionary>();
    if (!root) return std::unexpected("not a dictionary");

    auto type = code(*root, "type");
    if (!type) return std::unexpected(type.error());
    auto subtype = code(*root, "subtype");
    if (!subtype) return std::unexpected(subtype.error());
    auto manufacturer = code(*root, "manufacturer");
    if (!manufacturer) return std::unexpected(manufacturer.error());
    auto flags = unsigned32(*root, "flags");
    if (!flags) return std::unexpected(flags.error());
    auto version = unsigned32(*root, "version");
    if (!version) return std::unexpected(version.error());
    auto name = entry<std::string>(*root, "name", "a text");
    if (!name) return std::unexpected(name.error());
    auto symbol = entry<std::string>(*root, "entrySymbol", "a text");
    if (!symbol) return std::unexpected(symbol.error());
    auto module = entry<std::string>(*root, "module", "a text");
    if (!module) return std::unexpected(module.error());

    if ((*name)->empty()) return std::unexpected("\"name\" is empty");
    if (!isCIdentifier(**symbol)) return std::unexpected("\"entrySymbol\" is not a C identifier");
    // The module stays in the manifest's folder: a plain file name, no path.
    if (!kivo::isSafeFileName(**module) || **module == ".")
        return std::unexpected("\"module\" is not a file name in the manifest's folder");

    // An absolute path, so that the loader never searches the library path for the module.
    std::error_code ec;
    // A relative manifest path is resolved against the current directory at read time; changing
    // directory later does not move the stored module path.
    const auto folder = std::filesystem::absolute(path, ec).parent_path();
    if (ec) return std::unexpected("its folder cannot be found");
    AudioComponentManifest manifest;
    manifest.modulePath = (folder / **module).string();
    if (!std::filesystem::is_regular_file(manifest.modulePath, ec))
        return std::unexpected("the module " + manifest.modulePath + " is not a file");

    // The mask is zero, so the flags are ignored whenever this description serves as a search
    // pattern.
    manifest.description = {*type, *subtype, *manufacturer, *flags, 0};
    manifest.name = **name;
    manifest.version = *version;
    manifest.entrySymbol = **symbol;
    return manifest;
}

AudioComponentFactory AudioComponentManifest::lazyFactory() const {
    // Copies of the returned closure share this loader, so one component's module is opened and
    // its entry run once.
    auto loader = std::make_shared<ModuleLoader>(modulePath, entrySymbol);
    return [loader](const AudioComponentDescription& description, AudioComponentInstantiationOptions options)
               -> std::expected<std::shared_ptr<AUAudioUnit>, Error> {
        auto factory = loader->factory();
        if (!factory) return std::unexpected(factory.error());
        // The module's factory runs outside the loader's lock, so several units may be made at
        // once.
        return (*factory)(description, options);
    };
}
