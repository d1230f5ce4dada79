/*
 * Tests a settings wrapper that reads and writes typed values in three stores: defaults, shared
 * and combined. The fixture points XDG_CONFIG_HOME at a temporary directory and resets the
 * standard user defaults around each test, so files land there and no cached value carries over.
 * The tests check that shared values show through the other two stores while the application's own
 * writes stay out of shared. They also check typed round trips and the neutral values for missing
 * keys, the frame and dictionary conversions, the raw storage mapping and the dump format.
 */
#include <gtest/gtest.h>

#include <string>

#include "Common/PersistentAppData.h"
#include "support/TestHelpers.h"

using Storage = PersistentAppData::Storage;
using Value = UserDefaults::Value;

class PersistentAppDataTest : public testing::Test {
protected:
    // Both resets are needed because the standard store is process-wide; a value cached by one
    // test would otherwise be visible in the next.
    void SetUp() override { UserDefaults::resetStandardUserDefaults(); }
    void TearDown() override { UserDefaults::resetStandardUserDefaults(); }
    // `dir` must be declared before `config`, since members are built in declaration order and
    // `config` reads `dir.str()`; they are destroyed in reverse, so the variable is restored
    // before the directory goes.
    kivo::test::TempDir dir;
    kivo::test::ScopedEnv config{"XDG_CONFIG_HOME", dir.str()};
};

TEST_F(PersistentAppDataTest, SharedValuesShowThroughDefaultsAndCombined) {
    PersistentAppData data;
    data.setInteger("count", 5, Storage::shared);
    EXPECT_EQ(data.getInteger("count", Storage::combined), 5);
    EXPECT_EQ(data.getInteger("count", Storage::defaults), 5);  // the standard store searches the group
    EXPECT_EQ(data.getInteger("count", Storage::shared), 5);

    data.setInteger("own", 9);  // defaults is the default store
    // A key written only to defaults is absent from shared, which reads back as the neutral
    // integer 0.
    EXPECT_EQ(data.getInteger("own", Storage::shared), 0);
    EXPECT_EQ(data.getInteger("own", Storage::combined), 9);
    data.setInteger("count", 6, Storage::combined);  // combined writes the application's own settings
    EXPECT_EQ(data.getInteger("count", Storage::shared), 5);
    // A read with no storage argument uses defaults, where the own value 6 wins over the shared 5.
    EXPECT_EQ(data.getInteger("count"), 6);
}

TEST_F(PersistentAppDataTest, TypedRoundTripsAndNeutralValues) {
    PersistentAppData data;
    for (Storage s : {Storage::defaults, Storage::shared, Storage::combined}) {
        // Each store gets its own key prefix from its raw number (k0, k1, k2), so the three passes
        // never read each other's values.
        const std::string key = "k" + std::to_string(static_cast<int>(s));
        // Missing keys give 0, 0.0 and false, and the string, URL and object getters return empty
        // optionals.
        EXPECT_EQ(data.getInteger(key, s), 0);
        EXPECT_EQ(data.getFloat(key, s), 0.0f);
        EXPECT_FALSE(data.getBool(key, s));
        EXPECT_FALSE(data.getString(key, s));
        EXPECT_FALSE(data.getUrl(key, s));
        EXPECT_FALSE(data.getObject(key, s));

        data.setString(key + "s", "Wert", s);
        // The value lies outside the 32-bit range, so the round trip checks that integers are kept
        // at 64 bits.
        data.setInteger(key + "i", -123456789012LL, s);
        data.setFloat(key + "f", 0.33f, s);
        data.setBool(key + "b", true, s);
        data.setURL(key + "u", URL::fileURLWithPath("/tmp/Presets/User"), s);
        data.setObject(key + "o", Value(Value::Array{1, 2}), s);
        EXPECT_EQ(data.getString(key + "s", s), "Wert");
        EXPECT_EQ(data.getInteger(key + "i", s), -123456789012LL);
        EXPECT_EQ(data.getFloat(key + "f", s), 0.33f);
        EXPECT_TRUE(data.getBool(key + "b", s));
        EXPECT_EQ(data.getUrl(key + "u", s)->path(), "/tmp/Presets/User");
        EXPECT_EQ(data.getObject(key + "o", s), Value(Value::Array{1, 2}));
        // Writing nullopt removes the entry, and later reads come back empty.
        data.setURL(key + "u", std::nullopt, s);
        data.setObject(key + "o", std::nullopt, s);
        EXPECT_FALSE(data.getUrl(key + "u", s));
        EXPECT_FALSE(data.getObject(key + "o", s));
    }
    // The values are in the files: a fresh process state reads them back.
    UserDefaults::resetStandardUserDefaults();
    PersistentAppData again;
    // "k1s" is the shared pass's string, because storageFromRaw(1) is shared.
    EXPECT_EQ(again.getString("k1s", Storage::shared), "Wert");
    EXPECT_EQ(again.getFloat("k0f"), 0.33f);
}

TEST_F(PersistentAppDataTest, FramesAsDictionaries) {
    const auto dictionary = PersistentAppData::frameToDictionary(CGRect::make(10, 20, 300, 200));
    EXPECT_EQ(dictionary, (std::map<std::string, float>{{"left", 10}, {"top", 20}, {"width", 300}, {"height", 200}}));
    // A negative size is normalised: left 10 + (-5) = 5 with width 5, and top 20 + (-6) = 14 with
    // height 6.
    EXPECT_EQ(PersistentAppData::frameToDictionary(CGRect::make(10, 20, -5, -6)),
              (std::map<std::string, float>{{"left", 5}, {"top", 14}, {"width", 5}, {"height", 6}}));

    auto& shared = PersistentAppData::sharedInstance();
    shared.setObject("frame", Value(dictionary));
    EXPECT_EQ(PersistentAppData::dictionaryToFrame("frame"), CGRect::make(10, 20, 300, 200));
    shared.setObject("partial", Value(std::map<std::string, float>{{"width", 50}}));
    // Missing keys fall back to defaults: left and top become 0 and height becomes 100, while the
    // given width of 50 is kept.
    EXPECT_EQ(PersistentAppData::dictionaryToFrame("partial"), CGRect::make(0, 0, 50, 100));
    shared.setString("text", "not a frame");
    EXPECT_FALSE(PersistentAppData::dictionaryToFrame("text"));
    shared.setObject("mixed", Value(Value::Dictionary{{"left", Value(1)}, {"name", Value("x")}}));
    // One non-numeric entry makes the whole dictionary unusable as a frame, even though "left" is
    // numeric.
    EXPECT_FALSE(PersistentAppData::dictionaryToFrame("mixed"));
    EXPECT_FALSE(PersistentAppData::dictionaryToFrame("missing"));
}

TEST_F(PersistentAppDataTest, StorageFromRawAndDump) {
    EXPECT_EQ(PersistentAppData::storageFromRaw(0), Storage::defaults);
    EXPECT_EQ(PersistentAppData::storageFromRaw(1), Storage::shared);
    EXPECT_EQ(PersistentAppData::storageFromRaw(2), Storage::combined);
    // Only raw values 0 to 2 map to a storage; anything else gives an empty result.
    EXPECT_FALSE(PersistentAppData::storageFromRaw(3));
    EXPECT_FALSE(PersistentAppData::storageFromRaw(-1));
    EXPECT_EQ(sharedContainer(), "group.com.velmaro.audio");

    PersistentAppData data;
    data.setInteger("g", 1, Storage::shared);
    data.setString("s", "x");
    kivo::test::StdoutCapture capture;
    // Each store prints a heading and then one "key = value " line plus a blank line per key.
    // Shared holds only g, and standard shows g because it also searches the group.
    data.dumpout();
    EXPECT_EQ(capture.take(),
              "PersistentAppData::dumpout() : UserDefaults.standard : \n"
              "g = 1 \n\ns = x \n\n"
              "PersistentAppData::dumpout() : UserDefaults.shared : \n"
              "g = 1 \n\n"
              "PersistentAppData::dumpout() : UserDefaults.combined : \n"
              "g = 1 \n\ns = x \n\n");
}
