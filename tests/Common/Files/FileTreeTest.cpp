/*
 * Tests FileTree over the fixture tree. findParent links each added entry under its folder.
 * makeExpandedList turns the expanded flags into the flat filelist of visible rows.
 * findFileWithUID searches the whole tree in pre-order. makeExpandedPage and makeExpandedPath open
 * a target by container identifier and rebuild filelist. The last test lists a real temporary
 * folder and checks the file numbers and sizes against Python's os.stat. Most calls print to
 * standard output, so each call is wrapped in StdoutCapture.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "Common/Files/FileTree.h"
#include "FileTreeFixture.h"
#include "support/Python.h"
#include "support/TestHelpers.h"

using kivo::test::addEntry;
using kivo::test::FixtureTree;
using kivo::test::makeRoot;
using kivo::test::StdoutCapture;

TEST(FileTree, WalkLinksEveryEntryUnderItsFolder) {
    FixtureTree f;
    // The fixture empties filelist once it is built, so the links checked below come only from
    // findParent.
    EXPECT_TRUE(f.tree.filelist.empty());
    // Children keep the order in which they were added: a, Sub and z at the top.
    EXPECT_EQ(f.root->children, (std::vector<std::shared_ptr<File>>{f.a, f.sub, f.z}));
    EXPECT_EQ(std::static_pointer_cast<Folder>(f.sub)->children, (std::vector<std::shared_ptr<File>>{f.b, f.deep}));
    EXPECT_EQ(std::static_pointer_cast<Folder>(f.deep)->children, (std::vector<std::shared_ptr<File>>{f.c}));
    EXPECT_EQ(f.a->parent.lock(), f.root);
    EXPECT_EQ(f.c->parent.lock(), f.deep);
    EXPECT_TRUE(f.root->parent.expired());
}

TEST(FileTree, VisibleRowsFollowTheExpandedFlags) {
    FixtureTree f;
    // The rows start with the root's children. The root itself is never a row.
    f.tree.makeExpandedList();
    EXPECT_EQ(f.rows(), "a.aupreset Sub z.fullstate");
    f.sub->_expanded = true;
    f.tree.makeExpandedList();
    EXPECT_EQ(f.rows(), "a.aupreset Sub b.aupreset Deep z.fullstate");
    // An open folder inside a closed one stays hidden.
    f.sub->_expanded = false;
    f.deep->_expanded = true;
    f.tree.makeExpandedList();
    EXPECT_EQ(f.rows(), "a.aupreset Sub z.fullstate");
    // The root's own flag does not matter.
    f.root->_expanded = false;
    f.tree.makeExpandedList();
    EXPECT_EQ(f.rows(), "a.aupreset Sub z.fullstate");

    // The tree's setExpanded opens every folder below the root. It leaves the root's flag, which
    // was cleared above, and every file's flag false.
    f.tree.setExpanded(true);
    f.tree.makeExpandedList();
    EXPECT_EQ(f.rows(), "a.aupreset Sub b.aupreset Deep c.aupreset z.fullstate");
    EXPECT_FALSE(f.a->_expanded || f.b->_expanded || f.c->_expanded || f.root->_expanded);
    f.tree.setExpanded(false);
    EXPECT_FALSE(f.sub->_expanded || f.deep->_expanded);

    // clearList only empties the rows; the parent and child links survive.
    f.tree.clearList();
    EXPECT_TRUE(f.tree.filelist.empty());
    EXPECT_EQ(f.root->children.size(), 3u);
    // Without a root, makeExpandedList still drops the stale row, and setExpanded changes nothing.
    f.tree.root = nullptr;
    f.tree.filelist = {f.a};
    f.tree.makeExpandedList();
    EXPECT_TRUE(f.tree.filelist.empty());
    f.tree.setExpanded(true);
    EXPECT_FALSE(f.sub->_expanded);
}

TEST(FileTree, FindFileWithUIDPrintsWhatItFinds) {
    FixtureTree f;
    struct Case {
        std::string uid;
        std::shared_ptr<File> expected;
        std::string printed;
    };
    // The root answers only to the root container identifier and prints its own message, with a
    // space before the colon. A numeric search covers every node below the root, whatever their
    // expanded flags.
    const std::vector<Case> cases = {
        {"NSFileProviderRootContainerItemIdentifier", f.root,
         "FileTree: The file (root) was found :  NSFileProviderRootContainerItemIdentifier\n"},
        {"105", f.c, "FileTree: The following file was found:  105 c.aupreset\n"},  // inside collapsed folders
        {"104", f.deep, "FileTree: The following folder was found:  104 Deep\n"},
        {"100", nullptr, ""},  // the root answers only to its identifier
        {"999", nullptr, ""},
    };
    for (const auto& c : cases) {
        StdoutCapture capture;
        EXPECT_EQ(f.tree.findFileWithUID(c.uid), c.expected) << c.uid;
        EXPECT_EQ(capture.take(), c.printed) << c.uid;
    }
    // Two nodes with one number: the first in pre-order wins.
    f.z->attributes.insert_or_assign(NSFileSystemFileNumber, 103);
    StdoutCapture capture;
    EXPECT_EQ(f.tree.findFileWithUID("103"), f.b);
    EXPECT_EQ(capture.take(), "FileTree: The following file was found:  103 b.aupreset\n");

    // An empty tree still prints the root message for the identifier, but it returns null because
    // there is no root to return. "105" prints nothing.
    FileTree empty;
    StdoutCapture none;
    EXPECT_EQ(empty.findFileWithUID("NSFileProviderRootContainerItemIdentifier"), nullptr);
    EXPECT_EQ(empty.findFileWithUID("105"), nullptr);
    EXPECT_EQ(none.take(), "FileTree: The file (root) was found :  NSFileProviderRootContainerItemIdentifier\n");
}

TEST(FileTree, PagesAndPathsByContainerIdentifier) {
    enum class Op { page, path };
    struct Case {
        Op op;
        std::string identifier;
        bool withRoot;
        std::string rows;     // file names of `filelist` afterwards
        std::string flags;    // _expanded of root, Sub, Deep
        std::string printed;
    };
    const std::string root = "NSFileProviderRootContainerItemIdentifier";
    const std::string workingSet = "NSFileProviderWorkingSetContainerItemIdentifier";
    const std::string notFound = "Warning: The file was not found.\n";
    // With a root, makeExpandedPage closes everything first. It then opens only the target folder
    // and lists it with its direct children, or lists the top level for the root. A file prints
    // its found line and then a warning. makeExpandedPath also opens the target's ancestors (TTT
    // for Deep) and treats the working-set identifier like the root. Without a root, page leaves
    // the stale row and the flags alone. Path empties the rows, and it warns only for a number.
    const Case cases[] = {
        {Op::page, root, true, "a.aupreset Sub z.fullstate", "TFF", "FileTree: Root node was expanded.\n"},
        {Op::page, workingSet, true, "", "FFF", notFound},
        {Op::page, "104", true, "Deep c.aupreset", "FFT", "FileTree: The following folder was found:  104 Deep\n"},
        {Op::page, "102", true, "Sub b.aupreset Deep", "FTF", "FileTree: The following folder was found:  102 Sub\n"},
        {Op::page, "101", true, "", "FFF",
         "FileTree: The following file was found:  101 a.aupreset\nWarning: The file cannot become expanded.\n"},
        {Op::page, "999", true, "", "FFF", notFound},
        {Op::page, root, false, "z.fullstate", "FTT", ""},
        {Op::path, root, true, "a.aupreset Sub z.fullstate", "TFF",
         "FileTree: (NSFileProviderRootContainerItemIdentifier) Root node was expanded.\n"},
        {Op::path, workingSet, true, "a.aupreset Sub z.fullstate", "TFF",
         "FileTree: (NSFileProviderWorkingSetContainerItemIdentifier) Root node was expanded.\n"},
        {Op::path, "104", true, "Deep c.aupreset", "TTT", "FileTree: The following folder was found:  104 Deep\n"},
        {Op::path, "101", true, "", "FFF",
         "FileTree: The following file was found:  101 a.aupreset\nWarning: The file cannot become expanded.\n"},
        {Op::path, "999", true, "", "FFF", notFound},
        {Op::path, root, false, "", "FTT", ""},
        {Op::path, "104", false, "", "FTT", notFound},
    };
    for (const auto& c : cases) {
        // Each case gets a fresh fixture, so flags changed by one case never reach the next.
        FixtureTree f;
        // Start from everything open and a stale row, so that closing and clearing show.
        f.tree.setExpanded(true);
        // The root is closed and a file is opened so that the results show the root being reopened
        // and the closing reaching files as well.
        f.root->_expanded = false;
        f.a->_expanded = true;
        // A stale row reveals whether the operation replaces filelist.
        f.tree.filelist = {f.z};
        if (!c.withRoot) f.tree.root = nullptr;
        StdoutCapture capture;
        if (c.op == Op::page)
            f.tree.makeExpandedPage(c.identifier);
        else
            f.tree.makeExpandedPath(c.identifier);
        const std::string label = (c.op == Op::page ? "page " : "path ") + c.identifier + (c.withRoot ? "" : " (no root)");
        EXPECT_EQ(capture.take(), c.printed) << label;
        EXPECT_EQ(f.rows(), c.rows) << label;
        const std::string flags = std::string(f.root->_expanded ? "T" : "F") + (f.sub->_expanded ? "T" : "F") +
                                  (f.deep->_expanded ? "T" : "F");
        EXPECT_EQ(flags, c.flags) << label;
        if (c.withRoot) {
            EXPECT_FALSE(f.a->_expanded) << label;
        }
    }
}

// makeExpandedPath leaves Sub and Deep open along with the root, so a later makeExpandedList shows
// the whole path down to c.
TEST(FileTree, PathToAFolderOpensItsAncestorsForTheNextRows) {
    FixtureTree f;
    StdoutCapture capture;
    f.tree.makeExpandedPath("104");
    f.tree.makeExpandedList();
    EXPECT_EQ(f.rows(), "a.aupreset Sub b.aupreset Deep c.aupreset z.fullstate");
}

TEST(FileTree, FindParentLinksToTheCurrentTreeOrTheRoot) {
    // The previous listing's rows stay in filelist while the next walk runs.
    FileTree tree;
    tree.root = makeRoot("/presets/User", 100);
    // oldSub is a row from the previous listing. The next line replaces the root, but filelist
    // still holds oldSub.
    auto oldSub = addEntry(tree, "Sub", true, 102, 4096);
    auto oldRoot = tree.root;
    tree.root = makeRoot("/presets/User", 200);
    tree.root->parent = oldRoot;  // a parent link of the root is dropped
    auto top = addEntry(tree, "top.aupreset", false, 201, 1);
    // No folder "Missing" is listed, so the orphan falls back to the root.
    auto orphan = addEntry(tree, "Missing/x.aupreset", false, 202, 1);
    // Only the stale oldSub matches "Sub" at this point. The node is linked to the new root
    // instead.
    auto onlyStale = addEntry(tree, "Sub/early.aupreset", false, 203, 1);
    auto newSub = addEntry(tree, "Sub", true, 204, 4096);
    // Now that newSub is listed, "Sub/b.aupreset" finds it.
    auto inSub = addEntry(tree, "Sub/b.aupreset", false, 205, 1);
    EXPECT_TRUE(tree.root->parent.expired());
    EXPECT_EQ(top->parent.lock(), tree.root);
    EXPECT_EQ(orphan->parent.lock(), tree.root);
    EXPECT_EQ(onlyStale->parent.lock(), tree.root);  // never into the dropped tree
    EXPECT_EQ(inSub->parent.lock(), newSub);
    // The stale folder gained no children from the new walk.
    EXPECT_TRUE(std::static_pointer_cast<Folder>(oldSub)->children.empty());

    // A stale folder behind the current one in the list is passed over as well.
    tree.filelist = {newSub, oldSub};
    auto late = File::make();
    late->setSubpath("Sub/late.aupreset");
    tree.findParent(late);
    EXPECT_EQ(late->parent.lock(), newSub);

    // Without a root the node stays unlinked.
    FileTree rootless;
    auto loose = File::make();
    loose->setSubpath("a.aupreset");
    rootless.findParent(loose);
    // A null node is accepted and has no effect.
    rootless.findParent(nullptr);
    EXPECT_TRUE(loose->parent.expired());
}

namespace {

// Lists a real folder the way the enumerator does: folders before their contents, attributes
// from the file system.
void listFolder(FileTree& tree, const std::filesystem::path& folder) {
    auto& fm = FileManager::defaultManager();
    tree.basePath = folder.string();
    // The root's attributes are read from the file system. If the read fails the map is empty, and
    // the uid becomes -1.
    auto root = Folder::make();
    root->_expanded = true;
    root->rootpath = folder.string();
    root->exists = root->isDirectory = true;
    root->attributes = fm.attributesOfItem(folder.string()).value_or(FileAttributes{});
    root->uid = root->getSystemFileNumber();
    tree.root = root;
    std::vector<std::filesystem::path> entries;
    for (auto it = std::filesystem::recursive_directory_iterator(folder); it != decltype(it)(); ++it)
        entries.push_back(it->path());
    // Sorted paths keep a folder before its contents, and give a fixed sibling order.
    std::sort(entries.begin(), entries.end());
    for (const auto& path : entries) {
        const bool directory = std::filesystem::is_directory(path);
        std::shared_ptr<File> node = directory ? std::shared_ptr<File>(Folder::make()) : File::make();
        node->exists = true;
        node->isDirectory = directory;
        node->rootpath = folder.string();
        // The subpath is relative to the listed folder, so depth comes from its components:
        // "sub/deep/c.aupreset" gives 2.
        node->setSubpath(std::filesystem::relative(path, folder).string());
        tree.findParent(node);
        // If a node's attributes cannot be read, its map stays empty.
        if (auto attributes = fm.attributesOfItem(node->getFilePath())) node->attributes = *attributes;
        node->uid = node->getSystemFileNumber();
        tree.filelist.push_back(node);
    }
    // As in the fixture, the walk's rows are dropped, and the tree is reached through its links.
    tree.clearList();
}

}  // namespace

TEST(FileTree, RealFolderNumbersAndSizesAgreeWithPython) {
    kivo::test::TempDir dir;
    std::filesystem::create_directories(dir.path() / "sub" / "deep");
    kivo::test::writeText(dir.path() / "a.aupreset", std::string(532, 'a'));
    kivo::test::writeText(dir.path() / "sub" / "b.aupreset", std::string(1500, 'b'));
    kivo::test::writeText(dir.path() / "sub" / "deep" / "c.aupreset", std::string(7, 'c'));
    kivo::test::writeText(dir.path() / "z.fullstate", "");

    FileTree tree;
    listFolder(tree, dir.path());
    tree.setExpanded(true);
    tree.makeExpandedList();
    // With every folder open, the rows follow the sorted walk: a.aupreset, sub, b.aupreset, deep,
    // c.aupreset, z.fullstate. So index 4 is c, 2 is b and 5 is the empty z.
    ASSERT_EQ(tree.filelist.size(), 6u);
    EXPECT_EQ(tree.filelist[4]->getFileName(), "c.aupreset");
    EXPECT_EQ(tree.filelist[4]->_indent, 2);
    EXPECT_EQ(tree.filelist[0]->getFileSizeFormatted(), "532 bytes");
    // 1500 bytes shows as "2 KB" and an empty file as "Zero KB", while 532 bytes stays in bytes.
    EXPECT_EQ(tree.filelist[2]->getFileSizeFormatted(), "2 KB");
    EXPECT_EQ(tree.filelist[5]->getFileSizeFormatted(), "Zero KB");

    // Found by its real file number.
    {
        StdoutCapture capture;
        EXPECT_EQ(tree.findFileWithUID(std::to_string(tree.filelist[4]->uid)), tree.filelist[4]);
        EXPECT_EQ(capture.take(),
                  "FileTree: The following file was found:  " + std::to_string(tree.filelist[4]->uid) + " c.aupreset\n");
    }

    ASSERT_TRUE(kivo::test::pythonImports({"os"}));
    std::vector<std::string> paths;
    for (const auto& node : tree.filelist) paths.push_back(node->getFilePath());
    // For each path in filelist order, the script prints st_ino and st_size on one line, read back
    // in the same order below.
    const auto out = kivo::test::runPython(
        "import os,sys\nfor p in sys.argv[1:]:\n    s=os.stat(p)\n    print(s.st_ino, s.st_size)\n", paths);
    ASSERT_TRUE(out);
    std::istringstream in(*out);
    for (const auto& node : tree.filelist) {
        int64_t ino = 0, size = 0;
        ASSERT_TRUE(in >> ino >> size);
        // The system file number attribute is the inode number that os.stat reports.
        EXPECT_EQ(node->getSystemFileNumber(), ino) << node->getFilePath();
        EXPECT_EQ(node->uid, ino);
        EXPECT_EQ(node->getFileSize(), size) << node->getFilePath();
    }
}
