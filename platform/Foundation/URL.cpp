/*
 * Implements the URL value type: a file URL holds an absolute, lexically normalised path, a
 * directory flag and an optional fragment, while any other scheme keeps everything after "scheme:"
 * unchanged in path_. fromString decodes file URLs with percentDecode and builds them through
 * fileURLWithPath, and absoluteString encodes the path again with percentEncodePath. The
 * path-editing methods rebuild file URLs through fileURLWithPath, so normalisation holds after
 * every edit; for other schemes they splice the raw text, keeping any "?query#fragment" tail.
 */
#include "Foundation/URL.h"

#include <cctype>
#include <cstdio>
#include <filesystem>

namespace {

// An empty path means the current folder. A relative path is joined to the current folder when
// that can be read, and stays relative otherwise. lexically_normal folds "." and ".." without
// touching the disk, and trailing slashes are then dropped except on the root; for example
// "a/./b/../c/" in /home becomes "/home/a/c".
std::string normalisedPath(const std::string& path) {
    std::filesystem::path p(path.empty() ? "." : path);
    if (p.is_relative()) {
        std::error_code ec;
        const auto base = std::filesystem::current_path(ec);
        if (!ec) p = base / p;
    }
    std::string out = p.lexically_normal().string();
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}

// Keeps letters, digits and the listed punctuation as they are, and writes any other byte as "%"
// followed by two upper-case hex digits. For example, a space becomes %20, and '?' and '#' become
// %3F and %23, so the path can't be mistaken for a query or fragment.
std::string percentEncodePath(const std::string& path) {
    std::string out;
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~' || c == '!' || c == '$' ||
            c == '&' || c == '\'' || c == '(' || c == ')' || c == '*' || c == '+' || c == ',' || c == ';' ||
            c == '=' || c == ':' || c == '@') {
            out += static_cast<char>(c);
        } else {
            // Room for "%XX" plus the terminator.
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    return out;
}

// Replaces each "%" followed by two hex digits with the byte they give, and copies a "%" without
// them as is; for example "a%2Fb%G1" gives "a/b%G1".
std::string percentDecode(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            // Together with the loop's ++i, this skips both hex digits.
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace

URL URL::fileURLWithPath(const std::string& path, bool isDirectory) {
    URL url;
    url.scheme_ = "file";
    url.path_ = normalisedPath(path);
    // The root always counts as a folder.
    url.isDirectory_ = isDirectory || url.path_ == "/";
    return url;
}

// The scheme must be non-empty, start with a letter and hold only letters, digits, '+', '-' and
// '.'. It is lower-cased, so "HTTP:x" gets the scheme "http".
std::optional<URL> URL::fromString(const std::string& text) {
    const auto colon = text.find(':');
    if (colon == std::string::npos || colon == 0) return std::nullopt;
    for (std::size_t i = 0; i < colon; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (!(std::isalnum(c) || c == '+' || c == '-' || c == '.') || (i == 0 && !std::isalpha(c))) return std::nullopt;
    }
    std::string scheme = text.substr(0, colon);
    for (auto& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (scheme == "file") {
        std::string rest = text.substr(colon + 1);
        std::string fragment;
        // The fragment is split off before decoding, so an encoded "%23" becomes part of the path
        // instead of starting a fragment.
        if (const auto hash = rest.find('#'); hash != std::string::npos) {
            fragment = rest.substr(hash + 1);
            rest.erase(hash);
        }
        if (rest.rfind("//", 0) == 0) {
            rest.erase(0, 2);
            const auto slash = rest.find('/');
            rest = slash == std::string::npos ? "/" : rest.substr(slash);  // host part is ignored
        }
        const std::string decoded = percentDecode(rest);
        if (decoded.empty() || decoded[0] != '/') return std::nullopt;
        // A trailing slash marks a folder; fileURLWithPath then strips that slash.
        URL url = fileURLWithPath(decoded, decoded.back() == '/');
        url.fragment_ = std::move(fragment);
        return url;
    }
    URL url;
    url.scheme_ = scheme;
    url.path_ = text.substr(colon + 1);
    url.isDirectory_ = !url.path_.empty() && url.path_.back() == '/';
    return url;
}

std::string URL::path() const {
    // For file URLs, path_ is already decoded and normalised, so it is returned as stored.
    if (isFileURL()) return path_;
    // The path part of "//host/path?query#fragment".
    std::string rest = path_;
    // When path_ starts with "//", the authority is dropped; for example
    // "//example.org/a%20b/?q#f" gives "/a b", and a host without a path gives "".
    if (rest.rfind("//", 0) == 0) {
        const auto slash = rest.find('/', 2);
        rest = slash == std::string::npos ? "" : rest.substr(slash);
    }
    rest = rest.substr(0, rest.find_first_of("?#"));
    rest = percentDecode(rest);
    while (rest.size() > 1 && rest.back() == '/') rest.pop_back();
    return rest;
}

std::string URL::absoluteString() const {
    if (!isFileURL()) return scheme_ + ":" + path_;
    std::string out = "file://" + percentEncodePath(path_);
    // The root already ends in '/'. The fragment is written as stored, without encoding.
    if (isDirectory_ && path_ != "/") out += '/';
    if (!fragment_.empty()) out += "#" + fragment_;
    return out;
}

std::string URL::lastPathComponent() const {
    const std::string p = path();
    // A path without any '/' is returned whole.
    if (p == "/") return "/";
    const auto slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

std::string URL::pathExtension() const {
    const std::string name = lastPathComponent();
    const auto dot = name.rfind('.');
    // A leading dot (".profile") or a trailing dot gives no extension; "archive.tar.gz" gives
    // "gz".
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return "";
    return name.substr(dot + 1);
}

URL URL::appendingPathComponent(const std::string& component, bool isDirectory) const {
    // File URLs are joined and normalised again, so a ".." component is folded away.
    if (isFileURL()) return fileURLWithPath(path_ == "/" ? "/" + component : path_ + "/" + component, isDirectory);
    URL url = *this;
    // Other schemes get the component before any "?query#fragment" tail, with a separating slash
    // added when needed; for example "//h/a?q" plus "b" gives "//h/a/b?q".
    const auto cut = url.path_.find_first_of("?#");
    std::string head = url.path_.substr(0, cut);
    const std::string tail = cut == std::string::npos ? "" : url.path_.substr(cut);
    if (!head.empty() && head.back() != '/') head += '/';
    url.path_ = head + component + (isDirectory ? "/" : "") + tail;
    url.isDirectory_ = isDirectory;
    return url;
}

URL URL::deletingLastPathComponent() const {
    if (isFileURL()) {
        const auto parent = std::filesystem::path(path_).parent_path().string();
        // The result is always a folder, and an empty parent becomes the root.
        return fileURLWithPath(parent.empty() ? "/" : parent, true);
    }
    URL url = *this;
    // The query and fragment are dropped and trailing slashes trimmed before cutting after the
    // last '/'; for example "//h/a/b/?q" gives "//h/a/".
    std::string head = url.path_.substr(0, url.path_.find_first_of("?#"));
    while (head.size() > 1 && head.back() == '/') head.pop_back();
    const auto slash = head.rfind('/');
    url.path_ = slash == std::string::npos ? head : head.substr(0, slash + 1);
    url.isDirectory_ = true;
    return url;
}

URL URL::appendingPathExtension(const std::string& extension) const {
    if (isFileURL()) return fileURLWithPath(path_ + "." + extension, isDirectory_);
    URL url = *this;
    url.path_ += "." + extension;
    return url;
}

URL URL::deletingPathExtension() const {
    const std::string extension = pathExtension();
    if (extension.empty()) return *this;
    // The extension comes from the decoded path, so for file URLs it is cut from the end of path_
    // along with its dot.
    if (isFileURL()) return fileURLWithPath(path_.substr(0, path_.size() - extension.size() - 1), isDirectory_);
    URL url = *this;
    const auto at = url.path_.rfind("." + extension);
    url.path_.erase(at, extension.size() + 1);
    return url;
}
