// File manager facade over std::filesystem. Failures come back as the system's error text.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "Foundation/URL.h"

enum class SearchPathDirectory { documentDirectory };
enum class SearchPathDomainMask { userDomainMask };

class FileManager {
public:
    static FileManager& defaultManager();

    // [any thread] True when something exists at the path (links are followed).
    bool fileExists(const std::string& path) const;
    bool fileExists(const std::string& path, bool& isDirectory) const;

    // [any thread] Creates the folder, and with intermediates every missing parent. An
    // existing folder is success; anything else in the way is a failure.
    std::expected<void, std::string> createDirectory(const URL& url, bool withIntermediateDirectories) const;

    // [any thread] Names of the entries of a folder, sorted.
    std::expected<std::vector<std::string>, std::string> contentsOfDirectory(const std::string& path) const;

    // [any thread] The folders of a kind; empty when the place cannot be found.
    std::vector<URL> urls(SearchPathDirectory directory, SearchPathDomainMask domain) const;

private:
    FileManager() = default;
};
