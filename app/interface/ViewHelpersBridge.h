// Interim: the two platform calls the embedding needs, until the effect's view controller
// stand-in and the view helpers land. Replaced by them; nothing else may use this header.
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

inline void pinToSuperviewEdges(UIView& view) {
    if (!view.superview()) return;
    view.setFrame(view.superview()->bounds());
    view.setAutoresizingMask(UIView::flexibleWidth | UIView::flexibleHeight);
}

}  // namespace kivo::app
