#include "Foundation/FileManager.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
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

std::expected<FileAttributes, Error> FileManager::attributesOfItem(const std::string& path) const {
    // A NUL would silently cut the path short.
    if (path.find('\0') != std::string::npos) return std::unexpected(Error::posix(EINVAL));
    struct statx st {};
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &st) != 0)
        return std::unexpected(Error::posix(errno));

    const auto date = [](const struct statx_timestamp& ts) {
        return PropertyListDate::fromSecondsSince1970(static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9);
    };
    const char* type = NSFileTypeUnknown;
    if (S_ISREG(st.stx_mode))
        type = NSFileTypeRegular;
    else if (S_ISDIR(st.stx_mode))
        type = NSFileTypeDirectory;
    else if (S_ISLNK(st.stx_mode))
        type = NSFileTypeSymbolicLink;

    FileAttributes attributes;
    attributes.emplace(NSFileSize, static_cast<std::uint64_t>(st.stx_size));
    attributes.emplace(NSFileSystemFileNumber, static_cast<std::uint64_t>(st.stx_ino));
    attributes.emplace(NSFileModificationDate, date(st.stx_mtime));
    attributes.emplace(NSFileCreationDate, date((st.stx_mask & STATX_BTIME) ? st.stx_btime : st.stx_mtime));
    attributes.emplace(NSFileType, type);
    attributes.emplace(NSFilePosixPermissions, static_cast<std::int64_t>(st.stx_mode & 07777));
    attributes.emplace(NSFileReferenceCount, static_cast<std::int64_t>(st.stx_nlink));
    attributes.emplace(NSFileOwnerAccountID, static_cast<std::int64_t>(st.stx_uid));
    attributes.emplace(NSFileGroupOwnerAccountID, static_cast<std::int64_t>(st.stx_gid));
    return attributes;
}

std::vector<URL> FileManager::urls(SearchPathDirectory directory, SearchPathDomainMask) const {
    switch (directory) {
        case SearchPathDirectory::documentDirectory:
            if (auto documents = kivo::documentsDirectory()) return {*documents};
            break;
    }
    return {};
}
