// The process-wide folder enumerator: walks a preset folder into its file tree, removing
// archive and folder-metadata litter ("__MACOSX", ".DS_Store") from disk on the way.
// Main thread only. Its lines go straight to standard output.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Common/Files/FileTree.h"
#include "Foundation/FileManager.h"

class FileEnumerator : public FileManagerDelegate {
public:
    static FileEnumerator& shared();

    FileManager& defaultFileManager;
    // The manager of every query of a listing; it keeps a current directory of its own, so a
    // listing never changes the process's (which belongs to the host).
    FileManager fileManager;
    FileTree fileTree;

    // Reads the folder at `path` into `fileTree` (root replaced, `filelist` left empty). A path
    // that is not a folder prints one line and leaves the tree as it was.
    virtual void enumerate(const std::string& path);

    // Reports on standard output where the bundle and the system keep their folders and what
    // the resources folder holds; then walks the resources folder into `fileTree`.
    void testFileManager();
    // Ten lines on standard output about the item `path` + "/" + `name`.
    void examineFile(const std::string& name, const std::string& path);
    // [any thread] Fetches `url` one second from now into "download.zip" in the app group's
    // container, reporting each step on standard output.
    void downloadFile(const URL& url);
    // At least two digits below ten ("07"); negative numbers in their plain form.
    static std::string formatNumber(int64_t number);

    FileEnumerator(const FileEnumerator&) = delete;
    FileEnumerator& operator=(const FileEnumerator&) = delete;
    ~FileEnumerator() override = default;

    // True when a path component of `relative` is exactly "__MACOSX" or ".DS_Store".
    static bool isLitter(const std::string& relative);

protected:
    FileEnumerator();

private:
    // Null, after its report, when `path` is not a folder.
    std::shared_ptr<Folder> createRootNode(const std::string& path);
    void createChildNode(const std::string& subpath, const std::string& path);
};
