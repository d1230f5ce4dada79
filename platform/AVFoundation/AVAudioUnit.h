// A node around an audio unit: the unit's busses are the node's, a connection sets a bus format,
// and the engine allocates the unit's render resources (4096 frames at most per call) when it
// joins the rendered chain, again after a format change.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "AVFoundation/AVAudioNode.h"
#include "AudioToolbox/AUAudioUnit.h"
#include "AudioToolbox/AudioComponent.h"
#include "Foundation/Error.h"

class AVAudioUnit : public AVAudioNode {
public:
    explicit AVAudioUnit(std::shared_ptr<AUAudioUnit> unit);
    ~AVAudioUnit() override;

    // A unit node, or none and the error.
    using InstantiationHandler = std::function<void(std::shared_ptr<AVAudioUnit> unit, std::optional<Error> error)>;
    // [any thread] Returns at once. On a platform worker thread (never the main thread) makes the
    // first component that AVAudioUnitComponentManager offers for the description (a plug-in module opens on first
    // use) and calls the handler there with an effect node, or with none and the error.
    static void instantiate(const AudioComponentDescription& description, AudioComponentInstantiationOptions options,
                            InstantiationHandler completionHandler);

    // Null when the unit could not be made.
    std::shared_ptr<AUAudioUnit> auAudioUnit() const { return unit_; }

    double latency() const override;
    NSUInteger numberOfInputs() const override;
    NSUInteger numberOfOutputs() const override;
    std::shared_ptr<AVAudioFormat> inputFormatForBus(NSUInteger bus) const override;
    std::shared_ptr<AVAudioFormat> outputFormatForBus(NSUInteger bus) const override;
    std::optional<std::string> nameForInputBus(NSUInteger bus) const override;
    std::optional<std::string> nameForOutputBus(NSUInteger bus) const override;

protected:
    bool takeInputFormat(const std::shared_ptr<AVAudioFormat>& format, std::string* reason) override;
    bool takeOutputFormat(const std::shared_ptr<AVAudioFormat>& format, std::string* reason) override;
    std::unique_ptr<AVAudioNodeRenderer> makeRenderer(AUAudioFrameCount maximumFrames) override;
    void wasDetached() override;

private:
    bool setBusFormat(bool input, const std::shared_ptr<AVAudioFormat>& format, std::string* reason);
    void releaseResources();

    std::shared_ptr<AUAudioUnit> unit_;
    // Render resources allocated by an engine (which releases them again).
    bool allocatedByEngine_ = false;
};
