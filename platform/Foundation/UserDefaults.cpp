#include "Foundation/UserDefaults.h"

#include <plist/plist.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "Foundation/Describe.h"
#include "Foundation/Places.h"

namespace fs = std::filesystem;
using Value = UserDefaults::Value;

namespace {

// ---- property-list conversion ----

plist_t toPlist(const Value& value) {
    struct Visitor {
        plist_t operator()(const std::string& s) const { return plist_new_string(s.c_str()); }
        plist_t operator()(std::int64_t i) const { return plist_new_uint(static_cast<std::uint64_t>(i)); }
        plist_t operator()(double d) const { return plist_new_real(d); }
        plist_t operator()(bool b) const { return plist_new_bool(b ? 1 : 0); }
        plist_t operator()(const Value::Data& d) const {
            return plist_new_data(reinterpret_cast<const char*>(d.data()), d.size());
        }
        plist_t operator()(const Value::Array& a) const {
            plist_t node = plist_new_array();
            for (const auto& item : a) plist_array_append_item(node, toPlist(item));
            return node;
        }
        plist_t operator()(const Value::Dictionary& d) const {
            plist_t node = plist_new_dict();
            for (const auto& [key, item] : d) plist_dict_set_item(node, key.c_str(), toPlist(item));
            return node;
        }
    };
    return std::visit(Visitor{}, value.v);
}

// Null for node kinds that user defaults do not hold (dates, UIDs).
std::optional<Value> fromPlist(plist_t node, int depth = 0) {
    if (!node || depth > 64) return std::nullopt;
    switch (plist_get_node_type(node)) {
        case PLIST_STRING: {
            char* s = nullptr;
            plist_get_string_val(node, &s);
            std::string text = s ? s : "";
            std::free(s);
            return Value(std::move(text));
        }
        case PLIST_UINT: {
            std::uint64_t u = 0;
            plist_get_uint_val(node, &u);
            return Value(static_cast<std::int64_t>(u));
        }
        case PLIST_REAL: {
            double d = 0;
            plist_get_real_val(node, &d);
            return Value(d);
        }
        case PLIST_BOOLEAN: {
            std::uint8_t b = 0;
            plist_get_bool_val(node, &b);
            return Value(b != 0);
        }
        case PLIST_DATA: {
            char* bytes = nullptr;
            std::uint64_t length = 0;
            plist_get_data_val(node, &bytes, &length);
            Value::Data data(bytes, bytes + (bytes ? length : 0));
            std::free(bytes);
            return Value(std::move(data));
        }
        case PLIST_ARRAY: {
            Value::Array array;
            const auto count = plist_array_get_size(node);
            for (std::uint32_t i = 0; i < count; ++i)
                if (auto item = fromPlist(plist_array_get_item(node, i), depth + 1)) array.push_back(std::move(*item));
            return Value(std::move(array));
        }
        case PLIST_DICT: {
            Value::Dictionary dictionary;
            plist_dict_iter it = nullptr;
            plist_dict_new_iter(node, &it);
            if (!it) return Value(std::move(dictionary));
            for (;;) {
                char* key = nullptr;
                plist_t item = nullptr;
                plist_dict_next_item(node, it, &key, &item);
                if (!item) {
                    std::free(key);
                    break;
                }
                if (key) {
                    if (auto value = fromPlist(item, depth + 1)) dictionary.insert_or_assign(key, std::move(*value));
                }
                std::free(key);
            }
            std::free(it);
            return Value(std::move(dictionary));
        }
        default:
            return std::nullopt;
    }
}

// ---- domains ----

struct FileStamp {
    std::int64_t mtime = 0;
    std::int64_t size = 0;
    std::uint64_t inode = 0;
    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

struct Domain {
    Value::Dictionary values;
    std::optional<FileStamp> stamp;  // of the file last read or written
    bool corrupt = false;            // the file on disk could not be read
};

struct Registry {
    std::mutex mutex;
    std::map<std::string, Domain> domains;
    std::vector<std::string> standardSuites;
};

Registry& registry() {
    static Registry* r = new Registry();
    return *r;
}

bool isSafeDomainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

std::optional<std::string> domainPath(const std::string& name) {
    auto folder = kivo::defaultsDirectory();
    if (!folder) return std::nullopt;
    return *folder + "/" + name + ".plist";
}

std::optional<FileStamp> stampOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return FileStamp{static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec,
                     static_cast<std::int64_t>(st.st_size), static_cast<std::uint64_t>(st.st_ino)};
}

std::optional<Value::Dictionary> readDomainFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    const std::string bytes = buffer.str();
    if (bytes.empty() || bytes.size() > 0x7FFFFFFF) return std::nullopt;
    plist_t root = nullptr;
    plist_from_memory(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &root);
    if (!root) return std::nullopt;
    std::optional<Value::Dictionary> result;
    if (plist_get_node_type(root) == PLIST_DICT) {
        if (auto value = fromPlist(root)) result = std::move(*std::get_if<Value::Dictionary>(&value->v));
    }
    plist_free(root);
    return result;
}

// Brings the domain up to date with its file; an unreadable file leaves the values as they are.
Domain& loadDomain(const std::string& name) {
    Domain& domain = registry().domains[name];
    const auto path = domainPath(name);
    if (!path) return domain;
    const auto stamp = stampOf(*path);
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
    domain.stamp = stamp;
    return domain;
}

// Temp file in the same folder, flushed, renamed into place. A corrupt file is kept aside first.
bool writeDomain(const std::string& name, Domain& domain) {
    const auto path = domainPath(name);
    if (!path) return false;
    std::error_code ec;
    fs::create_directories(fs::path(*path).parent_path(), ec);
    if (domain.corrupt && stampOf(*path)) {
        fs::rename(*path, *path + ".corrupt", ec);
        domain.corrupt = false;
    }
    plist_t root = toPlist(Value(domain.values));
    char* xml = nullptr;
    std::uint32_t length = 0;
    plist_to_xml(root, &xml, &length);
    plist_free(root);
    if (!xml) return false;

    std::string tempPath = *path + ".XXXXXX";
    const int fd = ::mkstemp(tempPath.data());
    bool ok = fd >= 0;
    if (ok) {
        std::size_t written = 0;
        while (ok && written < length) {
            const auto n = ::write(fd, xml + written, length - written);
            if (n < 0 && errno == EINTR) continue;
            ok = n > 0;
            if (ok) written += static_cast<std::size_t>(n);
        }
        ok = ok && ::fsync(fd) == 0;
        ok = (::close(fd) == 0) && ok;
        ok = ok && ::rename(tempPath.c_str(), path->c_str()) == 0;
        if (!ok) ::unlink(tempPath.c_str());
    }
    plist_to_xml_free(xml);
    if (ok) domain.stamp = stampOf(*path);
    return ok;
}

}  // namespace

// ---- Value ----

std::optional<double> Value::number() const {
    if (auto i = get<std::int64_t>()) return static_cast<double>(*i);
    if (auto d = get<double>()) return *d;
    return std::nullopt;
}

std::string Value::description() const {
    struct Visitor {
        int indent;
        std::string pad(int level) const { return std::string(static_cast<std::size_t>(level) * 4, ' '); }
        std::string operator()(const std::string& s) const { return s; }
        std::string operator()(std::int64_t i) const { return std::to_string(i); }
        std::string operator()(double d) const {
            std::string text = kivo::describe(d);
            if (text.size() > 2 && text.ends_with(".0")) text.resize(text.size() - 2);
            return text;
        }
        std::string operator()(bool b) const { return b ? "1" : "0"; }
        std::string operator()(const Data& d) const {
            std::string out = "{length = " + std::to_string(d.size()) + ", bytes = 0x";
            char hex[3];
            for (auto byte : d) {
                std::snprintf(hex, sizeof hex, "%02x", byte);
                out += hex;
            }
            return out + "}";
        }
        std::string operator()(const Array& a) const {
            std::string out = "(\n";
            for (std::size_t i = 0; i < a.size(); ++i) {
                out += pad(indent + 1) + std::visit(Visitor{indent + 1}, a[i].v);
                out += i + 1 < a.size() ? ",\n" : "\n";
            }
            return out + pad(indent) + ")";
        }
        std::string operator()(const Dictionary& d) const {
            std::string out = "{\n";
            for (const auto& [key, item] : d)
                out += pad(indent + 1) + key + " = " + std::visit(Visitor{indent + 1}, item.v) + ";\n";
            return out + pad(indent) + "}";
        }
    };
    return std::visit(Visitor{0}, v);
}

// ---- UserDefaults ----

std::string UserDefaults::standardDomainName() {
    const std::string name = kivo::executableName();
    return isSafeDomainName(name) ? name : std::string("kivo-zell-chorus");
}

std::shared_ptr<UserDefaults> UserDefaults::standardUserDefaults() {
    static const std::shared_ptr<UserDefaults> standard(new UserDefaults(standardDomainName(), true));
    return standard;
}

std::shared_ptr<UserDefaults> UserDefaults::makeWithSuiteName(const std::string& suiteName) {
    if (!isSafeDomainName(suiteName)) return nullptr;
    return std::shared_ptr<UserDefaults>(new UserDefaults(suiteName, false));
}

void UserDefaults::resetStandardUserDefaults() {
    std::lock_guard lock(registry().mutex);
    registry().domains.clear();
    registry().standardSuites.clear();
}

void UserDefaults::addSuiteNamed(const std::string& suiteName) {
    if (!isSafeDomainName(suiteName) || suiteName == domain_) return;
    std::lock_guard lock(registry().mutex);
    // The standard store is one per process, so its added suites are too.
    auto& suites = registry().standardSuites;
    if (isStandard_ && std::find(suites.begin(), suites.end(), suiteName) == suites.end()) suites.push_back(suiteName);
}

std::vector<std::string> UserDefaults::searchList() const {
    std::vector<std::string> list{domain_};
    if (isStandard_) list.insert(list.end(), registry().standardSuites.begin(), registry().standardSuites.end());
    return list;
}

void UserDefaults::setObject(std::optional<Value> value, const std::string& key) {
    std::lock_guard lock(registry().mutex);
    Domain& domain = loadDomain(domain_);
    if (value)
        domain.values.insert_or_assign(key, std::move(*value));
    else if (!domain.values.erase(key))
        return;
    writeDomain(domain_, domain);
}

void UserDefaults::setURL(const std::optional<URL>& value, const std::string& key) {
    if (!value) return setObject(std::nullopt, key);
    setObject(Value(value->isFileURL() ? value->path() : value->absoluteString()), key);
}

std::optional<Value> UserDefaults::objectForKey(const std::string& key) const {
    std::lock_guard lock(registry().mutex);
    for (const auto& name : searchList()) {
        const Domain& domain = loadDomain(name);
        if (auto it = domain.values.find(key); it != domain.values.end()) return it->second;
    }
    return std::nullopt;
}

std::optional<std::string> UserDefaults::stringForKey(const std::string& key) const {
    const auto value = objectForKey(key);
    if (!value) return std::nullopt;
    if (auto s = value->get<std::string>()) return *s;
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
    if (d >= 9.2233720368547758e18) return INT64_MAX;
    if (d <= -9.2233720368547758e18) return INT64_MIN;
    return static_cast<std::int64_t>(d);
}

float UserDefaults::floatForKey(const std::string& key) const {
    const auto value = objectForKey(key);
    if (!value) return 0.0f;
    if (auto n = value->number()) return static_cast<float>(*n);
    if (auto b = value->get<bool>()) return *b ? 1.0f : 0.0f;
    if (auto s = value->get<std::string>()) return std::strtof(s->c_str(), nullptr);
    return 0.0f;
}

bool UserDefaults::boolForKey(const std::string& key) const {
    const auto value = objectForKey(key);
    if (!value) return false;
    if (auto b = value->get<bool>()) return *b;
    if (auto n = value->number()) return *n != 0.0;
    if (auto s = value->get<std::string>()) {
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
    if (auto url = URL::fromString(*text)) return url;
    std::string path = *text;
    if (path[0] == '~') {
        if (const char* home = std::getenv("HOME")) path = home + path.substr(1);
    }
    return URL::fileURLWithPath(path);
}

Value::Dictionary UserDefaults::dictionaryRepresentation() const {
    std::lock_guard lock(registry().mutex);
    Value::Dictionary all;
    for (const auto& name : searchList()) {
        const Domain& domain = loadDomain(name);
        for (const auto& [key, value] : domain.values) all.try_emplace(key, value);
    }
    return all;
}
