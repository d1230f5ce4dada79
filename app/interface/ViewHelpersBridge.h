// Interim: the view-controller request the embedding needs, until the effect's view controller
// stand-in lands. Replaced by it; nothing else may use this header.
#pragma once

#include <functional>
#include <memory>

#include "AudioToolbox/AUAudioUnit.h"
#include "Dispatch/DispatchQueue.h"
#include "UIKit/UIView.h"
#include "UIKit/UIViewController.h"

namespace kivo::app {

// Answers on the main queue: no controller yet.
inline void requestViewController(AUAudioUnit&, std::function<void(std::shared_ptr<UIViewController>)> completion) {
    DispatchQueue::main().async([completion = std::move(completion)] { completion(nullptr); });
}

}  // namespace kivo::app
