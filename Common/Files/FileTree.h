// The tree of one listed folder: its root node and `filelist`, the flat rows a table shows (a
// folder's contents follow it only while it is expanded). Belongs to the main thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Common/Files/File.h"
#include "Common/Files/Folder.h"

// Container identifiers in the form of the file-provider interface, used as plain texts.
inline constexpr const char* NSFileProviderRootContainerItemIdentifier = "NSFileProviderRootContainerItemIdentifier";
inline constexpr const char* NSFileProviderWorkingSetContainerItemIdentifier =
    "NSFileProviderWorkingSetContainerItemIdentifier";

class FileTree {
public:
    FileTree() = default;
    virtual ~FileTree() = default;

    std::string basePath;                        // the folder last walked
    std::shared_ptr<Folder> root;                // replaced at the start of every walk
    std::vector<std::shared_ptr<File>> filelist; // during a walk the nodes so far; afterwards the rows

    // Links `file` below its folder: the root for a top-level entry, else the folder of
    // `filelist` (searched from the end) whose subpath is the entry's parent path and which
    // belongs to the current root; the root when none does. Without a root the node stays
    // unlinked. Does not add `file` to `filelist`.
    virtual void findParent(const std::shared_ptr<File>& file);
    virtual void clearList();
    // Rebuilds `filelist` as the visible rows below the root.
    virtual void makeExpandedList();
    // Expands or collapses every folder below the root.
    virtual void setExpanded(bool value);

    // Prints every node of `filelist`, a folder with its subtree; stops after the root.
    virtual void dumpout() const;
    // Prints the root's dump, which covers the whole tree; nothing without a root.
    virtual void dumpoutRoot() const;
    // The nested mark-up of the whole tree; empty without a root.
    virtual std::string xml() const;
    // The flat mark-up of `filelist`.
    virtual std::string list() const;

    // The node for a container identifier or a file number text; null when none matches.
    virtual std::shared_ptr<File> findFileWithUID(const std::string& uid);
    // `filelist` becomes the root's direct children, or one folder and its direct children.
    virtual void makeExpandedPage(const std::string& identifier);
    // As makeExpandedPage, also for the working set, and opens the path from the root down.
    virtual void makeExpandedPath(const std::string& identifier);

private:
    bool belongsToRoot(const File& folder) const;
    void expandRoot();
    // The page of the folder with that number appended to `filelist`; null, with a warning,
    // when the number names a plain file or nothing.
    std::shared_ptr<File> expandFolderPage(const std::string& identifier);
};
