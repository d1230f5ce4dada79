// The effect's 29 parameters: addresses, identifiers, names, ranges, units, defaults and groups.
// The tree, the presets, the panel and the tools all read this one table.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kivo {

// Each address equals its row's index in kParameters, which checkedParameterValue relies on when
// it indexes the table by address.
enum ParameterAddress : uint64_t {
    kDisplayContrast = 0,
    kBypass = 1,
    kVolumeIn = 2,
    kVolumeOut = 3,
    kFinalLimiter = 4,
    kFrequencySplitLP = 5,
    kFrequencySplitHP = 6,
    kChorusDepth = 7,
    kChorusDelay = 8,
    kChorusFeedback = 9,
    kChorusCross = 10,
    kChorusPanning = 11,
    kChorusLFOFrequency = 12,
    kChorusLFORandom = 13,
    kChorusLFOType = 14,
    kChorusLFOStereo = 15,
    kChorusDryWet = 16,
    kFrequencySplitLPController = 17,
    kFrequencySplitHPController = 18,
    kChorusDepthController = 19,
    kChorusDelayController = 20,
    kChorusFeedbackController = 21,
    kChorusCrossController = 22,
    kChorusPanningController = 23,
    kChorusLFOFrequencyController = 24,
    kChorusLFORandomController = 25,
    kChorusLFOTypeController = 26,
    kChorusLFOStereoController = 27,
    kChorusDryWetController = 28,
};

// Sizes kParameters and bounds the addresses that checkedParameterValue accepts.
constexpr int kParameterCount = 29;

// Cast to AudioUnitParameterUnit when the tree is built, so these values must match that type's
// Generic, Indexed and Boolean.
enum class ParameterUnit : uint32_t { Generic = 0, Indexed = 1, Boolean = 2 };

// One row per parameter. The tree builder closes a group when the next row's group differs, so the
// rows of a group must be adjacent, or the group is split into two groups with the same
// identifier.
struct ParameterInfo {
    uint64_t address;
    std::string_view identifier;
    std::string_view name;
    float minimum;
    float maximum;
    ParameterUnit unit;
    float defaultValue;
    int group;  // index into kParameterGroups
};

struct ParameterGroupInfo {
    std::string_view identifier;
    std::string_view name;
};

// Indexed by ParameterInfo::group: 0 holds the global settings, 1 the chorus parameters and 2 the
// controller bindings.
constexpr std::array<ParameterGroupInfo, 3> kParameterGroups = {{
    {"kGlobal", "Kivo Zell Chorus Global"},
    {"kParameters", "Kivo Zell Chorus Parameters"},
    {"kControllers", "Kivo Zell Chorus Controllers"},
}};

// Row i has address i. Rows 0 to 6 form group 0, rows 7 to 16 group 1 and rows 17 to 28 group 2.
// The controller rows range from -1 to 127, with defaults 13 to 24.
constexpr std::array<ParameterInfo, kParameterCount> kParameters = {{
    {0, "kDisplayContrast", "Display Contrast", 0, 1, ParameterUnit::Generic, 0.15f, 0},
    {1, "kBypass", "Effect Bypass", 0, 1, ParameterUnit::Boolean, 0, 0},
    {2, "kVolumeIn", "Input Gain", 0, 2, ParameterUnit::Generic, 1, 0},
    {3, "kVolumeOut", "Output Gain", 0, 2, ParameterUnit::Generic, 1, 0},
    {4, "kFinalLimiter", "Output Limiter", 0, 1, ParameterUnit::Boolean, 1, 0},
    {5, "kFrequencySplitLP", "Frequency Split LP", 0, 1, ParameterUnit::Generic, 0.33f, 0},
    {6, "kFrequencySplitHP", "Frequency Split HP", 0, 1, ParameterUnit::Generic, 0.66f, 0},
    {7, "kChorusDepth", "Chorus Depth", 0, 1, ParameterUnit::Generic, 0.33f, 1},
    {8, "kChorusDelay", "Chorus Delay", 0, 1, ParameterUnit::Generic, 0.25f, 1},
    {9, "kChorusFeedback", "Chorus Feedback", 0, 1, ParameterUnit::Generic, 0.33f, 1},
    {10, "kChorusCross", "Chorus Xmod", 0, 1, ParameterUnit::Generic, 0.5f, 1},
    {11, "kChorusPanning", "Chorus Panning", 0, 1, ParameterUnit::Generic, 0.5f, 1},
    {12, "kChorusLFOFrequency", "LFO Frequency", 0, 1, ParameterUnit::Generic, 0.25f, 1},
    {13, "kChorusLFORandom", "LFO Randomness", 0, 1, ParameterUnit::Generic, 0.33f, 1},
    {14, "kChorusLFOType", "LFO Shape", 0, 1, ParameterUnit::Generic, 0, 1},
    {15, "kChorusLFOStereo", "LFO Stereo", 0, 1, ParameterUnit::Generic, 0.5f, 1},
    {16, "kChorusDryWet", "Chorus Mix", 0, 1, ParameterUnit::Generic, 0.5f, 1},
    {17, "kFrequencySplitLPController", "Frequency Split LP CCO", -1, 127, ParameterUnit::Indexed, 13, 2},
    {18, "kFrequencySplitHPController", "Frequency Split HP CCO", -1, 127, ParameterUnit::Indexed, 14, 2},
    {19, "kChorusDepthController", "Chorus Depth CCO", -1, 127, ParameterUnit::Indexed, 15, 2},
    {20, "kChorusDelayController", "Chorus Delay CCO", -1, 127, ParameterUnit::Indexed, 16, 2},
    {21, "kChorusFeedbackController", "Chorus Feedback CCO", -1, 127, ParameterUnit::Indexed, 17, 2},
    {22, "kChorusCrossController", "Chorus Cross CCO", -1, 127, ParameterUnit::Indexed, 18, 2},
    {23, "kChorusPanningController", "Chorus Panning CCO", -1, 127, ParameterUnit::Indexed, 19, 2},
    {24, "kChorusLFOFrequencyController", "LFO Frequency CCO", -1, 127, ParameterUnit::Indexed, 20, 2},
    {25, "kChorusLFORandomController", "LFO Randomness CCO", -1, 127, ParameterUnit::Indexed, 21, 2},
    {26, "kChorusLFOTypeController", "Chorus Shape CCO", -1, 127, ParameterUnit::Indexed, 22, 2},
    {27, "kChorusLFOStereoController", "Chorus Stereo CCO", -1, 127, ParameterUnit::Indexed, 23, 2},
    {28, "kChorusDryWetController", "Chorus Mix CCO", -1, 127, ParameterUnit::Indexed, 24, 2},
}};

// The parameter whose identifier is `identifier`, if any.
constexpr std::optional<uint64_t> parameterAddress(std::string_view identifier) {
    // A linear scan over the 29 rows; the first row with a matching identifier wins, and an
    // unknown identifier gives nothing.
    for (const auto& p : kParameters) {
        if (p.identifier == identifier) return p.address;
    }
    return std::nullopt;
}

// A value from outside (host, panel, MIDI, preset, render events, tools) as the kernel may store
// it: nothing for an unknown address or a value that is not finite; otherwise the value limited
// to its parameter's range (the controller bindings 17 to 28 to -1 .. 127). Allocation-free.
constexpr std::optional<float> checkedParameterValue(uint64_t address, float value) {
    // Checked before indexing, so an address of 29 or more never reaches kParameters.
    if (address >= static_cast<uint64_t>(kParameterCount)) return std::nullopt;
    // Written without std::isfinite so that it stays usable in constant expressions.
    if (!(value == value) || value > 3.4028235e38f || value < -3.4028235e38f) return std::nullopt;
    const ParameterInfo& row = kParameters[address];
    // Out-of-range values are clamped, not rejected. Address 17 with -5 gives -1, and with 200
    // gives 127. Address 2 with 3 gives 2, and 1.5 stays 1.5.
    if (value < row.minimum) return row.minimum;
    if (value > row.maximum) return row.maximum;
    return value;
}

}  // namespace kivo
