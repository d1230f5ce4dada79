/*
 * Tests how the chorus unit saves, lists, loads and refuses presets: its full state as a patch
 * dictionary, factory presets read from a Presets folder, user presets under Presets/User, and
 * preset files given by path. Each test gets a fresh unit from instantiateUnit and a temporary
 * folder that KIVO_DOCUMENTS points at, so every preset path the unit uses lies under that folder.
 * Steps run inside printed or logged, so their stdout is captured with the main queue drained. The
 * tests compare that text exactly, then check through values() and currentPreset() that nothing
 * moved when a step was refused.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Foundation/PropertyList.h"
#include "Presets/KivoPreset.h"
#include "UnitFixture.h"
#include "kernel/ParameterTable.h"
#include "support/Python.h"

using namespace kivo::test;
using Value = PropertyListValue;
using Dict = Value::Dictionary;
namespace fs = std::filesystem;

namespace {

using kivo::test::kClass;

// What a step logged, without the kernel's own parameter lines.
std::string messages(const std::string& out) {
    // Keeps every line that does not begin with "unit received parameter"; rfind from position 0
    // only tests a prefix, so the same words later in a line are kept.
    std::string kept;
    for (const auto& line : splitLines(out))
        if (line.rfind("unit received parameter", 0) != 0) kept += line + "\n";
    return kept;
}

// Same capture as printed, filtered by messages, so an expected log lists only the unit's own
// warnings and errors.
template <typename Step>
std::string logged(Step&& step) {
    return messages(printed(std::forward<Step>(step)));
}

// Reads addresses 0 through 28 in order, so an index in the vector equals the parameter address;
// tests compare two snapshots to prove a refused step changed nothing.
std::vector<float> values(Unit& unit) {
    std::vector<float> v;
    for (int a = 0; a < 29; ++a) v.push_back(unit.getParameter(a));
    return v;
}

// A patch of this unit (or of the given subtype) whose one group holds the given parameters.
Dict patch(const std::vector<std::pair<Value, Value>>& params, uint32_t subtype = fourCC("kZlx")) {
    // Entries are named "param 0", "param 1" and so on in the order given, each with the
    // identifier "p"; values are stored as given, so a test can put text or NaN where a number
    // belongs.
    Dict group{{"identifier", Value("kParameters")}};
    for (std::size_t i = 0; i < params.size(); ++i)
        group.emplace("param " + std::to_string(i),
                      Value(Dict{{"address", params[i].first}, {"value", params[i].second}, {"identifier", Value("p")}}));
    // The default subtype is one the unit accepts; passing another, such as "othr", makes the unit
    // report a component mismatch in the tests below.
    return Dict{{"version", Value(1)},
                {"type", Value(fourCC("aumf"))},
                {"subtype", Value(subtype)},
                {"manufacturer", Value(fourCC("VLMR"))},
                {"name", Value("Test")},
                {"group 0", Value(group)}};
}

// Binary mode writes the bytes unchanged, and the stream closes at the end of the statement, so
// the file is complete before the next step reads it.
void writeFile(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// ASSERT_TRUE here only returns from this helper; gtest still marks the test failed, but the
// caller carries on.
void writePlist(const fs::path& path, const Value& value) {
    const auto bytes = PropertyListSerialization::dataWithPropertyList(value, PropertyListFormat::xml);
    ASSERT_TRUE(bytes);
    writeFile(path, std::string(bytes->begin(), bytes->end()));
}

}  // namespace

// Members are built in declaration order, so dir exists before documents points KIVO_DOCUMENTS at
// it, and SetUp makes the unit only after both, so the unit sees the temporary folder.
class UnitPresetsTest : public testing::Test {
protected:
    void SetUp() override {
        unit = instantiateUnit();
        ASSERT_NE(unit, nullptr);
    }
    // presets() is the factory folder and user() its User subfolder; neither is created here.
    fs::path presets() const { return dir.path() / "Presets"; }
    fs::path user() const { return dir.path() / "Presets" / "User"; }
    // Sets one parameter and drops what it printed, so the next logged step starts from empty
    // output.
    void set(int address, float value) {
        printed([&] { unit->setParameter(address, value); });
    }

    TempDir dir;
    ScopedEnv documents{"KIVO_DOCUMENTS", dir.str()};
    std::shared_ptr<Unit> unit;
};

// Sets two parameters, checks the fields of the full state, then changes three parameters and
// restores the state; every value and the state itself must come back, with nothing logged.
TEST_F(UnitPresetsTest, FullStateRoundTripsAndHasThePatchForm) {
    set(7, 0.8f);
    set(20, 64.0f);
    std::optional<AUAudioUnitState> state;
    EXPECT_EQ(logged([&] { state = unit->fullState(); }), "");
    ASSERT_TRUE(state);
    EXPECT_EQ(state->at("type"), Value(1635085670));
    EXPECT_EQ(state->at("subtype"), Value(1801088120));
    EXPECT_EQ(state->at("manufacturer"), Value(1447841106));
    EXPECT_EQ(state->at("version"), Value(1));
    EXPECT_EQ(state->at("name"), Value("Kivo Zell Chorus Preset"));
    EXPECT_EQ(state->at("count"), Value(3));
    // The parameters sit in "group 1", and its "param 0" is expected to carry address 7 with its
    // identifier and the value set above.
    const Dict& group1 = *state->at("group 1").get<Dict>();
    EXPECT_EQ(group1.at("identifier"), Value("kParameters"));
    EXPECT_EQ(*group1.at("param 0").get<Dict>(),
              (Dict{{"address", Value(7)}, {"identifier", Value("kChorusDepth")}, {"value", Value(0.8f)}}));
    const auto saved = values(*unit);

    set(7, 0.1f);
    set(20, -1.0f);
    set(16, 0.0f);
    // Parameter 16, changed only after the state was taken, must also return to its saved value.
    EXPECT_EQ(logged([&] { unit->setFullState(state); }), "");
    EXPECT_EQ(values(*unit), saved);
    EXPECT_EQ(unit->fullState(), state);
}

// Each case must be refused by applyFullState with its exact log line, a false result, and both
// the parameters and the full state unchanged.
TEST_F(UnitPresetsTest, RefusedStatesMoveNoParameter) {
    const std::string mismatch = kClass + "::fullState : ERROR: The component description of the patch does not match.\n";
    // A missing, empty or foreign-subtype state gives one mismatch line from fullState; a
    // malformed one is reported by KivoPreset::makeFrom with the path of the bad entry.
    const struct {
        const char* name;
        std::optional<Dict> state;
        std::string log;
    } cases[] = {
        {"absent", std::nullopt, mismatch},
        {"empty", Dict{}, mismatch},
        {"another unit", patch({{Value(7), Value(0.9)}}, fourCC("othr")), mismatch},
        {"group that is a text", Dict{{"group 0", Value("x")}, {"type", Value(fourCC("aumf"))}},
         "KivoPreset::makeFrom() : ERROR: The state is not a valid patch: \"group 0\" is not a dictionary.\n"},
        {"value that is a text", patch({{Value(7), Value("loud")}}),
         "KivoPreset::makeFrom() : ERROR: The state is not a valid patch: \"group 0\": \"param 0\": \"value\" is not a "
         "number.\n"},
        {"type that is a real", [] {
             // The same valid patch with its type stored as a real instead of an integer, which
             // makeFrom refuses.
             Dict d = patch({{Value(7), Value(0.9)}});
             d.insert_or_assign("type", Value(1635085670.0));
             return d;
         }(),
         "KivoPreset::makeFrom() : ERROR: The state is not a valid patch: \"type\" is not a four-character code.\n"},
    };
    for (const auto& c : cases) {
        const auto before = values(*unit);
        const auto state = unit->fullState();
        bool taken = true;
        EXPECT_EQ(logged([&] { taken = unit->applyFullState(c.state); }), c.log) << c.name;
        EXPECT_FALSE(taken) << c.name;
        EXPECT_EQ(values(*unit), before) << c.name;
        EXPECT_EQ(unit->fullState(), state) << c.name;
    }
}

// Mixed entries: unknown address 99 and non-finite values at 8 and 9 are warned about and skipped,
// 19 and 20 are limited silently, and 10 is taken as it is.
TEST_F(UnitPresetsTest, ValuesAreCheckedBeforeTheyReachTheKernel) {
    const auto before = values(*unit);
    const Dict state = patch({{Value(99), Value(0.5)},
                              {Value(8), Value(std::nan(""))},
                              {Value(9), Value(1e300)},
                              {Value(19), Value(500)},
                              {Value(20), Value(-7.5)},
                              {Value(10), Value(0.75)}});
    // The expected log lists 8 and 9 before 99, although 99 is "param 0" of the patch.
    EXPECT_EQ(logged([&] { unit->setFullState(state); }),
              kClass + "::onFoundParameter() : WARNING: The value of parameter 8 is not a finite number; it is ignored.\n" +
                  kClass + "::onFoundParameter() : WARNING: The value of parameter 9 is not a finite number; it is ignored.\n" +
                  kClass + "::onFoundParameter() : WARNING: The parameter address 99 is unknown; its value is ignored.\n");
    // Only three addresses move: 500 becomes 127 at 19, -7.5 becomes -1 at 20, and 10 takes 0.75;
    // every other address keeps its value.
    auto expected = before;
    expected[19] = 127.0f;
    expected[20] = -1.0f;
    expected[10] = 0.75f;
    EXPECT_EQ(values(*unit), expected);
}

// Values a preset file may hold that would make the chorus diverge or silence the unit are
// limited to their ranges; rendering afterwards gives finite, bounded audio.
TEST_F(UnitPresetsTest, OutOfRangeValuesFromAPresetFileAreLimitedAndTheAudioStaysBounded) {
    const fs::path file = presets() / "wild.aupreset";
    fs::create_directories(presets());
    // Every entry is either outside its range or not finite.
    writePlist(file, Value(patch({{Value(9), Value(1.5)},
                                  {Value(16), Value(1e30)},
                                  {Value(7), Value(-3.0)},
                                  {Value(19), Value(500)},
                                  {Value(20), Value(-7)},
                                  {Value(12), Value(std::nan(""))}})));
    // The load must succeed and print at least one line; the text of those lines is not checked.
    ASSERT_TRUE(printed([&] { EXPECT_TRUE(unit->loadPresetFile(URL::fileURLWithPath(file.string()))); }).size() > 0);
    // Expected: 1.5 and 1e30 come down to 1, -3 goes up to 0, 500 to 127, -7 to -1, and address 12
    // ends at 0.25 after its NaN.
    const std::pair<int, float> expected[] = {{9, 1.0f}, {16, 1.0f}, {7, 0.0f}, {19, 127.0f}, {20, -1.0f}, {12, 0.25f}};
    for (const auto& [address, value] : expected) {
        // Both the unit's value and the parameter tree's value are checked, so a limit that
        // reached only one of them fails.
        EXPECT_EQ(unit->getParameter(address), value) << address;
        EXPECT_EQ(unit->parameterTree()->parameterWithAddress(static_cast<AUParameterAddress>(address))->value(), value)
            << address;
    }
    RenderHost host(unit);
    // kFinalLimiter is set to 0 for the render loop, so the bound below holds with that parameter
    // at zero.
    printed([&] { unit->setParameter(kivo::kFinalLimiter, 0.0f); });
    float peak = 0.0f;
    printed([&] {
        // 200 blocks of 512 frames at the default 48000 Hz is 102400 frames, about 2.1 seconds;
        // the first non-finite sample stops the loop with its block number, and the peak must stay
        // under 64.
        for (int block = 0; block < 200; ++block) {
            ASSERT_EQ(host.render(512), noErr);
            for (uint32_t c = 0; c < 2; ++c)
                for (float v : host.output.samples(c)) {
                    ASSERT_TRUE(std::isfinite(v)) << block;
                    peak = std::max(peak, std::fabs(v));
                }
        }
    });
    EXPECT_LT(peak, 64.0f);
}

// With no folder, the factory list is empty, nothing is logged, and asking for the list creates
// the Presets folder.
TEST_F(UnitPresetsTest, FactoryListSkipsFoldersOtherFilesAndDuplicates) {
    std::optional<std::vector<std::shared_ptr<AUAudioUnitPreset>>> list;
    EXPECT_EQ(logged([&] { list = unit->factoryPresets(); }), "");
    ASSERT_TRUE(list);
    EXPECT_TRUE(list->empty());
    EXPECT_TRUE(fs::is_directory(presets()));

    const Dict good = patch({{Value(7), Value(0.9)}});
    // Of these entries only "A" and "b" are expected: two files differing only in the case of the
    // extension give one "b", while x..y, the text file, the folder named like a preset and the
    // User folder are left out.
    writePlist(presets() / "b.aupreset", Value(good));
    writePlist(presets() / "b.AuPreset", Value(good));
    writePlist(presets() / "A.AUPRESET", Value(patch({{Value(7), Value(0.2)}})));
    writePlist(presets() / "x..y.aupreset", Value(good));
    writeFile(presets() / "notes.txt", "text");
    fs::create_directories(presets() / "Sub.aupreset");
    fs::create_directories(user());
    list = unit->factoryPresets();
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ(*(*list)[0], AUAudioUnitPreset(0, "A"));
    EXPECT_EQ(*(*list)[1], AUAudioUnitPreset(1, "b"));

    // Selecting by name; a preset listed from an upper-case extension is found too.
    EXPECT_EQ(logged([&] { unit->setCurrentPreset((*list)[0]); }), "");
    EXPECT_EQ(unit->getParameter(7), 0.2f);
    EXPECT_EQ(unit->currentPreset(), (*list)[0]);
    printed([&] { unit->setCurrentPreset((*list)[1]); });
    EXPECT_EQ(unit->getParameter(7), 0.9f);
    EXPECT_EQ(unit->currentPreset(), (*list)[1]);
    // A null preset clears the current preset.
    unit->setCurrentPreset(nullptr);
    EXPECT_EQ(unit->currentPreset(), nullptr);
}

// Before any file exists, number 0 is reported as invalid.
TEST_F(UnitPresetsTest, FailedFactorySelectionsKeepTheCurrentPreset) {
    EXPECT_EQ(logged([&] { unit->setCurrentPreset(std::make_shared<AUAudioUnitPreset>(0, "good")); }),
              kClass + "::currentPreset : ERROR: The preset number 0 is invalid.\n");
    fs::create_directories(presets());
    writePlist(presets() / "good.aupreset", Value(patch({{Value(7), Value(0.9)}})));
    writePlist(presets() / "other.aupreset", Value(patch({{Value(7), Value(0.1)}}, fourCC("othr"))));
    writeFile(presets() / "broken.aupreset", "<plist><dict>");
    writeFile(presets() / "zz.aupreset", "");
    // All four files are listed, the broken and empty ones included, so content does not keep a
    // file off the list; "good" is second, after "broken".
    const auto list = *unit->factoryPresets();
    ASSERT_EQ(list.size(), 4u);
    const auto good = list[1];
    ASSERT_EQ(good->name(), "good");
    printed([&] { unit->setCurrentPreset(good); });
    const auto before = values(*unit);

    const std::string broken = (presets() / "broken.aupreset").string();
    // Each selection fails its own way: another unit's preset, an unreadable file, a name with no
    // file, a name that leaves the folder, and number 4, one past the last index 3. After each,
    // the current preset and the parameters stay those of "good".
    const struct {
        std::shared_ptr<AUAudioUnitPreset> preset;
        std::string log;
    } cases[] = {
        {std::make_shared<AUAudioUnitPreset>(2, "other"),
         kClass + "::currentPreset : ERROR: The component description of the preset does not match.\n"},
        {std::make_shared<AUAudioUnitPreset>(0, "broken"),
         "KivoPreset::loadFromFile() : ERROR: Could not read the file '" + broken +
             "': The data is not a property list., Format: 100\n"},
        {std::make_shared<AUAudioUnitPreset>(1, "missing"),
         kClass + "::currentPreset : ERROR: The preset file 'missing.aupreset' does not exist.\n"},
        {std::make_shared<AUAudioUnitPreset>(1, "../good"),
         kClass + "::currentPreset : ERROR: The preset file '../good.aupreset' does not exist.\n"},
        {std::make_shared<AUAudioUnitPreset>(4, "good"), kClass + "::currentPreset : ERROR: The preset number 4 is invalid.\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(logged([&] { unit->setCurrentPreset(c.preset); }), c.log) << c.preset->name();
        EXPECT_EQ(unit->currentPreset(), good) << c.preset->name();
        EXPECT_EQ(values(*unit), before) << c.preset->name();
    }
}

// The save writes Presets/User/Mine.aupreset, and the patch inside carries the unit's default
// name, not the name passed to savePreset.
TEST_F(UnitPresetsTest, UserPresetsAreSavedListedAndRecalled) {
    set(7, 0.7f);
    set(21, 33.0f);
    const auto saved = values(*unit);
    EXPECT_TRUE(unit->savePreset("Mine"));
    ASSERT_TRUE(fs::is_regular_file(user() / "Mine.aupreset"));
    KivoPreset file;
    ASSERT_TRUE(file.load(URL::fileURLWithPath((user() / "Mine.aupreset").string())));
    EXPECT_EQ(file.patch().name, "Kivo Zell Chorus Preset");

    // The host's own store keeps its presets in the same folder.
    printed([&] { EXPECT_TRUE(unit->saveUserPreset(AUAudioUnitPreset(-1, "Host One"))); });
    // User presets get negative numbers: "Host One" is listed first as -1 and "Mine" second as -2.
    const auto listed = unit->userPresets();
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(*listed[0], AUAudioUnitPreset(-1, "Host One"));
    EXPECT_EQ(*listed[1], AUAudioUnitPreset(-2, "Mine"));

    set(7, 0.1f);
    set(21, -1.0f);
    EXPECT_EQ(logged([&] { unit->setCurrentPreset(listed[1]); }), "");
    EXPECT_EQ(values(*unit), saved);
    EXPECT_EQ(unit->currentPreset(), listed[1]);

    set(7, 0.2f);
    // Loading by name also restores the saved values over the change just made.
    printed([&] { EXPECT_TRUE(unit->loadPreset("Mine")); });
    EXPECT_EQ(values(*unit), saved);

    // A user preset that cannot be found keeps the current one.
    const auto ghost = std::make_shared<AUAudioUnitPreset>(-3, "Ghost");
    EXPECT_EQ(logged([&] { unit->setCurrentPreset(ghost); }),
              kClass + "::presetState() : ERROR: The preset file 'Ghost.aupreset' does not exist.\n" + kClass +
                  "::currentPreset : ERROR: Unable to restore set for preset Ghost\n");
    EXPECT_EQ(unit->currentPreset(), listed[1]);
    // Deleting "Host One" leaves one user preset; a positive number and a name with a path in it
    // are refused by saveUserPreset.
    EXPECT_TRUE(unit->deleteUserPreset(*listed[0]));
    EXPECT_EQ(unit->userPresets().size(), 1u);
    printed([&] {
        EXPECT_FALSE(unit->saveUserPreset(AUAudioUnitPreset(3, "Positive")));
        EXPECT_FALSE(unit->saveUserPreset(AUAudioUnitPreset(-4, "../Out")));
    });
    // supportsUserPresets logs its answer as well as returning it.
    EXPECT_EQ(logged([&] { EXPECT_TRUE(unit->supportsUserPresets()); }), kClass + "::supportsUserPresets: true\n");
}

// presetState only reads: another unit's factory file comes back unchanged with its own subtype,
// nothing is logged, and the parameters stay.
TEST_F(UnitPresetsTest, PresetStateIsAQueryAndFailsForFilesItCannotRead) {
    fs::create_directories(user());
    writePlist(presets() / "Other.aupreset", Value(patch({{Value(7), Value(0.05)}}, fourCC("othr"))));
    writeFile(user() / "Bad.aupreset", "not a plist");
    const auto before = values(*unit);
    std::expected<AUAudioUnitState, Error> state = std::unexpected(Error("x", 0));
    EXPECT_EQ(logged([&] { state = unit->presetState(AUAudioUnitPreset(0, "Other")); }), "");
    ASSERT_TRUE(state);
    EXPECT_EQ(state->at("subtype"), Value(fourCC("othr")));
    EXPECT_EQ(values(*unit), before);

    // A missing name, a name with a slash that finds no file, and a user preset, whose negative
    // number sends the lookup to User, that is not a property list; every case fails with the same
    // domain and code.
    const struct {
        AUAudioUnitPreset preset;
        std::string log;
    } cases[] = {
        {AUAudioUnitPreset(0, "Missing"), kClass + "::presetState() : ERROR: The preset file 'Missing.aupreset' does not exist.\n"},
        {AUAudioUnitPreset(0, "a/b"), kClass + "::presetState() : ERROR: The preset file 'a/b.aupreset' does not exist.\n"},
        {AUAudioUnitPreset(-1, "Bad"), "KivoPreset::loadFromFile() : ERROR: Could not read the file '" +
                                           (user() / "Bad.aupreset").string() +
                                           "': The data is not a property list., Format: 100\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(logged([&] { state = unit->presetState(c.preset); }), c.log) << c.preset.name();
        ASSERT_FALSE(state);
        EXPECT_EQ(state.error().domain(), NSOSStatusErrorDomain);
        EXPECT_EQ(state.error().code(), -66742);
    }
}

// Empty, slash, "..", an embedded NUL and 256 characters are each refused by both savePreset and
// loadPreset, before the User folder is ever created.
TEST_F(UnitPresetsTest, NamesFromOutsideStayInsideTheirFolder) {
    const std::string tooLong(256, 'n');
    for (const std::string& name : std::vector<std::string>{"", "a/b", "..", std::string("x\0y", 3), tooLong}) {
        EXPECT_EQ(logged([&] { EXPECT_FALSE(unit->savePreset(name)); }),
                  kClass + "::savePreset() : ERROR: The preset name '" + name + "' cannot be a file name.\n");
        EXPECT_EQ(logged([&] { EXPECT_FALSE(unit->loadPreset(name)); }),
                  kClass + "::loadPreset() : ERROR: The preset name '" + name + "' cannot be a file name.\n");
    }
    EXPECT_FALSE(fs::exists(user()));
    // A name that fits alone but not with ".aupreset" and the temporary file's suffix is refused
    // up front; the longest that fits is saved.
    const std::string longest(255 - 9 - 8, 'n');
    // longest is 255 - 9 - 8 = 238 characters, leaving 9 for ".aupreset" and 8 for the temporary
    // suffix; overLong has 239 and is refused with its own message.
    const std::string overLong = longest + "n";
    EXPECT_EQ(logged([&] { EXPECT_FALSE(unit->savePreset(overLong)); }),
              kClass + "::savePreset() : ERROR: The preset name '" + overLong + "' is too long.\n");
    EXPECT_FALSE(fs::exists(user() / (overLong + ".aupreset")));
    printed([&] { EXPECT_TRUE(unit->savePreset(longest)); });
    EXPECT_TRUE(fs::exists(user() / (longest + ".aupreset")));
    // With the User folder gone, loading a name reports from updateParameters that the preset does
    // not exist.
    fs::remove_all(user());
    EXPECT_EQ(logged([&] { EXPECT_FALSE(unit->loadPreset("Nothing")); }),
              kClass + "::updateParameters() : ERROR: The preset does not exist.\n");

    // A failed write is a failure, and leaves nothing behind.
    fs::create_directories(user() / "Taken.aupreset" / "inside");
    // A directory stands where Taken.aupreset would be written; the save fails with some log, the
    // directory survives, and User still holds only that one entry, so no temporary file is left.
    EXPECT_FALSE(printed([&] { EXPECT_FALSE(unit->savePreset("Taken")); }).empty());
    EXPECT_TRUE(fs::is_directory(user() / "Taken.aupreset" / "inside"));
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(user())) ++entries;
    EXPECT_EQ(entries, 1u);

    // The folder cannot be made where a file stands.
    fs::remove_all(user());
    // User is now a plain file, so the folder cannot be made; find is used because other lines may
    // be printed with this error.
    writeFile(user(), "a file");
    const std::string out = logged([&] { EXPECT_FALSE(unit->savePreset("Mine")); });
    EXPECT_NE(out.find(kClass + "::updateParameters() : ERROR: Could not ceate preset directory.\n"), std::string::npos);
}

// A write past the file-size limit fails the save instead of ending the process, and keeps the
// old file without leaving a temporary one.
TEST_F(UnitPresetsTest, SavePastTheFileSizeLimitKeepsTheOldPreset) {
    // A soft RLIMIT_FSIZE of 0 makes any write that grows a file fail; the old limit is put back
    // right after the save so the checks below and later tests can write again.
    fs::create_directories(user());
    writeFile(user() / "Mine.aupreset", "old");
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    rlimit none = before;
    none.rlim_cur = 0;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &none), 0);
    // Not captured: the capture itself writes to a file.
    const bool saved = unit->savePreset("Mine");
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &before), 0);
    EXPECT_FALSE(saved);
    // The old content "old" must remain, and User must hold only that file.
    EXPECT_EQ(readText(user() / "Mine.aupreset"), "old");
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(user())) ++entries;
    EXPECT_EQ(entries, 1u);
}

TEST_F(UnitPresetsTest, BadPresetFilesChangeNothing) {
    const std::string mismatch =
        kClass + "::loadPresetFile() : ERROR: The component description of the loaded preset does not match.\n";
    const auto text = [](const Value& v) {
        const auto bytes = *PropertyListSerialization::dataWithPropertyList(v, PropertyListFormat::xml);
        return std::string(bytes.begin(), bytes.end());
    };
    const std::string valid = text(Value(patch({{Value(7), Value(0.9)}})));
    // The group holds one entry with a value but no address, so fromDictionary warns and skips it,
    // and the load still succeeds with nothing changed.
    Dict noAddress = patch({});
    noAddress.insert_or_assign("group 0", Value(Dict{{"param 0", Value(Dict{{"value", Value(0.9)}})}}));
    // The "10 MB" case is 10 << 20 = 10485760 bytes, ten times the 1048576 limit in its log line;
    // the first seven cases are refused, the last three load with a warning.
    const struct {
        const char* name;
        std::string content;
        bool loads;
        std::string log;  // "{}" stands for the file's path
    } cases[] = {
        {"empty", "", false,
         "KivoPreset::loadFromFile() : ERROR: Could not read the file '{}': The data is empty., Format: 100\n"},
        {"truncated", valid.substr(0, valid.size() / 2), false,
         "KivoPreset::loadFromFile() : ERROR: Could not read the file '{}': The data is not a property list., Format: "
         "100\n"},
        {"array root", text(Value(Value::Array{Value(1)})), false,
         "KivoPreset::loadFromFile() : ERROR: Could not read the file '{}': The root of the property list is not a "
         "dictionary., Format: 100\n"},
        {"group text", text(Value(Dict{{"group 0", Value("g")}})), false,
         "KivoPreset::loadFromFile() : ERROR: Could not read the file '{}': The patch is invalid: \"group 0\" is not a "
         "dictionary., Format: 100\n"},
        {"value text", text(Value(patch({{Value(7), Value("x")}}))), false,
         "KivoPreset::loadFromFile() : ERROR: Could not read the file '{}': The patch is invalid: \"group 0\": \"param "
         "0\": \"value\" is not a number., Format: 100\n"},
        {"another unit", text(Value(patch({{Value(7), Value(0.9)}}, fourCC("othr")))), false, mismatch},
        {"10 MB", std::string(10 << 20, 'x'), false,
         "KivoPreset::loadFromFile() : ERROR: Could not read the file '{}': The file is larger than 1048576 bytes., "
         "Format: 100\n"},
        {"param without address", text(Value(noAddress)), true,
         "KivoPreset::fromDictionary() : WARNING: The entry 'param 0' of the group 'group' has no address or no value "
         "and is ignored.\n"},
        {"address 99", text(Value(patch({{Value(99), Value(0.9)}}))), true,
         kClass + "::onFoundParameter() : WARNING: The parameter address 99 is unknown; its value is ignored.\n"},
        {"value NaN", text(Value(patch({{Value(7), Value(std::nan(""))}}))), true,
         kClass + "::onFoundParameter() : WARNING: The value of parameter 7 is not a finite number; it is ignored.\n"},
    };
    // Each case is written under the temporary folder, named after the case, and must leave the
    // parameters unchanged.
    for (const auto& c : cases) {
        const fs::path path = dir.path() / (std::string(c.name) + ".aupreset");
        writeFile(path, c.content);
        const auto before = values(*unit);
        std::string expected = c.log;
        // Only the first "{}" is replaced with the path; each expected line holds at most one.
        if (const auto at = expected.find("{}"); at != std::string::npos) expected.replace(at, 2, path.string());
        EXPECT_EQ(logged([&] { EXPECT_EQ(unit->loadPresetFile(URL::fileURLWithPath(path.string())), c.loads) << c.name; }),
                  expected)
            << c.name;
        EXPECT_EQ(values(*unit), before) << c.name;
    }

    // A file that cannot be read gives its own line only; the mismatch is for another unit's preset.
    const std::string missing = (dir.path() / "missing.aupreset").string();
    EXPECT_EQ(logged([&] { EXPECT_FALSE(unit->loadPresetFile(URL::fileURLWithPath(missing))); }),
              "KivoPreset::loadFromFile() : ERROR: The path " + missing + " does not exist.\n");

    // A binary property list is a preset file too.
    ASSERT_TRUE(kivo::test::pythonImports({"plistlib"}));
    const std::string binary = (dir.path() / "binary.aupreset").string();
    writePlist(dir.path() / "source.aupreset", Value(patch({{Value(12), Value(0.125)}})));
    // The script loads the plist at argv[1] and writes it in binary form to argv[2].
    ASSERT_TRUE(runPython("import plistlib,sys\n"
                          "d=plistlib.load(open(sys.argv[1],'rb'))\n"
                          "open(sys.argv[2],'wb').write(plistlib.dumps(d,fmt=plistlib.FMT_BINARY))",
                          {(dir.path() / "source.aupreset").string(), binary}));
    // The binary file loads with nothing logged and sets address 12 to 0.125.
    EXPECT_EQ(logged([&] { EXPECT_TRUE(unit->loadPresetFile(URL::fileURLWithPath(binary))); }), "");
    EXPECT_EQ(unit->getParameter(12), 0.125f);
}
