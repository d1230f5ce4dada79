// A URL: file URLs hold an absolute path; other schemes keep their text as given.
#pragma once

#include <optional>
#include <string>

class URL {
public:
    // A relative path is taken against the current folder.
    static URL fileURLWithPath(const std::string& path, bool isDirectory = false);
    // Parses "scheme:rest"; "file://" URLs are percent-decoded into their path, a "#fragment" kept
    // apart. Null without a scheme.
    static std::optional<URL> fromString(const std::string& text);

    bool isFileURL() const { return scheme_ == "file"; }
    bool hasDirectoryPath() const { return isDirectory_; }
    // File URLs: the decoded path without a trailing slash ("/" for the root).
    std::string path() const;
    std::string absoluteString() const;
    std::string lastPathComponent() const;
    std::string pathExtension() const;

    URL appendingPathComponent(const std::string& component, bool isDirectory = false) const;
    URL deletingLastPathComponent() const;
    URL appendingPathExtension(const std::string& extension) const;
    URL deletingPathExtension() const;

    friend bool operator==(const URL&, const URL&) = default;

private:
    URL() = default;
    std::string scheme_;
    std::string path_;  // file URLs: decoded absolute path; others: everything after "scheme:"
    bool isDirectory_ = false;
    std::string fragment_;  // file URLs: the text after '#', as given
};
