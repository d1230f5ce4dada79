/*
 * An effect audio unit that puts a DSP kernel adapter in front of a system peak limiter. create
 * builds both, installs a queue that carries render-thread work to the main queue, then
 * initialises the base AUAudioUnit. allocateRenderResources must run before rendering: it sets the
 * kernel's sample rate and frame limit, hands over the host blocks and prepares the limiter's
 * busses. Each render cycle forwards MIDI to the MIDI output, queues controller, monitor and
 * parameter hops, runs the kernel, and then runs the limiter in place when its switch parameter is
 * on. On the main queue, performHop maps controllers onto parameters, fills the monitor and
 * mirrors parameter events into the tree.
 */
#include "unit/Kivo_Zell_Chorus_Extension_AudioUnit.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <limits>

#include "Common/Logging.h"
#include "Common/MIDIConstants.h"
#include "Common/TextHelpers.h"
#include "Dispatch/RenderThread.h"
#include "Foundation/Describe.h"
#include "kernel/ParameterTable.h"
#include "unit/UnitLines.h"

namespace {

using kivo::unit::kClass;
using kivo::unit::line;
// Address of the parameter read in render; the limiter runs only when the kernel reports exactly
// kLimiterOn for it.
constexpr int32_t kLimiterSwitch = 4;
constexpr AUValue kLimiterOn = 1.0f;
// Addresses 17 through 28 hold controller numbers. Each one drives the parameter 12 below it, so
// 17 drives 5 and 28 drives 16.
constexpr int32_t kFirstBinding = 17;
constexpr int32_t kLastBinding = 28;
constexpr int32_t kBindingToTarget = 12;

// The start of a render cycle as a sample time: truncated toward zero, saturated, 0 when unknown.
AUEventSampleTime blockStart(const AudioTimeStamp* timestamp) noexcept {
    // A missing or NaN timestamp counts as sample 0, so the event offsets in render are then
    // measured from 0.
    if (!timestamp || std::isnan(timestamp->mSampleTime)) return 0;
    const double t = timestamp->mSampleTime;
    // The constant is 2^63. Values at or beyond either end saturate instead of reaching the cast,
    // where they would be out of range.
    if (t >= 9.2233720368547758e18) return std::numeric_limits<AUEventSampleTime>::max();
    if (t <= -9.2233720368547758e18) return std::numeric_limits<AUEventSampleTime>::min();
    // The cast truncates toward zero: 1023.9 gives 1023, and -5.5 gives -5.
    return static_cast<AUEventSampleTime>(t);
}

// a + b and a - b, saturated to the 64-bit range.
AUEventSampleTime saturatingAdd(AUEventSampleTime a, AUEventSampleTime b) noexcept {
    AUEventSampleTime r = 0;
    // Only a positive b can overflow upward, so the sign of b picks the bound: max + 1 gives max,
    // and min + (-1) gives min.
    if (__builtin_add_overflow(a, b, &r))
        return b > 0 ? std::numeric_limits<AUEventSampleTime>::max() : std::numeric_limits<AUEventSampleTime>::min();
    return r;
}
AUEventSampleTime saturatingSub(AUEventSampleTime a, AUEventSampleTime b) noexcept {
    AUEventSampleTime r = 0;
    // Subtracting a negative b is the only way to overflow upward: 0 - min gives max, and min - 1
    // gives min.
    if (__builtin_sub_overflow(a, b, &r))
        return b < 0 ? std::numeric_limits<AUEventSampleTime>::max() : std::numeric_limits<AUEventSampleTime>::min();
    return r;
}

}  // namespace

// Construction

Kivo_Zell_Chorus_Extension_AudioUnit::Kivo_Zell_Chorus_Extension_AudioUnit(const AudioComponentDescription& description) {
    std::printf("%s::init()\n", kClass);
    std::printf("%s : %s\n", stringValue(description.componentManufacturer).c_str(),
                stringValue(description.componentSubType).c_str());
    std::fflush(stdout);
    // If the adapter cannot be made, the constructor stops here, leaving _parameters and _effect
    // null. create then refuses the instance.
    _kernelAdapter = Kivo_Zell_Chorus_ExtensionDSPKernelAdapter::create();
    if (!_kernelAdapter) return;
    _parameters = std::make_unique<Kivo_Zell_Chorus_Extension_Parameters>(_kernelAdapter);
    _effect = std::make_shared<AUPeakLimiter>();
    _effect->run(_kernelAdapter->outputBus());
}

Kivo_Zell_Chorus_Extension_AudioUnit::~Kivo_Zell_Chorus_Extension_AudioUnit() = default;

std::expected<std::shared_ptr<Kivo_Zell_Chorus_Extension_AudioUnit>, Error> Kivo_Zell_Chorus_Extension_AudioUnit::create(
    const AudioComponentDescription& description, AudioComponentInstantiationOptions) {
    // The unit is held by a shared_ptr from the start, so the weak pointer below and
    // shared_from_this in internalRenderBlock both work.
    std::shared_ptr<Kivo_Zell_Chorus_Extension_AudioUnit> unit(new Kivo_Zell_Chorus_Extension_AudioUnit(description));
    if (!unit->_kernelAdapter)
        return std::unexpected(Error::osStatus(kAudioUnitErr_FailedInitialization, "The kernel could not be made."));
    // wrapped() is null when the limiter or its AUAudioUnit is missing. Later methods dereference
    // it unchecked, so such a unit must never be returned.
    if (!unit->wrapped())
        return std::unexpected(
            Error::osStatus(kAudioUnitErr_FailedInitialization, "The system peak limiter could not be made."));
    // Render-thread work reaches the main queue through this queue; a hop for a unit that has
    // gone is dropped.
    std::weak_ptr<Kivo_Zell_Chorus_Extension_AudioUnit> weak = unit;
    // The handler holds only a weak pointer, so pending hops do not keep the unit alive. The
    // second callback reports how many hops a full queue dropped.
    unit->_hops = HopQueue::create(
        [weak](const MainQueueHop& hop) {
            if (auto alive = weak.lock()) alive->performHop(hop);
        },
        [](uint64_t lost) {
            std::printf("%s::internalRenderBlock : WARNING: %" PRIu64
                        " render events could not be handed to the main queue (queue full).\n",
                        kClass, lost);
        });
    // The options received are not passed on.
    if (auto initialised = unit->initWithComponentDescription(description, 0); !initialised)
        return std::unexpected(initialised.error());
    unit->_monitor->setAutoClear(true);
    return unit;
}

std::expected<std::shared_ptr<AUAudioUnit>, Error> Kivo_Zell_Chorus_Extension_AudioUnit::make(
    const AudioComponentDescription& description, AudioComponentInstantiationOptions options) {
    // Widens the result to AUAudioUnit for the registry's factory signature; errors pass through
    // unchanged.
    auto unit = create(description, options);
    if (!unit) return std::unexpected(unit.error());
    return std::shared_ptr<AUAudioUnit>(std::move(*unit));
}

std::shared_ptr<AUAudioUnit> Kivo_Zell_Chorus_Extension_AudioUnit::wrapped() const {
    // The limiter's own AUAudioUnit, or null when there is no limiter.
    return _effect ? _effect->auAudioUnit() : nullptr;
}

// Busses

std::shared_ptr<AUAudioUnitBusArray> Kivo_Zell_Chorus_Extension_AudioUnit::inputBusses() {
    // Reports the limiter's busses. By contrast, inputBusArray and outputBusArray below wrap the
    // kernel's busses.
    auto busses = wrapped()->inputBusses();
    debugprint(line("::inputBusses: ", kivo::describe(busses->count())));
    return busses;
}

std::shared_ptr<AUAudioUnitBusArray> Kivo_Zell_Chorus_Extension_AudioUnit::outputBusses() {
    auto busses = wrapped()->outputBusses();
    debugprint(line("::outputBusses: ", kivo::describe(busses->count())));
    return busses;
}

std::shared_ptr<AUAudioUnitBusArray> Kivo_Zell_Chorus_Extension_AudioUnit::inputBusArray() {
    // Made once, on first call, around the kernel's single bus and cached from then on.
    if (!_inputBusArray)
        _inputBusArray = std::make_shared<AUAudioUnitBusArray>(
            this, AUAudioUnitBusType::Input, std::vector<std::shared_ptr<AUAudioUnitBus>>{_kernelAdapter->inputBus()});
    return _inputBusArray;
}

std::shared_ptr<AUAudioUnitBusArray> Kivo_Zell_Chorus_Extension_AudioUnit::outputBusArray() {
    if (!_outputBusArray)
        _outputBusArray = std::make_shared<AUAudioUnitBusArray>(
            this, AUAudioUnitBusType::Output, std::vector<std::shared_ptr<AUAudioUnitBus>>{_kernelAdapter->outputBus()});
    return _outputBusArray;
}

// Render resources

std::expected<void, Error> Kivo_Zell_Chorus_Extension_AudioUnit::allocateRenderResources() {
    debugprint(line("::allocateRenderResources()"));
    // Reads the limiter's output bus format, so the kernel takes the rate that bus has before its
    // format is set below.
    setSamplerate();
    const NSUInteger outputCount = outputBusses()->count();
    // outputBusses() is the limiter's array; each of its output busses is told to allocate its own
    // buffer.
    for (NSUInteger i = 0; i < outputCount; ++i) (*outputBusses())[i]->setShouldAllocateBuffer(true);
    // One frame limit for kernel and limiter, whether or not the host ever set one.
    const AUAudioFrameCount maxFrames = AUAudioUnit::maximumFramesToRender();
    // The limit is set on both before the kernel allocates, so its buffers are sized to it.
    _kernelAdapter->setMaximumFramesToRender(maxFrames);
    wrapped()->setMaximumFramesToRender(maxFrames);
    _kernelAdapter->allocateRenderResources();

    // Only logs whether the host supplied each block. The blocks are handed to the kernel even
    // when they are empty.
    auto handOver = [](const char* property, bool defined) {
        if (defined)
            debugprint(std::string(kClass) + ": The property '" + property + "' is defined.");
        else
            debugprint(std::string(kClass) + ": WARNING: The property '" + property + "' is NOT defined.");
    };
    _kernelAdapter->setAUHostMusicalContextBlock(musicalContextBlock());
    handOver("musicalContextBlock", static_cast<bool>(musicalContextBlock()));
    _kernelAdapter->setAUHostTransportStateBlock(transportStateBlock());
    handOver("transportStateBlock", static_cast<bool>(transportStateBlock()));
    _kernelAdapter->setAUScheduleMIDIEventBlock(scheduleMIDIEventBlock());
    handOver("scheduleMIDIEventBlock", static_cast<bool>(scheduleMIDIEventBlock()));
    // midiOutputEventBlock() here is this class's accessor, which returns the block last given to
    // setMidiOutputEventBlock.
    _kernelAdapter->setAUMIDIOutputEventBlock(midiOutputEventBlock());
    handOver("midiOutputEventBlock", static_cast<bool>(midiOutputEventBlock()));

    const auto unit = wrapped();
    // Index 0 of each of the limiter's bus arrays. Both busses are enabled before their formats
    // change.
    auto input = (*unit->inputBusses())[0];
    auto output = (*unit->outputBusses())[0];
    input->setEnabled(true);
    output->setEnabled(true);
    debugprint(std::string(kClass) + ": Native wrapped unit input samplerate (prior): " +
               kivo::describe(input->format()->sampleRate()) + ".");
    debugprint(std::string(kClass) + ": Native wrapped unit output samplerate (prior): " +
               kivo::describe(output->format()->sampleRate()) + ".");
    // The host's output format becomes the limiter's input format too.
    std::string reason;
    // outputBusses() is the limiter's, so both limiter busses take the format its output bus
    // already has. The && skips the output when the input refuses.
    const bool formatSet = input->setFormat((*outputBusses())[0]->format(), &reason) &&
                           output->setFormat((*outputBusses())[0]->format(), &reason);
    // A refused format is only logged; allocation carries on.
    if (!formatSet)
        debugprint(std::string(kClass) + ": WARNING: The format could not be set to the wrapped unit: " +
                   Error::osStatus(kAudioUnitErr_FormatNotSupported, reason).localizedDescription() + ".");
    debugprint(std::string(kClass) + ": New wrapped unit input samplerate: " +
               kivo::describe(input->format()->sampleRate()) + ".");
    debugprint(std::string(kClass) + ": New wrapped unit output samplerate: " +
               kivo::describe(output->format()->sampleRate()) + ".");

    // A limiter allocation failure is returned as it is, and the limiter settings and
    // updateParameters below are then skipped.
    if (auto allocated = unit->allocateRenderResources(); !allocated) return allocated;

    _effect->setAttackTime(0.1);
    _effect->setDecayTime(0.1);
    _effect->setPreGain(-0.01);
    // Re-sends every tree value to the freshly allocated kernel.
    updateParameters();
    return {};
}

void Kivo_Zell_Chorus_Extension_AudioUnit::deallocateRenderResources() {
    debugprint(line("::deallocateRenderResources()"));
    // Frees the kernel's resources, then the limiter's.
    _kernelAdapter->deallocateRenderResources();
    wrapped()->deallocateRenderResources();
}

void Kivo_Zell_Chorus_Extension_AudioUnit::reset() {
    debugprint(line("::reset()"));
    // Clears the kernel and the monitor; the limiter is not reset here.
    _kernelAdapter->reset();
    clearMonitoring();
}

void Kivo_Zell_Chorus_Extension_AudioUnit::setMaximumFramesToRender(AUAudioFrameCount frames) {
    AUAudioUnit::setMaximumFramesToRender(frames);
    debugprint(line("::maximumFramesToRender (did set): ", kivo::describe(AUAudioUnit::maximumFramesToRender())));
    // The base's stored value is read back, so the kernel and the limiter get the same limit the
    // base kept.
    _kernelAdapter->setMaximumFramesToRender(AUAudioUnit::maximumFramesToRender());
    wrapped()->setMaximumFramesToRender(AUAudioUnit::maximumFramesToRender());
}

void Kivo_Zell_Chorus_Extension_AudioUnit::setShouldBypassEffect(bool bypass) {
    AUAudioUnit::setShouldBypassEffect(bypass);
    debugprint(line("::shouldBypassEffect (did set)"));
    // The bypass flag is read back from the base and passed to the kernel only; the limiter is not
    // told.
    _kernelAdapter->setBypass(AUAudioUnit::shouldBypassEffect());
}

void Kivo_Zell_Chorus_Extension_AudioUnit::setSamplerate() {
    // The rate comes from the limiter's output bus 0 and is narrowed to float for the kernel.
    const double rate = (*wrapped()->outputBusses())[0]->format()->sampleRate();
    _kernelAdapter->setSamplerate(static_cast<float>(rate));
}

// Also the limiter's output bus 0, because outputBusses() returns the limiter's busses.
double Kivo_Zell_Chorus_Extension_AudioUnit::getSamplerate() { return (*outputBusses())[0]->format()->sampleRate(); }

// Both meters report 0 whatever the signal.
float Kivo_Zell_Chorus_Extension_AudioUnit::getPeakInput() { return 0.0f; }
float Kivo_Zell_Chorus_Extension_AudioUnit::getPeakOutput() { return 0.0f; }

// Host properties

std::shared_ptr<AUParameterTree> Kivo_Zell_Chorus_Extension_AudioUnit::parameterTree() {
    // Depends on _parameters, which exists only when the kernel adapter was made; create refuses
    // units without it.
    return _parameters->parameterTree();
}

// The tree passed in is not stored; the call is only logged.
void Kivo_Zell_Chorus_Extension_AudioUnit::setParameterTree(std::shared_ptr<AUParameterTree>) {
    debugprint(line("::parameterTree (set) !!!"));
}

std::set<NSUInteger> Kivo_Zell_Chorus_Extension_AudioUnit::supportedViewConfigurations(
    const std::vector<AUAudioUnitViewConfiguration>& configurations) {
    debugprint(line("::supportedViewConfigurations()"));
    std::set<NSUInteger> supported;
    for (NSUInteger i = 0; i < configurations.size(); ++i)
        if (configurations[i].height > 270.0) supported.insert(i);
    return supported;
}

std::vector<AUParameterAddress> Kivo_Zell_Chorus_Extension_AudioUnit::parametersForOverview(NSInteger) {
    debugprint(line("::parametersForOverview()"));
    // Only the dry/wet parameter is offered for an overview, whatever count is asked for.
    return {kivo::kChorusDryWet};
}

bool Kivo_Zell_Chorus_Extension_AudioUnit::isMusicDeviceOrEffect() const {
    debugprint(line("::isMusicDeviceOrEffect: ", kivo::describe(true)));
    return true;
}

NSInteger Kivo_Zell_Chorus_Extension_AudioUnit::virtualMIDICableCount() const {
    debugprint(line("::virtualMIDICableCount: 1"));
    return 1;
}

std::vector<std::string> Kivo_Zell_Chorus_Extension_AudioUnit::midiOutputNames() const {
    // One name, matching the single virtual cable.
    const std::vector<std::string> names{"Kivo Zell Chorus MIDI Out"};
    debugprint(line("::midiOutputNames: ", kivo::describe(names)));
    return names;
}

AUMIDIOutputEventBlock Kivo_Zell_Chorus_Extension_AudioUnit::midiOutputEventBlock() const {
    debugprint(line("::midiOutputEventBlock (get) "));
    return _midiOutputEventBlock;
}

void Kivo_Zell_Chorus_Extension_AudioUnit::setMidiOutputEventBlock(AUMIDIOutputEventBlock block) {
    debugprint(line("::midiOutputEventBlock (set) "));
    _midiOutputEventBlock = std::move(block);
    // The kernel gets the new block at once. A render block already made keeps the one it captured
    // in its RenderState.
    _kernelAdapter->setAUMIDIOutputEventBlock(_midiOutputEventBlock);
}

double Kivo_Zell_Chorus_Extension_AudioUnit::latency() const {
    debugprint(line("::latency: 0.0"));
    return 0.0;
}

double Kivo_Zell_Chorus_Extension_AudioUnit::tailTime() const {
    debugprint(line("::tailTime: 4.0"));
    // Reports 4 seconds of tail.
    return 4.0;
}

bool Kivo_Zell_Chorus_Extension_AudioUnit::canPerformInput() const {
    debugprint(line("::canPerformInput: ", kivo::describe(true)));
    return true;
}

bool Kivo_Zell_Chorus_Extension_AudioUnit::canPerformOutput() const {
    debugprint(line("::canPerformOutput: ", kivo::describe(true)));
    return true;
}

bool Kivo_Zell_Chorus_Extension_AudioUnit::canProcessInPlace() const {
    debugprint(line("::canProcessInPlace() ", kivo::describe(true)));
    return true;
}

std::optional<std::vector<NSInteger>> Kivo_Zell_Chorus_Extension_AudioUnit::channelCapabilities() const {
    // Two input channels to two output channels.
    const std::vector<NSInteger> capabilities{2, 2};
    debugprint(line("::channelCapabilities() ", kivo::describe(capabilities)));
    return capabilities;
}

// Parameters

void Kivo_Zell_Chorus_Extension_AudioUnit::setParameter(int32_t address, AUValue value) {
    const auto tree = parameterTree();
    // Negative addresses, addresses missing from the tree and values that checkedParameterValue
    // refuses are dropped silently.
    if (!tree || address < 0) return;
    const auto parameter = tree->parameterWithAddress(static_cast<AUParameterAddress>(address));
    if (!parameter) return;
    const auto checked = kivo::checkedParameterValue(parameter->address(), value);
    if (!checked) return;
    // The tree is written only when its value differs, but the kernel always receives the checked
    // value.
    if (parameter->value() != *checked) parameter->setValue(*checked);
    _kernelAdapter->setParameter(*parameter, *checked);
}

AUValue Kivo_Zell_Chorus_Extension_AudioUnit::getParameter(int32_t address) {
    const auto tree = parameterTree();
    // A null tree is logged but not returned from. The missing parameter path below then yields 0.
    if (!tree) debugprint(line("::getParameter() : ERROR: The parameter tree is nil."));
    const auto parameter =
        tree && address >= 0 ? tree->parameterWithAddress(static_cast<AUParameterAddress>(address)) : nullptr;
    // Reads the kernel's value, not the tree's. An unknown address returns 0, which cannot be told
    // apart from a real 0.
    if (parameter) return _kernelAdapter->valueForParameter(*parameter);
    debugprint(line("::getParameter() : ERROR: The parameter could not be found."));
    return 0.0f;
}

void Kivo_Zell_Chorus_Extension_AudioUnit::updateParameters() {
    const auto tree = parameterTree();
    if (!tree) {
        debugprint(line("::updateParameters() : ERROR: The parameter tree is nil."));
        return;
    }
    // Pushes every tree value through setParameter, so the kernel matches the tree again.
    for (const auto& parameter : tree->allParameters())
        setParameter(static_cast<int32_t>(parameter->address()), parameter->value());
}

void Kivo_Zell_Chorus_Extension_AudioUnit::dumpParameters(const std::string& name, const AUParameterGroup* tree,
                                                          NSInteger level) {
    if (!tree) return;
    for (const auto& child : tree->children()) {
        // Indents each display name by level spaces, treating a negative level as 0, and descends
        // into groups with one more space.
        debugprint(std::string(static_cast<size_t>(std::max<NSInteger>(level, 0)), ' ') + child->displayName());
        if (const auto* group = dynamic_cast<const AUParameterGroup*>(child.get()))
            dumpParameters(name, group, level + 1);
    }
}

// Monitor

std::shared_ptr<AUMIDIEventEx> Kivo_Zell_Chorus_Extension_AudioUnit::getMonitorEvents() { return _monitor->popMonitoring(); }

void Kivo_Zell_Chorus_Extension_AudioUnit::clearMonitoring() { _monitor->reset(); }

// MIDI controller mapping

void Kivo_Zell_Chorus_Extension_AudioUnit::processIncomingEvents(const AURenderEvent* event) noexcept {
    // Runs on the render thread. The MIDI record is copied with next cleared, so the hop holds no
    // pointer into the host's event list.
    if (!event || event->head.eventType != AURenderEventMIDI) return;
    MainQueueHop hop{};
    hop.kind = MainQueueHop::Kind::controller;
    hop.midi = event->MIDI;
    hop.midi.next = nullptr;
    queueHop(hop);
}

// Called from performHop with the status nibble split from the channel. Only controller messages
// have any effect; pitch bend and all other kinds are ignored.
void Kivo_Zell_Chorus_Extension_AudioUnit::_processIncomingEvents(uint8_t status, uint8_t, uint8_t data1, uint8_t data2) {
    // Control changes act on every channel.
    if (status == STATUS_PITCHBEND) return;
    if (status == STATUS_CONTROLLER) {
        setController(data1, data2);
        return;
    }
}

void Kivo_Zell_Chorus_Extension_AudioUnit::setController(uint8_t controller, uint8_t value) {
    // Scales the 0–127 controller value to 0–1: 64 gives about 0.504, and 127 gives 1.
    const AUValue target = static_cast<AUValue>(value) / 127.0f;
    // Every binding holding this controller number is applied, so one controller can drive several
    // parameters. With binding 20 set to 7, controller 7 at value 127 sets parameter 8 to 1.
    for (int32_t binding = kFirstBinding; binding <= kLastBinding; ++binding) {
        const AUValue bound = getParameter(binding);
        // -1 (no controller) and below, 256 and above, and NaN bind nothing.
        if (!(bound > -1.0f && bound < 256.0f)) continue;
        // The comparison truncates toward zero: a bound of 7.9 matches controller 7, and -0.5
        // matches controller 0.
        if (static_cast<int32_t>(bound) == controller) setParameter(binding - kBindingToTarget, target);
    }
}

// Main-queue hops

bool Kivo_Zell_Chorus_Extension_AudioUnit::queueHop(const MainQueueHop& hop) noexcept {
    // False when there is no queue or the push is refused, and the hop is then lost. Safe to call
    // from the render thread since it is noexcept.
    return _hops && _hops->push(hop);
}

void Kivo_Zell_Chorus_Extension_AudioUnit::performHop(const MainQueueHop& hop) {
    switch (hop.kind) {
        case MainQueueHop::Kind::controller:
            // Splits the status byte into a status nibble (0xB0 for a controller) and a channel,
            // and passes both data bytes.
            _processIncomingEvents(hop.midi.data[0] & 0xF0, hop.midi.data[0] & 0x0F, hop.midi.data[1], hop.midi.data[2]);
            break;
        case MainQueueHop::Kind::monitor: {
            if (!hop.monitor) break;
            // Clamps the length to the bytes the record holds: a length of 5 copies only 3.
            const uint32_t length = std::min<uint32_t>(hop.midi.length, sizeof hop.midi.data);
            const std::vector<uint8_t> bytes(hop.midi.data, hop.midi.data + length);
            // The raw monitor pointer remains valid because internalRenderBlock keeps every
            // captured monitor in _capturedMonitors.
            hop.monitor->addMonitoring(AUMIDIEventEx(hop.midi.eventType, bytes, length, hop.midi.eventSampleTime));
            break;
        }
        case MainQueueHop::Kind::parameter:
            // Parameter events from render reach the tree here, on the main queue, through the
            // same checks as any other setParameter call.
            setParameter(hop.address, hop.value);
            break;
    }
}

// Render-event trace

void Kivo_Zell_Chorus_Extension_AudioUnit::traceEvent(const AURenderEvent* event, NSInteger outputBusNumber,
                                                      NSInteger instance) noexcept {
    // Walks the whole event list, logging MIDI and SysEx events and skipping all other kinds.
    for (; event != nullptr; event = event->head.next) {
        const uint8_t type = event->head.eventType;
        if (type != AURenderEventMIDI && type != AURenderEventMIDISysEx) continue;
        const AUMIDIEvent& midi = event->MIDI;
        char text[192];
        const int n = std::snprintf(text, sizeof text,
                                    "traceEvent() : %" PRId64 "? %" PRId64 " - time:%" PRId64
                                    " cable:%u MIDI = s:%u c:%u d1:%u d2:%u length: %u",
                                    outputBusNumber, instance, midi.eventSampleTime, unsigned{midi.cable},
                                    unsigned{midi.data[0] & 0xF0u}, unsigned{midi.data[0] & 0x0Fu},
                                    unsigned{midi.data[1]}, unsigned{midi.data[2]}, unsigned{midi.length});
        // snprintf returns the untruncated length, so n is clamped to the 191 characters that fit
        // in the buffer.
        if (n > 0) debugprint(std::string_view(text, std::min<size_t>(static_cast<size_t>(n), sizeof text - 1)));
    }
}

// Render block

AUInternalRenderBlock Kivo_Zell_Chorus_Extension_AudioUnit::internalRenderBlock() {
    // Each call builds a new state. It captures the adapter, the limiter's render block, the
    // current MIDI output block, a fresh event stack and the current monitor, so later changes to
    // these do not reach an existing block.
    auto state = std::make_shared<RenderState>();
    state->kernelAdapter = _kernelAdapter;
    state->limiter = wrapped()->internalRenderBlock();
    state->midiOut = midiOutputEventBlock();
    state->stack = std::make_shared<AUMIDIEventStack>();
    state->monitor = _monitor;
    // The block's hops name its monitor by address; the unit keeps every monitor a block
    // captured, so the address stays valid while hops may be pending.
    if (_monitor && std::find(_capturedMonitors.begin(), _capturedMonitors.end(), _monitor) == _capturedMonitors.end())
        _capturedMonitors.push_back(_monitor);
    // The state holds a strong pointer to the unit, so the unit lives as long as the host holds
    // the block.
    state->unit = std::static_pointer_cast<Kivo_Zell_Chorus_Extension_AudioUnit>(shared_from_this());
    return [state](AudioUnitRenderActionFlags* actionFlags, const AudioTimeStamp* timestamp, AUAudioFrameCount frameCount,
                   NSInteger outputBusNumber, AudioBufferList* outputData, const AURenderEvent* events,
                   const AURenderPullInputBlock* pullInputBlock) -> OSStatus {
        return state->unit->render(*state, actionFlags, timestamp, frameCount, outputBusNumber, outputData, events,
                                   pullInputBlock);
    };
}

OSStatus Kivo_Zell_Chorus_Extension_AudioUnit::render(RenderState& state, AudioUnitRenderActionFlags* actionFlags,
                                                      const AudioTimeStamp* timestamp, AUAudioFrameCount frameCount,
                                                      NSInteger outputBusNumber, AudioBufferList* outputData,
                                                      const AURenderEvent* events,
                                                      const AURenderPullInputBlock* pullInputBlock) noexcept {
    kivo::RenderThreadScope renderThread;
    char text[192];
    // Only bus 0 is rendered. Any other bus is refused with kAudioUnitErr_InvalidElement before
    // any event is looked at.
    if (outputBusNumber != 0) {
        std::snprintf(text, sizeof text, "%s::internalRenderBlock : WARNING: We have a got a bus number != 0 : %" PRId64,
                      kClass, outputBusNumber);
        safeprint(text);
        return kAudioUnitErr_InvalidElement;
    }

    traceEvent(events, 0, 0);

    // MIDI events: controller mapping, MIDI thru and a copy for the monitor.
    const AUEventSampleTime start = blockStart(timestamp);
    for (const AURenderEvent* event = events; event != nullptr; event = event->head.next) {
        if (event->head.eventType != AURenderEventMIDI) continue;
        // Each MIDI event is queued as a controller hop before its copy is sent on.
        processIncomingEvents(event);

        // The record carries three data bytes; a longer length names bytes it does not hold.
        AUMIDIEvent held = event->MIDI;
        held.next = nullptr;
        if (held.length > sizeof held.data) held.length = sizeof held.data;
        // The stack item takes the trimmed copy, and the MIDI output and the monitor hop both read
        // from it.
        const auto& item = state.stack->next();
        item->InitializeWith(held);

        if (state.midiOut) {
            // The event's offset in the cycle is added to AUEventSampleTimeImmediate. An event at
            // sample 1030 in a cycle starting at 1024 is sent at Immediate + 6; saturation keeps
            // extreme timestamps from overflowing.
            const AUEventSampleTime offset = saturatingSub(held.eventSampleTime, start);
            const OSStatus sent = state.midiOut(saturatingAdd(AUEventSampleTimeImmediate, offset), held.cable,
                                                static_cast<NSInteger>(item->length()), item->data());
            if (sent != noErr) debugprint("SENDING MIDI OUT failed!");
        }

        MainQueueHop monitorHop{};
        monitorHop.kind = MainQueueHop::Kind::monitor;
        monitorHop.midi = item->event();
        monitorHop.midi.next = nullptr;
        monitorHop.midi.length = static_cast<uint16_t>(item->length());
        // The monitor is named by raw pointer; _capturedMonitors keeps it alive while the hop
        // waits.
        monitorHop.monitor = state.monitor.get();
        queueHop(monitorHop);
    }

    // Parameter and ramp events: the tree follows them on the main queue.
    for (const AURenderEvent* event = events; event != nullptr; event = event->head.next) {
        const uint8_t type = event->head.eventType;
        if (type != AURenderEventParameter && type != AURenderEventParameterRamp) continue;
        const AUParameterAddress address = event->parameter.parameterAddress;
        if (address >= static_cast<AUParameterAddress>(kivo::kParameterCount)) continue;
        MainQueueHop hop{};
        hop.kind = MainQueueHop::Kind::parameter;
        hop.address = static_cast<int32_t>(address);
        hop.value = event->parameter.value;
        queueHop(hop);
    }

    // The kernel receives the original event list, including the events already handled above.
    OSStatus status = state.kernelAdapter->render(actionFlags, timestamp, frameCount, outputBusNumber, outputData,
                                                  events, pullInputBlock);
    if (status != noErr) {
        std::snprintf(text, sizeof text, "%s::internalRenderBlock : ERROR: We have a problem with the kernel! %" PRId32,
                      kClass, status);
        safeprint(text);
        // Nothing was rendered: the limiter has nothing to work on, and the host learns why.
        return status;
    }

    // The limiter works in place on what the kernel has just written; it never pulls.
    if (state.kernelAdapter->getParameterEx(kLimiterSwitch) == kLimiterOn && state.limiter) {
        const OSStatus limited =
            state.limiter(actionFlags, timestamp, frameCount, outputBusNumber, outputData, nullptr, nullptr);
        if (limited != noErr) {
            std::snprintf(text, sizeof text,
                          "%s::internalRenderBlock : ERROR: We have a problem with the wrapped unit! %" PRId32, kClass,
                          limited);
            safeprint(text);
        }
        // A limiter failure is only logged. The host still gets noErr and the kernel's unlimited
        // output.
        status = noErr;
    }
    return status;
}
