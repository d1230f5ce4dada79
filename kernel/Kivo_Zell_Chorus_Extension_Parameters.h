// The effect's parameter tree: three groups of the 29 parameters of the table, connected to the
// kernel adapter so that the kernel holds the value of every parameter.
#pragma once

#include <memory>
#include <vector>

#include "AudioToolbox/AUParameterTree.h"
#include "kernel/Kivo_Zell_Chorus_ExtensionDSPKernelAdapter.h"

class Kivo_Zell_Chorus_Extension_AudioUnit;

class Kivo_Zell_Chorus_Extension_Parameters {
public:
    // Flags of every parameter: readable and writable, nothing else.
    static constexpr AudioUnitParameterOptions kFlags = kAudioUnitParameterFlag_IsReadable | kAudioUnitParameterFlag_IsWritable;

    // [main thread] Builds the tree, pushes every default into the kernel, then installs the
    // value observer, the value provider and the string-from-value callback.
    explicit Kivo_Zell_Chorus_Extension_Parameters(std::shared_ptr<Kivo_Zell_Chorus_ExtensionDSPKernelAdapter> kernelAdapter);
    Kivo_Zell_Chorus_Extension_Parameters(const Kivo_Zell_Chorus_Extension_Parameters&) = delete;
    Kivo_Zell_Chorus_Extension_Parameters& operator=(const Kivo_Zell_Chorus_Extension_Parameters&) = delete;

    // Never assigned by the system; stays empty.
    std::shared_ptr<Kivo_Zell_Chorus_Extension_AudioUnit> unit() const { return _unit.lock(); }
    void setUnit(const std::shared_ptr<Kivo_Zell_Chorus_Extension_AudioUnit>& unit) { _unit = unit; }

    const std::shared_ptr<AUParameterTree>& parameterTree() const { return _parameterTree; }
    void setParameterTree(std::shared_ptr<AUParameterTree> tree) { _parameterTree = std::move(tree); }

    const std::vector<std::shared_ptr<AUParameterGroup>>& groups() const { return _groups; }
    void setGroups(std::vector<std::shared_ptr<AUParameterGroup>> groups) { _groups = std::move(groups); }

private:
    void createParameters();

    std::weak_ptr<Kivo_Zell_Chorus_Extension_AudioUnit> _unit;
    std::shared_ptr<AUParameterTree> _parameterTree;
    std::vector<std::shared_ptr<AUParameterGroup>> _groups;
};
