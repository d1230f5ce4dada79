// An audio engine as far as nodes are attached to it and detached again. [main thread]
#pragma once

#include <memory>
#include <vector>

#include "AVFoundation/AVAudioNode.h"

class AVAudioEngine {
public:
    AVAudioEngine() = default;
    // Detaches every node still attached.
    ~AVAudioEngine();
    AVAudioEngine(const AVAudioEngine&) = delete;
    AVAudioEngine& operator=(const AVAudioEngine&) = delete;

    // The engine keeps the node. A node attached to another engine, or already to this one, is
    // left as it is.
    void attach(std::shared_ptr<AVAudioNode> node);
    // A node not attached to this engine is left as it is.
    void detach(const std::shared_ptr<AVAudioNode>& node);
    // In the order of attachment.
    const std::vector<std::shared_ptr<AVAudioNode>>& attachedNodes() const { return nodes_; }

private:
    std::vector<std::shared_ptr<AVAudioNode>> nodes_;
};
