// Small typed settings in the user-defaults system: the application's own store, the app
// group's store shared with the container application, and a combined view of both.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "CoreGraphics/CGGeometry.h"
#include "Foundation/URL.h"
#include "Foundation/UserDefaults.h"

// The app-group identifier.
std::string& sharedContainer();

// Opens a new store on the suite named by sharedContainer().
std::shared_ptr<UserDefaults> sharedUserDefaults();
// The standard store after the app group has been added to its search list.
std::shared_ptr<UserDefaults> combinedUserDefaults();

class PersistentAppData {
public:
    enum class Storage : std::int64_t { defaults = 0, shared = 1, combined = 2 };
    static std::optional<Storage> storageFromRaw(std::int64_t raw);

    static PersistentAppData& sharedInstance();
    PersistentAppData();
    virtual ~PersistentAppData() = default;

    // [any thread] Each makes exactly one call on the chosen store.
    virtual void setString(const std::string& key, const std::string& value, Storage to = Storage::defaults);
    virtual std::optional<std::string> getString(const std::string& key, Storage from = Storage::defaults);
    virtual void setInteger(const std::string& key, std::int64_t value, Storage to = Storage::defaults);
    virtual std::int64_t getInteger(const std::string& key, Storage from = Storage::defaults);
    virtual void setFloat(const std::string& key, float value, Storage to = Storage::defaults);
    virtual float getFloat(const std::string& key, Storage from = Storage::defaults);
    virtual void setBool(const std::string& key, bool value, Storage to = Storage::defaults);
    virtual bool getBool(const std::string& key, Storage from = Storage::defaults);
    virtual void setURL(const std::string& key, const std::optional<URL>& value, Storage to = Storage::defaults);
    virtual std::optional<URL> getUrl(const std::string& key, Storage from = Storage::defaults);
    virtual void setObject(const std::string& key, const std::optional<UserDefaults::Value>& value,
                           Storage to = Storage::defaults);
    virtual std::optional<UserDefaults::Value> getObject(const std::string& key, Storage from = Storage::defaults);
    // Writes the three stores' contents to standard output on the calling thread.
    virtual void dumpout();

    static std::map<std::string, float> frameToDictionary(const CGRect& frame);
    static std::optional<CGRect> dictionaryToFrame(const std::string& key);

private:
    UserDefaults* store(Storage storage);

    std::shared_ptr<UserDefaults> defaults;
    std::shared_ptr<UserDefaults> shared;
    std::shared_ptr<UserDefaults> combined;
};
