/*
 * Tests single file-tree nodes. setSubpath derives depth, name, extension and parent path from a
 * path relative to rootpath. Node IDs come from one counter that FileBase, Folder and File share,
 * and it keeps rising across trees. Attribute getters fall back to -1, "(invalid attribute)" or
 * the current time when a key is missing or holds the wrong type. A folder subtree builds its
 * visible rows, passes expansion down to subfolders and searches by UID, printing what it finds.
 * The ID test expects consecutive numbers, so no other node may be created between its own calls.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "Common/Files/File.h"
#include "Common/Files/FileBase.h"
#include "Common/Files/Folder.h"
#include "support/TestHelpers.h"
#include "FileTreeFixture.h"

using kivo::test::fixtureAttributes;
using kivo::test::ScopedEnv;
using kivo::test::StdoutCapture;

TEST(FileNode, SubpathSetsDepthAndNameParts) {
    struct Case {
        const char* subpath;
        int64_t indent;
        const char* name;
        const char* extension;
        const char* parentPath;
    };
    // Depth counts the folder levels above the name, so "A/B/C.aupreset" gives 2. The empty piece
    // in "A//B" and the trailing slash in "Sub/" add no level. The extension is the text after the
    // last dot. It is empty when the dot leads the name (".hidden") or ends it ("name."), and
    // "a.b.fullstate" yields only "fullstate".
    const Case cases[] = {
        {"A.aupreset", 0, "A.aupreset", "aupreset", ""},
        {"Sub/A.aupreset", 1, "A.aupreset", "aupreset", "Sub"},
        {"A/B/C.aupreset", 2, "C.aupreset", "aupreset", "A/B"},
        {"A//B.aupreset", 1, "B.aupreset", "aupreset", "A"},
        {"Sub/", 0, "Sub", "", ""},
        {"Sub/README", 1, "README", "", "Sub"},
        {"Sub/.hidden", 1, ".hidden", "", "Sub"},
        {"Sub/name.", 1, "name.", "", "Sub"},
        {"a.b.fullstate", 0, "a.b.fullstate", "fullstate", ""},
    };
    for (const auto& c : cases) {
        auto node = File::make();
        node->rootpath = "/presets/User";
        // A depth of 7 is set first so that every case shows setSubpath overwrites the depth
        // instead of keeping it.
        node->_indent = 7;
        node->setSubpath(c.subpath);
        EXPECT_EQ(node->_indent, c.indent) << c.subpath;
        EXPECT_EQ(node->getFileName(), c.name) << c.subpath;
        EXPECT_EQ(node->getFileExtension(), c.extension) << c.subpath;
        EXPECT_EQ(node->getParentPath(), c.parentPath) << c.subpath;
        // The full path is rootpath, a slash and the subpath exactly as given. "A//B.aupreset"
        // keeps its double slash here, even though depth and parent path treat it as one
        // separator.
        EXPECT_EQ(node->getFilePath(), std::string("/presets/User/") + c.subpath);
    }
    // An assigned empty subpath gives depth 0; a root whose subpath is never assigned keeps its depth.
    auto emptied = File::make();
    emptied->_indent = 3;
    emptied->setSubpath("");
    EXPECT_EQ(emptied->_indent, 0);
    auto root = Folder::make();
    root->rootpath = "/data/Documents/Presets/User";
    root->_indent = 4;
    EXPECT_EQ(root->_indent, 4);
    // With no subpath, the file path is rootpath plus a trailing slash. The name falls back to
    // rootpath's last component ("User"), with no extension and no parent path.
    EXPECT_EQ(root->getFilePath(), "/data/Documents/Presets/User/");
    EXPECT_EQ(root->getFileName(), "User");
    EXPECT_EQ(root->getFileExtension(), "");
    EXPECT_EQ(root->getParentPath(), "");
}

TEST(FileNode, IdsAreConsecutiveAcrossClassesAndTrees) {
    auto base = FileBase::make();
    auto folder = Folder::make();
    auto file = File::make();
    // Where the counter starts depends on what ran earlier, so only a lower bound is checked for
    // the first node. The next two must follow it by one and by two, whatever class makes them.
    EXPECT_GE(base->getID(), 1);
    EXPECT_EQ(folder->getID(), base->getID() + 1);
    EXPECT_EQ(file->getID(), base->getID() + 2);
    EXPECT_EQ(file->getIDFormatted(), std::to_string(file->getID()));
    // A second listing continues the count; nothing is reused after nodes are dropped.
    const int64_t last = file->getID();
    base.reset();
    folder.reset();
    file.reset();
    // FixtureTree makes its root first and then a, Sub, b, Deep, c and z in that order, so they
    // take last+1 through last+7.
    kivo::test::FixtureTree second;
    EXPECT_EQ(second.root->getID(), last + 1);
    EXPECT_EQ(second.z->getID(), last + 7);
    // description() names the node's dynamic class, Folder for Sub (last+3) and File for a
    // (last+2), next to the same ID that getID returns.
    EXPECT_EQ(second.sub->description(), "<Folder: id " + std::to_string(last + 3) + ">");
    EXPECT_EQ(second.a->description(), "<File: id " + std::to_string(last + 2) + ">");
}

TEST(FileNode, AttributeGettersAnswerNeutralValuesWhenTheKeyIsMissing) {
    // TZ is fixed to UTC so the formatted dates come out the same on every machine.
    ScopedEnv tz("TZ", "UTC");
    auto empty = File::make();
    auto partial = File::make();
    // partial has a type but no file number, and its size is stored as text. The getters treat
    // that wrongly typed value like a missing key.
    partial->attributes = {{NSFileType, NSFileTypeRegular}, {NSFileSize, "not a number"}};
    for (const auto& node : {empty, partial}) {
        // A missing date answers with the current time, so each date is compared with "now" within
        // one second rather than exactly.
        const double now = PropertyListDate::now().secondsSinceReferenceDate;
        EXPECT_EQ(node->getSystemFileNumber(), -1);
        EXPECT_EQ(node->getFileSize(), -1);
        EXPECT_EQ(node->getSystemFileNumberFormatted(), "(invalid attribute)");
        EXPECT_EQ(node->getFileSizeFormatted(), "(invalid attribute)");
        EXPECT_EQ(node->getCreationDateFormatted(), "(invalid attribute)");
        EXPECT_EQ(node->getModifiedDateFormatted(), "(invalid attribute)");
        EXPECT_LT(std::fabs(node->getCreationDate().secondsSinceReferenceDate - now), 1.0);
        EXPECT_LT(std::fabs(node->getModificationDate().secondsSinceReferenceDate - now), 1.0);
    }

    auto filled = File::make();
    filled->attributes = fixtureAttributes(4711, 1234567890, false);
    EXPECT_EQ(filled->getSystemFileNumber(), 4711);
    EXPECT_EQ(filled->getSystemFileNumberFormatted(), "4711");
    EXPECT_EQ(filled->getFileSize(), 1234567890);
    // The size uses decimal units: 1234567890 / 10^9 = 1.23, shown as "1.23 GB".
    EXPECT_EQ(filled->getFileSizeFormatted(), "1.23 GB");
    // A creation time of 15:07:09 UTC prints in 12-hour form as 3:07:09 PM. The modification time,
    // midnight on Feb 29, prints as 12:00:00 AM.
    EXPECT_EQ(filled->getCreationDateFormatted(), "Jan 5, 2024 at 3:07:09 PM");
    EXPECT_EQ(filled->getModifiedDateFormatted(), "Feb 29, 2024 at 12:00:00 AM");
    EXPECT_EQ(filled->getCreationDate(), kivo::test::fixtureDate(1, 5, 15, 7, 9));
}

TEST(FileNode, SubtreeWalksExpandListAndSearch) {
    // folder { f, g { h } }, every node with its own number.
    auto folder = Folder::make();
    auto f = File::make();
    auto g = Folder::make();
    auto h = File::make();
    // The chained assignment marks both folders as directories, while f and h stay plain files.
    folder->isDirectory = g->isDirectory = true;
    folder->rootpath = "/x/Top";
    folder->attributes = fixtureAttributes(1, 0, true);
    f->attributes = fixtureAttributes(2, 0, false);
    g->attributes = fixtureAttributes(3, 0, true);
    h->attributes = fixtureAttributes(4, 0, false);
    f->setSubpath("f");
    g->setSubpath("g");
    h->setSubpath("g/h");
    folder->children = {f, g};
    g->children = {h};

    std::vector<std::shared_ptr<File>> rows;
    // makeExpandedList appends the folder itself. It adds its children's rows only while _expanded
    // is set, so a closed folder gives exactly one row.
    folder->makeExpandedList(rows);
    EXPECT_EQ(rows, (std::vector<std::shared_ptr<File>>{folder}));
    folder->_expanded = true;
    rows.clear();
    folder->makeExpandedList(rows);
    // Opening one level lists g, but g is still closed, so h stays out.
    EXPECT_EQ(rows, (std::vector<std::shared_ptr<File>>{folder, f, g}));

    folder->_expanded = false;
    // setExpanded(true) sets the flag on the folder and on every folder below it, while the files
    // f and h stay false. The call on h below shows that a File ignores it.
    folder->setExpanded(true);
    EXPECT_TRUE(folder->_expanded && g->_expanded);
    EXPECT_FALSE(f->_expanded || h->_expanded);
    h->setExpanded(true);
    EXPECT_FALSE(h->_expanded);
    folder->setExpanded(false);
    EXPECT_FALSE(folder->_expanded || g->_expanded);

    struct Case {
        std::string uid;
        std::shared_ptr<File> start;
        std::shared_ptr<File> expected;
        std::string printed;
    };
    // A search matches the UID text against each node's formatted system file number. On a match
    // it prints "folder" or "file", the number and the name, with two spaces after the colon. "9"
    // matches no node. "(invalid attribute)" also matches none, because every node here has a
    // number.
    const Case cases[] = {
        {"1", nullptr, folder, "FileTree: The following folder was found:  1 Top\n"},
        {"4", nullptr, h, "FileTree: The following file was found:  4 h\n"},
        {"9", nullptr, nullptr, ""},
        {"(invalid attribute)", nullptr, nullptr, ""},
        // Already found: the folder's own comparison still runs, its children are skipped.
        {"4", f, f, ""},
        {"1", f, folder, "FileTree: The following folder was found:  1 Top\n"},
    };
    for (const auto& c : cases) {
        std::shared_ptr<File> found = c.start;
        StdoutCapture capture;
        // The result comes back through the second argument, not a return value, and the printed
        // line is captured per case.
        folder->findFileWithUID(c.uid, found);
        EXPECT_EQ(capture.take(), c.printed) << c.uid;
        EXPECT_EQ(found, c.expected) << c.uid;
    }
    // A node without attributes answers only to the neutral text.
    auto blank = File::make();
    blank->setSubpath("blank");
    std::shared_ptr<File> found;
    StdoutCapture capture;
    blank->findFileWithUID("-1", found);
    EXPECT_EQ(found, nullptr);
    blank->findFileWithUID("(invalid attribute)", found);
    EXPECT_EQ(found, blank);
    // Both searches ran under one capture, but only the second one matched, so there is a single
    // line.
    EXPECT_EQ(capture.take(), "FileTree: The following file was found:  (invalid attribute) blank\n");
}
