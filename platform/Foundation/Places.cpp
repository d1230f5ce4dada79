/*
 * Finds where the program keeps documents, resources, plug-ins and defaults. An environment
 * override comes first, then the XDG convention under $HOME, or folders beside the running
 * executable. environment treats an unset and an empty variable alike, so an empty override falls
 * through to the default. executablePath reads the /proc/self/exe link; where that read fails,
 * every place found from the executable is absent or empty.
 */
#include "Foundation/Places.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace kivo {

std::optional<std::string> environment(const char* name) {
    const char* value = std::getenv(name);
    // The test of the first character makes "VAR=" count as unset.
    if (!value || !*value) return std::nullopt;
    return std::string(value);
}

std::optional<std::string> xdgBase(const char* variable, const char* homeRelative) {
    // An XDG variable set to a value wins outright; $HOME is consulted only when it is unset or
    // empty.
    if (auto base = environment(variable)) return base;
    if (auto home = environment("HOME")) return *home + "/" + homeRelative;
    return std::nullopt;
}

std::filesystem::path executablePath() {
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    // A failed read yields an empty path, which callers test for instead of an error.
    return ec ? std::filesystem::path() : path;
}

std::optional<URL> documentsDirectory() {
    if (auto documents = environment("KIVO_DOCUMENTS")) return URL::fileURLWithPath(*documents, true);
    if (auto base = xdgBase("XDG_DATA_HOME", ".local/share"))
        return URL::fileURLWithPath(*base + "/kivo-zell-chorus/Documents", true);
    return std::nullopt;
}

std::optional<URL> resourcesDirectory() {
    if (auto resources = environment("KIVO_RESOURCES")) return URL::fileURLWithPath(*resources, true);
    const auto exe = executablePath();
    if (exe.empty()) return std::nullopt;
    return URL::fileURLWithPath((exe.parent_path() / "resources").string(), true);
}

std::vector<std::string> plugInSearchFolders() {
    std::vector<std::string> folders;
    if (auto path = environment("KIVO_PLUGIN_PATH")) {
        // The loop runs through start == size so the last entry is taken; "a::b:" yields "a" and
        // "b", with the empty pieces skipped by end > start. The npos from find past the last
        // colon is clamped to the size.
        for (std::size_t start = 0; start <= path->size();) {
            const auto end = std::min(path->find(':', start), path->size());
            if (end > start) folders.push_back(path->substr(start, end - start));
            start = end + 1;
        }
        return folders;
    }
    const auto exe = executablePath();
    // With no executable path and no override, the list is empty.
    if (exe.empty()) return folders;
    folders.push_back((exe.parent_path() / "plugins").string());
    // For an executable at /opt/x/bin/app this gives /opt/x/lib/kivo-zell-chorus/plugins.
    folders.push_back((exe.parent_path().parent_path() / "lib/kivo-zell-chorus/plugins").string());
    return folders;
}

std::optional<std::string> defaultsDirectory() {
    if (auto base = xdgBase("XDG_CONFIG_HOME", ".config")) return *base + "/kivo-zell-chorus";
    return std::nullopt;
}

// The file name of an empty path is empty, so an unknown executable gives "".
std::string executableName() { return executablePath().filename().string(); }

}  // namespace kivo
