// A directory entry with its child nodes, in the order the tree linked them.
#pragma once

#include <memory>
#include <vector>

#include "Common/Files/File.h"

class Folder : public File {
public:
    static std::shared_ptr<Folder> make() { return std::shared_ptr<Folder>(new Folder()); }

    std::vector<std::shared_ptr<File>> children;

    // Appends the folder and, only while it is expanded, its children's visible rows.
    void makeExpandedList(std::vector<std::shared_ptr<File>>& list) override;
    // Sets the folder and its whole subtree, expanded or not.
    void setExpanded(bool value) override;
    // The folder itself, then its children in pre-order, until something is found.
    void findFileWithUID(const std::string& uid, std::shared_ptr<File>& found) override;

    // The file dump, then the children line and the dump of every child.
    void dumpout() const override;
    // The whole subtree, whatever the expanded flags say.
    void xml(std::string& result, int64_t indent = 0) const override;

protected:
    Folder() = default;
    std::string_view className() const override { return "Folder"; }
    std::vector<PropertyLine> ownProperties() const override;
};
