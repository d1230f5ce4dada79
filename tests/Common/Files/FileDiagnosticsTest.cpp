/*
 * Checks what FileEnumerator prints by capturing stdout and splitting it into lines. It covers the
 * ten-line report examineFile prints for one item, the section order of testFileManager's report,
 * including its walk of a resources folder, and formatNumber. The helpers `examine` and `find`
 * turn captured output into vectors and find headings in order, so each search starts after the
 * previous heading. The report tests set the resources, home and cache folders through ScopedEnv.
 * They use the shared enumerator, whose tree and directory the report test inspects after the
 * walk.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "Common/Files/FileEnumerator.h"
#include "support/TestHelpers.h"

namespace fs = std::filesystem;
using kivo::test::ScopedEnv;
using kivo::test::StdoutCapture;
using kivo::test::TempDir;
using kivo::test::writeText;

namespace {

// getline drops the final newline, so "a\nb\n" gives two elements and "" gives an empty vector,
// while a blank line in the middle stays as "".
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// The capture holds only what this one examineFile call writes, so each report is counted on its
// own.
std::vector<std::string> examine(const std::string& name, const std::string& path) {
    StdoutCapture capture;
    FileEnumerator::shared().examineFile(name, path);
    return lines(capture.take());
}

// Position of `line` at or after `from`; fails the test when it is missing.
std::size_t find(const std::vector<std::string>& all, const std::string& line, std::size_t from = 0) {
    // A miss returns all.size(), so a later out.at(at + n) throws instead of reading a wrong line,
    // and the test fails rather than passing on stale positions.
    for (std::size_t i = from; i < all.size(); ++i)
        if (all[i] == line) return i;
    ADD_FAILURE() << "missing line: " << line;
    return all.size();
}

}  // namespace

TEST(FileExamination, FileFolderAndMissingItem) {
    TempDir dir;
    writeText(dir.path() / "a.txt", "data");
    fs::create_directory(dir.path() / "Sub");
    const std::string base = dir.str();

    const auto file = examine("a.txt", base);
    // Ten lines: a blank, the name, the joined path, six true/false lines and one attribute or
    // error line. ASSERT stops before the fixed indexes can overrun.
    ASSERT_EQ(file.size(), 10u);
    EXPECT_EQ(file[0], " ");
    EXPECT_EQ(file[1], "a.txt");
    EXPECT_EQ(file[2], base + "/a.txt");
    EXPECT_EQ(file[3], " - file exists: true");
    EXPECT_EQ(file[4], " - file exist / is directory: true / false");
    EXPECT_EQ(file[5], " - file is readeble: true");
    EXPECT_EQ(file[6], " - file is writable: true");
    EXPECT_EQ(file[7], " - file is executable: false");
    EXPECT_EQ(file[8], " - file is deletable: true");
    // Only the prefix and substrings are checked because the creation date changes per run; a size
    // of 4 matches the four bytes of "data".
    EXPECT_TRUE(file[9].starts_with("[NSFileCreationDate: ")) << file[9];
    EXPECT_NE(file[9].find("NSFileSize: 4, "), std::string::npos) << file[9];
    EXPECT_NE(file[9].find("NSFileType: NSFileTypeRegular]"), std::string::npos) << file[9];

    const auto folder = examine("Sub", base);
    ASSERT_EQ(folder.size(), 10u);
    EXPECT_EQ(folder[4], " - file exist / is directory: true / true");
    EXPECT_NE(folder[9].find("NSFileType: NSFileTypeDirectory"), std::string::npos) << folder[9];

    const auto missing = examine("gone", base);
    ASSERT_EQ(missing.size(), 10u);
    EXPECT_EQ(missing[3], " - file exists: false");
    EXPECT_EQ(missing[4], " - file exist / is directory: false / false");
    for (int i = 5; i <= 8; ++i) EXPECT_TRUE(missing[i].ends_with(": false")) << missing[i];
    // For a missing item the last line holds the error text in place of the attribute dictionary.
    EXPECT_EQ(missing[9], "Error Domain=NSPOSIXErrorDomain Code=2 \"No such file or directory\"");

    // An empty name reports the folder itself; a trailing separator is doubled.
    const auto self = examine("", base + "/");
    // The path is name appended to base + "/" after one more separator, so an empty name gives
    // base + "//" and still reports a directory.
    ASSERT_EQ(self.size(), 10u);
    EXPECT_EQ(self[1], "");
    EXPECT_EQ(self[2], base + "//");
    EXPECT_EQ(self[4], " - file exist / is directory: true / true");
}

// `at` only moves forward, so each heading must come after the one before it, and out.at(at + n)
// pins the lines that directly follow a heading.
TEST(FileManagerReport, SectionsInOrderAndTheResourcesWalk) {
    TempDir dir;
    const fs::path resources = dir.path() / "Resources";
    fs::create_directories(resources / "Sub" / "Deep");
    writeText(resources / "a.png", "x");
    writeText(resources / "b.txt", "x");
    writeText(resources / ".DS_Store", "x");
    writeText(resources / "Sub" / "c.png", "x");
    writeText(resources / "Sub" / "Deep" / "d.txt", "x");
    ScopedEnv env("KIVO_RESOURCES", resources.string());
    ScopedEnv home("HOME", dir.str());
    ScopedEnv cache("XDG_CACHE_HOME", (dir.path() / "cache").string());
    const fs::path cwdBefore = fs::current_path();
    auto& enumerator = FileEnumerator::shared();
    // This is read before the report because the walk later moves the manager's directory to the
    // resources folder.
    const std::string managerDirectory = enumerator.fileManager.currentDirectoryPath();

    StdoutCapture capture;
    enumerator.testFileManager();
    const auto out = lines(capture.take());

    const std::string r = resources.string();
    std::size_t at = find(out, "Der temporäre Ordner ist: ");
    EXPECT_EQ(at, 0u);
    at = find(out, "Das momentane Wurzelverzeichnis ist: ", at);
    EXPECT_EQ(out.at(at + 1), managerDirectory);
    at = find(out, "Die Resourcen befinden sich im Ordner: ", at);
    // The resources folder is printed twice: as a file URL with a trailing slash, then as a plain
    // path.
    EXPECT_EQ(out.at(at + 1), "file://" + r + "/");
    EXPECT_EQ(out.at(at + 2), r);
    at = find(out, "Der Hauptordner ist: ", at);
    at = find(out, "Die Identifikation ist: ", at);
    EXPECT_EQ(out.at(at + 1), "empty (bundleIdentifier)");
    EXPECT_EQ(out.at(at + 2), "Die Hauptklasse ist: ");
    EXPECT_EQ(out.at(at + 3), "empty (principalClass)");
    EXPECT_EQ(out.at(at + 4), "empty (infoDictionary)");
    EXPECT_EQ(out.at(at + 5), "Die ausführbare Datei ist: ");
    // The executable path is compared with the Linux /proc/self/exe link; the line at at + 6 is
    // not checked.
    EXPECT_EQ(out.at(at + 7), fs::read_symlink("/proc/self/exe").string());
    for (const char* heading : {"Private Rahmenwerke sind in: ", "Gemeinsame Rahmenwerke sind in: ", "Die Plugins befinden sich in: ",
                                "Der Ordner für den gemeisamen Support ist: "})
        at = find(out, heading, at);
    at = find(out, "Der Inhalt des 'Resources' Ordners ist: ", at);
    // The top-level listing is sorted and still holds .DS_Store. Both deep listings add the
    // sub-folder paths relative to the resources folder and give the same list.
    EXPECT_EQ(out.at(at + 1), R"([".DS_Store", "Sub", "a.png", "b.txt"])");
    const std::string deep = R"([".DS_Store", "Sub", "Sub/Deep", "Sub/Deep/d.txt", "Sub/c.png", "a.png", "b.txt"])";
    EXPECT_EQ(out.at(at + 2), "Komplette Struktur des 'Resources' Ordners ist: ");
    EXPECT_EQ(out.at(at + 3), deep);
    EXPECT_EQ(out.at(at + 4), "Alle Pfade des 'Resources' Ordners sind: ");
    EXPECT_EQ(out.at(at + 5), deep);
    EXPECT_EQ(out.at(at + 6), "Die Einzeluntersuchung der 'Resources' Ordners ergab folgendes: ");
    // One ten-line report per entry, then the end marker once.
    at += 7;
    for (const char* entry : {".DS_Store", "Sub", "Sub/Deep", "Sub/Deep/d.txt", "Sub/c.png", "a.png", "b.txt"}) {
        EXPECT_EQ(out.at(at), " ");
        EXPECT_EQ(out.at(at + 1), entry);
        EXPECT_EQ(out.at(at + 2), r + "/" + entry);
        at += 10;
    }
    EXPECT_EQ(out.at(at), "empty (object)");
    EXPECT_EQ(std::count(out.begin(), out.end(), "empty (object)"), 1);
    // The walk's own end-of-listing line.
    EXPECT_EQ(out.at(at + 1), "WARNUNG:  Unbekannter Typ des Dateiobjektes oder <nil>.");
    // Only the top-level a.png is found, as an absolute path, and Sub/c.png is not, so the *.png
    // search does not descend.
    EXPECT_EQ(out.at(at + 2), "Alle *.png Dateien im 'Resources' Ordners sind: ");
    EXPECT_EQ(out.at(at + 3), "[\"" + r + "/a.png\"]");
    EXPECT_EQ(out.at(at + 4), "Folgende globale Ordner sind definiert: ");
    const char* headings[] = {"Dokumenten Ordner: ", "Application Ordner: ", "Demo Ordner: ", "Entwickler Application Ordner: ",
                              "Administrativer Ordner: ", "Bibliotheks Ordner: ", "Entwickler Ordner: ", "Nutzer Ordner: ",
                              "Dokumentations Ordner: ", "Dokument Ordner", "Core Service Ordner: ",
                              "Autosaved Information Ordner: ", "Desktop Ordner: ", "Cache Ordner: ",
                              "Application Support Ordner: ", "Downloads Ordner: ", "Eingabemethoden Ordner: ",
                              "Filme Ordner: ", "Musik Ordner: ", "Bilder Ordner: ", "Druckerbeschreibungen Ordner: ",
                              "Gemeinsamer Öffentlicher Ordner: ", "Eigenschaftsdialog Ordner: ",
                              "Element Austausch Ordner: ", "Alle Application Ordner: ", "Alle Resourcen Ordner : "};
    // Each global heading is followed by exactly one value line and nothing comes after the last
    // one; the size check proves both before the loop indexes with [].
    at += 5;
    ASSERT_EQ(out.size(), at + 2 * std::size(headings));
    for (const char* heading : headings) {
        EXPECT_EQ(out[at], heading);
        at += 2;
    }
    // find matches whole lines from the start, so "Entwickler Application Ordner: " is not taken
    // for "Application Ordner: ". The cache entry follows XDG_CACHE_HOME.
    EXPECT_EQ(out[find(out, "Application Ordner: ") + 1], "[]");
    EXPECT_EQ(out[find(out, "Cache Ordner: ") + 1], "[file://" + dir.str() + "/cache/]");

    // The walk replaced the shared tree, removed the litter and left the process where it was.
    ASSERT_TRUE(enumerator.fileTree.root);
    EXPECT_EQ(enumerator.fileTree.basePath, r);
    // .DS_Store is listed above yet gone now: the listings are printed before the walk removes
    // litter.
    EXPECT_FALSE(fs::exists(resources / ".DS_Store"));
    EXPECT_TRUE(fs::exists(resources / "Sub" / "c.png"));
    EXPECT_EQ(fs::current_path(), cwdBefore);
    // The process's working directory is restored, but the file manager keeps the resources folder
    // as its own current directory.
    EXPECT_EQ(enumerator.fileManager.currentDirectoryPath(), r);
}

// With an empty resources folder the three listings are "[]", and the per-entry section is only
// the end marker.
TEST(FileManagerReport, EmptyResourcesFolder) {
    TempDir dir;
    ScopedEnv env("KIVO_RESOURCES", dir.str());
    StdoutCapture capture;
    FileEnumerator::shared().testFileManager();
    const auto out = lines(capture.take());
    std::size_t at = find(out, "Der Inhalt des 'Resources' Ordners ist: ");
    EXPECT_EQ(out.at(at + 1), "[]");
    EXPECT_EQ(out.at(at + 3), "[]");
    EXPECT_EQ(out.at(at + 5), "[]");
    EXPECT_EQ(out.at(at + 6), "Die Einzeluntersuchung der 'Resources' Ordners ergab folgendes: ");
    EXPECT_EQ(out.at(at + 7), "empty (object)");
    at = find(out, "Alle *.png Dateien im 'Resources' Ordners sind: ", at);
    EXPECT_EQ(out.at(at + 1), "[]");
}

// Numbers below ten get a leading zero (7 gives "07"); longer numbers and negatives are printed
// unchanged (-5 gives "-5").
TEST(FileEnumerator, FormatNumber) {
    const std::pair<int64_t, const char*> cases[] = {{0, "00"},   {7, "07"},           {9, "09"}, {10, "10"},
                                                     {100, "100"}, {1234567, "1234567"}, {-5, "-5"}};
    for (const auto& [number, text] : cases) EXPECT_EQ(FileEnumerator::formatNumber(number), text) << number;
}
