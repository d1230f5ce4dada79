/*
 * Implements the file manager over std::filesystem and Linux calls. The enumerator, access checks,
 * removal, text reading and subpaths pass paths through resolve, which joins relative paths to the
 * manager's own current directory. Results come back as std::expected holding either system error
 * text or Error values built from errno. The enumerator walks depth-first with a stack of pending
 * entries and reads a folder only when the entry after it is requested. removeItem asks the
 * optional delegate before removing and again after a failure.
 */
#include "Foundation/FileManager.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <unistd.h>
#include <filesystem>

#include "Foundation/FileName.h"
#include "Foundation/Places.h"
#include "Foundation/PropertyList.h"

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
    // A failed status, a missing item included, gives false for both results. status follows
    // links, so a link to a folder counts as a folder.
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
    // The path is checked after creation, so anything but a folder standing there fails, reported
    // with the file-exists text.
    if (!fileExists(path, isDirectory) || !isDirectory)
        return std::unexpected(std::make_error_code(std::errc::file_exists).message());
    return {};
}

std::expected<std::vector<std::string>, std::string> FileManager::contentsOfDirectory(const std::string& path) const {
    std::error_code ec;
    fs::directory_iterator it(path, ec);
    if (ec) return std::unexpected(ec.message());
    std::vector<std::string> names;
    // increment(ec) reports errors instead of throwing. The checks in the body and after the loop
    // catch a failure at any step, the last one included.
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) return std::unexpected(ec.message());
        names.push_back(it->path().filename().string());
    }
    if (ec) return std::unexpected(ec.message());
    // Directory order is unspecified, so the names are sorted by plain string comparison.
    std::sort(names.begin(), names.end());
    return names;
}

std::expected<FileAttributes, Error> FileManager::attributesOfItem(const std::string& path) const {
    // A NUL would silently cut the path short.
    if (path.find('\0') != std::string::npos) return std::unexpected(Error::posix(EINVAL));
    // AT_SYMLINK_NOFOLLOW makes a final link describe itself. STATX_BTIME asks for the birth time,
    // which the file system may not supply.
    struct statx st {};
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &st) != 0)
        return std::unexpected(Error::posix(errno));

    const auto date = [](const struct statx_timestamp& ts) {
        // Seconds and nanoseconds combine into fractional seconds, so 5 s and 500000000 ns give
        // 5.5.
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
    // stx_mask tells whether the birth time was actually filled in.
    attributes.emplace(NSFileCreationDate, date((st.stx_mask & STATX_BTIME) ? st.stx_btime : st.stx_mtime));
    attributes.emplace(NSFileType, type);
    // Keeps the permission, set-id and sticky bits without the file-type bits, so a regular file
    // with mode 0644 gives 420.
    attributes.emplace(NSFilePosixPermissions, static_cast<std::int64_t>(st.stx_mode & 07777));
    attributes.emplace(NSFileReferenceCount, static_cast<std::int64_t>(st.stx_nlink));
    attributes.emplace(NSFileOwnerAccountID, static_cast<std::int64_t>(st.stx_uid));
    attributes.emplace(NSFileGroupOwnerAccountID, static_cast<std::int64_t>(st.stx_gid));
    return attributes;
}


// The domain mask is not consulted, and each kind maps to at most one folder.
std::vector<URL> FileManager::urls(SearchPathDirectory directory, SearchPathDomainMask) const {
    std::optional<std::string> place;
    switch (directory) {
        case SearchPathDirectory::documentDirectory:
            if (auto documents = kivo::documentsDirectory()) return {*documents};
            return {};
        case SearchPathDirectory::cachesDirectory: place = kivo::xdgBase("XDG_CACHE_HOME", ".cache"); break;
        case SearchPathDirectory::applicationSupportDirectory: place = kivo::xdgBase("XDG_DATA_HOME", ".local/share"); break;
        case SearchPathDirectory::desktopDirectory: place = kivo::xdgBase("XDG_DESKTOP_DIR", "Desktop"); break;
        case SearchPathDirectory::downloadsDirectory: place = kivo::xdgBase("XDG_DOWNLOAD_DIR", "Downloads"); break;
        case SearchPathDirectory::moviesDirectory: place = kivo::xdgBase("XDG_VIDEOS_DIR", "Videos"); break;
        case SearchPathDirectory::musicDirectory: place = kivo::xdgBase("XDG_MUSIC_DIR", "Music"); break;
        case SearchPathDirectory::picturesDirectory: place = kivo::xdgBase("XDG_PICTURES_DIR", "Pictures"); break;
        default: break;
    }
    // An unsupported kind, or a place that could not be found, leaves place empty and gives no
    // URLs.
    if (!place) return {};
    return {URL::fileURLWithPath(*place, true)};
}

URL FileManager::temporaryDirectory() const {
    std::error_code ec;
    const auto folder = fs::temp_directory_path(ec);
    return URL::fileURLWithPath(ec ? std::string("/tmp") : folder.string(), true);
}

std::expected<std::vector<std::string>, Error> FileManager::subpathsOfDirectory(const std::string& path) const {
    bool isDirectory = false;
    // Checking first lets the error tell a missing path from a non-folder. An enumerator that
    // still cannot be made is reported as EACCES.
    if (!fileExists(resolve(path), isDirectory)) return std::unexpected(Error::posix(ENOENT));
    if (!isDirectory) return std::unexpected(Error::posix(ENOTDIR));
    // The path goes in unresolved because enumerator resolves it itself.
    auto walk = enumerator(path);
    if (!walk) return std::unexpected(Error::posix(EACCES));
    std::vector<std::string> paths;
    while (auto entry = walk->nextObject()) paths.push_back(std::move(*entry));
    return paths;
}

std::optional<std::vector<std::string>> FileManager::subpaths(const std::string& path) const {
    auto paths = subpathsOfDirectory(path);
    if (!paths) return std::nullopt;
    return std::move(*paths);
}

std::optional<URL> FileManager::containerURL(const std::string& identifier) const {
    if (!kivo::isSafeFileName(identifier)) return std::nullopt;
    std::string folder;
    if (auto groups = kivo::environment("KIVO_APP_GROUPS"))
        folder = *groups + "/" + identifier;
    else if (auto data = kivo::xdgBase("XDG_DATA_HOME", ".local/share"))
        folder = *data + "/kivo-zell-chorus/AppGroups/" + identifier;
    else
        return std::nullopt;
    const URL url = URL::fileURLWithPath(folder, true);
    // With intermediates every missing parent is made, and an existing folder counts as success,
    // so later calls return the same URL.
    if (!createDirectory(url, true)) return std::nullopt;
    return url;
}

std::string FileManager::resolve(const std::string& path) const {
    // Absolute and empty paths pass unchanged, and so does every path while no directory is set,
    // leaving the process's current directory to apply. With a current directory of "/data", "a/b"
    // becomes "/data/a/b".
    if (path.empty() || path.front() == '/' || current_.empty()) return path;
    return current_ + "/" + path;
}

bool FileManager::changeCurrentDirectoryPath(const std::string& path) {
    if (path.empty() || path.find('\0') != std::string::npos) return false;
    std::error_code ec;
    // absolute falls back on the process's current directory only when resolve left the path
    // relative.
    const fs::path target = fs::absolute(resolve(path), ec);
    if (ec || !fs::is_directory(target, ec) || ec) return false;
    // lexically_normal folds "." and ".." without touching the file system. A trailing slash it
    // leaves is trimmed, but "/" alone is kept.
    current_ = target.lexically_normal().string();
    if (current_.size() > 1 && current_.back() == '/') current_.pop_back();
    return true;
}

std::string FileManager::currentDirectoryPath() const {
    if (!current_.empty()) return current_;
    std::error_code ec;
    // Asked each time, so the process's directory stays current until this manager sets its own.
    return fs::current_path(ec).string();
}

void DirectoryEnumerator::pushContents(const std::string& relative, int64_t level) {
    const std::string folder = relative.empty() ? base_ : base_ + "/" + relative;
    auto names = FileManager::defaultManager().contentsOfDirectory(folder);
    // A folder that cannot be read adds nothing, and the walk goes on with the entries already
    // pending.
    if (!names) return;
    // Reversed, so that the first name is popped first.
    for (auto it = names->rbegin(); it != names->rend(); ++it)
        stack_.push_back({relative.empty() ? *it : relative + "/" + *it, level});
}

std::optional<std::string> DirectoryEnumerator::nextObject() {
    // The folder yielded last is read only now, so that a folder removed in between adds
    // nothing. A link is an entry of its own; the walk never goes through it.
    if (expand_) {
        struct stat st {};
        // Children sit one level deeper than their folder, so an entry at level 1 pushes its
        // contents at level 2.
        if (::lstat((base_ + "/" + expand_->relative).c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            pushContents(expand_->relative, expand_->level + 1);
        expand_.reset();
    }
    if (stack_.empty()) return std::nullopt;
    // The back of the stack holds the smallest remaining name of the deepest pending folder. This
    // gives the folder-before-contents order.
    Pending next = std::move(stack_.back());
    stack_.pop_back();
    level_ = next.level;
    // Every yielded entry is remembered, and the next call decides whether it is a folder to
    // expand.
    expand_ = next;
    return std::move(next.relative);
}

std::unique_ptr<DirectoryEnumerator> FileManager::enumerator(const std::string& path) const {
    const std::string base = resolve(path);
    // A failure here only leaves directoryAttributes empty. The walk itself depends on the check
    // below.
    auto attributes = attributesOfItem(base);
    bool isDirectory = false;
    // fileExists follows links, so a link to a folder can serve as the base, while links inside
    // the folder are not followed.
    if (!fileExists(base, isDirectory) || !isDirectory) return nullptr;
    std::unique_ptr<DirectoryEnumerator> walk(new DirectoryEnumerator());
    walk->base_ = base;
    if (attributes) walk->directoryAttributes_ = std::move(*attributes);
    // Only the top level is read now; deeper folders wait for nextObject.
    walk->pushContents({}, 1);
    return walk;
}

namespace {
bool accessible(const std::string& path, int mode) {
    // A NUL inside the path fails at once, since c_str would end the path there. access checks
    // with the real user and group IDs.
    return path.find('\0') == std::string::npos && ::access(path.c_str(), mode) == 0;
}
}  // namespace

bool FileManager::isReadableFile(const std::string& path) const { return accessible(resolve(path), R_OK); }
bool FileManager::isWritableFile(const std::string& path) const { return accessible(resolve(path), W_OK); }
bool FileManager::isExecutableFile(const std::string& path) const { return accessible(resolve(path), X_OK); }

bool FileManager::isDeletableFile(const std::string& path) const {
    const std::string full = resolve(path);
    if (full.find('\0') != std::string::npos) return false;
    struct stat item {};
    if (::lstat(full.c_str(), &item) != 0) return false;
    // Deleting needs write and search permission on the parent folder. A bare name has an empty
    // parent, which stands for ".".
    std::string parent = fs::path(full).parent_path().string();
    if (parent.empty()) parent = ".";
    if (!accessible(parent, W_OK | X_OK)) return false;
    struct stat folder {};
    if (::stat(parent.c_str(), &folder) != 0) return false;
    // Without the sticky bit, permission on the parent is enough. With it, only root, the item's
    // owner or the folder's owner may delete.
    if ((folder.st_mode & S_ISVTX) == 0) return true;
    const uid_t user = ::getuid();
    return user == 0 || item.st_uid == user || folder.st_uid == user;
}

std::expected<void, Error> FileManager::removeItem(const std::string& path) {
    const std::string full = resolve(path);
    if (full.empty() || full.find('\0') != std::string::npos) return std::unexpected(Error::posix(EINVAL));
    // A refusal by the delegate counts as success, and nothing is removed.
    if (delegate && !delegate->shouldRemoveItemAtPath(*this, full)) return {};
    std::error_code ec;
    const auto status = fs::symlink_status(full, ec);
    // symlink_status does not follow links, so a dangling link still counts as present and can be
    // removed.
    if (ec || !fs::exists(status)) return std::unexpected(Error::posix(ENOENT));
    // remove_all takes a link away without following it.
    fs::remove_all(full, ec);
    if (ec) {
        Error error = Error::posix(ec.value());
        // A delegate that chooses to go on turns the failure into success. remove_all may already
        // have taken away part of a tree.
        if (delegate && delegate->shouldProceedAfterErrorRemovingItemAtPath(*this, error, full)) return {};
        return std::unexpected(error);
    }
    return {};
}

std::expected<void, Error> FileManager::removeItem(const URL& url) {
    // The URL question comes first, and the path overload then asks its own question, so a
    // delegate sees both.
    if (delegate && !delegate->shouldRemoveItemAtURL(*this, url)) return {};
    return removeItem(url.path());
}

std::expected<std::string, Error> FileManager::contentsOfTextFile(const std::string& path) const {
    const std::string full = resolve(path);
    if (full.find('\0') != std::string::npos) return std::unexpected(Error::posix(EINVAL));
    // Regular files only, opened without blocking and size-capped: a FIFO or a device in a
    // user's folder must neither hang nor exhaust the caller.
    auto read = kivo::readFileContents(full, kMaxTextFileLength);
    if (!read) return std::unexpected(read.error());
    const std::string bytes(read->begin(), read->end());
    const Error undecodable(NSCocoaErrorDomain, 264,
                            "The file couldn’t be opened because the text encoding of its contents can’t be determined.");

    auto validUtf8 = [](std::string_view s) {
        for (std::size_t i = 0; i < s.size();) {
            const auto c = static_cast<unsigned char>(s[i]);
            // The sequence length comes from the lead byte: 0xxxxxxx is 1, 110xxxxx is 2, 1110xxxx
            // is 3 and 11110xxx is 4. Any other lead, a stray continuation byte included, is
            // invalid.
            std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
            // Leads 0xC0 and 0xC1 could only encode values below 0x80 in two bytes, so they are
            // refused outright.
            if (n == 0 || i + n > s.size() || (n == 2 && c < 0xC2)) return false;
            // Keeps the lead's payload bits. For n = 2, 0x7F >> 2 = 0x1F keeps five bits.
            uint32_t cp = n == 1 ? c : c & (0x7F >> n);
            for (std::size_t k = 1; k < n; ++k) {
                const auto d = static_cast<unsigned char>(s[i + k]);
                if ((d & 0xC0) != 0x80) return false;
                cp = (cp << 6) | (d & 0x3F);
            }
            // Rejects overlong three- and four-byte forms, values past 0x10FFFF, and surrogate
            // halves, which UTF-8 may not carry.
            if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
                return false;
            i += n;
        }
        return true;
    };
    // Encodes a code point as UTF-8, so U+00E9 gives 0xC3 0xA9.
    auto append = [](std::string& out, uint32_t cp) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    };

    // Only a leading byte-order mark selects UTF-16: FF FE is little-endian and FE FF big-endian.
    // Decoding starts after the mark.
    if (bytes.size() >= 2) {
        const auto b0 = static_cast<unsigned char>(bytes[0]), b1 = static_cast<unsigned char>(bytes[1]);
        const bool little = b0 == 0xFF && b1 == 0xFE, big = b0 == 0xFE && b1 == 0xFF;
        if (little || big) {
            // UTF-16 needs whole 16-bit units, so an odd byte count cannot be decoded.
            if (bytes.size() % 2 != 0) return std::unexpected(undecodable);
            std::string out;
            for (std::size_t i = 2; i < bytes.size(); i += 2) {
                auto unit = [&](std::size_t at) {
                    const auto a = static_cast<unsigned char>(bytes[at]), b = static_cast<unsigned char>(bytes[at + 1]);
                    return static_cast<uint32_t>(little ? (b << 8) | a : (a << 8) | b);
                };
                uint32_t cp = unit(i);
                if (cp >= 0xD800 && cp <= 0xDBFF) {
                    // A high surrogate needs a full unit after it, and i + 3 is the last byte of
                    // that unit.
                    if (i + 3 >= bytes.size()) return std::unexpected(undecodable);
                    const uint32_t low = unit(i + 2);
                    if (low < 0xDC00 || low > 0xDFFF) return std::unexpected(undecodable);
                    // Combines the pair, so D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
                    // 0x1F600.
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    i += 2;
                } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
                    return std::unexpected(undecodable);
                }
                append(out, cp);
            }
            return out;
        }
    }
    std::string_view text(bytes);
    // A UTF-8 byte-order mark is left out of the returned text.
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    // Text that is not valid UTF-8, such as Latin-1 with accented letters, fails with the encoding
    // error.
    if (!validUtf8(text)) return std::unexpected(undecodable);
    return std::string(text);
}
