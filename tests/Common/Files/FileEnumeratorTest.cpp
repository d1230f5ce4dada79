/*
 * Tests FileEnumerator::enumerate, which walks a folder into the shared FileTree of Folder and
 * File nodes and removes litter on the way. Also tests the isLitter rule and FileManager's text
 * reading and item removal. makeFactory builds a folder with presets in several spellings, litter,
 * a sub-folder, a link to it and a dangling link; nodesBySubpath flattens the tree by subpath so
 * each node can be checked against lstat. The tests also check that enumerate leaves the process's
 * working directory alone, moves the file manager's directory to the walked folder and keeps the
 * earlier tree when given no folder.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>

#include "Common/Files/FileEnumerator.h"
#include "support/TestHelpers.h"

namespace fs = std::filesystem;
using kivo::test::StdoutCapture;
using kivo::test::TempDir;
using kivo::test::writeText;

namespace {

// The factory folder of the fixture: presets of several spellings, litter, a sub-folder, a link
// to it and a dangling link.
fs::path makeFactory(const fs::path& base) {
    const fs::path f = base / "Factory";
    fs::create_directories(f / "Sub");
    fs::create_directories(f / "__MACOSX");
    for (const char* name : {"a.aupreset", "b.AuPreset", "c.fullstate", "notes.txt", "x.aupreset.bak", ".hidden.aupreset",
                             ".DS_Store", "__MACOSX/junk", "keep.DS_Store.aupreset", "not__MACOSX", "Sub/info.txt",
                             "Sub/d.aupreset"})
        writeText(f / name, "data");
    // The relative target "Sub" resolves inside the factory folder, so the link points at the real
    // sub-folder.
    fs::create_directory_symlink("Sub", f / "LinkToSub");
    fs::create_symlink("nowhere", f / "dangling.aupreset");
    return f;
}

// visit is held in a std::function so the lambda can call itself. It only descends into Folder
// nodes, so a folder node without children adds nothing below it.
std::map<std::string, std::shared_ptr<File>> nodesBySubpath(const FileTree& tree) {
    std::map<std::string, std::shared_ptr<File>> nodes;
    std::function<void(const std::shared_ptr<Folder>&)> visit = [&](const std::shared_ptr<Folder>& folder) {
        for (const auto& child : folder->children) {
            nodes[child->subpath()] = child;
            if (auto sub = std::dynamic_pointer_cast<Folder>(child)) visit(sub);
        }
    };
    if (tree.root) visit(tree.root);
    return nodes;
}

}  // namespace

TEST(FileEnumerator, ListingBuildsTreeAndRemovesOnlyLitter) {
    TempDir dir;
    const fs::path factory = makeFactory(dir.path());
    const fs::path cwdBefore = fs::current_path();
    auto& enumerator = FileEnumerator::shared();

    StdoutCapture capture;
    enumerator.enumerate(factory.string());
    const std::string out = capture.take();

    // The only printed line is the walk's end-of-listing warning; the walk is otherwise silent.
    EXPECT_EQ(out, "WARNUNG:  Unbekannter Typ des Dateiobjektes oder <nil>.\n");
    EXPECT_EQ(fs::current_path(), cwdBefore);
    EXPECT_EQ(enumerator.fileManager.currentDirectoryPath(), factory.string());
    EXPECT_EQ(enumerator.fileTree.basePath, factory.string());
    // filelist stays empty until makeExpandedList is called.
    EXPECT_TRUE(enumerator.fileTree.filelist.empty());
    // .DS_Store and the whole __MACOSX folder are deleted, while names that only contain those
    // words are kept.
    EXPECT_FALSE(fs::exists(factory / ".DS_Store"));
    EXPECT_FALSE(fs::exists(factory / "__MACOSX"));
    EXPECT_TRUE(fs::exists(factory / "keep.DS_Store.aupreset"));
    EXPECT_TRUE(fs::exists(factory / "not__MACOSX"));

    const auto& root = enumerator.fileTree.root;
    ASSERT_TRUE(root);
    EXPECT_TRUE(root->_expanded);
    EXPECT_EQ(root->_indent, 0);
    EXPECT_EQ(root->subpath(), "");
    EXPECT_EQ(root->rootpath, factory.string());
    struct stat st {};
    ASSERT_EQ(::stat(factory.c_str(), &st), 0);
    // The root's uid is the inode of the walked folder; the loop below uses lstat, so link nodes
    // carry their own inode, not their target's.
    EXPECT_EQ(root->uid, static_cast<int64_t>(st.st_ino));

    // Children of each folder in name order; every node below the root.
    std::vector<std::string> top;
    for (const auto& child : root->children) top.push_back(child->subpath());
    // Names sort by byte value, so the dot name comes first and uppercase comes before lowercase.
    // Nothing is filtered by extension or by a leading dot.
    EXPECT_EQ(top, (std::vector<std::string>{".hidden.aupreset", "LinkToSub", "Sub", "a.aupreset", "b.AuPreset", "c.fullstate",
                                             "dangling.aupreset", "keep.DS_Store.aupreset", "not__MACOSX", "notes.txt",
                                             "x.aupreset.bak"}));
    auto nodes = nodesBySubpath(enumerator.fileTree);
    // 11 top-level nodes plus Sub's two children give 13; the link to Sub adds none, so links are
    // not followed.
    EXPECT_EQ(nodes.size(), 13u);
    for (const auto& [subpath, node] : nodes) {
        EXPECT_FALSE(node->_expanded) << subpath;
        struct stat ls {};
        ASSERT_EQ(::lstat((factory / subpath).c_str(), &ls), 0) << subpath;
        EXPECT_EQ(node->uid, static_cast<int64_t>(ls.st_ino)) << subpath;
    }
    const auto sub = std::dynamic_pointer_cast<Folder>(nodes.at("Sub"));
    ASSERT_TRUE(sub);
    ASSERT_EQ(sub->children.size(), 2u);
    EXPECT_EQ(sub->children[0]->subpath(), "Sub/d.aupreset");
    // _indent counts depth below the root: the root's children have 0, Sub's children 1.
    EXPECT_EQ(sub->children[0]->_indent, 1);
    EXPECT_EQ(sub->children[0]->parent.lock(), nodes.at("Sub"));
    EXPECT_EQ(nodes.at("a.aupreset")->parent.lock(), root);
    EXPECT_EQ(nodes.at("a.aupreset")->_indent, 0);

    const auto link = std::dynamic_pointer_cast<Folder>(nodes.at("LinkToSub"));
    ASSERT_TRUE(link) << "a link to a folder is a folder node";
    EXPECT_TRUE(link->children.empty());
    const auto& dangling = nodes.at("dangling.aupreset");
    EXPECT_FALSE(std::dynamic_pointer_cast<Folder>(dangling));
    // exists is false for a link whose target is missing, though the link itself is on disk.
    EXPECT_FALSE(dangling->exists);
    EXPECT_TRUE(nodes.at("a.aupreset")->exists);
    EXPECT_TRUE(nodes.at("a.aupreset")->isReadeble);
    EXPECT_TRUE(nodes.at("a.aupreset")->isDeleteble);

    enumerator.fileTree.makeExpandedList();
    // Only the root is expanded, so the list holds the 11 top-level nodes and leaves out Sub's
    // children.
    EXPECT_EQ(enumerator.fileTree.filelist.size(), 11u);
}

TEST(FileEnumerator, PathThatIsNoFolderKeepsPreviousTree) {
    TempDir dir;
    fs::create_directories(dir.path() / "User");
    writeText(dir.path() / "User" / "u.aupreset", "u");
    writeText(dir.path() / "plain", "x");
    auto& enumerator = FileEnumerator::shared();
    {
        StdoutCapture quiet;
        enumerator.enumerate((dir.path() / "User").string());
    }
    const auto root = enumerator.fileTree.root;
    const std::string base = enumerator.fileTree.basePath;
    // A plain file and a missing path fail the same way: one error line, and the tree, base path
    // and manager directory keep the earlier walk's values.
    for (const fs::path& bad : {dir.path() / "plain", dir.path() / "missing"}) {
        StdoutCapture capture;
        enumerator.enumerate(bad.string());
        EXPECT_EQ(capture.take(), "Error: Could not set current path '" + bad.string() + "' for the file manager.\n");
        EXPECT_EQ(enumerator.fileTree.root, root);
        EXPECT_EQ(enumerator.fileTree.basePath, base);
        EXPECT_EQ(enumerator.fileManager.currentDirectoryPath(), (dir.path() / "User").string());
    }
}

TEST(FileEnumerator, LitterMatchesWholeComponentsOnly) {
    const std::pair<const char*, bool> cases[] = {
        {".DS_Store", true},        {"Sub/.DS_Store", true},     {"__MACOSX", true},
        {"__MACOSX/a/b", true},     {"my.DS_Store.aupreset", false}, {"not__MACOSX", false},
        {"__macosx", false},        {".ds_store", false},        {"a/__MACOSX/x", true},
    };
    // Only a whole path component matches, and case counts, so "__macosx" and
    // "my.DS_Store.aupreset" are not litter.
    for (const auto& [path, litter] : cases) EXPECT_EQ(FileEnumerator::isLitter(path), litter) << path;
}

TEST(FileManagerWalk, TextFilesAndRemoval) {
    TempDir dir;
    struct Case {
        std::string bytes;
        std::optional<std::string> text;
    };
    // Valid input in each encoding gives UTF-8 text; invalid or cut-off bytes give no text; an
    // empty file gives "", not nullopt.
    const Case cases[] = {
        {"plain", "plain"},
        {"\xEF\xBB\xBFwith bom\n", "with bom\n"},
        {std::string("\xFF\xFEh\0\xE4\0", 6), "h\xC3\xA4"},
        {std::string("\xFE\xFF\0h\xD8\x3D\xDE\x00", 8), "h\xF0\x9F\x98\x80"},
        {"\xC3(", std::nullopt},
        {std::string("\xFF\xFEh", 3), std::nullopt},
        {"", ""},
    };
    FileManager manager;
    for (const auto& c : cases) {
        writeText(dir.path() / "t.txt", c.bytes);
        auto text = manager.contentsOfTextFile((dir.path() / "t.txt").string());
        EXPECT_EQ(text.has_value(), c.text.has_value());
        if (text && c.text) { EXPECT_EQ(*text, *c.text); }
    }
    // A missing file gives nullopt, the same as undecodable bytes.
    EXPECT_FALSE(manager.contentsOfTextFile((dir.path() / "none").string()));

    // A link goes, its target stays.
    fs::create_directories(dir.path() / "target");
    writeText(dir.path() / "target" / "keep", "k");
    fs::create_directory_symlink(dir.path() / "target", dir.path() / "link");
    // Removing a link to a folder deletes only the link; the target and its file remain.
    ASSERT_TRUE(manager.removeItem((dir.path() / "link").string()));
    EXPECT_TRUE(fs::exists(dir.path() / "target" / "keep"));
    // The URL form removes a non-empty folder with its contents; removing it again returns false.
    ASSERT_TRUE(manager.removeItem(URL::fileURLWithPath((dir.path() / "target").string())));
    EXPECT_FALSE(fs::exists(dir.path() / "target"));
    EXPECT_FALSE(manager.removeItem((dir.path() / "target").string()));
}
