// The effect's audio unit as hosts see it: the kernel adapter behind it, the parameter tree, the
// system peak limiter whose busses it presents and which limits its output, the MIDI monitor,
// MIDI thru and the MIDI controller bindings; its full state and presets.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "AudioToolbox/AUAudioUnit.h"
#include "AudioUnits/AppleUnits/Effects/AUPeakLimiter.h"
#include "Dispatch/RenderWorkQueue.h"
#include "Foundation/URL.h"
#include "MIDISequences/AUMIDIEventStack.h"
#include "MIDISequences/AUMIDIMonitor.h"
#include "Presets/KivoPresetDelegate.h"
#include "kernel/Kivo_Zell_Chorus_ExtensionDSPKernelAdapter.h"
#include "kernel/Kivo_Zell_Chorus_Extension_Parameters.h"

class Kivo_Zell_Chorus_Extension_AudioUnit : public AUAudioUnit, public KivoPresetDelegate {
public:
    static constexpr AudioComponentDescription kComponentDescription{fourCC("aumf"), fourCC("kZlx"), fourCC("VLMR"), 0, 0};
    static constexpr const char* kComponentName = "VLMR: Kivo Zell Chorus Extension";
    static constexpr uint32_t kComponentVersion = 0x00010000u;

    // [main thread] Makes a unit for the description; fails with the base initialiser's error,
    // or when the kernel adapter or the system peak limiter cannot be made.
    static std::expected<std::shared_ptr<Kivo_Zell_Chorus_Extension_AudioUnit>, Error> create(
        const AudioComponentDescription& description, AudioComponentInstantiationOptions options = 0);
    // The component registry's factory.
    static std::expected<std::shared_ptr<AUAudioUnit>, Error> make(const AudioComponentDescription& description,
                                                                   AudioComponentInstantiationOptions options);

    ~Kivo_Zell_Chorus_Extension_AudioUnit() override;

    // Host-visible members; each logs one line per read or call. [main thread]
    std::shared_ptr<AUAudioUnitBusArray> inputBusses() override;
    std::shared_ptr<AUAudioUnitBusArray> outputBusses() override;
    std::expected<void, Error> allocateRenderResources() override;
    void deallocateRenderResources() override;
    void reset() override;
    void setMaximumFramesToRender(AUAudioFrameCount frames) override;
    void setShouldBypassEffect(bool bypass) override;
    std::shared_ptr<AUParameterTree> parameterTree() override;
    // The tree cannot be replaced: the given one is dropped.
    void setParameterTree(std::shared_ptr<AUParameterTree> tree) override;
    std::set<NSUInteger> supportedViewConfigurations(const std::vector<AUAudioUnitViewConfiguration>& configurations) override;
    std::vector<AUParameterAddress> parametersForOverview(NSInteger count) override;
    bool isMusicDeviceOrEffect() const override;
    NSInteger virtualMIDICableCount() const override;
    std::vector<std::string> midiOutputNames() const override;
    AUMIDIOutputEventBlock midiOutputEventBlock() const override;
    void setMidiOutputEventBlock(AUMIDIOutputEventBlock block) override;
    double latency() const override;
    double tailTime() const override;
    bool canPerformInput() const override;
    bool canPerformOutput() const override;
    bool canProcessInPlace() const override;
    std::optional<std::vector<NSInteger>> channelCapabilities() const override;
    // A new render block with its own event stack and a snapshot of the MIDI output block and of
    // the limiter's render block. The block keeps the unit alive.
    AUInternalRenderBlock internalRenderBlock() override;

    // [main thread] Sets the parameter in the tree when its value differs and hands the value to
    // the kernel. Unknown or negative addresses and values that are not finite are ignored.
    void setParameter(int32_t address, AUValue value);
    // [main thread] The value the kernel holds; 0.0 (and an ERROR line) for an unknown address.
    AUValue getParameter(int32_t address);
    // [main thread] Hands every parameter value of the tree to the kernel.
    void updateParameters();
    // The sample rate of output bus 0.
    double getSamplerate();
    // No peak meter exists: both report 0.0.
    float getPeakInput();
    float getPeakOutput();
    // The oldest MIDI event the monitor collected, removed from it; null when none is left.
    std::shared_ptr<AUMIDIEventEx> getMonitorEvents();
    void clearMonitoring();

    // Full state and presets (Kivo_Zell_Chorus_Extension_AudioUnit+Presets.cpp). Preset files are
    // "<name>.aupreset" under the Documents folder: factory presets in "Presets/", user presets
    // (negative numbers) in "Presets/User/". Every state is checked before any value of it is
    // applied. [main thread]
    std::optional<AUAudioUnitState> fullState() override;
    // A state of another component, or one the preset model refuses, changes no parameter and
    // leaves the stored state as it was; the tree is pushed to the kernel either way.
    void setFullState(std::optional<AUAudioUnitState> state) override;
    // The same; false when the state was refused.
    bool applyFullState(const std::optional<AUAudioUnitState>& state) override;
    bool supportsUserPresets() const override;
    std::optional<std::vector<std::shared_ptr<AUAudioUnitPreset>>> factoryPresets() override;
    std::shared_ptr<AUAudioUnitPreset> currentPreset() const override;
    // A failed selection leaves the current preset as it was.
    void setCurrentPreset(std::shared_ptr<AUAudioUnitPreset> preset) override;
    // A query: the preset file's dictionary, or kAudioUnitErr_InvalidFilePath when it cannot be read.
    std::expected<AUAudioUnitState, Error> presetState(const AUAudioUnitPreset& preset) override;
    // The name is a file name without extension; false when it is refused or the write fails.
    virtual bool savePreset(const std::string& filename);
    virtual bool loadPreset(const std::string& filename);
    // True when the file's component matches and its state was applied.
    virtual bool loadPresetFile(const URL& url);
    // Applies one parameter of a checked preset: unknown addresses and values that are not
    // finite are ignored (with a WARNING line); the others are limited to their parameter's range.
    void onFoundParameter(int64_t group, const std::string& identifier, uint64_t address, float value) override;

    const std::shared_ptr<AUMIDIMonitor>& monitor() const { return _monitor; }
    void setMonitor(std::shared_ptr<AUMIDIMonitor> monitor) { _monitor = std::move(monitor); }

    // For tests and tools.
    const std::shared_ptr<AUPeakLimiter>& effect() const { return _effect; }
    const std::shared_ptr<Kivo_Zell_Chorus_ExtensionDSPKernelAdapter>& kernelAdapter() const { return _kernelAdapter; }

    // Capacity of the queue that carries render-thread work to the main queue.
    static constexpr std::size_t kMainQueueHopCapacity = 4096;

private:
    // One piece of work from the render thread for the main queue.
    struct MainQueueHop {
        enum class Kind : uint8_t { controller, monitor, parameter };
        Kind kind;
        // controller and monitor: a copy of the MIDI event's header (`next` cleared) with its
        // data bytes; monitor: `length` is the number of bytes the event really holds.
        AUMIDIEvent midi;
        // monitor: the one the render block captured
        AUMIDIMonitor* monitor;
        // parameter
        int32_t address;
        AUValue value;
    };
    using HopQueue = kivo::RenderWorkQueue<MainQueueHop, kMainQueueHopCapacity>;

    // What a render block captures when it is made.
    struct RenderState {
        std::shared_ptr<Kivo_Zell_Chorus_Extension_AudioUnit> unit;
        std::shared_ptr<AUMIDIEventStack> stack;
        AUMIDIOutputEventBlock midiOut;
        std::shared_ptr<AUMIDIMonitor> monitor;
        std::shared_ptr<Kivo_Zell_Chorus_ExtensionDSPKernelAdapter> kernelAdapter;
        AUInternalRenderBlock limiter;
    };

    Kivo_Zell_Chorus_Extension_AudioUnit(const AudioComponentDescription& description);

    std::optional<URL> userPresetsFolder() const override;

    std::shared_ptr<AUAudioUnit> wrapped() const;
    std::shared_ptr<AUAudioUnitBusArray> inputBusArray();
    std::shared_ptr<AUAudioUnitBusArray> outputBusArray();
    void dumpParameters(const std::string& name, const AUParameterGroup* tree, NSInteger level);

    // [render thread]
    OSStatus render(RenderState& state, AudioUnitRenderActionFlags* actionFlags, const AudioTimeStamp* timestamp,
                    AUAudioFrameCount frameCount, NSInteger outputBusNumber, AudioBufferList* outputData,
                    const AURenderEvent* events, const AURenderPullInputBlock* pullInputBlock) noexcept;
    // [render thread] Hands a MIDI event to the controller mapping on the main queue.
    void processIncomingEvents(const AURenderEvent* event) noexcept;
    // [render thread] One line per MIDI and system-exclusive event from `event` to the list's end.
    void traceEvent(const AURenderEvent* event, NSInteger outputBusNumber, NSInteger instance) noexcept;
    // [render thread] Queues work for the main queue; false (and counted) when the queue is full.
    bool queueHop(const MainQueueHop& hop) noexcept;

    // [main thread]
    void performHop(const MainQueueHop& hop);
    void _processIncomingEvents(uint8_t status, uint8_t channel, uint8_t data1, uint8_t data2);
    void setController(uint8_t controller, uint8_t value);
    void setSamplerate();

    std::shared_ptr<Kivo_Zell_Chorus_ExtensionDSPKernelAdapter> _kernelAdapter;
    std::unique_ptr<Kivo_Zell_Chorus_Extension_Parameters> _parameters;
    std::shared_ptr<AUPeakLimiter> _effect;
    std::shared_ptr<AUAudioUnitBusArray> _inputBusArray;
    std::shared_ptr<AUAudioUnitBusArray> _outputBusArray;
    AUMIDIOutputEventBlock _midiOutputEventBlock;
    // Kept for the unit's presets and full state.
    std::optional<AUAudioUnitState> _fullState;
    std::vector<std::shared_ptr<AUAudioUnitPreset>> _presets;
    std::shared_ptr<AUAudioUnitPreset> _currentPreset;
    std::shared_ptr<AUMIDIMonitor> _monitor = AUMIDIMonitor::create();
    std::shared_ptr<HopQueue> _hops;
    std::vector<std::shared_ptr<AUMIDIMonitor>> _capturedMonitors;
};
