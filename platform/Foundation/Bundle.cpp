/*
 * Answers bundle queries from the places helpers. Folder URLs are built from the executable's
 * parent folder whether or not they exist, and resources are found only as regular files in the
 * resources folder. Each path accessor unwraps its URL, and nothing is cached, so each call asks
 * the helpers again.
 */
#include "Foundation/Bundle.h"

#include <algorithm>
#include <filesystem>

#include "Foundation/FileName.h"
#include "Foundation/Places.h"

Bundle& Bundle::main() {
    // A function-local static, built on first use.
    static Bundle bundle;
    return bundle;
}

std::optional<URL> Bundle::resourceURL() const { return kivo::resourcesDirectory(); }

std::optional<URL> Bundle::url(const std::string& forResource, const std::string& withExtension) const {
    // An empty extension keeps the name as given; "icon" with "png" gives "icon.png".
    const std::string name = withExtension.empty() ? forResource : forResource + "." + withExtension;
    // The whole name is checked before it is joined to the folder.
    if (!kivo::isSafeFileName(name)) return std::nullopt;
    const auto folder = resourceURL();
    if (!folder) return std::nullopt;
    const URL found = folder->appendingPathComponent(name);
    std::error_code error;
    // A filesystem error counts as not found, the same as a missing or non-regular file.
    if (!std::filesystem::is_regular_file(found.path(), error)) return std::nullopt;
    return found;
}

namespace {

std::optional<std::string> pathOf(const std::optional<URL>& url) {
    if (!url) return std::nullopt;
    return url->path();
}

}  // namespace

std::optional<std::string> Bundle::resourcePath() const { return pathOf(resourceURL()); }

std::optional<URL> Bundle::bundleURL() const {
    const auto exe = kivo::executablePath();
    if (exe.empty()) return std::nullopt;
    // The executable's parent folder, marked as a directory.
    return URL::fileURLWithPath(exe.parent_path().string(), true);
}
std::optional<std::string> Bundle::bundlePath() const { return pathOf(bundleURL()); }

std::optional<URL> Bundle::executableURL() const {
    const auto exe = kivo::executablePath();
    if (exe.empty()) return std::nullopt;
    return URL::fileURLWithPath(exe.string());
}
std::optional<std::string> Bundle::executablePath() const { return pathOf(executableURL()); }

std::optional<URL> Bundle::privateFrameworksURL() const {
    if (auto bundle = bundleURL()) return bundle->appendingPathComponent("Frameworks", true);
    return std::nullopt;
}
std::optional<std::string> Bundle::privateFrameworksPath() const { return pathOf(privateFrameworksURL()); }

std::optional<URL> Bundle::sharedFrameworksURL() const {
    if (auto bundle = bundleURL()) return bundle->appendingPathComponent("SharedFrameworks", true);
    return std::nullopt;
}
std::optional<std::string> Bundle::sharedFrameworksPath() const { return pathOf(sharedFrameworksURL()); }

std::optional<URL> Bundle::builtInPlugInsURL() const {
    const auto folders = kivo::plugInSearchFolders();
    if (folders.empty()) return std::nullopt;
    // Only the first search folder is used; no search folders means null.
    return URL::fileURLWithPath(folders.front(), true);
}
std::optional<std::string> Bundle::builtInPlugInsPath() const { return pathOf(builtInPlugInsURL()); }

std::optional<URL> Bundle::sharedSupportURL() const {
    if (auto bundle = bundleURL()) return bundle->appendingPathComponent("SharedSupport", true);
    return std::nullopt;
}
std::optional<std::string> Bundle::sharedSupportPath() const { return pathOf(sharedSupportURL()); }

std::vector<std::string> Bundle::pathsForResources(const std::string& ofType, const std::string& inDirectory) {
    std::vector<std::string> paths;
    std::error_code ec;
    std::filesystem::directory_iterator it(inDirectory, ec);
    // The loop ends at the first error, so an unreadable folder gives an empty list.
    for (const std::filesystem::directory_iterator end; !ec && it != end; it.increment(ec)) {
        const auto& path = it->path();
        std::error_code kind;
        if (!it->is_regular_file(kind)) continue;
        const std::string extension = path.extension().string();
        // extension() includes its dot, which substr(1) drops; "a.tar.gz" matches "gz" only, and
        // an empty type keeps every regular file.
        if (ofType.empty() || (!extension.empty() && extension.substr(1) == ofType)) paths.push_back(path.string());
    }
    // Sorted by full path, so the result does not depend on the directory's listing order.
    std::sort(paths.begin(), paths.end());
    return paths;
}
