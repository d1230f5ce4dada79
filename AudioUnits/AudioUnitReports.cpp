/*
 * Builds the text reports of an effect node, its audio unit and that unit's busses, one line each
 * through safeprint(). When the node has a unit, the node report calls back into the caller's unit
 * report. The unit report calls the caller's bus report for each present input and output bus, so
 * the three reports nest in that order between the node report's two header lines. Missing values
 * print as "nil", "none", zero, false or an empty list, and no report returns early.
 */
#include "AudioUnits/AudioUnitReports.h"

#include <cinttypes>
#include <cstdio>
#include <set>
#include <string>

#include "AVFoundation/AVAudioTime.h"
#include "Common/Logging.h"
#include "Foundation/Describe.h"

namespace kivo {
namespace {


// Missing names print as "none".
std::string textOrNone(const std::optional<std::string>& text) { return text ? *text : "none"; }

// Only whether a block is set is printed, in Swift optional style: "Optional((Function))" or
// "nil".
template <typename Block>
std::string optionalBlock(const Block& block) {
    return block ? "Optional((Function))" : "nil";
}

// Wraps the object's own description, as "Optional(<description>)", or prints "nil" for a null
// object.
template <typename T>
std::string optionalObject(const std::shared_ptr<T>& object) {
    return object ? "Optional(" + object->description() + ")" : "nil";
}

std::string componentDescription(const AudioComponentDescription& d) { return d.description(); }

// Prints a handle as 0x followed by 16 zero-padded hex digits. For example, 0x1a2b gives
// "0x0000000000001a2b"; 18 characters plus the terminator fit in the buffer.
std::string address(const void* handle) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%016" PRIxPTR, reinterpret_cast<std::uintptr_t>(handle));
    return text;
}

// A std::set iterates in ascending order, so {2, 0} prints "[number of indexes: 2, indexes: (0
// 2)]". An empty set prints a count of 0 and "()".
std::string indexSet(const std::set<NSUInteger>& indexes) {
    std::string out = "[number of indexes: " + std::to_string(indexes.size()) + ", indexes: (";
    bool first = true;
    for (NSUInteger i : indexes) {
        if (!first) out += ' ';
        out += std::to_string(i);
        first = false;
    }
    return out + ")]";
}

// Comma-separated descriptions in list order, with "nil" for null entries; an empty list prints
// "[]".
std::string presets(const std::vector<std::shared_ptr<AUAudioUnitPreset>>& list) {
    std::string out = "[";
    for (size_t i = 0; i < list.size(); ++i) {
        if (i) out += ", ";
        out += list[i] ? list[i]->description() : "nil";
    }
    return out + "]";
}

// Each key goes through debugDescribe and each value through describe, joined as "key: value"
// pairs; an empty list prints "[]".
std::string settings(const std::vector<std::pair<std::string, double>>& pairs) {
    std::string out = "[";
    for (size_t i = 0; i < pairs.size(); ++i) {
        if (i) out += ", ";
        out += kivo::debugDescribe(pairs[i].first) + ": " + describe(pairs[i].second);
    }
    return out + "]";
}

// The bus type prints as its integer value, not as a name.
std::string enumeration(AUAudioUnitBusType type) { return describe(static_cast<NSInteger>(type)); }

}  // namespace

// The header line goes out before and after the report, so each node's lines are framed. The unit
// report runs right after the unit's description, before the render time and the bus formats.
void printNodeReport(std::string_view owner, const AVAudioUnit& node, const UnitReport& unitReport) {
    const std::string header =
        "\n" + std::string(owner) + "::nodeDiagnostics(): ---------------------------------------------\n";
    safeprint(header);
    const auto unit = node.auAudioUnit();
    safeprint(" - node name: " + textOrNone(unit ? unit->audioUnitName() : std::nullopt));
    safeprint(" - node unit: " + (unit ? unit->description() : std::string("nil")));
    if (unit) unitReport(*unit);
    const auto renderTime = node.lastRenderTime();
    // A node that has not rendered yet prints the description of a zero time instead.
    safeprint(" - node last render time: " + (renderTime ? renderTime->description() : AVAudioTime(0).description()));
    safeprint(" - node latency: " + describe(node.latency()));
    const NSUInteger inputs = node.numberOfInputs();
    safeprint(" - node number of inputs: " + describe(inputs));
    // Busses are listed by index up to the count the node reports, each with its format (or nil)
    // and its name (or none); outputs follow the same pattern below.
    for (NSUInteger i = 0; i < inputs; ++i) {
        const auto format = node.inputFormatForBus(i);
        safeprint(" - node input bus " + describe(i) + " format: " + (format ? format->description() : "nil"));
        safeprint(" - node input bus " + describe(i) + " name: " + textOrNone(node.nameForInputBus(i)));
    }
    const NSUInteger outputs = node.numberOfOutputs();
    safeprint(" - node number of outputs: " + describe(outputs));
    for (NSUInteger i = 0; i < outputs; ++i) {
        const auto format = node.outputFormatForBus(i);
        safeprint(" - node output bus " + describe(i) + " format: " + (format ? format->description() : "nil"));
        safeprint(" - node output bus " + describe(i) + " name: " + textOrNone(node.nameForOutputBus(i)));
    }
    safeprint(" - node output presentation latency: " + describe(node.outputPresentationLatency()));
    safeprint(header);
}

// Prints the unit's properties in a fixed order. Bus reports are placed right after the input bus
// summary and right after the output bus summary.
void printUnitReport(AUAudioUnit& unit, const BusReport& busReport) {
    safeprint(" -- unit all parameter values: " + describe(unit.allParameterValues()));
    safeprint(" -- unit name: " + textOrNone(unit.audioUnitName()));
    safeprint(" -- unit short name: " + textOrNone(unit.audioUnitShortName()));
    safeprint(" -- unit can process inplace: " + describe(unit.canProcessInPlace()));
    safeprint(" -- unit channel capabilities: " + describe(unit.channelCapabilities()));
    safeprint(" -- unit channel map: " + describe(unit.channelMap()));
    safeprint(" -- unit component: " + address(unit.component()));
    safeprint(" -- unit component description: " + componentDescription(unit.componentDescription()));
    safeprint(" -- unit component name: " + textOrNone(unit.componentName()));
    safeprint(" -- unit component version: " + describe(unit.componentVersion()));
    safeprint(" -- unit context name: " + textOrNone(unit.contextName()));
    safeprint(" -- unit current preset: " + optionalObject(unit.currentPreset()));
    const auto factory = unit.factoryPresets();
    safeprint(" -- unit .factory presets: " + (factory ? "Optional(" + presets(*factory) + ")" : std::string("nil")));

    const auto inputs = unit.inputBusses();
    // A missing bus list counts as zero, so its loop runs no bus report; null busses inside a
    // present list are skipped.
    const NSUInteger inputCount = inputs ? inputs->count() : 0;
    safeprint(" -- unit input busses: " + (inputs ? inputs->description() : std::string("nil")));
    safeprint(" -- unit input bus count: " + describe(inputCount));
    safeprint(" -- unit input bus type: " + (inputs ? enumeration(inputs->busType()) : std::string("nil")));
    for (NSUInteger i = 0; i < inputCount; ++i)
        if (const auto bus = (*inputs)[i]) busReport(*bus, static_cast<NSInteger>(i));

    safeprint(" -- unit music device: " + describe(unit.isMusicDeviceOrEffect()));
    safeprint(" -- unit rendering offline: " + describe(unit.isRenderingOffline()));
    safeprint(" -- unit latency: " + describe(unit.latency()));
    safeprint(" -- unit manufacturer name: " + textOrNone(unit.manufacturerName()));
    safeprint(" -- unit max. frames to render: " + describe(unit.maximumFramesToRender()));
    safeprint(" -- unit midi buffer size: " + describe(unit.midiOutputBufferSizeHint()));
    safeprint(" -- unit midi output event block: " + optionalBlock(unit.midiOutputEventBlock()));
    safeprint(" -- unit midi output names:" + describe(unit.midiOutputNames()));
    safeprint(" -- unit musical context block: " + optionalBlock(unit.musicalContextBlock()));

    const auto outputs = unit.outputBusses();
    const NSUInteger outputCount = outputs ? outputs->count() : 0;
    safeprint(" -- unit output busses: " + (outputs ? outputs->description() : std::string("nil")));
    safeprint(" -- unit output bus count: " + describe(outputCount));
    safeprint(" -- unit output bus type: " + (outputs ? enumeration(outputs->busType()) : std::string("nil")));
    for (NSUInteger i = 0; i < outputCount; ++i)
        if (const auto bus = (*outputs)[i]) busReport(*bus, static_cast<NSInteger>(i));

    // Asks the unit for its overview parameters with a count of 1.
    safeprint(" -- unit parameters for overview: " + describe(unit.parametersForOverview(1)));
    safeprint(" -- unit parameter tree: " + optionalObject(unit.parameterTree()));
    safeprint(" -- unit provides user interface: " + describe(unit.providesUserInterface()));
    safeprint(" -- unit render quality: " + describe(unit.renderQuality()));
    safeprint(" -- unit resources allocated: " + describe(unit.renderResourcesAllocated()));
    safeprint(" -- unit should bypass effect: " + describe(unit.shouldBypassEffect()));
    // The unit is asked with an empty list of view configurations.
    safeprint(" -- unit supported view configurations: " + indexSet(unit.supportedViewConfigurations({})));
    safeprint(" -- unit suppoerts MPE: " + describe(unit.supportsMPE()));
    safeprint(" -- unit supports user presets: " + describe(unit.supportsUserPresets()));
    safeprint(" -- unit tail time: " + describe(unit.tailTime()));
    safeprint(" -- unit transport state block: " + optionalBlock(unit.transportStateBlock()));
    safeprint(" -- unit user presets: " + presets(unit.userPresets()));
    safeprint(" -- unit midi cable count: " + describe(unit.virtualMIDICableCount()));
}

// With no format, every format line falls back to 0, false, nil or [], while the bus's own fields
// still print.
void printBusReport(const AUAudioUnitBus& bus, NSInteger index) {
    const std::string prefix = " --- bus " + describe(index);
    const auto& format = bus.format();
    safeprint(prefix + " type: " + enumeration(bus.busType()));
    safeprint(prefix + " representation latency: " + describe(bus.contextPresentationLatency()));
    safeprint(prefix + " format: " + (format ? format->description() : std::string("nil")));
    safeprint(prefix + " format channel count: " + describe(format ? format->channelCount() : 0u));
    safeprint(prefix + " format common format: " +
              describe(format ? static_cast<NSUInteger>(format->commonFormat()) : NSUInteger{0}));
    safeprint(prefix + " format channel layout: " +
              std::string(format && format->channelLayout() ? "Optional(<AVAudioChannelLayout>)" : "nil"));
    safeprint(prefix + " format interleaved: " + describe(format ? format->isInterleaved() : false));
    safeprint(prefix + " format standard: " + describe(format ? format->isStandard() : false));
    safeprint(prefix + " format samplerate: " + describe(format ? format->sampleRate() : 0.0));
    safeprint(prefix + " format settings: " + (format ? settings(format->settings()) : std::string("[]")));
    safeprint(prefix + " index: " + describe(bus.index()));
    safeprint(prefix + " enabled: " + describe(bus.isEnabled()));
    safeprint(prefix + " max. channel count: " + describe(bus.maximumChannelCount()));
    safeprint(prefix + " name: " + textOrNone(bus.name()));
    safeprint(prefix + " should allocate buffer: " + describe(bus.shouldAllocateBuffer()));
}

}  // namespace kivo
