// Print-only dumps of an effect node, its audio unit and that unit's busses, shared by the
// wrappers that host a unit. Every line goes through safeprint; nothing is read twice on purpose
// and nothing is changed.
#pragma once

#include <functional>
#include <string_view>

#include "AVFoundation/AVAudioUnit.h"
#include "AudioToolbox/AUAudioUnit.h"

namespace kivo {

using UnitReport = std::function<void(AUAudioUnit& unit)>;
using BusReport = std::function<void(const AUAudioUnitBus& bus, NSInteger index)>;

// The node's name, unit, timing and bus formats between two separators that name `owner`
// ("<owner>::nodeDiagnostics(): ---..."); `unitReport` prints the unit's lines in the middle.
void printNodeReport(std::string_view owner, const AVAudioUnit& node, const UnitReport& unitReport);

// The 41 unit lines with a block from `busReport` for each input and each output bus.
void printUnitReport(AUAudioUnit& unit, const BusReport& busReport);

// The 15 lines of one bus, each beginning " --- bus <index>".
void printBusReport(const AUAudioUnitBus& bus, NSInteger index);

}  // namespace kivo
