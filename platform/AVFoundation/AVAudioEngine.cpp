#include "AVFoundation/AVAudioEngine.h"

#include <algorithm>

AVAudioEngine::~AVAudioEngine() {
    for (auto& node : nodes_) node->engine_ = nullptr;
}

void AVAudioEngine::attach(std::shared_ptr<AVAudioNode> node) {
    if (!node || node->engine_) return;
    node->engine_ = this;
    nodes_.push_back(std::move(node));
}

void AVAudioEngine::detach(const std::shared_ptr<AVAudioNode>& node) {
    if (!node || node->engine_ != this) return;
    node->engine_ = nullptr;
    nodes_.erase(std::remove(nodes_.begin(), nodes_.end(), node), nodes_.end());
}
