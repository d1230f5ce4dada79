#include "Foundation/FileManager.h"

#include <algorithm>
#include <filesystem>

#include "Foundation/Places.h"

namespace fs = std::filesystem;

FileManager& FileManager::defaultManager() {
    static FileManager manager;
    return manager;
}

bool FileManager::fileExists(const std::string& path) const {
    bool isDirectory = false;
    return fileExists(path, isDirectory);
}

bool FileManager::fileExists(const std::string& path, bool& isDirectory) const {
    std::error_code ec;
    const auto status = fs::status(path, ec);
    isDirectory = !ec && fs::is_directory(status);
    return !ec && fs::exists(status);
}

std::expected<void, std::string> FileManager::createDirectory(const URL& url, bool withIntermediateDirectories) const {
    const std::string path = url.path();
    std::error_code ec;
    if (withIntermediateDirectories)
        fs::create_directories(path, ec);
    else
        fs::create_directory(path, ec);
    if (ec) return std::unexpected(ec.message());
    bool isDirectory = false;
    if (!fileExists(path, isDirectory) || !isDirectory)
        return std::unexpected(std::make_error_code(std::errc::file_exists).message());
    return {};
}

std::expected<std::vector<std::string>, std::string> FileManager::contentsOfDirectory(const std::string& path) const {
    std::error_code ec;
    fs::directory_iterator it(path, ec);
    if (ec) return std::unexpected(ec.message());
    std::vector<std::string> names;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) return std::unexpected(ec.message());
        names.push_back(it->path().filename().string());
    }
    if (ec) return std::unexpected(ec.message());
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<URL> FileManager::urls(SearchPathDirectory directory, SearchPathDomainMask) const {
    switch (directory) {
        case SearchPathDirectory::documentDirectory:
            if (auto documents = kivo::documentsDirectory()) return {*documents};
            break;
    }
    return {};
}
