// A preset-folder tree linked the way a folder walk links it, with fixed attribute maps:
// root (100); a.aupreset (101); Sub/ (102) with b.aupreset (103) and Deep/ (104) holding
// c.aupreset (105); z.fullstate (106). Dates: created Jan 5, 2024 15:07:09, modified
// Feb 29, 2024 00:00:00, both UTC.
#pragma once

#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "Common/Files/FileTree.h"

namespace kivo::test {

// Builds a 2024 date from calendar fields read as UTC through timegm, so the TZ setting does not
// affect it. month is 1-based and becomes tm's 0-based tm_mon.
inline PropertyListDate fixtureDate(int month, int day, int hour, int minute, int second) {
    std::tm tm{};
    tm.tm_year = 2024 - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    return PropertyListDate::fromSecondsSince1970(static_cast<double>(::timegm(&tm)));
}

// Gives the given file number and size, a directory or regular type, and the same two fixed dates
// to every node.
inline FileAttributes fixtureAttributes(std::int64_t number, std::int64_t size, bool directory) {
    return {{NSFileSystemFileNumber, number},
            {NSFileSize, size},
            {NSFileType, directory ? NSFileTypeDirectory : NSFileTypeRegular},
            {NSFileCreationDate, fixtureDate(1, 5, 15, 7, 9)},
            {NSFileModificationDate, fixtureDate(2, 29, 0, 0, 0)}};
}

// One entry as the walk adds it: fields, link, flags, attributes, uid, row; then the depth.
inline std::shared_ptr<File> addEntry(FileTree& tree, const std::string& subpath, bool directory, std::int64_t number,
                                      std::int64_t size) {
    // Folders are made as Folder so they can hold children, and the pointer is upcast to File for
    // the shared fields.
    std::shared_ptr<File> node = directory ? std::shared_ptr<File>(Folder::make()) : File::make();
    node->exists = true;
    node->isDirectory = directory;
    // When the tree has no root yet, the node gets an empty rootpath.
    node->rootpath = tree.root ? tree.root->rootpath : std::string();
    node->setSubpath(subpath);
    // findParent looks through filelist for the owning folder. So the subpath must already be set,
    // and each folder must be pushed before its contents.
    tree.findParent(node);
    node->isReadeble = node->isWritable = node->isDeleteble = true;
    node->isExecutable = directory;
    node->attributes = fixtureAttributes(number, size, directory);
    // uid is copied from the file number, which is what findFileWithUID compares against.
    node->uid = node->getSystemFileNumber();
    tree.filelist.push_back(node);
    return node;
}

inline std::shared_ptr<Folder> makeRoot(const std::string& path, std::int64_t number) {
    auto root = Folder::make();
    root->_expanded = true;
    root->rootpath = path;
    root->exists = root->isDirectory = root->isReadeble = root->isWritable = root->isExecutable =
        root->isDeleteble = true;
    root->attributes = fixtureAttributes(number, 4096, true);
    root->uid = root->getSystemFileNumber();
    return root;
}

struct FixtureTree {
    FileTree tree;
    std::shared_ptr<Folder> root;
    std::shared_ptr<File> a, sub, b, deep, c, z;

    FixtureTree() {
        tree.basePath = "/presets/User";
        root = makeRoot("/presets/User", 100);
        tree.root = root;
        a = addEntry(tree, "a.aupreset", false, 101, 532);
        sub = addEntry(tree, "Sub", true, 102, 4096);
        b = addEntry(tree, "Sub/b.aupreset", false, 103, 1500);
        deep = addEntry(tree, "Sub/Deep", true, 104, 4096);
        c = addEntry(tree, "Sub/Deep/c.aupreset", false, 105, 2000000);
        z = addEntry(tree, "z.fullstate", false, 106, 0);
        // Clearing the rows after the walk leaves only the linked tree, so tests start with an
        // empty filelist.
        tree.filelist.clear();
    }

    // The file names of `filelist`, joined by blanks.
    std::string rows() const {
        std::string out;
        // A blank goes only between names, never before the first one.
        for (const auto& node : tree.filelist) out += (out.empty() ? "" : " ") + node->getFileName();
        return out;
    }
};

}  // namespace kivo::test
