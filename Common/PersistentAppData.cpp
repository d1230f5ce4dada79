/*
 * Keeps typed settings in one of three user-defaults stores, picked on each call: the standard
 * store, a store on the app-group suite, and the standard store with that suite added to its
 * search list. The instance opens all three once, in its constructor. Each accessor maps the
 * Storage value to one of them and makes one call; when that store is null it returns 0, false or
 * nothing instead. Frames become a float dictionary keyed left, top, width and height, and are
 * read back from the standard store; dumpout prints what the stores hold.
 */
#include "Common/PersistentAppData.h"

#include <cstdio>

std::string& sharedContainer() {
    // Created on first call and returned by reference; a later change reaches only stores opened
    // afterwards, never the ones the instance has already opened.
    static std::string identifier = "group.com.velmaro.audio";
    return identifier;
}

std::shared_ptr<UserDefaults> sharedUserDefaults() { return UserDefaults::makeWithSuiteName(sharedContainer()); }

std::shared_ptr<UserDefaults> combinedUserDefaults() {
    auto standard = UserDefaults::standardUserDefaults();
    standard->addSuiteNamed(sharedContainer());
    return standard;
}

std::optional<PersistentAppData::Storage> PersistentAppData::storageFromRaw(std::int64_t raw) {
    // Only 0, 1 and 2 name a store; -1 or 3 give nothing instead of an out-of-range enum.
    if (raw < 0 || raw > 2) return std::nullopt;
    return static_cast<Storage>(raw);
}

PersistentAppData& PersistentAppData::sharedInstance() {
    // Initialised once, even when first reached from several threads.
    static PersistentAppData instance;
    return instance;
}

PersistentAppData::PersistentAppData()
    : defaults(UserDefaults::standardUserDefaults()), shared(sharedUserDefaults()), combined(combinedUserDefaults()) {}

UserDefaults* PersistentAppData::store(Storage storage) {
    switch (storage) {
        case Storage::shared: return shared.get();
        case Storage::combined: return combined.get();
        case Storage::defaults: break;
    }
    // Also reached by a value cast from outside the enum, which therefore falls back to the
    // standard store.
    return defaults.get();
}

// A store that could not be opened takes no values and gives the neutral ones.
void PersistentAppData::setString(const std::string& key, const std::string& value, Storage to) {
    if (auto* s = store(to)) s->setValue(UserDefaults::Value(value), key);
}
std::optional<std::string> PersistentAppData::getString(const std::string& key, Storage from) {
    auto* s = store(from);
    return s ? s->stringForKey(key) : std::nullopt;
}
void PersistentAppData::setInteger(const std::string& key, std::int64_t value, Storage to) {
    if (auto* s = store(to)) s->setInteger(value, key);
}
std::int64_t PersistentAppData::getInteger(const std::string& key, Storage from) {
    auto* s = store(from);
    return s ? s->integerForKey(key) : 0;
}
void PersistentAppData::setFloat(const std::string& key, float value, Storage to) {
    if (auto* s = store(to)) s->setFloat(value, key);
}
float PersistentAppData::getFloat(const std::string& key, Storage from) {
    auto* s = store(from);
    return s ? s->floatForKey(key) : 0.0f;
}
void PersistentAppData::setBool(const std::string& key, bool value, Storage to) {
    if (auto* s = store(to)) s->setBool(value, key);
}
bool PersistentAppData::getBool(const std::string& key, Storage from) {
    auto* s = store(from);
    return s ? s->boolForKey(key) : false;
}
void PersistentAppData::setURL(const std::string& key, const std::optional<URL>& value, Storage to) {
    if (auto* s = store(to)) s->setURL(value, key);
}
std::optional<URL> PersistentAppData::getUrl(const std::string& key, Storage from) {
    auto* s = store(from);
    return s ? s->URLForKey(key) : std::nullopt;
}
void PersistentAppData::setObject(const std::string& key, const std::optional<UserDefaults::Value>& value,
                                  Storage to) {
    if (auto* s = store(to)) s->setObject(value, key);
}
std::optional<UserDefaults::Value> PersistentAppData::getObject(const std::string& key, Storage from) {
    auto* s = store(from);
    return s ? s->objectForKey(key) : std::nullopt;
}

namespace {
void dumpStore(const char* title, const std::shared_ptr<UserDefaults>& store) {
    std::printf("%s\n", title);
    // A null store prints its title alone.
    if (!store) return;
    for (const auto& [key, value] : store->dictionaryRepresentation())
        std::printf("%s = %s \n\n", key.c_str(), value.description().c_str());
}
}  // namespace

void PersistentAppData::dumpout() {
    // Opens fresh stores rather than reading the instance's three.
    dumpStore("PersistentAppData::dumpout() : UserDefaults.standard : ", UserDefaults::standardUserDefaults());
    dumpStore("PersistentAppData::dumpout() : UserDefaults.shared : ", sharedUserDefaults());
    dumpStore("PersistentAppData::dumpout() : UserDefaults.combined : ", combinedUserDefaults());
    // printf bypasses the logging queue; the flush writes the dump out now.
    std::fflush(stdout);
}

std::map<std::string, float> PersistentAppData::frameToDictionary(const CGRect& frame) {
    // standardized makes width and height positive by moving the origin: x 10 with width -4
    // becomes left 6, width 4.
    const CGRect r = frame.standardized();
    return {{"left", static_cast<float>(r.origin.x)},
            {"top", static_cast<float>(r.origin.y)},
            {"width", static_cast<float>(r.size.width)},
            {"height", static_cast<float>(r.size.height)}};
}

std::optional<CGRect> PersistentAppData::dictionaryToFrame(const std::string& key) {
    // Keys missing from the dictionary keep these, origin 0,0 and size 100 by 100; other keys are
    // ignored.
    CGFloat x = 0, y = 0, width = 100, height = 100;
    // Always reads the standard store.
    const auto object = sharedInstance().getObject(key, Storage::defaults);
    if (!object) return std::nullopt;
    const auto* dictionary = object->get<UserDefaults::Value::Dictionary>();
    if (!dictionary) return std::nullopt;
    // Only a dictionary of numbers counts as a frame.
    for (const auto& [name, value] : *dictionary)
        if (!value.number()) return std::nullopt;
    for (const auto& [name, value] : *dictionary) {
        // Rounded through float, the precision frameToDictionary writes.
        const auto number = static_cast<CGFloat>(static_cast<float>(*value.number()));
        if (name == "left") x = number;
        else if (name == "top") y = number;
        else if (name == "width") width = number;
        else if (name == "height") height = number;
    }
    return CGRect::make(x, y, width, height);
}
