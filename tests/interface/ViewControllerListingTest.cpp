/*
 * Checks the parameter listing the controller prints: the whole effect tree on connection, the
 * flag rows, unit names and value strings, and the walk over nested groups. Each listing is read
 * from captured output and compared line by line. The level argument sets the number of leading
 * tabs.
 */
#include <gtest/gtest.h>

#include "ControllerFixture.h"

namespace {

using kivo::test::ControllerFixture;
using Listing = ControllerFixture;

TEST_F(Listing, EffectTreeListsTwentyNineBlocksAtLevelOne) {
    showView();
    const auto unit = makeUnit();
    kivo::test::StdoutCapture out;
    drain();
    const std::string text = out.takeSoFar();
    // The listing is the text between the extracting header and the connected message, so the
    // slice starts after the header's own newline.
    const std::string first = "Extracting at the parameter tree: \n";
    const auto from = text.find(first);
    const auto to = text.find("AU Diagnostics: Connected parameters");
    ASSERT_NE(from, std::string::npos);
    ASSERT_NE(to, std::string::npos);
    const std::string listing = text.substr(from + first.size(), to - from - first.size());
    // A block is a blank line, a header, address, display name, value, options, the flags header,
    // the flag rows, max, min, unit, unit name and value strings. That is 12 lines plus the flag
    // rows, or 14 with the two rows seen in both blocks below, so 29 × 14 = 406 lines.
    EXPECT_EQ(lines(listing).size(), 29u * 14u);

    const std::string contrast =
        "\n"
        "\tExtensionViewController: Folllowing AU parameter was found... \n"
        "\t- address:  0\n"
        "\t- displayName:  Display Contrast\n"
        "\t- value:  0.15\n"
        "\t- options:  AudioUnitParameterOptions(rawValue: 3221225472)\n"
        "\t- The flag value includes the following flags... \n"
        "\t - flag_IsReadable\n"
        "\t - flag_IsWritable\n"
        "\t- maxValue:  1.0\n"
        "\t- minValue:  0.0\n"
        "\t- unit: (type 0)  generic\n"
        "\t- unitName:  \n"
        "\t- valueStrings:  []\n";
    // The contrast block at address 0 opens the listing. Range values print with one decimal, and
    // an empty unit name leaves only the label.
    EXPECT_EQ(listing.substr(0, contrast.size()), contrast);
    const std::string controller17 =
        "\n"
        "\tExtensionViewController: Folllowing AU parameter was found... \n"
        "\t- address:  17\n"
        "\t- displayName:  Frequency Split LP CCO\n"
        "\t- value:  13.0\n"
        "\t- options:  AudioUnitParameterOptions(rawValue: 3221225472)\n"
        "\t- The flag value includes the following flags... \n"
        "\t - flag_IsReadable\n"
        "\t - flag_IsWritable\n"
        "\t- maxValue:  127.0\n"
        "\t- minValue:  -1.0\n"
        "\t- unit: (type 1)  indexed\n"
        "\t- unitName:  \n"
        "\t- valueStrings:  []\n";
    // Address 17 may sit anywhere in the listing. Its unit type 1 prints as indexed, and its range
    // runs from -1.0 to 127.0.
    EXPECT_NE(listing.find(controller17), std::string::npos);
}

TEST_F(Listing, FlagRows) {
    struct Case {
        AudioUnitParameterOptions flags;
        std::vector<std::string> rows;
    };
    // Rows follow the bits. Bits 16 and 17 print SquareRoot, Squared and Cubed, while 16 and 18
    // print SquareRoot, CubeRoot and Exponential. So a combined display row appears when its bits
    // coincide, and 16, 17, 18 and 22 together name the mask and all six display rows.
    const Case cases[] = {
        {0, {}},
        {(1u << 16) | (1u << 17), {" - flag_DisplaySquareRoot", " - flag_DisplaySquared", " - flag_DisplayCubed"}},
        {(1u << 16) | (1u << 18), {" - flag_DisplaySquareRoot", " - flag_DisplayCubeRoot", " - flag_DisplayExponential"}},
        {(1u << 16) | (1u << 17) | (1u << 18) | (1u << 22),
         {" - flag_DisplayMask", " - flag_DisplaySquareRoot", " - flag_DisplaySquared", " - flag_DisplayCubed",
          " - flag_DisplayCubeRoot", " - flag_DisplayExponential", " - flag_DisplayLogarithmic"}},
        {(1u << 4) | (1u << 31) | (1u << 30) | (1u << 13),
         {" - flag_CFNameRelease", " - flag_OmitFromPresets", " - flag_IsReadable", " - flag_IsWritable"}},
    };
    for (const Case& c : cases) {
        kivo::test::StdoutCapture out;
        // Level 2 indents the header and each row by two tabs, and each row adds its own space and
        // dash.
        controller->verboseFlags(c.flags, 2);
        std::string expected = "\t\t- The flag value includes the following flags... \n";
        for (const auto& row : c.rows) expected += "\t\t" + row + "\n";
        EXPECT_EQ(out.takeSoFar(), expected) << c.flags;
    }
}

TEST_F(Listing, UnitNamesAndValueStrings) {
    EXPECT_EQ(AudioUnitViewController::verboseParameterKind(kAudioUnitParameterUnit_Generic), "generic");
    EXPECT_EQ(AudioUnitViewController::verboseParameterKind(static_cast<AudioUnitParameterUnit>(22)), "BPM");
    EXPECT_EQ(AudioUnitViewController::verboseParameterKind(static_cast<AudioUnitParameterUnit>(26)), "customUnit");
    // Unit 27 is past the named kinds and maps to the fallback text.
    EXPECT_EQ(AudioUnitViewController::verboseParameterKind(static_cast<AudioUnitParameterUnit>(27)), "unknown parameter kind");

    const auto odd = AUParameterTree::createParameter("odd", "Odd", 3, 0, 1, static_cast<AudioUnitParameterUnit>(27),
                                                      std::string("Hz"), 0, std::vector<std::string>{"a", "b"}, std::nullopt);
    kivo::test::StdoutCapture out;
    controller->printParameter(*odd, 0);
    const auto all = lines(out.takeSoFar());
    // A level-0 block with no flag rows is 12 lines with no tab indent. Value strings print quoted
    // inside brackets.
    ASSERT_EQ(all.size(), 12u);
    EXPECT_EQ(all[0], "");
    EXPECT_EQ(all[5], "- options:  AudioUnitParameterOptions(rawValue: 0)");
    EXPECT_EQ(all[6], "- The flag value includes the following flags... ");
    EXPECT_EQ(all[9], "- unit: (type 27)  unknown parameter kind");
    EXPECT_EQ(all[10], "- unitName:  Hz");
    EXPECT_EQ(all[11], "- valueStrings:  [\"a\", \"b\"]");
}

TEST_F(Listing, ParameterWithEveryFlagSet) {
    const auto every = AUParameterTree::createParameter("every", "Every Flag", 42, -2, 8, kAudioUnitParameterUnit_Generic,
                                                        std::string("dB"), 0xFFFFFFFFu, std::vector<std::string>{"x"},
                                                        std::nullopt);
    every->setValue(0.5f);
    kivo::test::StdoutCapture out;
    // With every bit set, 22 rows print in a fixed order, and the raw value prints as an unsigned
    // decimal.
    controller->printParameter(*every, 1);
    EXPECT_EQ(out.takeSoFar(),
              "\n"
              "\tExtensionViewController: Folllowing AU parameter was found... \n"
              "\t- address:  42\n"
              "\t- displayName:  Every Flag\n"
              "\t- value:  0.5\n"
              "\t- options:  AudioUnitParameterOptions(rawValue: 4294967295)\n"
              "\t- The flag value includes the following flags... \n"
              "\t - flag_CFNameRelease\n"
              "\t - flag_OmitFromPresets\n"
              "\t - flag_PlotHistory\n"
              "\t - flag_MeterReadOnly\n"
              "\t - flag_DisplayMask\n"
              "\t - flag_DisplaySquareRoot\n"
              "\t - flag_DisplaySquared\n"
              "\t - flag_DisplayCubed\n"
              "\t - flag_DisplayCubeRoot\n"
              "\t - flag_DisplayExponential\n"
              "\t - flag_HasClump\n"
              "\t - flag_ValuesHaveStrings\n"
              "\t - flag_DisplayLogarithmic\n"
              "\t - flag_IsHighResolution\n"
              "\t - flag_NonRealTime\n"
              "\t - flag_CanRamp\n"
              "\t - flag_ExpertMode\n"
              "\t - flag_HasCFNameString\n"
              "\t - flag_IsGlobalMeta\n"
              "\t - flag_IsElementMeta\n"
              "\t - flag_IsReadable\n"
              "\t - flag_IsWritable\n"
              "\t- maxValue:  8.0\n"
              "\t- minValue:  -2.0\n"
              "\t- unit: (type 0)  generic\n"
              "\t- unitName:  dB\n"
              "\t- valueStrings:  [\"x\"]\n");
}

TEST_F(Listing, WalkSkipsTopLevelParametersAndRepeatsNestedOnes) {
    auto p = [](AUParameterAddress a, const char* name) {
        return AUParameterTree::createParameter(name, name, a, 0, 1, kAudioUnitParameterUnit_Generic, std::nullopt,
                                                0, std::nullopt, std::nullopt);
    };
    auto nested = AUParameterTree::createGroup("n", "Nested", {p(2, "deep")});
    auto group = AUParameterTree::createGroup("g", "Group", {p(1, "inGroup"), nested});
    auto tree = AUParameterTree::createTree({p(0, "top"), group});
    kivo::test::StdoutCapture out;
    // The walk prints only parameters found inside groups, so the top-level one is skipped.
    // inGroup and deep appear at one tab, and deep repeats at two tabs when the nested group is
    // walked itself.
    controller->extractParameters("parameterTree", tree.get(), 0);
    std::vector<std::string> names;
    for (const auto& line : lines(out.takeSoFar()))
        if (line.find("- displayName:") != std::string::npos) names.push_back(line);
    EXPECT_EQ(names, (std::vector<std::string>{"\t- displayName:  inGroup", "\t- displayName:  deep",
                                               "\t\t- displayName:  deep"}));
    // A null group prints only the no-children line.
    controller->extractParameters("none", nullptr, 0);
    EXPECT_EQ(out.takeSoFar(), "ExtensionViewController: The parameter group has no children.\n");
}

}  // namespace
