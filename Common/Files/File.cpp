/*
 * Implements a File node: path arithmetic on its slash-separated subpath, typed lookups in its
 * attribute map, and the text the tree prints or builds. Local helpers split the subpath into
 * non-empty components, and setSubpath() uses them to derive the depth that list(), dumpout() and
 * the depth attribute of xml() report. Each attribute getter finds its key through attribute<T>().
 * When the key is missing, it falls back to -1, "(invalid attribute)" or the current date. The
 * dump, xml and list writers only read the node, and xml and list append to a string the caller
 * owns.
 */
#include "Common/Files/File.h"

#include "Foundation/ByteCountFormatter.h"
#include "Foundation/DateFormatter.h"
#include "Foundation/Describe.h"
#include "Foundation/URL.h"

using kivo::describe;

namespace {

constexpr const char* kInvalidAttribute = "(invalid attribute)";

// Path components of a relative path; empty components ("A//B", "Sub/") are ignored.
std::vector<std::string_view> pathComponents(std::string_view path) {
    std::vector<std::string_view> components;
    std::size_t start = 0;
    // The loop runs while start is at or before the end, so the text after the last slash is still
    // read. For "A//B" it takes "A", skips the empty run at index 2, takes "B", and then start 5
    // ends the loop.
    while (start <= path.size()) {
        const auto slash = path.find('/', start);
        const auto end = slash == std::string_view::npos ? path.size() : slash;
        if (end > start) components.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return components;
}

std::string lastPathComponent(std::string_view path) {
    const auto components = pathComponents(path);
    // Only slashes, as in "/" or "//", give "/". The empty path gives "", and "A/B/" gives "B"
    // because the trailing empty part is dropped.
    if (components.empty()) return path.empty() ? std::string() : std::string("/");
    return std::string(components.back());
}

std::string deletingLastPathComponent(std::string_view path) {
    const auto components = pathComponents(path);
    std::string parent;
    // All but the last component are joined with single slashes: "A//B/c" gives "A/B", a single
    // component gives "", and a leading slash is lost.
    for (std::size_t i = 0; i + 1 < components.size(); ++i) {
        if (i) parent += '/';
        parent += components[i];
    }
    return parent;
}

template <typename T>
const T* attribute(const FileAttributes& attributes, const char* key) {
    const auto it = attributes.find(key);
    // Null when the key is absent; otherwise the result of get<T>() on the stored value.
    return it == attributes.end() ? nullptr : it->second.get<T>();
}

std::string formatDate(const PropertyListDate* date) {
    if (!date) return kInvalidAttribute;
    DateFormatter formatter;
    formatter.setDateStyle(DateFormatter::Style::medium);
    formatter.setTimeStyle(DateFormatter::Style::medium);
    // Medium date and time in a fixed locale, so the text does not follow the user's settings.
    formatter.setLocale("en_US");
    return formatter.string(*date);
}

}  // namespace

void File::setSubpath(std::string value) {
    subpath_ = std::move(value);
    setSubpathDepth();
}

void File::setSubpathDepth() {
    const auto components = pathComponents(subpath_);
    // Depth is the number of components minus one. "c.txt" is 0, "A/B/c.txt" is 2, and an empty
    // subpath is 0 too.
    _indent = components.empty() ? 0 : static_cast<int64_t>(components.size()) - 1;
}

// With an empty subpath this ends in a slash: rootpath "/root" gives "/root/".
std::string File::getFilePath() const { return rootpath + "/" + subpath_; }

std::string File::getFileName() const {
    if (!subpath_.empty()) return lastPathComponent(subpath_);
    // A node with no subpath takes its name from the last component of rootpath.
    return URL::fileURLWithPath(rootpath).lastPathComponent();
}

std::string File::getFileExtension() const {
    const std::string name = lastPathComponent(subpath_);
    const auto dot = name.rfind('.');
    // No dot, a leading dot as in ".profile", or a trailing dot as in "name." gives no extension.
    // "a.tar.gz" gives "gz".
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return {};
    return name.substr(dot + 1);
}

std::string File::getParentPath() const { return deletingLastPathComponent(subpath_); }

int64_t File::getSystemFileNumber() const {
    const auto* number = attribute<int64_t>(attributes, NSFileSystemFileNumber);
    return number ? *number : -1;
}

std::string File::getSystemFileNumberFormatted() const {
    const auto* number = attribute<int64_t>(attributes, NSFileSystemFileNumber);
    return number ? std::to_string(*number) : kInvalidAttribute;
}

PropertyListDate File::getModificationDate() const {
    const auto* date = attribute<PropertyListDate>(attributes, NSFileModificationDate);
    // A missing date answers with the current time, so two calls on such a node may differ.
    return date ? *date : PropertyListDate::now();
}

std::string File::getModifiedDateFormatted() const {
    return formatDate(attribute<PropertyListDate>(attributes, NSFileModificationDate));
}

PropertyListDate File::getCreationDate() const {
    const auto* date = attribute<PropertyListDate>(attributes, NSFileCreationDate);
    return date ? *date : PropertyListDate::now();
}

std::string File::getCreationDateFormatted() const {
    return formatDate(attribute<PropertyListDate>(attributes, NSFileCreationDate));
}

int64_t File::getFileSize() const {
    const auto* size = attribute<int64_t>(attributes, NSFileSize);
    return size ? *size : -1;
}

std::string File::getFileSizeFormatted() const {
    const auto* size = attribute<int64_t>(attributes, NSFileSize);
    return size ? ByteCountFormatter::string(*size, ByteCountFormatter::CountStyle::file) : kInvalidAttribute;
}

void File::makeExpandedList(std::vector<std::shared_ptr<File>>& list) {
    // Appends nothing when the node is not owned by a shared_ptr; otherwise a plain node adds only
    // itself.
    if (auto self = weak_from_this().lock()) list.push_back(std::move(self));
}

void File::setExpanded(bool value) { _expanded = isDirectory ? value : false; }

void File::findFileWithUID(const std::string& uid, std::shared_ptr<File>& found) {
    const std::string number = getSystemFileNumberFormatted();
    // The match is on text: uid "42" finds file number 42, but "042" does not.
    if (uid != number) return;
    found = weak_from_this().lock();
    printFileTreeLine(std::string(isDirectory ? "FileTree: The following folder was found: "
                                              : "FileTree: The following file was found: ") +
                      " " + number + " " + getFileName());
}

void File::dumpout() const {
    const std::string prefix = fileTreeIndent(_indent);
    const std::string item = prefix + "<item id=" + getIDFormatted();
    printFileTreeLine(item + " filename='" + getFileName() + "' />");
    // The base class's dump comes between the short item line and the full-state line.
    FileBase::dumpout();
    printFileTreeLine(item + " uid=" + std::to_string(uid) + " parent='" + describe(parent) + "' rootpath='" +
                      rootpath + "' subpath='" + subpath_ + "' exists=" + describe(exists) +
                      " isDirectory=" + describe(isDirectory) + " isWritable=" + describe(isWritable) +
                      " isReadeble=" + describe(isReadeble) + " isExecutable=" + describe(isExecutable) +
                      " isDeleteble=" + describe(isDeleteble) + " attributes='" + describe(attributes) + "' />");
    // One more line for each entry of ownProperties(), which is virtual and so can be overridden.
    for (const auto& line : ownProperties()) printPropertyLine(line);
}

void File::printPropertyLine(const PropertyLine& line) const {
    printFileTreeLine(fileTreeIndent(_indent) + "<item id=" + getIDFormatted() + " label='" + line.label +
                      "' type='" + line.type + "' value='" + line.value + "' />");
}

std::vector<File::PropertyLine> File::ownProperties() const {
    return {
        {"uid", "NSNumber", std::to_string(uid)},
        {"parent", "Optional<File>", describe(parent)},
        {"rootpath", "String", rootpath},
        {"subpath", "String", subpath_},
        {"exists", "Bool", describe(exists)},
        {"isDirectory", "Bool", describe(isDirectory)},
        {"isWritable", "Bool", describe(isWritable)},
        {"isReadeble", "Bool", describe(isReadeble)},
        {"isExecutable", "Bool", describe(isExecutable)},
        {"isDeleteble", "Bool", describe(isDeleteble)},
        {"attributes", "Dictionary<NSFileAttributeKey, Any>", describe(attributes)},
    };
}

void File::xml(std::string& result, int64_t indent) const {
    // Tabs follow the indent argument, while the depth attribute reports the node's own depth from
    // its subpath.
    result += "\n" + fileTreeIndent(indent) + "<file name='" + getFileName() + "' size='" + getFileSizeFormatted() +
              "' created='" + getCreationDateFormatted() + "' modified='" + getModifiedDateFormatted() +
              "' depth='" + std::to_string(_indent) + "' />";
}

void File::list(std::string& result) const {
    result += fileTreeIndent(_indent);
    // The kind of entry follows the flag, not the node's class.
    if (!isDirectory)
        result += "<file id='" + std::to_string(getSystemFileNumber()) + "' name='" + getFileName() + "' size='" +
                  getFileSizeFormatted();
    else
        result += "<folder id='" + std::to_string(getSystemFileNumber()) + "' name='" + getFileName() +
                  "' subpath='" + subpath_;
    // This shared tail closes either the file or the folder element, adding the dates and depth.
    result += "' created='" + getCreationDateFormatted() + "' modified='" + getModifiedDateFormatted() +
              "' depth='" + std::to_string(_indent) + "' />";
}
