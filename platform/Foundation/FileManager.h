// File manager facade over std::filesystem. Failures come back as the system's error text.
#pragma once

#include <expected>
#include <map>
#include <memory>
#include <optional>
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

// The standard folders, with the platform's raw values.
enum class SearchPathDirectory : int64_t {
    applicationDirectory = 1,
    demoApplicationDirectory = 2,
    developerApplicationDirectory = 3,
    adminApplicationDirectory = 4,
    libraryDirectory = 5,
    developerDirectory = 6,
    userDirectory = 7,
    documentationDirectory = 8,
    documentDirectory = 9,
    coreServiceDirectory = 10,
    autosavedInformationDirectory = 11,
    desktopDirectory = 12,
    cachesDirectory = 13,
    applicationSupportDirectory = 14,
    downloadsDirectory = 15,
    inputMethodsDirectory = 16,
    moviesDirectory = 17,
    musicDirectory = 18,
    picturesDirectory = 19,
    printerDescriptionDirectory = 20,
    sharedPublicDirectory = 21,
    preferencePanesDirectory = 22,
    itemReplacementDirectory = 99,
    allApplicationsDirectory = 100,
    allLibrariesDirectory = 101,
};

class FileManager;

// Asked by a file manager before and after a failure of each remove, copy, move or link. The
// defaults let every operation go ahead and stop at its first error.
class FileManagerDelegate {
public:
    virtual ~FileManagerDelegate() = default;
    virtual bool shouldRemoveItemAtURL(FileManager&, const URL&) { return true; }
    virtual bool shouldRemoveItemAtPath(FileManager&, const std::string&) { return true; }
    virtual bool shouldProceedAfterErrorRemovingItemAtURL(FileManager&, const Error&, const URL&) { return false; }
    virtual bool shouldProceedAfterErrorRemovingItemAtPath(FileManager&, const Error&, const std::string&) { return false; }
    virtual bool shouldCopyItemAtURL(FileManager&, const URL&, const URL&) { return true; }
    virtual bool shouldCopyItemAtPath(FileManager&, const std::string&, const std::string&) { return true; }
    virtual bool shouldProceedAfterErrorCopyingItemAtURL(FileManager&, const Error&, const URL&, const URL&) { return false; }
    virtual bool shouldProceedAfterErrorCopyingItemAtPath(FileManager&, const Error&, const std::string&, const std::string&) { return false; }
    virtual bool shouldLinkItemAtURL(FileManager&, const URL&, const URL&) { return true; }
    virtual bool shouldLinkItemAtPath(FileManager&, const std::string&, const std::string&) { return true; }
    virtual bool shouldProceedAfterErrorLinkingItemAtURL(FileManager&, const Error&, const URL&, const URL&) { return false; }
    virtual bool shouldProceedAfterErrorLinkingItemAtPath(FileManager&, const Error&, const std::string&, const std::string&) { return false; }
    virtual bool shouldMoveItemAtURL(FileManager&, const URL&, const URL&) { return true; }
    virtual bool shouldMoveItemAtPath(FileManager&, const std::string&, const std::string&) { return true; }
    virtual bool shouldProceedAfterErrorMovingItemAtURL(FileManager&, const Error&, const URL&, const URL&) { return false; }
    virtual bool shouldProceedAfterErrorMovingItemAtPath(FileManager&, const Error&, const std::string&, const std::string&) { return false; }
};

// A deep walk of a folder, made by FileManager::enumerator. Entries come as paths relative to
// the folder, a folder before its contents, names sorted within each folder, hidden entries
// included; a symbolic link is listed, never followed. A folder's contents are read when the
// entry after it is asked for.
class DirectoryEnumerator {
public:
    // The next entry, or nothing once the walk is done.
    std::optional<std::string> nextObject();
    // Depth of the entry returned last: 1 for an entry directly in the folder.
    int64_t level() const { return level_; }
    // The attributes of the walked folder itself.
    const FileAttributes& directoryAttributes() const { return directoryAttributes_; }

private:
    friend class FileManager;
    struct Pending {
        std::string relative;
        int64_t level;
    };
    std::string base_;
    std::vector<Pending> stack_;  // the entries still to yield, the next one last
    std::optional<Pending> expand_;
    int64_t level_ = 0;
    FileAttributes directoryAttributes_;
    void pushContents(const std::string& relative, int64_t level);
};
enum class SearchPathDomainMask : unsigned { userDomainMask = 1, allDomainsMask = 0x0ffff };

class FileManager {
public:
    static FileManager& defaultManager();
    // A manager of its own (own current directory and delegate).
    FileManager() = default;

    // Not owned; consulted by removeItem.
    FileManagerDelegate* delegate = nullptr;

    // The manager's own current directory: relative paths given to this manager resolve
    // against it. Changing it never touches the process's current directory. False, with
    // nothing changed, when the path is not a folder.
    bool changeCurrentDirectoryPath(const std::string& path);
    // Absolute and normalised; the process's current directory until one is set.
    std::string currentDirectoryPath() const;

    // [any thread] A deep walk of the folder; null when it cannot be read.
    std::unique_ptr<DirectoryEnumerator> enumerator(const std::string& path) const;

    // [any thread] access(2) for the real user; deletable means the parent folder is writable
    // and, under the sticky bit, the item or the folder is the user's own.
    bool isReadableFile(const std::string& path) const;
    bool isWritableFile(const std::string& path) const;
    bool isExecutableFile(const std::string& path) const;
    bool isDeletableFile(const std::string& path) const;

    // Removes a file, a link (never its target) or a folder with everything in it.
    std::expected<void, Error> removeItem(const std::string& path);
    std::expected<void, Error> removeItem(const URL& url);

    // Longest text file that contentsOfTextFile reads.
    static constexpr std::size_t kMaxTextFileLength = std::size_t(1) << 20;

    // [any thread] The file's text: UTF-8 with or without its byte-order mark, or UTF-16 with
    // one; anything else is an error, as is anything but a regular file, or a longer one than
    // kMaxTextFileLength.
    std::expected<std::string, Error> contentsOfTextFile(const std::string& path) const;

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

    // [any thread] The folders of a kind: documents, caches ($XDG_CACHE_HOME), application
    // support ($XDG_DATA_HOME) and the XDG user folders (desktop, downloads, movies, music,
    // pictures); empty for the other kinds and when the place cannot be found.
    std::vector<URL> urls(SearchPathDirectory directory, SearchPathDomainMask domain) const;

    // [any thread] The system's temporary folder.
    URL temporaryDirectory() const;

    // [any thread] Paths of every entry below the folder, at every depth, relative to it, in
    // the enumerator's order; nothing (or the error) when the folder cannot be read.
    std::optional<std::vector<std::string>> subpaths(const std::string& path) const;
    std::expected<std::vector<std::string>, Error> subpathsOfDirectory(const std::string& path) const;

    // [any thread] The shared folder of an application group: $KIVO_APP_GROUPS/<id>, else
    // $XDG_DATA_HOME/kivo-zell-chorus/AppGroups/<id>, created on first use. Null without a
    // home, when it cannot be created, or for an identifier that is no plain name.
    std::optional<URL> containerURL(const std::string& forSecurityApplicationGroupIdentifier) const;

private:
    std::string resolve(const std::string& path) const;
    std::string current_;  // empty until set: the process's current directory
};
