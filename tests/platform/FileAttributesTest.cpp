/*
 * Tests the formatting and file-attribute layer: ByteCountFormatter's file-style text,
 * DateFormatter's medium styles in the zone named by TZ, describe() on objects, smart pointers and
 * attribute maps, and FileManager::attributesOfItem against lstat results and POSIX errors.
 * Helpers in anonymous namespaces build instants from UTC fields, format them in en_US, and pull
 * typed values out of a FileAttributes map, using sentinels for missing keys. The attribute test
 * checks inode and size against a python3 subprocess, so it needs python3 with os importable.
 * Tests that print dates pin TZ with ScopedEnv first, because formatting reads the zone at the
 * call.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Foundation/ByteCountFormatter.h"
#include "Foundation/DateFormatter.h"
#include "Foundation/Describe.h"
#include "Foundation/FileManager.h"
#include "support/Python.h"
#include "support/TestHelpers.h"

using kivo::describe;
using kivo::test::ScopedEnv;
using kivo::test::TempDir;

namespace {

// Builds an instant from UTC calendar fields: timegm reads the tm as UTC whatever TZ says, so
// 2024-01-05 15:07:09 is the same instant under any zone. The fraction is added afterwards, so a
// negative fraction steps back across a second boundary, as the 1970 case does with -0.5.
PropertyListDate utcDate(int year, int month, int day, int hour, int minute, int second, double fraction = 0) {
    std::tm tm{};
    // std::tm counts years from 1900 and months from zero, so 2024 and January become 124 and 0.
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    return PropertyListDate::fromSecondsSince1970(static_cast<double>(::timegm(&tm)) + fraction);
}

// A fresh formatter with the en_US locale keeps month names and AM/PM text independent of the
// machine's locale; no zone is set here, which leaves it to TZ.
std::string mediumText(const PropertyListDate& date, DateFormatter::Style dateStyle = DateFormatter::Style::medium,
                       DateFormatter::Style timeStyle = DateFormatter::Style::medium) {
    DateFormatter formatter;
    formatter.setDateStyle(dateStyle);
    formatter.setTimeStyle(timeStyle);
    formatter.setLocale("en_US");
    return formatter.string(date);
}

}  // namespace

TEST(ByteCountFormatter, FileStyleTable) {
    struct Case {
        std::int64_t bytes;
        const char* text;
    };
    // Rounding happens at the shown precision: 1499 gives 1 KB but 1500 gives 2 KB, and 999999
    // rounds to 1000 KB, so it moves up a unit to 1 MB. Zero has its own "Zero KB" text, and the
    // int64 minimum, which has no positive int64 counterpart, still prints as -9.22 EB.
    const Case cases[] = {
        {0, "Zero KB"},
        {1, "1 byte"},
        {2, "2 bytes"},
        {999, "999 bytes"},
        {1000, "1 KB"},
        {1499, "1 KB"},
        {1500, "2 KB"},
        {999499, "999 KB"},
        {999999, "1 MB"},
        {1500000, "1.5 MB"},
        {2000000, "2 MB"},
        {999950000, "1 GB"},
        {1234567890, "1.23 GB"},
        {1005000000, "1.01 GB"},
        {1000000000000, "1 TB"},
        {std::numeric_limits<std::int64_t>::max(), "9.22 EB"},
        {-1, "-1 byte"},
        {-1500, "-2 KB"},
        {std::numeric_limits<std::int64_t>::min(), "-9.22 EB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ByteCountFormatter::string(c.bytes, ByteCountFormatter::CountStyle::file), c.text) << c.bytes;
}

TEST(DateFormatter, MediumStylesInTheLocalTimeZone) {
    // With TZ at UTC, instants built by utcDate print at the same wall-clock time they were built
    // from.
    ScopedEnv tz("TZ", "UTC");
    using S = DateFormatter::Style;
    struct Case {
        PropertyListDate date;
        S dateStyle, timeStyle;
        const char* text;
    };
    // The cases cover midnight and noon in 12-hour form, a leap day, a 0.999 fraction that must be
    // dropped rather than rounded into 2000, and an instant before 1970. A none style leaves out
    // that half, both none give empty text, and an out-of-range instant of 1e300 seconds also
    // gives empty text.
    const Case cases[] = {
        {utcDate(2024, 1, 5, 15, 7, 9), S::medium, S::medium, "Jan 5, 2024 at 3:07:09 PM"},
        {utcDate(2024, 3, 10, 0, 0, 0), S::medium, S::medium, "Mar 10, 2024 at 12:00:00 AM"},
        {utcDate(2024, 2, 29, 12, 0, 0), S::medium, S::medium, "Feb 29, 2024 at 12:00:00 PM"},
        {utcDate(1999, 12, 31, 23, 59, 59, 0.999), S::medium, S::medium, "Dec 31, 1999 at 11:59:59 PM"},
        {utcDate(2001, 1, 1, 0, 0, 0), S::medium, S::medium, "Jan 1, 2001 at 12:00:00 AM"},
        {utcDate(1970, 1, 1, 0, 0, 0, -0.5), S::medium, S::medium, "Dec 31, 1969 at 11:59:59 PM"},
        {utcDate(2024, 9, 30, 9, 5, 0), S::medium, S::none, "Sep 30, 2024"},
        {utcDate(2024, 9, 30, 9, 5, 0), S::none, S::medium, "9:05:00 AM"},
        {utcDate(2024, 9, 30, 9, 5, 0), S::none, S::none, ""},
        {PropertyListDate{1e300}, S::medium, S::medium, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(mediumText(c.date, c.dateStyle, c.timeStyle), c.text);

    // The zone comes from TZ as it is at the call.
    ScopedEnv eastern("TZ", "EST5");
    // EST5 is five hours behind UTC with no daylight rule, so 15:07:09 UTC shows as 10:07:09 AM.
    EXPECT_EQ(mediumText(utcDate(2024, 1, 5, 15, 7, 9)), "Jan 5, 2024 at 10:07:09 AM");
}

namespace {
// A minimal type with a description() member; describe() gives exactly that text whether it gets
// the object, a shared_ptr or a live weak_ptr.
struct Node {
    int id;
    std::string description() const { return "<Node: id " + std::to_string(id) + ">"; }
};
}  // namespace

TEST(Describe, ObjectsReferencesAndDictionaries) {
    ScopedEnv tz("TZ", "UTC");
    auto held = std::make_shared<Node>(Node{2});
    std::weak_ptr<Node> weak = held;
    std::vector<std::shared_ptr<Node>> nodes{std::make_shared<Node>(Node{3}), held};
    EXPECT_EQ(describe(*held), "<Node: id 2>");
    EXPECT_EQ(describe(held), "<Node: id 2>");
    // A live weak_ptr is printed like an engaged optional, wrapped in Optional(...).
    EXPECT_EQ(describe(weak), "Optional(<Node: id 2>)");
    EXPECT_EQ(describe(nodes), "[<Node: id 3>, <Node: id 2>]");
    EXPECT_EQ(describe(std::vector<std::shared_ptr<Node>>{}), "[]");
    // Both owners are dropped, held itself and the vector's copy, so the weak_ptr expires and
    // prints as nil.
    held.reset();
    nodes.pop_back();
    EXPECT_EQ(describe(weak), "nil");

    // An empty attribute map prints as "[:]", unlike the "[]" of an empty vector.
    EXPECT_EQ(describe(FileAttributes{}), "[:]");
    const FileAttributes attributes{
        {NSFileType, NSFileTypeRegular},
        {NSFileSize, 532},
        {NSFileModificationDate, utcDate(2024, 1, 5, 15, 7, 9)},
        {"list", PropertyListValue::Array{1, "two", 0.5, true}},
        {"data", PropertyListValue::Data{1, 2, 3}},
        {"nested", PropertyListValue::Dictionary{{"k", "v"}}},
    };
    // The expected keys are in sorted byte order, so capitalised keys come before lowercase ones.
    // The date uses the medium en_US form, data prints only its byte count, and strings, arrays
    // and nested maps print without quotes.
    EXPECT_EQ(describe(attributes),
              "[NSFileModificationDate: Jan 5, 2024 at 3:07:09 PM, NSFileSize: 532, NSFileType: NSFileTypeRegular, "
              "data: 3 bytes, list: [1, two, 0.5, true], nested: [k: v]]");
}

namespace {

// Inode and size of each path as python3's os.lstat sees them, one "ino size" line per path.
std::vector<std::pair<std::int64_t, std::int64_t>> pythonLstat(const std::vector<std::string>& paths) {
    // The script uses lstat, so the symlink's own inode and size are reported rather than its
    // missing target's.
    const auto out = kivo::test::runPython(
        "import os,sys\nfor p in sys.argv[1:]:\n    s=os.lstat(p)\n    print(s.st_ino, s.st_size)\n", paths);
    std::vector<std::pair<std::int64_t, std::int64_t>> result;
    // If Python fails, the empty result fails the caller's size check.
    if (!out) return result;
    std::istringstream in(*out);
    std::int64_t ino = 0, size = 0;
    while (in >> ino >> size) result.emplace_back(ino, size);
    return result;
}

// Returns the int64 stored under key, or the int64 minimum when the key is absent or holds another
// type, so a mismatch shows up as an odd value rather than a crash.
std::int64_t integer(const FileAttributes& attributes, const char* key) {
    const auto it = attributes.find(key);
    const auto* value = it == attributes.end() ? nullptr : it->second.get<std::int64_t>();
    return value ? *value : std::numeric_limits<std::int64_t>::min();
}

// Same lookup for strings, with "(none)" standing for an absent or non-string value.
std::string text(const FileAttributes& attributes, const char* key) {
    const auto it = attributes.find(key);
    const auto* value = it == attributes.end() ? nullptr : it->second.get<std::string>();
    return value ? *value : "(none)";
}

}  // namespace

// The second hard link raises the file's link count to 2, and the symlink points at nothing, so
// its attributes must describe the link itself.
TEST(FileManagerAttributes, RegularFolderAndLinkAgreeWithPython) {
    TempDir dir;
    const auto file = dir.path() / "a.aupreset";
    kivo::test::writeText(file, std::string(532, 'x'));
    // The mode is set explicitly so the checked 0640 does not depend on the umask.
    std::filesystem::permissions(file, std::filesystem::perms(0640));
    std::filesystem::create_hard_link(file, dir.path() / "second-name");
    std::filesystem::create_directory(dir.path() / "Sub");
    std::filesystem::create_symlink("no-such-target", dir.path() / "dangling");

    // Taken just after the file was written, so its modification time should lie within 5 seconds
    // of this.
    const double before = PropertyListDate::now().secondsSinceReferenceDate;
    auto& fm = FileManager::defaultManager();
    const auto regular = fm.attributesOfItem(file.string());
    const auto folder = fm.attributesOfItem((dir.path() / "Sub").string());
    const auto link = fm.attributesOfItem((dir.path() / "dangling").string());
    ASSERT_TRUE(regular && folder && link);

    EXPECT_EQ(integer(*regular, NSFileSize), 532);
    EXPECT_EQ(text(*regular, NSFileType), NSFileTypeRegular);
    EXPECT_EQ(integer(*regular, NSFilePosixPermissions), 0640);
    EXPECT_EQ(integer(*regular, NSFileReferenceCount), 2);
    EXPECT_EQ(integer(*regular, NSFileOwnerAccountID), static_cast<std::int64_t>(::getuid()));
    EXPECT_EQ(integer(*regular, NSFileGroupOwnerAccountID), static_cast<std::int64_t>(::getgid()));
    EXPECT_EQ(text(*folder, NSFileType), NSFileTypeDirectory);
    EXPECT_EQ(text(*link, NSFileType), NSFileTypeSymbolicLink);
    // A symlink's size is the length of its target text: 14 bytes for "no-such-target".
    EXPECT_EQ(integer(*link, NSFileSize), static_cast<std::int64_t>(std::string("no-such-target").size()));

    // Dates: written just now; a birth time, where recorded, is not after the modification.
    const auto* modified = regular->at(NSFileModificationDate).get<PropertyListDate>();
    const auto* created = regular->at(NSFileCreationDate).get<PropertyListDate>();
    ASSERT_TRUE(modified && created);
    EXPECT_NEAR(modified->secondsSinceReferenceDate, before, 5.0);
    // The 1e-6 slack lets a creation time equal to the modification time pass despite
    // floating-point rounding.
    EXPECT_LE(created->secondsSinceReferenceDate, modified->secondsSinceReferenceDate + 1e-6);
    // Nine is the number of distinct keys this test reads from the regular file, so the map must
    // hold exactly that many entries.
    EXPECT_EQ(regular->size(), 9u);

    // Stops with a clear failure when python3 cannot import os, rather than later at the size
    // check.
    ASSERT_TRUE(kivo::test::pythonImports({"os"}));
    const auto seen = pythonLstat({file.string(), (dir.path() / "Sub").string(), (dir.path() / "dangling").string()});
    ASSERT_EQ(seen.size(), 3u);
    // Same order as the paths handed to Python, so seen[i] pairs with all[i].
    const FileAttributes* all[] = {&*regular, &*folder, &*link};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(integer(*all[i], NSFileSystemFileNumber), seen[i].first) << i;
        EXPECT_EQ(integer(*all[i], NSFileSize), seen[i].second) << i;
    }
}

TEST(FileManagerAttributes, UnreadablePathsGiveAnError) {
    TempDir dir;
    kivo::test::writeText(dir.path() / "plain", "x");
    struct Case {
        std::string path;
        int code;
    };
    // The expected codes are ENOENT for a missing leaf, ENOTDIR for a path through a regular file
    // and ENOENT for an empty path. The last std::string carries an embedded NUL, so a call that
    // stopped at the NUL would find "plain" and succeed; the expected result is EINVAL instead.
    const Case cases[] = {
        {(dir.path() / "missing").string(), ENOENT},
        {(dir.path() / "plain" / "below").string(), ENOTDIR},
        {"", ENOENT},
        {(dir.path() / "plain").string() + std::string(1, '\0') + "x", EINVAL},
    };
    for (const auto& c : cases) {
        const auto attributes = FileManager::defaultManager().attributesOfItem(c.path);
        ASSERT_FALSE(attributes) << c.path;
        // Every failure must be reported in the POSIX domain, with the errno value as its code.
        EXPECT_EQ(attributes.error().domain(), NSPOSIXErrorDomain);
        EXPECT_EQ(attributes.error().code(), c.code) << c.path;
    }
}
