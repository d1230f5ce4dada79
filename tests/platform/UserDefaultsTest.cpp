/*
 * Checks the UserDefaults store: typed values kept in one plist file per suite under
 * $XDG_CONFIG_HOME/kivo-zell-chorus, conversions between stored kinds, how the standard store
 * searches added suites, refusal of unsafe suite names, recovery from unreadable files and Value's
 * text descriptions. The fixture points XDG_CONFIG_HOME at a fresh temporary directory and resets
 * the shared stores before and after every test, so neither cached stores nor files pass from one
 * test to the next. Inside a test, a reset between writing and reading makes the checked values
 * come from a newly made store rather than from the object that wrote them.
 */
#include <gtest/gtest.h>
#include <plist/plist.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "Foundation/UserDefaults.h"
#include "support/TestHelpers.h"

using Value = UserDefaults::Value;

class UserDefaultsTest : public testing::Test {
protected:
    void SetUp() override { UserDefaults::resetStandardUserDefaults(); }
    void TearDown() override { UserDefaults::resetStandardUserDefaults(); }
    // Path of a suite's file, e.g. "test.suite" gives folder + "/test.suite.plist".
    std::string fileOf(const std::string& domain) const { return folder + "/" + domain + ".plist"; }
    // Returns the file's raw bytes, read in binary mode so they are compared exactly.
    static std::string read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // Declaration order matters: members are built in this order, and config and folder both use
    // dir.str(), so dir must come first.
    kivo::test::TempDir dir;
    kivo::test::ScopedEnv config{"XDG_CONFIG_HOME", dir.str()};
    std::string folder = dir.str() + "/kivo-zell-chorus";
};

TEST_F(UserDefaultsTest, TypedValuesSurviveAReloadFromTheFile) {
    auto store = UserDefaults::makeWithSuiteName("test.suite");
    ASSERT_TRUE(store);
    store->setInteger(-5, "int");
    store->setFloat(0.25f, "float");
    store->setBool(true, "bool");
    store->setValue(Value("Grüße"), "string");
    store->setURL(URL::fileURLWithPath("/tmp/x y"), "file");
    store->setURL(URL::fromString("https://example.org/a"), "web");
    store->setObject(Value(Value::Dictionary{{"left", Value(10.0)}, {"list", Value(Value::Array{1, "two"})}}), "obj");
    store->setObject(Value(Value::Data{0, 1, 255}), "data");

    // The file must start with the XML header, i.e. the store writes XML plists rather than binary
    // ones.
    EXPECT_EQ(read(fileOf("test.suite")).rfind("<?xml", 0), 0u);
    UserDefaults::resetStandardUserDefaults();
    auto again = UserDefaults::makeWithSuiteName("test.suite");
    EXPECT_EQ(again->integerForKey("int"), -5);
    EXPECT_EQ(again->floatForKey("float"), 0.25f);
    EXPECT_TRUE(again->boolForKey("bool"));
    EXPECT_EQ(again->stringForKey("string"), "Grüße");
    EXPECT_EQ(again->URLForKey("file"), URL::fileURLWithPath("/tmp/x y"));
    EXPECT_EQ(again->URLForKey("web")->absoluteString(), "https://example.org/a");
    EXPECT_EQ(again->objectForKey("obj"),
              Value(Value::Dictionary{{"left", Value(10.0)}, {"list", Value(Value::Array{1, "two"})}}));
    EXPECT_EQ(again->objectForKey("data"), Value(Value::Data{0, 1, 255}));

    // Removing a key, and the neutral values of keys never written.
    again->removeObjectForKey("int");
    // A removed key reads back as 0, the same neutral value as a key never written; the other
    // getters return empty results for a missing key.
    EXPECT_EQ(again->integerForKey("int"), 0);
    EXPECT_EQ(again->floatForKey("none"), 0.0f);
    EXPECT_FALSE(again->boolForKey("none"));
    EXPECT_FALSE(again->stringForKey("none"));
    EXPECT_FALSE(again->URLForKey("none"));
    EXPECT_FALSE(again->objectForKey("none"));
    // No temporary files are left beside the domain file.
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        EXPECT_EQ(entry.path().extension(), ".plist") << entry.path();
}

// Expected conversions: "42.7" and 3.9f both truncate to 42 and 3; 1e300 is clamped to INT64_MAX;
// the string "YES" and a nonzero real read as true. A float becomes a string through the double it
// widens to, so 3.9f prints with 17 significant digits.
TEST_F(UserDefaultsTest, ConversionsBetweenKinds) {
    auto store = UserDefaults::makeWithSuiteName("conv");
    store->setValue(Value("42.7"), "text");
    store->setFloat(3.9f, "real");
    store->setValue(Value("YES"), "yes");
    store->setObject(Value(1e300), "huge");
    EXPECT_EQ(store->integerForKey("text"), 42);
    EXPECT_EQ(store->integerForKey("real"), 3);
    EXPECT_EQ(store->integerForKey("huge"), INT64_MAX);
    EXPECT_TRUE(store->boolForKey("yes"));
    EXPECT_TRUE(store->boolForKey("real"));
    EXPECT_EQ(store->stringForKey("real"), "3.9000000953674316");
    EXPECT_FALSE(store->stringForKey("missing"));
}

// A suite's values become visible through the standard store only after addSuiteNamed, and adding
// the same name twice changes nothing the test can see. The store's own domain is searched first.
// Writing through the standard store leaves the suite's file untouched, and
// dictionaryRepresentation reports the value from the own domain.
TEST_F(UserDefaultsTest, StandardStoreSearchesAddedSuitesAfterItsOwnDomain) {
    auto standard = UserDefaults::standardUserDefaults();
    auto suite = UserDefaults::makeWithSuiteName("group.test");
    suite->setInteger(7, "k");
    EXPECT_EQ(standard->integerForKey("k"), 0);
    standard->addSuiteNamed("group.test");
    standard->addSuiteNamed("group.test");
    EXPECT_EQ(standard->integerForKey("k"), 7);
    standard->setInteger(3, "k");  // own domain now shadows the suite
    EXPECT_EQ(standard->integerForKey("k"), 3);
    EXPECT_EQ(suite->integerForKey("k"), 7);
    EXPECT_EQ(standard->dictionaryRepresentation().at("k"), Value(3));
    // A second object on the same suite sees the same values.
    EXPECT_EQ(UserDefaults::makeWithSuiteName("group.test")->integerForKey("k"), 7);
}

TEST_F(UserDefaultsTest, RefusesSuiteNamesThatAreNotFileNames) {
    // Each of these names would denote no file or a path outside the folder, so makeWithSuiteName
    // returns an empty pointer.
    for (const char* name : {"", ".", "..", "a/b", "../escape"}) EXPECT_FALSE(UserDefaults::makeWithSuiteName(name)) << name;
}

// A truncated XML plist reads as an empty store that still accepts writes. The unreadable bytes
// are kept unchanged in "<name>.plist.corrupt", and the newly written file loads normally after a
// reset.
TEST_F(UserDefaultsTest, CorruptFileIsIgnoredAndKeptAside) {
    std::filesystem::create_directories(folder);
    const std::string garbage = "<?xml version=\"1.0\"?><plist><dict><key>a</key><integer>1";
    std::ofstream(fileOf("broken")) << garbage;
    auto store = UserDefaults::makeWithSuiteName("broken");
    EXPECT_EQ(store->integerForKey("a"), 0);
    store->setInteger(2, "b");
    EXPECT_EQ(store->integerForKey("b"), 2);
    EXPECT_EQ(read(fileOf("broken") + ".corrupt"), garbage);
    UserDefaults::resetStandardUserDefaults();
    EXPECT_EQ(UserDefaults::makeWithSuiteName("broken")->integerForKey("b"), 2);

    // Other bad contents: not a dictionary, binary noise, empty.
    const std::string bad[] = {"<?xml version=\"1.0\"?><plist><array/></plist>", std::string("bplist00\xff\xff", 10), ""};
    // Each content overwrites odd.plist, and a fresh store then starts empty instead of failing.
    for (const auto& content : bad) {
        std::ofstream(fileOf("odd"), std::ios::binary | std::ios::trunc) << content;
        UserDefaults::resetStandardUserDefaults();
        EXPECT_TRUE(UserDefaults::makeWithSuiteName("odd")->dictionaryRepresentation().empty());
    }
}

TEST_F(UserDefaultsTest, ReadsBinaryFilesAndChangesMadeByOthers) {
    std::filesystem::create_directories(folder);
    plist_t root = plist_new_dict();
    // A binary plist holding an unsigned integer must be readable and come back from integerForKey
    // as 12.
    plist_dict_set_item(root, "n", plist_new_uint(12));
    char* bin = nullptr;
    uint32_t length = 0;
    plist_to_bin(root, &bin, &length);
    std::ofstream(fileOf("bin"), std::ios::binary).write(bin, length);
    plist_to_bin_free(bin);
    plist_free(root);

    auto store = UserDefaults::makeWithSuiteName("bin");
    EXPECT_EQ(store->integerForKey("n"), 12);
    // Another process rewrites the file: the next read sees it.
    root = plist_new_dict();
    plist_dict_set_item(root, "n", plist_new_uint(13));
    plist_dict_set_item(root, "extra", plist_new_string("x"));
    char* xml = nullptr;
    plist_to_xml(root, &xml, &length);
    std::ofstream(fileOf("bin") + ".new", std::ios::binary).write(xml, length);
    plist_to_xml_free(xml);
    plist_free(root);
    // The replacement is written beside the file and renamed over it, so the store never sees a
    // half-written file; it notices the new contents without a reset.
    std::filesystem::rename(fileOf("bin") + ".new", fileOf("bin"));
    EXPECT_EQ(store->integerForKey("n"), 13);
    // This write must merge with the other writer's keys: "extra" still survives after the reload.
    store->setBool(true, "mine");
    UserDefaults::resetStandardUserDefaults();
    EXPECT_EQ(UserDefaults::makeWithSuiteName("bin")->stringForKey("extra"), "x");
}

// Numbers print without a trailing ".0", and bools print as 1. Dictionaries print as "key =
// value;" lines and arrays as comma-separated items in parentheses, each level indented four more
// spaces.
TEST(UserDefaultsValue, Descriptions) {
    EXPECT_EQ(Value(5).description(), "5");
    EXPECT_EQ(Value(2.5).description(), "2.5");
    EXPECT_EQ(Value(10.0f).description(), "10");
    EXPECT_EQ(Value(true).description(), "1");
    EXPECT_EQ(Value("text").description(), "text");
    EXPECT_EQ(Value(Value::Dictionary{{"a", Value(1)}, {"b", Value(Value::Array{1, 2})}}).description(),
              "{\n    a = 1;\n    b = (\n        1,\n        2\n    );\n}");
}
