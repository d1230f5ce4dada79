/*
 * Checks the preset model KivoPreset. A patch can be built from a parameter tree or a
 * property-list dictionary, written back as a dictionary or a file, and read from files of other
 * writers (hand-written XML, and XML and binary from Python's plistlib). Refused input is checked
 * for its messages and for leaving the state unchanged. unitTree() builds the unit's tree from the
 * parameter table, and patchWith() builds patch dictionaries with one group. Each test drains the
 * main queue first, so log() returns only that test's messages.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "AudioToolbox/AUParameterTree.h"
#include "Presets/KivoPreset.h"
#include "kernel/ParameterTable.h"
#include "support/Python.h"
#include "support/TestHelpers.h"

using Value = PropertyListValue;
using Dict = Value::Dictionary;

namespace {

constexpr AudioComponentDescription kUnit{1635085670, 1801088120, 1447841106, 0, 0};  // 'aumf' 'kZlx' 'VLMR'

// The unit's tree: three groups of the parameter table, values at their defaults.
std::shared_ptr<AUParameterTree> unitTree() {
    // Members are indexed by a parameter's group, so each group must be below the number of groups
    // in the table.
    std::vector<std::vector<std::shared_ptr<AUParameterNode>>> members(kivo::kParameterGroups.size());
    std::vector<std::shared_ptr<AUParameter>> all;
    for (const auto& p : kivo::kParameters) {
        auto parameter = AUParameterTree::createParameter(
            std::string(p.identifier), std::string(p.name), p.address, p.minimum, p.maximum,
            static_cast<AudioUnitParameterUnit>(p.unit), std::nullopt,
            kAudioUnitParameterFlag_IsReadable | kAudioUnitParameterFlag_IsWritable, std::nullopt, std::nullopt);
        members[static_cast<std::size_t>(p.group)].push_back(parameter);
        all.push_back(parameter);
    }
    std::vector<std::shared_ptr<AUParameterNode>> groups;
    for (std::size_t g = 0; g < members.size(); ++g)
        groups.push_back(AUParameterTree::createGroup(std::string(kivo::kParameterGroups[g].identifier),
                                                      std::string(kivo::kParameterGroups[g].name), members[g]));
    auto tree = AUParameterTree::createTree(groups);
    // The default values are set after the tree is created. all is in table order, so index i
    // matches kParameters[i].
    for (std::size_t i = 0; i < all.size(); ++i) all[i]->setValue(kivo::kParameters[i].defaultValue);
    return tree;
}

// The address and value are untyped Values, so callers can pass reals, strings or NaN to test how
// the reader handles them.
Dict param(Value address, Value value, std::string identifier = "p") {
    return {{"address", std::move(address)}, {"value", std::move(value)}, {"identifier", Value(std::move(identifier))}};
}

// A patch of the unit with one group holding the given parameter dictionaries.
Dict patchWith(std::vector<Dict> params, Dict extra = {}) {
    // count is the number of params, and the entries are keyed "param 0", "param 1" and so on.
    Dict group{{"identifier", Value("kParameters")}, {"count", Value(static_cast<int64_t>(params.size()))}};
    for (std::size_t i = 0; i < params.size(); ++i) group.emplace("param " + std::to_string(i), Value(params[i]));
    Dict patch{{"version", Value(1)},           {"type", Value(std::uint32_t{1635085670})},
               {"subtype", Value(std::uint32_t{1801088120})}, {"manufacturer", Value(std::uint32_t{1447841106})},
               {"number", Value(0)},            {"name", Value("P")},
               {"data", Value(Value::Data{})},  {"count", Value(1)},
               {"group 0", Value(group)},       {"link", Value("")}};
    // Extra keys replace the defaults or add new ones, for example a different "subtype".
    for (auto& [key, value] : extra) patch.insert_or_assign(key, value);
    return patch;
}

struct ModelRecorder : KivoPresetDelegate {
    struct Found {
        int64_t group;
        std::string identifier;
        uint64_t address;
        float value;
    };
    std::vector<Found> found;
    // Collects each reported parameter in the order the preset reports them.
    void onFoundParameter(int64_t group, const std::string& identifier, uint64_t address, float value) override {
        found.push_back({group, identifier, address, value});
    }
};

using kivo::test::readText;
using kivo::test::writeText;

}  // namespace

class PresetModelTest : public testing::Test {
protected:
    void SetUp() override { kivo::test::drainMainQueue(); }
    static std::string log() { return kivo::test::drainMainQueue(); }
    kivo::test::TempDir dir;
    // Builds a path inside the temporary directory; the file itself is not created.
    std::string file(const std::string& name) const { return (dir.path() / name).string(); }
};

TEST_F(PresetModelTest, DictionaryOfTheTreeHasEveryKeyTypeAndOrder) {
    auto tree = unitTree();
    KivoPreset preset;
    preset.setDescription(kUnit, 1, "Kivo Zell Chorus Preset");
    preset.makeFromTree(tree.get());
    const Dict dict = preset.getDictionary();

    std::vector<std::string> keys;
    for (const auto& [key, value] : dict) keys.push_back(key);
    // The dictionary iterates in sorted key order, so "count" comes first and "version" last.
    EXPECT_EQ(keys, (std::vector<std::string>{"count", "data", "group 0", "group 1", "group 2", "link", "manufacturer",
                                              "name", "number", "subtype", "type", "version"}));
    EXPECT_EQ(dict.at("version"), Value(1));
    EXPECT_EQ(dict.at("type"), Value(1635085670));
    EXPECT_EQ(dict.at("subtype"), Value(1801088120));
    EXPECT_EQ(dict.at("manufacturer"), Value(1447841106));
    EXPECT_EQ(dict.at("number"), Value(0));
    EXPECT_EQ(dict.at("name"), Value("Kivo Zell Chorus Preset"));
    EXPECT_EQ(dict.at("data"), Value(Value::Data{}));
    EXPECT_EQ(dict.at("count"), Value(3));
    EXPECT_EQ(dict.at("link"), Value(""));

    const struct {
        const char* key;
        const char* identifier;
        uint64_t first, last;
    } groups[] = {{"group 0", "kGlobal", 0, 6}, {"group 1", "kParameters", 7, 16}, {"group 2", "kControllers", 17, 28}};
    for (const auto& g : groups) {
        const Dict& group = *dict.at(g.key).get<Dict>();
        EXPECT_EQ(group.at("identifier"), Value(g.identifier));
        EXPECT_EQ(group.at("count"), Value(static_cast<int64_t>(g.last - g.first + 1)));
        // Each group holds its params plus "identifier" and "count". For group 0 that is 7 + 2 =
        // 9, which equals last − first + 3.
        EXPECT_EQ(group.size(), g.last - g.first + 3);
        for (uint64_t a = g.first; a <= g.last; ++a) {
            const Dict& p = *group.at("param " + std::to_string(a - g.first)).get<Dict>();
            EXPECT_EQ(p.size(), 3u);
            EXPECT_EQ(p.at("address"), Value(a));
            EXPECT_EQ(p.at("identifier"), Value(std::string(kivo::kParameters[a].identifier)));
            EXPECT_EQ(p.at("value"), Value(kivo::kParameters[a].defaultValue));
        }
    }

    // Written out: integer elements for the codes, a real for a value, the standard header.
    ASSERT_TRUE(preset.save(URL::fileURLWithPath(file("tree.aupreset"))));
    const std::string xml = readText(file("tree.aupreset"));
    EXPECT_NE(xml.find("<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\""), std::string::npos);
    EXPECT_NE(xml.find("<key>type</key>\n\t<integer>1635085670</integer>"), std::string::npos);
    EXPECT_NE(xml.find("<key>manufacturer</key>\n\t<integer>1447841106</integer>"), std::string::npos);
    // The tabs match the depth of a param dictionary inside a group inside the root.
    EXPECT_NE(xml.find("<key>value</key>\n\t\t\t<real>0.5</real>"), std::string::npos);
    EXPECT_EQ(log(), "");
}

TEST_F(PresetModelTest, ReadingAndWritingAgainKeepsTheContentAndRenumbers) {
    // The input has unsorted addresses, a real address of 7.9, a repeated address of 9, and keys
    // the model does not keep.
    Dict in = patchWith({param(Value(9), Value(0.25)), param(Value(7.9), Value(1)), param(Value(9), Value(0.75))},
                        {{"data", Value(Value::Data{1, 2, 3})}, {"link", Value("somewhere")}, {"number", Value(-4)},
                         {"count", Value(99)}, {"unknown", Value(true)}});
    in.erase("group 0");
    Dict group = *patchWith({param(Value(9), Value(0.25)), param(Value(7.9), Value(1)), param(Value(9), Value(0.75))})
                      .at("group 0")
                      .get<Dict>();
    group.insert_or_assign("identifier", Value("bank 12"));
    // The group keeps its content under an odd key, with the identifier "bank 12".
    in.emplace("my group 5", Value(group));

    KivoPreset preset;
    ASSERT_TRUE(preset.makeFromState(in));
    EXPECT_TRUE(preset.checkDescription(kUnit));
    const auto& groups = preset.patch().groups;
    ASSERT_EQ(groups.size(), 1u);
    // The id is taken from the last word of the identifier ("bank 12"), not from the key "my group
    // 5".
    EXPECT_EQ(groups[0]->id, 12);
    // Sorted by address; a real address lost its fraction; equal addresses are both kept.
    ASSERT_EQ(groups[0]->params.size(), 3u);
    EXPECT_EQ(groups[0]->params[0].address, 7u);
    EXPECT_EQ(groups[0]->params[1].address, 9u);
    EXPECT_EQ(groups[0]->params[2].address, 9u);
    EXPECT_EQ(groups[0]->params[0].group, groups[0].get());

    const Dict out = preset.getDictionary();
    EXPECT_EQ(out.at("data"), Value(Value::Data{1, 2, 3}));
    EXPECT_EQ(out.at("link"), Value("somewhere"));
    EXPECT_EQ(out.at("number"), Value(-4));
    // number is copied back as read, but count is recomputed from the one group (99 becomes 1),
    // and "unknown" is dropped.
    EXPECT_EQ(out.at("count"), Value(1));
    EXPECT_FALSE(out.contains("unknown"));
    ASSERT_TRUE(out.contains("group 0"));
    // The group is written back under the renumbered key "group 0".
    EXPECT_EQ(out.at("group 0").get<Dict>()->at("count"), Value(3));

    // Reading what was written gives the same dictionary again.
    KivoPreset again;
    ASSERT_TRUE(again.makeFromState(out));
    EXPECT_EQ(again.getDictionary(), out);

    ModelRecorder recorder;
    // The first report is the lowest address, 7, with its value 1.
    preset.reportParameters(recorder);
    ASSERT_EQ(recorder.found.size(), 3u);
    EXPECT_EQ(recorder.found[0].group, 12);
    EXPECT_EQ(recorder.found[0].address, 7u);
    EXPECT_EQ(recorder.found[0].value, 1.0f);
}

TEST_F(PresetModelTest, EntriesAreReadInTheOrderTheyWereWritten) {
    // Twelve groups, and two parameters with one address: "group 10" comes after "group 9".
    KivoPreset preset;
    for (int g = 0; g < 12; ++g) {
        auto& group = *preset.patch().groups.emplace_back(std::make_unique<PresetGroup>());
        group.identifier = "bank " + std::to_string(g);
        for (int p = 0; p < 12; ++p) {
            PresetParam& param = group.params.emplace_back();
            param.address = p < 6 ? 3 : static_cast<uint64_t>(p);
            param.value = static_cast<float>(p);
        }
    }
    const Dict written = preset.getDictionary();
    KivoPreset back;
    ASSERT_TRUE(back.makeFromState(written));
    ASSERT_EQ(back.patch().groups.size(), 12u);
    for (int g = 0; g < 12; ++g) {
        // Each group's id comes from the "bank g" identifier.
        EXPECT_EQ(back.patch().groups[static_cast<std::size_t>(g)]->id, g);
        for (int p = 0; p < 12; ++p)
            EXPECT_EQ(back.patch().groups[static_cast<std::size_t>(g)]->params[static_cast<std::size_t>(p)].value, p);
    }
    EXPECT_EQ(back.getDictionary(), written);
}

TEST_F(PresetModelTest, GroupNumbersComeFromTheLastWord) {
    const struct {
        const char* identifier;
        int64_t id;
    } cases[] = {{"kGlobal", 0},       {"group 12", 12},   {"12", 12},     {"a b -3", -3},
                 {"x +7", 7},          {"ends with ", 0},  {"x 1.5", 0},   {"x 12a", 0},
                 {"x -", 0},           {"x +-1", 0},       {"x  4", 4},    {"x 9223372036854775807", INT64_MAX},
                 {"x -9223372036854775808", INT64_MIN},    {"x 9223372036854775808", 0}};
    for (const auto& c : cases) {
        PresetGroup group;
        group.identifier = c.identifier;
        // Starting from 99 proves that each failing case actually writes 0.
        group.id = 99;
        group.findGroupNumber();
        EXPECT_EQ(group.id, c.id) << c.identifier;
    }
}

TEST_F(PresetModelTest, DescriptionComesFromTheDictionaryOnly) {
    KivoPreset preset;
    // An empty preset matches no description.
    EXPECT_FALSE(preset.checkDescription(kUnit));
    // An empty dictionary is accepted and gives no groups and a zeroed description.
    ASSERT_TRUE(preset.makeFromState(Dict{}));
    EXPECT_TRUE(preset.patch().groups.empty());
    EXPECT_EQ(preset.componentDescription, AudioComponentDescription{});

    // Flags and version do not take part in the comparison.
    preset.setDescription(AudioComponentDescription{kUnit.componentType, kUnit.componentSubType,
                                                    kUnit.componentManufacturer, 7, 9},
                          5, "N");
    EXPECT_TRUE(preset.checkDescription(kUnit, 3));
    // Reading a dictionary takes the codes from it, while the flags 7 from before stay because the
    // dictionary carries none.
    ASSERT_TRUE(preset.makeFromState(patchWith({}, {{"subtype", Value(std::uint32_t{0x41424344})}})));
    EXPECT_FALSE(preset.checkDescription(kUnit));
    EXPECT_EQ(preset.componentDescription.componentSubType, 0x41424344u);
    EXPECT_EQ(preset.componentDescription.componentFlags, 7u);

    // setDescription keeps number, data, link and groups.
    ASSERT_TRUE(preset.makeFromState(patchWith({param(Value(1), Value(0.5))}, {{"number", Value(3)}})));
    preset.setDescription(kUnit, 1, "Renamed");
    EXPECT_EQ(preset.patch().number, 3);
    EXPECT_EQ(preset.patch().groups.size(), 1u);
    EXPECT_EQ(preset.patch().name, "Renamed");

    // Twice from the tree gives every group twice; no tree gives the message.
    KivoPreset twice;
    auto tree = unitTree();
    twice.makeFromTree(tree.get());
    twice.makeFromTree(tree.get());
    // Each makeFromTree call appends the tree's three groups, so two calls give six.
    EXPECT_EQ(twice.patch().groups.size(), 6u);
    twice.makeFromTree(nullptr);
    EXPECT_EQ(log(), "KivoPreset::makeFrom() : The parameter group has no children.\n");
}

TEST_F(PresetModelTest, ReadsFilesOfIndependentWriters) {
    // Hand-written XML, keys in another order, with an unknown key and an integer value.
    writeText(file("hand.aupreset"), R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
  <key>name</key><string>Hand made</string>
  <key>group 0</key>
  <dict>
    <key>param 1</key><dict><key>value</key><integer>64</integer><key>address</key><integer>19</integer></dict>
    <key>identifier</key><string>kControllers</string>
    <key>param 0</key><dict><key>address</key><integer>16</integer><key>value</key><real>0.75</real>
      <key>identifier</key><string>kChorusDryWet</string></dict>
  </dict>
  <key>manufacturer</key><integer>1447841106</integer>
  <key>subtype</key><integer>1801088120</integer>
  <key>type</key><integer>1635085670</integer>
  <key>comment</key><string>ignored</string>
</dict>
</plist>
)");
    KivoPreset preset;
    ASSERT_TRUE(preset.load(URL::fileURLWithPath(file("hand.aupreset"))));
    EXPECT_TRUE(preset.checkDescription(kUnit));
    EXPECT_EQ(preset.patch().name, "Hand made");
    ModelRecorder recorder;
    preset.reportParameters(recorder);
    ASSERT_EQ(recorder.found.size(), 2u);
    EXPECT_EQ(recorder.found[0].address, 16u);
    EXPECT_EQ(recorder.found[0].value, 0.75f);
    EXPECT_EQ(recorder.found[0].identifier, "kChorusDryWet");
    EXPECT_EQ(recorder.found[1].address, 19u);
    EXPECT_EQ(recorder.found[1].value, 64.0f);
    EXPECT_EQ(recorder.found[1].identifier, "parameter");

    ASSERT_TRUE(kivo::test::pythonImports({"plistlib"}));
    // Python writes a preset in both formats, and reads back the one we write.
    ASSERT_TRUE(kivo::test::runPython(
        "import plistlib,sys\n"
        "g={'identifier':'kParameters','count':1,'param 0':{'address':7,'identifier':'kChorusDepth','value':0.125}}\n"
        "d={'version':1,'type':1635085670,'subtype':1801088120,'manufacturer':1447841106,'number':0,"
        "'name':'Py','data':b'','count':1,'group 0':g,'link':''}\n"
        "open(sys.argv[1],'wb').write(plistlib.dumps(d,fmt=plistlib.FMT_XML))\n"
        "open(sys.argv[2],'wb').write(plistlib.dumps(d,fmt=plistlib.FMT_BINARY))",
        {file("py.aupreset"), file("pybin.aupreset")}));
    for (const char* name : {"py.aupreset", "pybin.aupreset"}) {
        KivoPreset fromPython;
        ASSERT_TRUE(fromPython.load(URL::fileURLWithPath(file(name)))) << name;
        EXPECT_TRUE(fromPython.checkDescription(kUnit)) << name;
        ModelRecorder found;
        fromPython.reportParameters(found);
        ASSERT_EQ(found.found.size(), 1u) << name;
        EXPECT_EQ(found.found[0].address, 7u);
        EXPECT_EQ(found.found[0].value, 0.125f);
    }

    auto tree = unitTree();
    KivoPreset ours;
    ours.setDescription(kUnit, 1, "Kivo Zell Chorus Preset");
    ours.makeFromTree(tree.get());
    ASSERT_TRUE(ours.save(URL::fileURLWithPath(file("ours.aupreset"))));
    // Group 2's "param 11" is address 17 + 11 = 28, whose value prints as 24.0. The data is empty
    // bytes and the link an empty string.
    const auto seen = kivo::test::runPython(
        "import plistlib,sys\n"
        "d=plistlib.load(open(sys.argv[1],'rb'))\n"
        "g=d['group 2']\n"
        "print(d['type'],d['subtype'],d['manufacturer'],d['version'],d['name'],d['count'],g['identifier'],"
        "g['count'],g['param 11']['address'],g['param 11']['value'],type(d['data']).__name__,repr(d['link']))",
        {file("ours.aupreset")});
    ASSERT_TRUE(seen);
    EXPECT_EQ(*seen, "1635085670 1801088120 1447841106 1 Kivo Zell Chorus Preset 3 kControllers 12 28 24.0 bytes ''\n");
}

TEST_F(PresetModelTest, BadFilesAreRefusedWithTheirMessageAndChangeNothing) {
    // A valid file is written once so its first half can serve as a truncated property list.
    const std::string valid = readText([&] {
        KivoPreset p;
        p.makeFromState(patchWith({param(Value(7), Value(0.5))}));
        p.save(URL::fileURLWithPath(file("valid.aupreset")));
        return file("valid.aupreset");
    }());
    // A directory with a preset's name exists but cannot be read as a file.
    std::filesystem::create_directory(dir.path() / "folder.aupreset");
    const struct {
        const char* name;
        std::optional<std::string> content;  // none: nothing is written
        std::string message;                 // the log line after the file's path
    } cases[] = {
        {"missing.aupreset", std::nullopt, "KivoPreset::loadFromFile() : ERROR: The path {} does not exist."},
        {"folder.aupreset", std::nullopt, "KivoPreset::loadFromFile() : ERROR: The file is not readable."},
        {"empty.aupreset", "", "Could not read the file '{}': The data is empty., Format: 100"},
        {"truncated.aupreset", valid.substr(0, valid.size() / 2),
         "Could not read the file '{}': The data is not a property list., Format: 100"},
        {"binary.aupreset", std::string("bplist00\xA0"), "Could not read the file '{}': The binary property list is truncated., Format: 200"},
        {"array.aupreset", "<plist><array><integer>1</integer></array></plist>",
         "Could not read the file '{}': The root of the property list is not a dictionary., Format: 100"},
        {"groupstring.aupreset", "<plist><dict><key>group 0</key><string>x</string></dict></plist>",
         "Could not read the file '{}': The patch is invalid: \"group 0\" is not a dictionary., Format: 100"},
        {"valuestring.aupreset",
         "<plist><dict><key>group 0</key><dict><key>param 0</key><dict><key>address</key><integer>7</integer>"
         "<key>value</key><string>loud</string></dict></dict></dict></plist>",
         "Could not read the file '{}': The patch is invalid: \"group 0\": \"param 0\": \"value\" is not a number., "
         "Format: 100"},
        {"typereal.aupreset", "<plist><dict><key>type</key><real>1.5</real></dict></plist>",
         "Could not read the file '{}': The patch is invalid: \"type\" is not a four-character code., Format: 100"},
        {"huge.aupreset", std::string(10 << 20, ' '),
         "Could not read the file '{}': The file is larger than 1048576 bytes., Format: 100"},
    };
    for (const auto& c : cases) {
        const std::string path = file(c.name);
        if (c.content) writeText(path, *c.content);
        KivoPreset preset;
        // Each preset starts with a known patch named "Before", so a failed load must leave it as
        // it was.
        ASSERT_TRUE(preset.makeFromState(patchWith({param(Value(3), Value(0.5))}, {{"name", Value("Before")}})));
        const Dict before = preset.getDictionary();
        log();
        EXPECT_FALSE(preset.load(URL::fileURLWithPath(path))) << c.name;
        std::string expected = c.message;
        // The expected message gets the file's path in place of "{}", and lines starting with
        // "Could" get the loadFromFile prefix.
        if (const auto at = expected.find("{}"); at != std::string::npos) expected.replace(at, 2, path);
        if (expected.rfind("Could", 0) == 0) expected = "KivoPreset::loadFromFile() : ERROR: " + expected;
        EXPECT_EQ(log(), expected + "\n") << c.name;
        EXPECT_EQ(preset.getDictionary(), before) << c.name;
        // The description read earlier also survives the failed load.
        EXPECT_TRUE(preset.checkDescription(kUnit)) << c.name;
    }
}

TEST_F(PresetModelTest, IncompleteParametersAreDroppedAndOddValuesKept) {
    // Without "address" or "value" an entry is dropped with a warning; other entries stay. Odd
    // addresses and non-finite values are the receiver's to judge.
    Dict noAddress{{"value", Value(0.9)}};
    Dict noValue{{"address", Value(5)}};
    KivoPreset preset;
    // Entries 0 and 3 are incomplete. The others have addresses of 99, 8, −1 and 1e30, and values
    // including NaN and ±1e300.
    ASSERT_TRUE(preset.makeFromState(patchWith({Dict(noAddress), param(Value(99), Value(0.5)),
                                                param(Value(8), Value(std::nan(""))), Dict(noValue),
                                                param(Value(-1), Value(1e300)), param(Value(1e30), Value(-1e300))})));
    EXPECT_EQ(log(),
              "KivoPreset::fromDictionary() : WARNING: The entry 'param 0' of the group 'kParameters' has no address or "
              "no value and is ignored.\n"
              "KivoPreset::fromDictionary() : WARNING: The entry 'param 3' of the group 'kParameters' has no address or "
              "no value and is ignored.\n");
    ModelRecorder recorder;
    preset.reportParameters(recorder);
    ASSERT_EQ(recorder.found.size(), 4u);
    // The report is sorted by address: 8, then 99, then both entries that came out at UINT64_MAX.
    EXPECT_EQ(recorder.found[0].address, 8u);
    EXPECT_TRUE(std::isnan(recorder.found[0].value));
    EXPECT_EQ(recorder.found[1].address, 99u);
    EXPECT_EQ(recorder.found[2].address, UINT64_MAX);  // -1 keeps its bits
    // 1e300 is too large for a float and becomes infinity.
    EXPECT_EQ(recorder.found[2].value, INFINITY);
    EXPECT_EQ(recorder.found[3].address, UINT64_MAX);  // 1e30 saturates
    EXPECT_EQ(recorder.found[3].value, -INFINITY);

    // A refused dictionary changes nothing: neither the patch nor the description.
    KivoPreset refused;
    // One non-numeric address refuses the whole dictionary.
    ASSERT_FALSE(refused.makeFromState(patchWith({param(Value("seven"), Value(0.5))})));
    EXPECT_EQ(log(), "KivoPreset::makeFrom() : ERROR: The state is not a valid patch: \"group 0\": \"param 0\": "
                     "\"address\" is not a number.\n");
    EXPECT_EQ(refused.componentDescription, AudioComponentDescription{});
    EXPECT_TRUE(refused.patch().groups.empty());
    // An absent state is refused without a message.
    EXPECT_FALSE(refused.makeFromState(std::nullopt));
    EXPECT_EQ(log(), "");
}

TEST_F(PresetModelTest, SavingIntoAMissingFolderLogsAndCreatesNothing) {
    KivoPreset preset;
    // The parent folder does not exist, and save() does not create it.
    const std::string path = file("missing/x.aupreset");
    EXPECT_FALSE(preset.save(URL::fileURLWithPath(path)));
    EXPECT_EQ(log(), "KivoPreset::loadFromFile() : ERROR: Could not save the file '" + path +
                         "'. (Error Domain=NSPOSIXErrorDomain Code=2 \"No such file or directory\")\n");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "missing"));

    // A name that XML cannot carry cannot be serialised.
    preset.patch().name = "bell\x07";
    EXPECT_FALSE(preset.save(URL::fileURLWithPath(file("bell.aupreset"))));
    EXPECT_EQ(log(), "KivoPreset::loadFromFile() : ERROR: Could not serialize.\n");
    EXPECT_FALSE(std::filesystem::exists(file("bell.aupreset")));
}
