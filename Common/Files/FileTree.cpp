/*
 * Maintains one listed folder's tree and its flat row list. During a walk, findParent links each
 * new node under a folder already in filelist. Afterwards the page and path methods collapse the
 * whole tree, find a node by identifier, expand it and rebuild filelist as its visible rows. The
 * output methods turn the tree or the rows into dumps and mark-up.
 */
#include "Common/Files/FileTree.h"

namespace {

// Sets both directions of the link: the parent is held weakly (it is read with lock()), and the
// child is held strongly in children.
void linkTo(const std::shared_ptr<Folder>& folder, const std::shared_ptr<File>& file) {
    file->parent = folder;
    folder->children.push_back(file);
}

// The parents of `node`, nearest first, until `visit` returns false or they run out. The walk
// is bounded by the node's depth so that a parent link written by hand cannot loop it forever.
template <typename Visit>
void forEachAncestor(const File& node, Visit visit) {
    auto current = node.parent.lock();
    // For a subpath such as "a/b", the walk takes at most five steps.
    for (std::size_t steps = 0; current && steps <= node.subpath().size() + 1; ++steps) {
        if (!visit(current)) return;
        current = current->parent.lock();
    }
}

}  // namespace

bool FileTree::belongsToRoot(const File& folder) const {
    bool reached = false;
    forEachAncestor(folder, [&](const std::shared_ptr<File>& ancestor) {
        // Stops at the first ancestor that is the current root. The result is false when the chain
        // ends without reaching it, as for nodes under a previous root.
        reached = ancestor == root;
        return !reached;
    });
    return reached;
}

void FileTree::findParent(const std::shared_ptr<File>& file) {
    if (!file || !root) return;
    // The root never has a parent, so every ancestor walk stops at it.
    root->parent.reset();
    // Entries at depth 0 skip the search and go straight to the root.
    const std::string parentPath = file->_indent < 1 ? std::string() : file->getParentPath();
    if (!parentPath.empty()) {
        // The folder added last wins; folders of a dropped tree (stale rows of the previous
        // listing) are passed over, so no entry is linked into a tree that is already gone.
        for (auto it = filelist.rbegin(); it != filelist.rend(); ++it) {
            if (!*it || !(*it)->isDirectory || (*it)->subpath() != parentPath) continue;
            auto folder = std::dynamic_pointer_cast<Folder>(*it);
            if (folder && belongsToRoot(*folder)) {
                linkTo(folder, file);
                return;
            }
        }
    }
    linkTo(root, file);
}

void FileTree::clearList() { filelist.clear(); }

void FileTree::makeExpandedList() {
    filelist.clear();
    if (!root) return;
    for (const auto& child : root->children) child->makeExpandedList(filelist);
}

void FileTree::setExpanded(bool value) {
    if (!root) return;
    for (const auto& child : root->children) child->setExpanded(value);
}

void FileTree::dumpout() const {
    for (const auto& node : filelist) {
        if (!node) continue;
        node->dumpout();
        if (node == root) return;
    }
}

void FileTree::dumpoutRoot() const {
    if (root) root->dumpout();
}

std::string FileTree::xml() const {
    std::string result;
    if (root) root->xml(result, 0);
    return result;
}

std::string FileTree::list() const {
    std::string result = "\n<!-- file list -->\n<files basepath='" + basePath + "'>";
    for (const auto& node : filelist) {
        if (!node) continue;
        result += "\n\t";
        node->list(result);
    }
    return result + "\n</files>";
}

std::shared_ptr<File> FileTree::findFileWithUID(const std::string& uid) {
    // The root identifier is answered before the null check, so it returns the root, even a null
    // one, and prints a found-line.
    if (uid == NSFileProviderRootContainerItemIdentifier) {
        printFileTreeLine("FileTree: The file (root) was found :  " + uid);
        return root;
    }
    if (!root) return nullptr;
    std::shared_ptr<File> found;
    // The root itself is never compared: only its subtree is searched, in pre-order, and the first
    // match wins.
    for (const auto& child : root->children) {
        child->findFileWithUID(uid, found);
        if (found) break;
    }
    return found;
}

void FileTree::expandRoot() {
    if (!root) return;
    root->_expanded = true;
    makeExpandedList();
}

void FileTree::makeExpandedPage(const std::string& identifier) {
    if (!root) return;
    // Every folder is collapsed and the rows are emptied first, so only the requested page ends up
    // expanded.
    setExpanded(false);
    filelist.clear();
    if (identifier == NSFileProviderRootContainerItemIdentifier) {
        expandRoot();
        printFileTreeLine("FileTree: Root node was expanded.");
        return;
    }
    expandFolderPage(identifier);
}

std::shared_ptr<File> FileTree::expandFolderPage(const std::string& identifier) {
    const auto node = findFileWithUID(identifier);
    if (!node) {
        printFileTreeLine("Warning: The file was not found.");
        return nullptr;
    }
    // A plain file is marked collapsed and adds no rows.
    if (!std::dynamic_pointer_cast<Folder>(node)) {
        node->_expanded = false;
        printFileTreeLine("Warning: The file cannot become expanded.");
        return nullptr;
    }
    node->_expanded = true;
    // Callers collapse the tree beforehand, so the rows are the folder's own row followed by one
    // row per child.
    node->makeExpandedList(filelist);
    return node;
}

void FileTree::makeExpandedPath(const std::string& identifier) {
    setExpanded(false);
    filelist.clear();
    const bool rootIdentifier = identifier == NSFileProviderRootContainerItemIdentifier;
    // Both container identifiers give the root page; a missing root leaves filelist empty.
    if (rootIdentifier || identifier == NSFileProviderWorkingSetContainerItemIdentifier) {
        if (!root) return;
        expandRoot();
        printFileTreeLine(std::string("FileTree: (") + identifier + ") Root node was expanded.");
        return;
    }
    const auto folder = expandFolderPage(identifier);
    if (!folder) return;
    // Open every folder above it, up to the root inclusive; the rows stay the folder's page.
    forEachAncestor(*folder, [&](const std::shared_ptr<File>& ancestor) {
        ancestor->_expanded = true;
        return ancestor != root;
    });
}
