/*
 * Implements the audio unit wrapper. create() builds the effect node, attaches it to the owner's
 * engine, reads the parameter tree, and wires up a parameter observer and the MIDI output
 * callback; destroy() takes the node out again. MIDI reaches the delegate through midi(), either
 * from the unit's callback or through midi_static() via the process-wide current wrapper. MIDI
 * calls read raw atomic pointers without taking references, so replacing the delegate or the
 * current wrapper hands the old object to a retire step on the main queue. That step holds the
 * object until both call-counting slots have been seen empty.
 */
#include "AudioUnits/AudioUnitBase.h"

#include <mutex>
#include <utility>

#include "AVFoundation/AVAudioUnitEffect.h"
#include "AudioUnits/AudioUnitReports.h"
#include "Common/Logging.h"
#include "Common/MIDIConstants.h"
#include "Dispatch/DispatchQueue.h"
#include "Foundation/Describe.h"
#include "Foundation/FileManager.h"
#include "Foundation/PropertyList.h"

using kivo::describe;

namespace {

// Printed by both midi() and midi_static() when there is nothing to hand the message to.
constexpr const char* kNoDelegate = "WARNING: No delegate defined for Audio Unit MIDI messages.";

// The current wrapper: owned by `externalOwner` (changed on the owner's thread), read by
// midi_static() through `externalRaw` without taking a reference.
std::mutex externalMutex;
std::shared_ptr<AudioUnitBase> externalOwner;
std::atomic<AudioUnitBase*> externalRaw{nullptr};

// MIDI calls under way, counted in two slots; a call enters the slot that `midiCallEpoch`
// names. Entering and leaving are two atomic additions: no lock, no allocation.
std::atomic<unsigned> midiCallEpoch{0};
// Zero-initialised as namespace-scope atomics. The index is the epoch's low bit, so only slots 0
// and 1 are ever used.
std::atomic<long> midiCallsInSlot[2];

// Counts one MIDI call for the scope's lifetime. The constructor picks the slot from the current
// epoch, and the destructor leaves the same stored slot even if the epoch has moved meanwhile, so
// each slot's count returns to its earlier value.
class MidiCallScope {
public:
    MidiCallScope() : slot_(midiCallEpoch.load() & 1u) { midiCallsInSlot[slot_].fetch_add(1); }
    ~MidiCallScope() { midiCallsInSlot[slot_].fetch_sub(1); }
    MidiCallScope(const MidiCallScope&) = delete;
    MidiCallScope& operator=(const MidiCallScope&) = delete;

private:
    unsigned slot_;
};

// Seconds between retire passes on the main queue while a slot still has calls in it.
constexpr double kRetirePollSeconds = 0.001;

// An object that a MIDI call may have read before it was replaced. It is released once each
// slot has been seen empty after the replacement: every call that could have read it entered
// a slot before then, and has left it. New calls are steered to the slot already seen empty.
struct RetiredFromMIDI {
    std::shared_ptr<void> object;
    bool slotSeenEmpty[2] = {false, false};
};

// Runs on the main queue. Each pass marks every slot whose count is zero; for a busy slot it
// points the epoch at the other slot, so new calls stop adding to the busy one. Example: slot 0
// holds two calls and slot 1 none. The pass marks slot 1, sets the epoch to 1 and retries 1 ms
// later. Once slot 0 reads zero, both slots are marked and the object is dropped when `retired`
// goes out of scope.
void releaseWhenNoMIDICallIsInside(RetiredFromMIDI retired) {
    for (unsigned slot = 0; slot < 2; ++slot) {
        if (retired.slotSeenEmpty[slot]) continue;
        if (midiCallsInSlot[slot].load() == 0)
            retired.slotSeenEmpty[slot] = true;
        else
            midiCallEpoch.store(slot ^ 1u);
    }
    if (retired.slotSeenEmpty[0] && retired.slotSeenEmpty[1]) return;  // released here, on the main queue
    // The object moves into the next pass, so it stays alive across the retries.
    DispatchQueue::main().asyncAfter(kRetirePollSeconds, [retired = std::move(retired)]() mutable {
        releaseWhenNoMIDICallIsInside(std::move(retired));
    });
}

// [owner's thread] Called after the object's pointer for MIDI calls has been replaced.
void retireFromMIDI(std::shared_ptr<void> object) {
    // Null means there was no previous object to hold back.
    if (!object) return;
    // The first pass is posted rather than run here, so the owner's thread never waits on MIDI
    // calls and the release happens on the main queue.
    DispatchQueue::main().async([object = std::move(object)]() mutable {
        releaseWhenNoMIDICallIsInside(RetiredFromMIDI{std::move(object)});
    });
}

// One tab per level; a zero or negative level gives an empty string.
std::string indent(NSInteger level) { return std::string(level > 0 ? static_cast<size_t>(level) : 0, '\t'); }

}  // namespace

// Only AudioUnitBase can make a Key, so this constructor is reached only through init().
AudioUnitBase::AudioUnitBase(Key, std::shared_ptr<AVAudioEngine> engine) : engine_(std::move(engine)) {}

AudioUnitBase::~AudioUnitBase() = default;

// The lock keeps externalRaw and externalOwner naming the same wrapper. The raw pointer switches
// before the owning reference moves out, and the old wrapper stays alive in `previous` until it is
// retired.
void AudioUnitBase::setExternalAudioUnit(std::shared_ptr<AudioUnitBase> wrapper) {
    std::shared_ptr<AudioUnitBase> previous;
    {
        std::lock_guard lock(externalMutex);
        externalRaw.store(wrapper.get());
        previous = std::exchange(externalOwner, std::move(wrapper));
    }
    // A midi_static() call may still be inside the previous wrapper.
    retireFromMIDI(std::move(previous));
}

// Returns a shared reference taken under the lock, so the wrapper outlives the caller's use even
// if it is replaced meanwhile.
std::shared_ptr<AudioUnitBase> AudioUnitBase::externalAudioUnit() {
    std::lock_guard lock(externalMutex);
    return externalOwner;
}

// The MIDI pointer switches before the old delegate leaves delegate_. The retire step then holds
// the old delegate instead of releasing it at once.
void AudioUnitBase::setDelegate(std::shared_ptr<AudioUnitBaseDelegate> delegate) {
    midiDelegate_.store(delegate.get());
    // A midi() call may still be inside the previous delegate.
    retireFromMIDI(std::exchange(delegate_, std::move(delegate)));
}

std::shared_ptr<AUAudioUnit> AudioUnitBase::audioUnit() const {
    // Without a node (before create() or after destroy()) this is null, and every caller that
    // checks it reports the missing unit.
    const auto node = avAudioUnit();
    return node ? node->auAudioUnit() : nullptr;
}

void AudioUnitBase::setAudioNode(std::shared_ptr<AVAudioNode> node) {
    // A node that fails the cast becomes null, so the wrapper then holds no node.
    setAvAudioUnit(std::dynamic_pointer_cast<AVAudioUnit>(std::move(node)));
}

// Needs an engine. The context name is set first, so every later error line and the unit itself
// carry it.
void AudioUnitBase::create(const std::string& name) {
    setContextName(name);
    const auto engine = this->engine();
    if (!engine) {
        safeprint("AudioUnitBase::create(): ERROR: Engine is nil.");
        return;
    }
    // Made from nodeDescription(), which subclasses override to pick the component.
    setAvAudioUnit(std::make_shared<AVAudioUnitEffect>(nodeDescription()));
    if (const auto unit = audioUnit()) unit->setContextName(contextName());
    if (isMIDIGenerator()) {
        safeprint("AudioUnitBase:create(): The audio unit reports MIDI output names. Assigning a handling block.");
        // Held weakly: the unit keeps the callback, and the wrapper keeps the unit.
        std::weak_ptr<AudioUnitBase> weak = weak_from_this();
        // audioUnit() is not null here, because isMIDIGenerator() returns true only after finding
        // the unit.
        audioUnit()->setMidiOutputEventBlock(
            [weak](AUEventSampleTime sampleTime, uint8_t cable, NSInteger length, const uint8_t* data) -> OSStatus {
                const auto self = weak.lock();
                // Once the wrapper is gone, the callback returns 0 and drops the message.
                return self ? self->midi(sampleTime, cable, length, data) : 0;
            });
    }
    engine->attach(avAudioUnit());
    makeParameters();
    nodeDiagnostics();
    // The delegate is told last, after the parameters are connected and the node report is
    // printed.
    if (const auto delegate = this->delegate()) delegate->onAudioUnitCreated(*this);
}

// Does nothing when the engine or the node is missing, so a second destroy() returns at the node
// check.
void AudioUnitBase::destroy() {
    const auto engine = this->engine();
    if (!engine) {
        safeprint("AudioUnitBase::destroy(): ERROR: Engine is nil.");
        return;
    }
    const auto node = avAudioUnit();
    if (!node) return;
    // Both sides are disconnected before the node is detached from the engine.
    engine->disconnectNodeInput(node);
    engine->disconnectNodeOutput(node);
    engine->detach(node);
    // Clearing the node makes audioUnit() null, so later calls that need the unit report it as
    // missing.
    setAvAudioUnit(nullptr);
}

OSStatus AudioUnitBase::midi(AUEventSampleTime sampleTime, uint8_t cable, NSInteger length, const uint8_t* data) {
    // Empty or null messages are dropped before the call is counted.
    if (length < 1 || !data) return 0;
    // A first byte below STATUS_NOTEOFF is not taken as a status byte, so the message is dropped.
    if (data[0] < STATUS_NOTEOFF) return 0;
    // Counted before the delegate pointer is read, so a retire pass that follows setDelegate()
    // sees this call in its slot.
    const MidiCallScope inside;
    if (auto* delegate = midiDelegate_.load())
        delegate->onAudioUnitMIDI(*this, sampleTime, cable, length, data);
    else
        safeprint(kNoDelegate);
    return 0;
}

// Enters its own scope before reading externalRaw, and the nested midi() counts again, so the call
// stays counted while the wrapper is in use.
OSStatus midi_static(AUEventSampleTime sampleTime, uint8_t cable, NSInteger length, const uint8_t* data) {
    if (length < 1 || !data) return 0;
    // A zero first byte is dropped here; midi() then applies its own status check.
    if (data[0] == 0) return 0;
    const MidiCallScope inside;
    if (auto* wrapper = externalRaw.load())
        wrapper->midi(sampleTime, cable, length, data);
    else
        safeprint(kNoDelegate);
    return 0;
}

// Prints the output names as a side effect. The unit's name list is asked for twice: once to print
// and once to decide.
bool AudioUnitBase::isMIDIGenerator() {
    const auto unit = audioUnit();
    if (!unit) {
        safeprint("AudioUnitBase::isMIDIGenerator(): ERROR: The audio unit (" + contextName() + ") is nil.");
        return false;
    }
    for (const auto& name : unit->midiOutputNames()) safeprint(" - '" + name + "'");
    return !unit->midiOutputNames().empty();
}

bool AudioUnitBase::isMIDIReceiver() {
    const auto unit = audioUnit();
    if (!unit) {
        safeprint("AudioUnitBase::isMIDIReceiver(): ERROR: The audio unit (" + contextName() + ") is nil.");
        return false;
    }
    // True exactly when the unit supplies a block for scheduling MIDI events.
    return static_cast<bool>(unit->scheduleMIDIEventBlock());
}

// MARK: Parameters

void AudioUnitBase::makeParameters() {
    // Needs a node from create(). With a missing unit or tree, nothing is connected and the stored
    // token stays as it was.
    const auto unit = audioUnit();
    if (!unit) {
        safeprint("AudioUnitBase::makeParameters(): ERROR: The audio unit (" + contextName() + ") is nil.");
        return;
    }
    safeprint("AudioUnitBase::makeParameters(): Retriving parameters from the audio unit (" + contextName() + "): ");
    // Stored through the setter and read back through the accessor, so a subclass override of
    // either takes part.
    setParameterTree(unit->parameterTree());
    const auto tree = parameterTree();
    if (!tree) {
        safeprint("AudioUnitBase::makeParameters(): ERROR: Calling up parameter tree from the audio unit (" +
                  contextName() + ") failed.");
        return;
    }
    // The recursive report runs before the flat list is kept; findParameter() searches that list.
    extractParameters(tree.get(), 0);
    setParameters(tree->allParameters());
    std::weak_ptr<AudioUnitBase> weak = weak_from_this();
    // The observer holds the wrapper weakly and runs on the thread that sets the value. It takes a
    // strong reference and moves it into the main-queue task, so the wrapper lives until the
    // delegate has been told.
    setParameterObserverToken(tree->tokenByAddingParameterObserver([weak](AUParameterAddress address, AUValue value) {
        auto self = weak.lock();
        if (!self) {
            safeprint("AudioUnitBase::observer(): ERROR: Weak self is nil.");
            return;
        }
        DispatchQueue::main().async([self = std::move(self), address, value] {
            if (const auto delegate = self->delegate()) delegate->onAudioUnitParameter(*self, address, value);
        });
    }));
    // A token of 0 means the tree handed out none.
    if (parameterObserverToken() == 0)
        safeprint("AudioUnitBase::makeParameters(): ERROR: Could not initialize parameter observer for (" +
                  contextName() + ").");
    else
        safeprint("AudioUnitBase::makeParameters(): Connected parameters to the observer (" + contextName() + ").");
}

// Needs makeParameters() to have stored a tree; before that every address is refused.
bool AudioUnitBase::setParameter(int64_t address, AUValue value) {
    const auto tree = parameterTree();
    if (!tree) {
        safeprint("AudioUnitBase::setParameter(): ERROR: The parameter tree is not initialized.");
        return false;
    }
    // A negative address names no parameter; it is never taken as a huge unsigned one.
    const auto parameter = address < 0 ? nullptr : tree->parameterWithAddress(static_cast<AUParameterAddress>(address));
    if (!parameter) {
        safeprint("AudioUnitBase::setParameter(): ERROR: The parameter address " + std::to_string(address) +
                  " is not there in " + contextName() + ".");
        return false;
    }
    parameter->setValue(value);
    return true;
}

// Returns 0 both on failure and for a parameter whose value is 0; only the printed line tells them
// apart.
AUValue AudioUnitBase::getParameter(int64_t address) {
    const auto tree = parameterTree();
    if (!tree) {
        safeprint("AudioUnitBase::getParameter(): ERROR: The parameter tree is not initialized.");
        return 0.0f;
    }
    const auto parameter = address < 0 ? nullptr : tree->parameterWithAddress(static_cast<AUParameterAddress>(address));
    if (!parameter) {
        safeprint("AudioUnitBase::getParameter(): ERROR: The parameter address " + std::to_string(address) +
                  " is not therein " + contextName() + ".");
        return 0.0f;
    }
    return parameter->value();
}

// Linear search over the list kept by makeParameters(), skipping null entries. Before that call
// the list is empty, so every address gives null.
std::shared_ptr<AUParameter> AudioUnitBase::findParameter(int64_t address) {
    if (address < 0) return nullptr;
    for (const auto& parameter : parameters())
        if (parameter && parameter->address() == static_cast<AUParameterAddress>(address)) return parameter;
    return nullptr;
}

// MARK: Parameter tree report

void AudioUnitBase::extractParameters(const AUParameterGroup* group, NSInteger level) {
    // For each child that is a group, its parameters print one level deeper, then its key path,
    // then its own children through recursion. Children that are not groups are skipped at this
    // level. A null group prints the header and a no-children line.
    const std::string in = indent(level);
    safeprint(in + "AudioUnitBase::extractParameters(): Extracting the parameter tree for " + contextName() +
              ", level " + std::to_string(level) + ": ");
    if (!group) {
        safeprint("AudioUnitBase::extractParameters(): The parameter group for " + contextName() + " has no children.");
        return;
    }
    for (const auto& child : group->children()) {
        const auto* childGroup = dynamic_cast<const AUParameterGroup*>(child.get());
        if (!childGroup) continue;
        for (const auto& parameter : childGroup->allParameters()) printParameter(*parameter, level + 1);
        safeprint(in + "-> " + childGroup->keyPath());
        extractParameters(childGroup, level + 1);
    }
}

// One line per field, each prefixed with the level's tabs; a missing unit name or missing value
// strings print as empty.
void AudioUnitBase::printParameter(const AUParameter& parameter, NSInteger level) {
    const std::string in = indent(level);
    safeprint("\n" + in + "AudioUnitBase::printParameter(): Folllowing AU parameter " + contextName() + " was found... ");
    safeprint(in + "- address: " + std::to_string(parameter.address()));
    safeprint(in + "- displayName: " + parameter.displayName());
    safeprint(in + "- value: " + describe(parameter.value()));
    safeprint(in + "- options: AudioUnitParameterOptions(rawValue: " + std::to_string(parameter.flags()) + ")");
    verboseFlags(parameter.flags(), level);
    safeprint(in + "- maxValue: " + describe(parameter.maxValue()));
    safeprint(in + "- minValue: " + describe(parameter.minValue()));
    safeprint(in + "- unit: (type " + std::to_string(static_cast<uint32_t>(parameter.unit())) + ") " +
              verboseParameterKind(parameter.unit()));
    safeprint(in + "- unitName: " + parameter.unitName().value_or(""));
    const auto& strings = parameter.valueStrings();
    safeprint(in + "- valueStrings: " + describe(strings ? *strings : std::vector<std::string>{}));
}

// Looks up the name by the unit's raw value: 4 gives "seconds", 13 gives "decibels", and 27 or
// above gives the unknown text.
std::string AudioUnitBase::verboseParameterKind(AudioUnitParameterUnit kind) {
    static constexpr const char* kNames[] = {
        "generic",         "indexed",        "boolean",     "percent",           "seconds",
        "sampleFrames",    "phase",          "rate",        "hertz",             "cents",
        "relativeSemiTones", "midiNoteNumber", "midiController", "decibels",      "linearGain",
        "degrees",         "equalPowerCrossfade", "mixerFaderCurve1", "pan",      "meters",
        "absoluteCents",   "octaves",        "BPM",         "beats",             "milliseconds",
        "ratio",           "customUnit",
    };
    const auto raw = static_cast<uint32_t>(kind);
    return raw < std::size(kNames) ? kNames[raw] : "unknown parameter kind";
}

void AudioUnitBase::verboseFlags(AudioUnitParameterOptions flags, NSInteger level) {
    static constexpr std::pair<const char*, uint32_t> kFlags[] = {
        {" - flag_CFNameRelease", 0x10},          {" - flag_OmitFromPresets", 0x2000},
        {" - flag_PlotHistory", 0x4000},          {" - flag_MeterReadOnly", 0x8000},
        {" - flag_DisplayMask", 0x470000},        {" - flag_DisplaySquareRoot", 0x10000},
        {" - flag_DisplaySquared", 0x20000},      {" - flag_DisplayCubed", 0x30000},
        {" - flag_DisplayCubeRoot", 0x40000},     {" - flag_DisplayExponential", 0x50000},
        {" - flag_HasClump", 0x100000},           {" - flag_ValuesHaveStrings", 0x200000},
        {" - flag_DisplayLogarithmic", 0x400000}, {" - flag_IsHighResolution", 0x800000},
        {" - flag_NonRealTime", 0x1000000},       {" - flag_CanRamp", 0x2000000},
        {" - flag_ExpertMode", 0x4000000},        {" - flag_HasCFNameString", 0x8000000},
        {" - flag_IsGlobalMeta", 0x10000000},     {" - flag_IsElementMeta", 0x20000000},
        {" - flag_IsReadable", 0x40000000},       {" - flag_IsWritable", 0x80000000},
    };
    const std::string in = indent(level);
    safeprint(in + "- The flag value includes the following flags... ");
    // An entry prints only when every bit of its mask is set in flags, so one flag value can print
    // several lines.
    for (const auto& [text, mask] : kFlags)
        if ((flags & mask) == mask) safeprint(in + text);
}

// MARK: Full state

bool AudioUnitBase::saveFullState(const URL& url) {
    // Needs a node from create().
    const auto unit = audioUnit();
    if (!unit) {
        safeprint("AudioUnitBase::saveFullState(): ERROR: The audio unit (" + contextName() + ") is nil.");
        return false;
    }
    // A unit that returns no full state saves an empty one instead of failing.
    const auto state = unit->fullState().value_or(AUAudioUnitState{});
    // Serialized as an XML property list.
    const auto data = PropertyListSerialization::dataWithPropertyList(PropertyListValue(state), PropertyListFormat::xml);
    if (!data) {
        safeprint("AudioUnitBase::saveFullState(): FEHLER: Die Daten konnten nicht serialisiert werden.");
        return false;
    }
    if (const auto written = kivo::writeFileAtomically(url.path(), *data); !written) {
        safeprint("AudioUnitBase::saveFullState(): FEHLER: Die Daten konnten nicht gespeichert werden. (" +
                  written.error().debugDescription() + ")");
        return false;
    }
    return true;
}

bool AudioUnitBase::loadFullState(const URL& url) {
    const auto unit = audioUnit();
    if (!unit) {
        safeprint("AudioUnitBase::loadFullState(): ERROR: The audio unit (" + contextName() + ") is nil.");
        return false;
    }
    const std::string path = url.path();
    // The path is checked before reading, so a missing file gets its own message.
    if (!FileManager::defaultManager().fileExists(path)) {
        safeprint("AudioUnitBase::loadFullState(): ERROR: The path " + path + " for loading presets does not exist.");
        return false;
    }
    // The read is capped at the serializer's maximum length.
    const auto contents = kivo::readFileContents(path, PropertyListSerialization::kMaxLength);
    if (!contents) {
        safeprint("AudioUnitBase::loadFullState(): ERROR: The file is not readable.");
        return false;
    }
    auto format = PropertyListFormat::xml;
    // The format is an in-out argument. It starts as XML and comes back as the format the parser
    // found, which every failure line prints.
    auto parsed = PropertyListSerialization::propertyListWithData(*contents, &format);
    const auto formatText = std::to_string(static_cast<uint64_t>(format));
    if (!parsed) {
        safeprint("AudioUnitBase::loadFullState(): FEHLER: Die Datei konnte nicht eingelesen werden: " +
                  parsed.error().localizedDescription() + ", Format: " + formatText);
        return false;
    }
    // The full state must be a dictionary at the root; any other property-list type is refused
    // here.
    auto* dictionary = parsed->get<PropertyListValue::Dictionary>();
    if (!dictionary) {
        safeprint("AudioUnitBase::loadFullState(): FEHLER: Die Datei konnte nicht eingelesen werden: "
                  "the root is not a dictionary, Format: " + formatText);
        return false;
    }
    // The unit says why it refuses a state; the wrapper adds nothing.
    return unit->applyFullState(std::move(*dictionary));
}

// MARK: Reports

void AudioUnitBase::nodeDiagnostics() {
    // Only a node that is an audio unit node is reported; without one, nothing is printed.
    const auto node = std::dynamic_pointer_cast<AVAudioUnit>(audioNode());
    if (!node) return;
    kivo::printNodeReport("AudioUnitBase", *node, [this](AUAudioUnit& unit) { unitDiagnostics(unit); });
}

void AudioUnitBase::unitDiagnostics(AUAudioUnit& unit) {
    kivo::printUnitReport(unit, [this](const AUAudioUnitBus& bus, NSInteger index) { busDiagnostics(bus, index); });
}

void AudioUnitBase::busDiagnostics(const AUAudioUnitBus& bus, NSInteger index) { kivo::printBusReport(bus, index); }
