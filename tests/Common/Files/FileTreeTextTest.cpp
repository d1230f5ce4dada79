/*
 * Tests the text views of a file tree. xml() renders the whole tree as nested folder and file
 * elements, ignoring the expanded flags. list() renders only the rows in filelist, as flat
 * elements with ids. A node's dumpout() prints every field and then its subtree, and the tree's
 * dumpout() walks the rows. Runs use UTC so the formatted dates match exactly. Shared strings keep
 * the date part of each element in one place.
 */
#include <gtest/gtest.h>

#include <string>

#include "Common/Files/FileTree.h"
#include "FileTreeFixture.h"
#include "support/TestHelpers.h"

using kivo::test::FixtureTree;
using kivo::test::ScopedEnv;
using kivo::test::StdoutCapture;

namespace {

// The date attributes as xml() and list() write them for every fixture node.
const std::string kDates = "created='Jan 5, 2024 at 3:07:09 PM' modified='Feb 29, 2024 at 12:00:00 AM'";
// The same dates as they appear inside a dumped attribute map.
const std::string kAttributeDates =
    "NSFileCreationDate: Jan 5, 2024 at 3:07:09 PM, NSFileModificationDate: Feb 29, 2024 at 12:00:00 AM";

// Advancing by one character after each match lets overlapping matches count too.
std::size_t occurrences(const std::string& text, const std::string& piece) {
    std::size_t count = 0;
    for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++count;
    return count;
}

// IDs depend on how many nodes were made before, so expectations use each node's own formatted ID.
std::string id(const std::shared_ptr<File>& node) { return node->getIDFormatted(); }

}  // namespace

TEST(FileTreeText, NestedMarkUpCoversTheWholeTree) {
    ScopedEnv tz("TZ", "UTC");
    FixtureTree f;
    // Each nesting level adds one tab, separate from the depth attribute: Sub is at depth 0 under
    // one tab. The root element carries path, subfolders carry subpath, and files carry name and
    // size, with 2000000 bytes shown as "2 MB". Collapsed Sub still shows its children.
    EXPECT_EQ(f.tree.xml(), "\n<folder path='/presets/User' expanded='true' " + kDates + " depth='0' >"
                            "\n\t<file name='a.aupreset' size='532 bytes' " + kDates + " depth='0' />"
                            "\n\t<folder subpath='Sub' expanded='false' " + kDates + " depth='0' >"
                            "\n\t\t<file name='b.aupreset' size='2 KB' " + kDates + " depth='1' />"
                            "\n\t\t<folder subpath='Sub/Deep' expanded='false' " + kDates + " depth='1' >"
                            "\n\t\t\t<file name='c.aupreset' size='2 MB' " + kDates + " depth='2' />"
                            "\n\t\t</folder>"
                            "\n\t</folder>"
                            "\n\t<file name='z.fullstate' size='Zero KB' " + kDates + " depth='0' />"
                            "\n</folder>");

    // A root without children; texts stay unescaped; a negative depth writes no tabs.
    FileTree small;
    small.root = kivo::test::makeRoot("/p/it's <here> & there", 1);
    EXPECT_EQ(small.xml(), "\n<folder path='/p/it's <here> & there' expanded='true' " + kDates + " depth='0' >\n</folder>");
    auto odd = File::make();
    odd->setSubpath("it's <1> & \"co\".aupreset");
    odd->_indent = -3;
    std::string result;
    // The second argument sets the tab count. The depth attribute comes from _indent (-3) instead.
    odd->xml(result, -1);
    EXPECT_EQ(result, "\n<file name='it's <1> & \"co\".aupreset' size='(invalid attribute)' created='(invalid attribute)' "
                      "modified='(invalid attribute)' depth='-3' />");

    // A tree without a root gives empty text.
    EXPECT_EQ(FileTree().xml(), "");
}

TEST(FileTreeText, FlatMarkUpListsTheVisibleRows) {
    ScopedEnv tz("TZ", "UTC");
    FixtureTree f;
    const std::string head = "\n<!-- file list -->\n<files basepath='/presets/User'>";
    // Straight after the fixture is built, filelist is empty, so only the head and the closing tag
    // appear.
    EXPECT_EQ(f.tree.list(), head + "\n</files>");

    f.sub->_expanded = true;
    f.tree.makeExpandedList();
    // Each row gets one tab more than its depth. Folders carry name and subpath but no size, and
    // only rows in filelist appear, so c is missing.
    EXPECT_EQ(f.tree.list(), head +
                                 "\n\t<file id='101' name='a.aupreset' size='532 bytes' " + kDates + " depth='0' />"
                                 "\n\t<folder id='102' name='Sub' subpath='Sub' " + kDates + " depth='0' />"
                                 "\n\t\t<file id='103' name='b.aupreset' size='2 KB' " + kDates + " depth='1' />"
                                 "\n\t\t<folder id='104' name='Deep' subpath='Sub/Deep' " + kDates + " depth='1' />"
                                 "\n\t<file id='106' name='z.fullstate' size='Zero KB' " + kDates + " depth='0' />"
                                 "\n</files>");
}

TEST(FileTreeText, NodeDumpsShowEveryFieldAndTheSubtree) {
    ScopedEnv tz("TZ", "UTC");
    FixtureTree f;
    // A file dump has 14 lines, each prefixed by tabs and the node's ID: the file name, the view
    // flags, all fields on one line, then one labelled line per field.
    const auto fileDump = [&](const std::shared_ptr<File>& node, const std::string& prefix, const std::string& parent,
                              const std::string& size) {
        const std::string item = prefix + "<item id=" + id(node);
        // The attribute map is listed with its keys in alphabetical order.
        const std::string attributes = "[" + kAttributeDates + ", NSFileSize: " + size +
                                       ", NSFileSystemFileNumber: " + std::to_string(node->uid) +
                                       ", NSFileType: NSFileTypeRegular]";
        const std::string uid = std::to_string(node->uid);
        return item + " filename='" + node->getFileName() + "' />\n" +
               item + " _remote='false' _expanded='false' _selected='false' _indent='" + std::to_string(node->_indent) + "' />\n" +
               item + " uid=" + uid + " parent='" + parent + "' rootpath='/presets/User' subpath='" + node->subpath() +
               "' exists=true isDirectory=false isWritable=true isReadeble=true isExecutable=false isDeleteble=true"
               " attributes='" + attributes + "' />\n" +
               item + " label='uid' type='NSNumber' value='" + uid + "' />\n" +
               item + " label='parent' type='Optional<File>' value='" + parent + "' />\n" +
               item + " label='rootpath' type='String' value='/presets/User' />\n" +
               item + " label='subpath' type='String' value='" + node->subpath() + "' />\n" +
               item + " label='exists' type='Bool' value='true' />\n" +
               item + " label='isDirectory' type='Bool' value='false' />\n" +
               item + " label='isWritable' type='Bool' value='true' />\n" +
               item + " label='isReadeble' type='Bool' value='true' />\n" +
               item + " label='isExecutable' type='Bool' value='false' />\n" +
               item + " label='isDeleteble' type='Bool' value='true' />\n" +
               item + " label='attributes' type='Dictionary<NSFileAttributeKey, Any>' value='" + attributes + "' />\n";
    };
    // c is at depth 2, so its lines start with two tabs. Its parent shows as Optional wrapping
    // Deep's description.
    const std::string cDump = fileDump(f.c, "\t\t", "Optional(<Folder: id " + id(f.deep) + ">)", "2000000");
    {
        StdoutCapture capture;
        f.c->dumpout();
        EXPECT_EQ(capture.take(), cDump);
    }

    const std::string item = "\t<item id=" + id(f.deep);
    // A folder's own part has five lines: file name, flags, fields, children with their
    // descriptions, and a second children line with no value. Each child's dump follows.
    const std::string deepDump =
        item + " filename='Deep' />\n" +
        item + " _remote='false' _expanded='false' _selected='false' _indent='1' />\n" +
        item + " uid=104 parent='Optional(<Folder: id " + id(f.sub) + ">)' rootpath='/presets/User' subpath='Sub/Deep'"
               " exists=true isDirectory=true isWritable=true isReadeble=true isExecutable=true isDeleteble=true"
               " attributes='[" + kAttributeDates + ", NSFileSize: 4096, NSFileSystemFileNumber: 104,"
               " NSFileType: NSFileTypeDirectory]' />\n" +
        item + " label='children' type='Array<File>' value='[<File: id " + id(f.c) + ">]' />\n" +
        item + " label='children' type='Array<File>' />\n" + cDump;
    {
        StdoutCapture capture;
        f.deep->dumpout();
        EXPECT_EQ(capture.take(), deepDump);
    }

    // The root's dump covers the whole tree: 5 lines per folder, 14 per file.
    {
        StdoutCapture capture;
        f.tree.dumpoutRoot();
        const std::string out = capture.take();
        // 3 folders (root, Sub, Deep) × 5 lines + 4 files (a, b, c, z) × 14 lines = 71 lines.
        EXPECT_EQ(occurrences(out, "\n"), 3u * 5u + 4u * 14u);
        // The root's lines have no leading tab, and its file name is the last part of rootpath.
        EXPECT_EQ(out.substr(0, out.find('\n')), "<item id=" + id(f.root) + " filename='User' />");
        // The root is the only node without a parent.
        EXPECT_EQ(occurrences(out, "parent='nil'"), 1u);
        EXPECT_NE(out.find(deepDump), std::string::npos);
        EXPECT_NE(out.find("value='[<File: id " + id(f.a) + ">, <Folder: id " + id(f.sub) + ">, <File: id " + id(f.z) +
                           ">]'"),
                  std::string::npos);
    }
    StdoutCapture none;
    // A tree without a root prints nothing.
    FileTree().dumpoutRoot();
    EXPECT_EQ(none.take(), "");
}

TEST(FileTreeText, TreeDumpWalksTheRowsAndStopsAtTheRoot) {
    FixtureTree f;
    f.sub->_expanded = true;
    f.tree.makeExpandedList();  // a, Sub, b, Deep, z
    {
        StdoutCapture capture;
        // Each row is dumped, and a folder row brings its whole subtree with it.
        f.tree.dumpout();
        const std::string out = capture.take();
        // b and Deep (with c) appear inside Sub's dump and again in their own rows.
        EXPECT_EQ(occurrences(out, " filename='b.aupreset' />"), 2u);
        EXPECT_EQ(occurrences(out, " filename='c.aupreset' />"), 2u);
        EXPECT_EQ(occurrences(out, " filename='a.aupreset' />"), 1u);
        EXPECT_EQ(occurrences(out, " filename='z.fullstate' />"), 1u);
    }
    // The root's dump covers a again, so a appears twice. The walk ends after the root row, so z
    // is dumped only once, inside the root's dump.
    f.tree.filelist = {f.a, f.root, f.z};
    StdoutCapture capture;
    f.tree.dumpout();
    const std::string out = capture.take();
    EXPECT_EQ(occurrences(out, " filename='a.aupreset' />"), 2u);
    EXPECT_EQ(occurrences(out, " filename='z.fullstate' />"), 1u);
}
