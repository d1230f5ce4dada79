/*
 * Each domain is a dictionary mirrored from one XML property-list file, kept in a single
 * process-wide registry that every store object shares. Every access to the domains holds the
 * registry mutex and calls loadDomain first. loadDomain re-reads the file only when its stat stamp
 * differs from the one last seen. Writes change the in-memory dictionary and then replace the
 * whole file through writeDomain. A store object holds only a domain name and whether it is the
 * standard store; the standard store also searches the suites recorded in the registry. The typed
 * getters all go through objectForKey and convert between strings, numbers and booleans.
 */
#include "Foundation/UserDefaults.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "Foundation/Places.h"

namespace fs = std::filesystem;
using Value = UserDefaults::Value;

namespace {

// ---- domains ----

struct FileStamp {
    // The time is in nanoseconds, seconds × 1e9 plus the nanosecond part; 5 s and 20 ns give
    // 5000000020. The inode also catches a file replaced by rename whose time and size happen to
    // match.
    std::int64_t mtime = 0;
    std::int64_t size = 0;
    std::uint64_t inode = 0;
    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// When a file cannot be parsed, the values from the last good read stay in memory, so a bad file
// does not wipe the settings.
struct Domain {
    Value::Dictionary values;
    std::optional<FileStamp> stamp;  // of the file last read or written
    bool corrupt = false;            // the file on disk could not be read
};

struct DefaultsRegistry {
    std::mutex mutex;
    std::map<std::string, Domain> domains;
    std::vector<std::string> standardSuites;
};

DefaultsRegistry& defaultsRegistry() {
    // Allocated once and never deleted, so the registry stays usable from other static destructors
    // at process exit.
    static DefaultsRegistry* r = new DefaultsRegistry();
    return *r;
}

// The name becomes one file-name component inside the defaults folder. Separators and the dot
// entries are refused so the path cannot leave that folder.
bool isSafeDomainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// With no defaults folder, domains live only in memory: loadDomain keeps them as they are and
// writeDomain fails.
std::optional<std::string> domainPath(const std::string& name) {
    auto folder = kivo::defaultsDirectory();
    if (!folder) return std::nullopt;
    return *folder + "/" + name + ".plist";
}

std::optional<FileStamp> stampOf(const std::string& path) {
    struct stat st {};
    // A missing file gives no stamp, which loadDomain treats as a deleted domain.
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return FileStamp{static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec,
                     static_cast<std::int64_t>(st.st_size), static_cast<std::uint64_t>(st.st_ino)};
}

std::optional<Value::Dictionary> readDomainFile(const std::string& path) {
    auto bytes = kivo::readFileContents(path, PropertyListSerialization::kMaxLength);
    if (!bytes) return std::nullopt;
    auto root = PropertyListSerialization::propertyListWithData(*bytes);
    // Besides read and parse failures, a root that is not a dictionary also counts as unreadable.
    if (!root) return std::nullopt;
    if (auto* dictionary = root->get<Value::Dictionary>()) return std::move(*dictionary);
    return std::nullopt;
}

// Brings the domain up to date with its file; an unreadable file leaves the values as they are.
Domain& loadDomain(const std::string& name) {
    // operator[] creates an empty domain on first use. The caller must hold the registry mutex.
    Domain& domain = defaultsRegistry().domains[name];
    const auto path = domainPath(name);
    if (!path) return domain;
    const auto stamp = stampOf(*path);
    // Equal stamps mean nothing to re-read. This includes a file that is still absent, whose stamp
    // is empty both times.
    if (stamp == domain.stamp) return domain;
    if (!stamp) {
        domain.values.clear();  // the file went away
        domain.corrupt = false;
    } else if (auto values = readDomainFile(*path)) {
        domain.values = std::move(*values);
        domain.corrupt = false;
    } else {
        domain.corrupt = true;
    }
    // The stamp is recorded even for a corrupt file, so the same bad file is not parsed again on
    // every access.
    domain.stamp = stamp;
    return domain;
}

// Temp file in the same folder, flushed, renamed into place. A corrupt file is kept aside first.
bool writeDomain(const std::string& name, Domain& domain) {
    const auto path = domainPath(name);
    if (!path) return false;
    std::error_code ec;
    // Errors from creating the folder are ignored here; they surface as a failed atomic write.
    fs::create_directories(fs::path(*path).parent_path(), ec);
    if (domain.corrupt && stampOf(*path)) {
        // The unreadable file is renamed to "<name>.plist.corrupt" so it is not lost when the good
        // values overwrite it. An earlier corrupt copy under that name is replaced.
        fs::rename(*path, *path + ".corrupt", ec);
        domain.corrupt = false;
    }
    const auto xml = PropertyListSerialization::dataWithPropertyList(Value(domain.values), PropertyListFormat::xml);
    const bool ok = xml && kivo::writeFileAtomically(*path, *xml).has_value();
    // Recording the new stamp makes the next loadDomain treat the file just written as current
    // instead of parsing it back.
    if (ok) domain.stamp = stampOf(*path);
    // On failure the change stays in memory only; setObject ignores this result.
    return ok;
}

}  // namespace

// ---- UserDefaults ----

std::string UserDefaults::standardDomainName() {
    const std::string name = kivo::executableName();
    // If the executable's name could not serve as a file name, a fixed domain name is used
    // instead.
    return isSafeDomainName(name) ? name : std::string("kivo-zell-chorus");
}

std::shared_ptr<UserDefaults> UserDefaults::standardUserDefaults() {
    // One standard store for the process. The constructor is private, hence `new` rather than
    // make_shared.
    static const std::shared_ptr<UserDefaults> standard(new UserDefaults(standardDomainName(), true));
    return standard;
}

std::shared_ptr<UserDefaults> UserDefaults::makeWithSuiteName(const std::string& suiteName) {
    if (!isSafeDomainName(suiteName)) return nullptr;
    // Each call returns a new object, but objects on the same suite name share one domain in the
    // registry.
    return std::shared_ptr<UserDefaults>(new UserDefaults(suiteName, false));
}

void UserDefaults::resetStandardUserDefaults() {
    // Stamps go with the domains, so every domain is read from its file again on next use.
    std::lock_guard lock(defaultsRegistry().mutex);
    defaultsRegistry().domains.clear();
    defaultsRegistry().standardSuites.clear();
}

void UserDefaults::addSuiteNamed(const std::string& suiteName) {
    // The store's own domain and unusable names are ignored. Only the standard store records
    // suites; on other stores the call has no effect, and duplicates are added once.
    if (!isSafeDomainName(suiteName) || suiteName == domain_) return;
    std::lock_guard lock(defaultsRegistry().mutex);
    // The standard store is one per process, so its added suites are too.
    auto& suites = defaultsRegistry().standardSuites;
    if (isStandard_ && std::find(suites.begin(), suites.end(), suiteName) == suites.end()) suites.push_back(suiteName);
}

std::vector<std::string> UserDefaults::searchList() const {
    // The caller must hold the registry mutex, because this reads the shared suite list.
    std::vector<std::string> list{domain_};
    if (isStandard_) list.insert(list.end(), defaultsRegistry().standardSuites.begin(), defaultsRegistry().standardSuites.end());
    return list;
}

void UserDefaults::setObject(std::optional<Value> value, const std::string& key) {
    std::lock_guard lock(defaultsRegistry().mutex);
    Domain& domain = loadDomain(domain_);
    // Removing a key that is not present returns without touching the file. Setting a key always
    // rewrites it.
    if (value)
        domain.values.insert_or_assign(key, std::move(*value));
    else if (!domain.values.erase(key))
        return;
    writeDomain(domain_, domain);
}

void UserDefaults::setURL(const std::optional<URL>& value, const std::string& key) {
    if (!value) return setObject(std::nullopt, key);
    // A file URL is saved as its plain path and any other URL as its text; URLForKey accepts both
    // forms.
    setObject(Value(value->isFileURL() ? value->path() : value->absoluteString()), key);
}

std::optional<Value> UserDefaults::objectForKey(const std::string& key) const {
    std::lock_guard lock(defaultsRegistry().mutex);
    for (const auto& name : searchList()) {
        const Domain& domain = loadDomain(name);
        // The first domain in the search list that has the key wins.
        if (auto it = domain.values.find(key); it != domain.values.end()) return it->second;
    }
    return std::nullopt;
}

std::optional<std::string> UserDefaults::stringForKey(const std::string& key) const {
    const auto value = objectForKey(key);
    if (!value) return std::nullopt;
    if (auto s = value->get<std::string>()) return *s;
    // Numbers and booleans come back as their description text. Arrays, dictionaries and other
    // kinds give no string.
    if (value->number() || value->get<bool>()) return value->description();
    return std::nullopt;
}

std::int64_t UserDefaults::integerForKey(const std::string& key) const {
    const auto value = objectForKey(key);
    if (!value) return 0;
    if (auto i = value->get<std::int64_t>()) return *i;
    if (auto b = value->get<bool>()) return *b ? 1 : 0;
    double d = 0;
    if (auto real = value->get<double>())
        d = *real;
    else if (auto s = value->get<std::string>())
        d = std::strtod(s->c_str(), nullptr);
    else
        return 0;
    // Saturating, never undefined.
    if (!(d == d)) return 0;
    // The bound is 2^63. Values at or beyond it saturate, and anything in range truncates toward
    // zero: 3.9 becomes 3 and -2.7 becomes -2.
    if (d >= 9.2233720368547758e18) return INT64_MAX;
    if (d <= -9.2233720368547758e18) return INT64_MIN;
    return static_cast<std::int64_t>(d);
}

float UserDefaults::floatForKey(const std::string& key) const {
    const auto value = objectForKey(key);
    if (!value) return 0.0f;
    if (auto n = value->number()) return static_cast<float>(*n);
    if (auto b = value->get<bool>()) return *b ? 1.0f : 0.0f;
    // strtof reads a leading number from the text; "2.5px" gives 2.5 and "abc" gives 0.
    if (auto s = value->get<std::string>()) return std::strtof(s->c_str(), nullptr);
    return 0.0f;
}

bool UserDefaults::boolForKey(const std::string& key) const {
    const auto value = objectForKey(key);
    if (!value) return false;
    if (auto b = value->get<bool>()) return *b;
    if (auto n = value->number()) return *n != 0.0;
    if (auto s = value->get<std::string>()) {
        // Leading spaces and tabs are skipped. The first remaining character decides: "yes",
        // "True" and "10" are true, while "no", "0" and blank are false.
        const auto first = s->find_first_not_of(" \t");
        if (first == std::string::npos) return false;
        const char c = (*s)[first];
        return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
    }
    return false;
}

std::optional<URL> UserDefaults::URLForKey(const std::string& key) const {
    const auto text = stringForKey(key);
    if (!text || text->empty()) return std::nullopt;
    // Text that parses as a URL is used as one. Anything else is taken as a file path.
    if (auto url = URL::fromString(*text)) return url;
    std::string path = *text;
    // A leading ~ is replaced by $HOME, so "~/notes" becomes "/home/u/notes" when HOME is /home/u.
    // When HOME is unset, the ~ stays.
    if (path[0] == '~') {
        if (const char* home = std::getenv("HOME")) path = home + path.substr(1);
    }
    return URL::fileURLWithPath(path);
}

Value::Dictionary UserDefaults::dictionaryRepresentation() const {
    std::lock_guard lock(defaultsRegistry().mutex);
    Value::Dictionary all;
    for (const auto& name : searchList()) {
        const Domain& domain = loadDomain(name);
        // try_emplace keeps the value already present, so keys from earlier domains win.
        for (const auto& [key, value] : domain.values) all.try_emplace(key, value);
    }
    return all;
}
