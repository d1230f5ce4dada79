// User defaults: typed settings in named domains, one XML property-list file per domain under
// kivo::defaultsDirectory(), written atomically on every change and re-read when the file
// changes. The standard store reads its own domain and then the suites added to it; one
// process-wide state stands behind every store object.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Foundation/PropertyList.h"
#include "Foundation/URL.h"

class UserDefaults {
public:
    // One property-list value.
    using Value = PropertyListValue;

    // [any thread] The standard store: its domain is named after the executable.
    static std::shared_ptr<UserDefaults> standardUserDefaults();
    // [any thread] A store on the suite's own domain. Null for a name that cannot be a file
    // name (empty, ".", "..", or holding '/' or NUL).
    static std::shared_ptr<UserDefaults> makeWithSuiteName(const std::string& suiteName);
    // [any thread] Forgets every loaded domain and the standard store's added suites; the next
    // access reads the files again (from the current defaults folder).
    static void resetStandardUserDefaults();
    static std::string standardDomainName();

    // [any thread] Adds a suite to the places that this store reads after its own domain.
    void addSuiteNamed(const std::string& suiteName);

    // [any thread] Writes go to the store's own domain; an absent value removes the key.
    void setObject(std::optional<Value> value, const std::string& key);
    void setValue(std::optional<Value> value, const std::string& key) { setObject(std::move(value), key); }
    void setInteger(std::int64_t value, const std::string& key) { setObject(Value(value), key); }
    void setFloat(float value, const std::string& key) { setObject(Value(value), key); }
    void setBool(bool value, const std::string& key) { setObject(Value(value), key); }
    // File URLs are kept as their path, others as their text.
    void setURL(const std::optional<URL>& value, const std::string& key);
    void removeObjectForKey(const std::string& key) { setObject(std::nullopt, key); }

    // [any thread] Reads search the domains in order; missing or unconvertible keys give the
    // neutral value (absent, 0, false).
    std::optional<Value> objectForKey(const std::string& key) const;
    std::optional<std::string> stringForKey(const std::string& key) const;
    std::int64_t integerForKey(const std::string& key) const;
    float floatForKey(const std::string& key) const;
    bool boolForKey(const std::string& key) const;
    std::optional<URL> URLForKey(const std::string& key) const;
    // Every key of every searched domain; earlier domains win.
    Value::Dictionary dictionaryRepresentation() const;

    const std::string& domainName() const { return domain_; }

private:
    UserDefaults(std::string domain, bool isStandard) : domain_(std::move(domain)), isStandard_(isStandard) {}
    std::vector<std::string> searchList() const;
    std::string domain_;
    bool isStandard_;
};
