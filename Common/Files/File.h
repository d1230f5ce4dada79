// One file-system entry of a listed folder: where it lies, its flags and attribute map, the link
// to its folder, and the getters that derive name, extension, file number, dates and size.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Common/Files/FileBase.h"
#include "Foundation/FileManager.h"
#include "Foundation/PropertyList.h"

class File : public FileBase, public std::enable_shared_from_this<File> {
public:
    static std::shared_ptr<File> make() { return std::shared_ptr<File>(new File()); }

    int64_t uid = -1;                 // the entry's file number; -1 until set or when unreadable
    std::weak_ptr<File> parent;       // the containing folder; absent for the root
    std::string rootpath;             // the listed folder, the same in every node of a tree
    bool exists = false;
    bool isDirectory = false;
    bool isWritable = false;
    bool isReadeble = false;
    bool isExecutable = false;
    bool isDeleteble = false;
    FileAttributes attributes;        // as the file manager reported it; empty when unreadable

    // The path relative to `rootpath`; every assignment recomputes `_indent`.
    const std::string& subpath() const { return subpath_; }
    void setSubpath(std::string value);

    std::string getFilePath() const;   // rootpath + "/" + subpath
    std::string getFileName() const;
    std::string getFileExtension() const;
    std::string getParentPath() const;
    // The attribute getters answer with neutral values when the map is empty or lacks the
    // key: -1, "(invalid attribute)", the current date.
    int64_t getSystemFileNumber() const;
    std::string getSystemFileNumberFormatted() const;
    PropertyListDate getModificationDate() const;
    std::string getModifiedDateFormatted() const;
    PropertyListDate getCreationDate() const;
    std::string getCreationDateFormatted() const;
    int64_t getFileSize() const;
    std::string getFileSizeFormatted() const;

    // Appends the node's visible rows to `list`.
    virtual void makeExpandedList(std::vector<std::shared_ptr<File>>& list);
    // A directory takes `value`; a plain file always ends collapsed.
    virtual void setExpanded(bool value);
    // Sets `found` to this node when its file number text equals `uid`, and prints a found-line.
    virtual void findFileWithUID(const std::string& uid, std::shared_ptr<File>& found);

    void dumpout() const override;
    // Nested mark-up of the node, appended to `result` behind `indent` tabs.
    virtual void xml(std::string& result, int64_t indent = 0) const;
    // The node's flat entry, appended to `result` behind `_indent` tabs.
    virtual void list(std::string& result) const;

protected:
    File() = default;
    std::string_view className() const override { return "File"; }

    // One line of the dump per stored property that the object's own class declares.
    struct PropertyLine {
        std::string label;
        std::string type;
        std::string value;
    };
    virtual std::vector<PropertyLine> ownProperties() const;
    void printPropertyLine(const PropertyLine& line) const;

private:
    void setSubpathDepth();

    std::string subpath_;
};
