#include "Foundation/Bundle.h"

#include <filesystem>

#include "Foundation/FileName.h"
#include "Foundation/Places.h"

Bundle& Bundle::main() {
    static Bundle bundle;
    return bundle;
}

std::optional<URL> Bundle::resourceURL() const { return kivo::resourcesDirectory(); }

std::optional<URL> Bundle::url(const std::string& forResource, const std::string& withExtension) const {
    const std::string name = withExtension.empty() ? forResource : forResource + "." + withExtension;
    if (!kivo::isSafeFileName(name)) return std::nullopt;
    const auto folder = resourceURL();
    if (!folder) return std::nullopt;
    const URL found = folder->appendingPathComponent(name);
    std::error_code error;
    if (!std::filesystem::is_regular_file(found.path(), error)) return std::nullopt;
    return found;
}
