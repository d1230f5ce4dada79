// File manager facade over std::filesystem. Failures come back as the system's error text.
#pragma once

#include <expected>
#include <map>
#include <string>
#include <vector>

#include "Foundation/Error.h"
#include "Foundation/PropertyList.h"
#include "Foundation/URL.h"

// Attribute maps of file-system items: keys are the texts below, values property-list values.
using FileAttributeKey = std::string;
using FileAttributes = std::map<FileAttributeKey, PropertyListValue>;

inline constexpr const char* NSFileSize = "NSFileSize";                          // integer, bytes
inline constexpr const char* NSFileSystemFileNumber = "NSFileSystemFileNumber";  // integer, inode
inline constexpr const char* NSFileModificationDate = "NSFileModificationDate";  // date
inline constexpr const char* NSFileCreationDate = "NSFileCreationDate";          // date
inline constexpr const char* NSFileType = "NSFileType";                          // one of the texts below
inline constexpr const char* NSFilePosixPermissions = "NSFilePosixPermissions";
inline constexpr const char* NSFileReferenceCount = "NSFileReferenceCount";
inline constexpr const char* NSFileOwnerAccountID = "NSFileOwnerAccountID";
inline constexpr const char* NSFileGroupOwnerAccountID = "NSFileGroupOwnerAccountID";

inline constexpr const char* NSFileTypeRegular = "NSFileTypeRegular";
inline constexpr const char* NSFileTypeDirectory = "NSFileTypeDirectory";
inline constexpr const char* NSFileTypeSymbolicLink = "NSFileTypeSymbolicLink";
inline constexpr const char* NSFileTypeUnknown = "NSFileTypeUnknown";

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

    // [any thread] The attributes of the item at the path; a final link is not followed, so a
    // link answers with its own attributes. The creation date is the birth time where the file
    // system records one, else the modification time.
    std::expected<FileAttributes, Error> attributesOfItem(const std::string& path) const;

    // [any thread] The folders of a kind; empty when the place cannot be found.
    std::vector<URL> urls(SearchPathDirectory directory, SearchPathDomainMask domain) const;

private:
    FileManager() = default;
};
