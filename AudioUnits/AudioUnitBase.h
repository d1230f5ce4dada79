// A host-side wrapper of one audio unit inside an engine that its owner provides: it makes the
// unit's effect node, names the unit's context, attaches the node, routes the unit's MIDI output
// to a delegate, connects the unit's parameters, prints reports, saves and loads the unit's full
// state, and detaches the node again. Connecting the node and starting the engine stay with the
// owner.
//
// Threads: everything runs on the owner's thread, one call at a time, except midi(), which runs
// on the thread on which the unit calls its MIDI output callback (the render thread for a unit
// that passes MIDI on while rendering), and the parameter observer, which runs on the thread that
// sets a value and hands the change to the main queue.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "AVFoundation/AVAudioEngine.h"
#include "AVFoundation/AVAudioUnit.h"
#include "AudioToolbox/AUAudioUnit.h"
#include "AudioToolbox/AUComponent.h"
#include "AudioToolbox/AUParameterTree.h"
#include "Foundation/URL.h"

class AudioUnitBase;

// Told of a created unit, of the unit's MIDI output and of parameter changes.
class AudioUnitBaseDelegate {
public:
    virtual ~AudioUnitBaseDelegate() = default;
    // [owner's thread] At the end of every create(name:).
    virtual void onAudioUnitCreated(AudioUnitBase& unit) = 0;
    // [the unit's MIDI thread, often the render thread] `data` is valid only during the call.
    virtual void onAudioUnitMIDI(AudioUnitBase& unit, AUEventSampleTime sampleTime, uint8_t cable, NSInteger length,
                                 const uint8_t* data) = 0;
    // [main queue]
    virtual void onAudioUnitParameter(AudioUnitBase& unit, AUParameterAddress address, AUValue value) = 0;
};

class AudioUnitBase : public std::enable_shared_from_this<AudioUnitBase> {
protected:
    // Only init() makes the key, so every wrapper is made there.
    struct Key {
    private:
        friend class AudioUnitBase;
        Key() = default;
    };

public:
    // Makes a wrapper of class T (AudioUnitBase or a subclass whose constructor takes the key and
    // the engine first) and makes it the process's current wrapper, which midi_static() reaches.
    template <typename T = AudioUnitBase, typename... Args>
    static std::shared_ptr<T> init(std::shared_ptr<AVAudioEngine> engine, Args&&... args) {
        auto wrapper = std::make_shared<T>(Key{}, std::move(engine), std::forward<Args>(args)...);
        setExternalAudioUnit(wrapper);
        return wrapper;
    }

    AudioUnitBase(Key, std::shared_ptr<AVAudioEngine> engine);
    virtual ~AudioUnitBase();
    AudioUnitBase(const AudioUnitBase&) = delete;
    AudioUnitBase& operator=(const AudioUnitBase&) = delete;

    // The most recently made wrapper (kept alive here), or null.
    static std::shared_ptr<AudioUnitBase> externalAudioUnit();

    virtual int64_t index() const { return index_; }
    virtual void setIndex(int64_t index) { index_ = index; }
    virtual std::shared_ptr<AVAudioEngine> engine() const { return engine_; }
    virtual void setEngine(std::shared_ptr<AVAudioEngine> engine) { engine_ = std::move(engine); }
    virtual std::shared_ptr<AudioUnitBaseDelegate> delegate() const { return delegate_; }
    virtual void setDelegate(std::shared_ptr<AudioUnitBaseDelegate> delegate);
    virtual std::shared_ptr<AVAudioUnit> avAudioUnit() const { return avAudioUnit_; }
    virtual void setAvAudioUnit(std::shared_ptr<AVAudioUnit> node) { avAudioUnit_ = std::move(node); }
    virtual const std::string& contextName() const { return contextName_; }
    virtual void setContextName(std::string name) { contextName_ = std::move(name); }
    // The node's unit, or null. Writing drops the value.
    virtual std::shared_ptr<AUAudioUnit> audioUnit() const;
    virtual void setAudioUnit(std::shared_ptr<AUAudioUnit>) {}
    // The node. Writing a node that is no audio unit node (or null) leaves no node.
    virtual std::shared_ptr<AVAudioNode> audioNode() const { return avAudioUnit_; }
    virtual void setAudioNode(std::shared_ptr<AVAudioNode> node);

    // Makes the node, names the unit, routes its MIDI output, attaches the node, connects the
    // parameters, prints the node report and tells the delegate. A second call without destroy()
    // leaves the first node attached.
    virtual void create(const std::string& name);
    // A slot for subclasses; does nothing here.
    virtual void reassignMIDIOut() {}
    // Disconnects and detaches the node and forgets it; the observer and the unit's MIDI output
    // callback stay.
    virtual void destroy();

    // Parameters.
    virtual void makeParameters();
    // False (with the wrapper's line) when the unit has no parameter at the address.
    virtual bool setParameter(int64_t address, AUValue value);
    virtual AUValue getParameter(int64_t address);

    // Full state as a property-list file. Both report a failure and return false: a file not
    // written, or a file not read or refused by the unit (whose own line then says why).
    virtual bool saveFullState(const URL& url);
    virtual bool loadFullState(const URL& url);

    // [MIDI thread] Hands a message with a status byte to the delegate; always 0. No allocation.
    virtual OSStatus midi(AUEventSampleTime sampleTime, uint8_t cable, NSInteger length, const uint8_t* data);
    // True when the unit reports MIDI output names; prints them.
    virtual bool isMIDIGenerator();
    // True when the unit takes MIDI.
    virtual bool isMIDIReceiver();

    // Reports.
    void nodeDiagnostics();
    void unitDiagnostics(AUAudioUnit& unit);
    void busDiagnostics(const AUAudioUnitBus& bus, NSInteger index);

protected:
    // The description the node is made from: all zero, the first registered component.
    virtual AudioComponentDescription nodeDescription() const { return {}; }

    virtual AUParameterObserverToken parameterObserverToken() const { return parameterObserverToken_; }
    virtual void setParameterObserverToken(AUParameterObserverToken token) { parameterObserverToken_ = token; }
    virtual std::shared_ptr<AUParameterTree> parameterTree() const { return parameterTree_; }
    virtual void setParameterTree(std::shared_ptr<AUParameterTree> tree) { parameterTree_ = std::move(tree); }
    virtual const std::vector<std::shared_ptr<AUParameter>>& parameters() const { return parameters_; }
    virtual void setParameters(std::vector<std::shared_ptr<AUParameter>> list) { parameters_ = std::move(list); }

    // The parameter tree report.
    virtual void extractParameters(const AUParameterGroup* group, NSInteger level);
    virtual void printParameter(const AUParameter& parameter, NSInteger level);
    virtual std::string verboseParameterKind(AudioUnitParameterUnit kind);
    virtual void verboseFlags(AudioUnitParameterOptions flags, NSInteger level);
    // The first kept parameter with this address; none for a negative one.
    virtual std::shared_ptr<AUParameter> findParameter(int64_t address);

private:
    static void setExternalAudioUnit(std::shared_ptr<AudioUnitBase> wrapper);

    int64_t index_ = 0;
    std::shared_ptr<AVAudioEngine> engine_;
    std::shared_ptr<AudioUnitBaseDelegate> delegate_;
    // The delegate as midi() reads it on the MIDI thread; delegate_ keeps it alive.
    std::atomic<AudioUnitBaseDelegate*> midiDelegate_{nullptr};
    std::shared_ptr<AVAudioUnit> avAudioUnit_;
    std::string contextName_;
    // 0 is no token: the tree hands out tokens from 1.
    AUParameterObserverToken parameterObserverToken_ = 0;
    std::shared_ptr<AUParameterTree> parameterTree_;
    std::vector<std::shared_ptr<AUParameter>> parameters_;
};

// [any thread] Forwards to the current wrapper's midi(); always 0.
OSStatus midi_static(AUEventSampleTime sampleTime, uint8_t cable, NSInteger length, const uint8_t* data);
