/*
 * Builds the file tree of a folder. enumerate points the private file manager at the folder and
 * creates the root with createRootNode. It then walks every entry, deleting litter through the
 * default manager and adding the rest with createChildNode, which links each node under its parent
 * through FileTree::findParent. Each node's depth is taken from the walker's level, and filelist,
 * which the walk uses to find parents, is cleared at the end.
 */
#include "Common/Files/FileEnumerator.h"

#include "Foundation/Describe.h"

FileEnumerator& FileEnumerator::shared() {
    static FileEnumerator* instance = new FileEnumerator();  // lives until the process ends
    return *instance;
}

FileEnumerator::FileEnumerator() : defaultFileManager(FileManager::defaultManager()) {
    // The private manager reports back to this object as its delegate.
    fileManager.delegate = this;
}

// Splits on '/' and tests every component. "a/__MACOSX/b.png" and ".DS_Store" are litter, but
// "x.DS_Store" is not. An empty string yields one empty component and is not litter.
bool FileEnumerator::isLitter(const std::string& relative) {
    std::size_t start = 0;
    // Using <= means the empty component after a trailing '/' is checked too.
    while (start <= relative.size()) {
        std::size_t end = relative.find('/', start);
        if (end == std::string::npos) end = relative.size();
        const std::string_view component(relative.data() + start, end - start);
        if (component == "__MACOSX" || component == ".DS_Store") return true;
        start = end + 1;
    }
    return false;
}

void FileEnumerator::enumerate(const std::string& path) {
    // The private manager's current directory becomes path, and the manager's resulting current
    // directory is recorded as basePath.
    if (!fileManager.changeCurrentDirectoryPath(path)) {
        printFileTreeLine("Error: Could not set current path '" + path + "' for the file manager.");
        return;
    }
    const std::string basePath = fileManager.currentDirectoryPath();
    auto walk = fileManager.enumerator(path);
    if (!walk) return;
    auto root = createRootNode(path);
    if (!root) return;

    fileTree.basePath = basePath;
    fileTree.root = root;
    fileTree.filelist.clear();
    // The walker's attributes for the top folder overwrite the ones createRootNode read.
    root->attributes = walk->directoryAttributes();

    for (;;) {
        const auto entry = walk->nextObject();
        // The loop ends only here, when nextObject yields no entry, so this warning closes every
        // completed walk.
        if (!entry) {
            printFileTreeLine("WARNUNG:  Unbekannter Typ des Dateiobjektes oder <nil>.");
            break;
        }
        if (isLitter(*entry)) {
            // Removal goes through the default manager with the full path. A failure is printed,
            // and the entry is skipped either way.
            auto removed = defaultFileManager.removeItem(path + "/" + *entry);
            if (!removed) printFileTreeLine(removed.error().localizedDescription());
            continue;
        }
        createChildNode(*entry, path);
        if (fileTree.filelist.empty()) continue;
        const auto& node = fileTree.filelist.back();
        // The walker's level minus one becomes the row depth. It overrides whatever setSubpath
        // set, with a warning when the two differ.
        const int64_t level = walk->level() - 1;
        if (node->_indent != level)
            printFileTreeLine("WARNUNG: Die Verschachtelungstiefe unterscheidet sich! ( indent: " +
                              std::to_string(node->_indent) + " / level: " + std::to_string(level) + " )");
        node->_indent = level;
    }
    fileTree.filelist.clear();
}

std::shared_ptr<Folder> FileEnumerator::createRootNode(const std::string& path) {
    bool isDirectory = false;
    const bool exists = fileManager.fileExists(path, isDirectory);
    // A missing path also leaves isDirectory false, so it ends here too.
    if (!isDirectory) {
        printFileTreeLine("Root muss ein Ordner sein.");
        return nullptr;
    }
    auto root = Folder::make();
    root->_indent = 0;
    root->_expanded = true;
    root->parent.reset();
    root->rootpath = path;
    root->exists = exists;
    root->isDirectory = isDirectory;
    root->isReadeble = fileManager.isReadableFile(path);
    root->isWritable = fileManager.isWritableFile(path);
    root->isExecutable = fileManager.isExecutableFile(path);
    root->isDeleteble = fileManager.isDeletableFile(path);
    if (auto attributes = fileManager.attributesOfItem(path))
        root->attributes = std::move(*attributes);
    else
        printFileTreeLine(attributes.error().localizedDescription());
    // The file number becomes the node's uid, the text findFileWithUID matches later.
    root->uid = root->getSystemFileNumber();
    return root;
}

void FileEnumerator::createChildNode(const std::string& subpath, const std::string& path) {
    const std::string full = path + "/" + subpath;
    bool isDirectory = false;
    const bool exists = fileManager.fileExists(full, isDirectory);
    // Directories become Folder nodes so that later entries can be linked below them.
    std::shared_ptr<File> node = isDirectory ? std::shared_ptr<File>(Folder::make()) : File::make();
    node->exists = exists;
    node->isDirectory = isDirectory;
    node->rootpath = path;
    node->setSubpath(subpath);
    // findParent reads the _indent and subpath that setSubpath set, so it must run after it. It
    // searches only the nodes added before this one.
    fileTree.findParent(node);
    fileTree.filelist.push_back(node);
    node->isReadeble = fileManager.isReadableFile(full);
    node->isWritable = fileManager.isWritableFile(full);
    node->isExecutable = fileManager.isExecutableFile(full);
    node->isDeleteble = fileManager.isDeletableFile(full);
    if (auto attributes = fileManager.attributesOfItem(full))
        node->attributes = std::move(*attributes);
    else
        printFileTreeLine(attributes.error().debugDescription());
    node->uid = node->getSystemFileNumber();
}
