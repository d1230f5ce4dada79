// A panel view in a headless window, with a controller, a recording delegate and a record of
// the control events, driven by touches in window points.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "UIKit/UIWindow.h"
#include "interface/AudioUnitViewController.h"
#include "interface/KivoZellChorusView.h"

namespace kivo::test {

// Records each delegate callback in arrival order; option is true for option callbacks and false
// for parameter callbacks, so a test can check both kinds in one list.
struct RecordingDelegate : KivoZellChorusViewDelegate {
    struct Call {
        bool option;
        std::int64_t address;
        float value;
    };
    std::vector<Call> calls;
    void onKivoZellChorusViewParameter(std::int64_t address, float value) override { calls.push_back({false, address, value}); }
    void onKivoZellChorusViewOption(std::int64_t address, float value) override { calls.push_back({true, address, value}); }
};

struct PanelInWindow {
    std::shared_ptr<UIWindow> window;
    std::shared_ptr<KivoZellChorusView> view;
    // Members are built in declaration order, so window and view exist before controller and
    // delegate, and all four exist when the constructor body wires them together.
    std::shared_ptr<AudioUnitViewController> controller = std::make_shared<AudioUnitViewController>();
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    std::vector<unsigned> events;

    explicit PanelInWindow(CGSize size = {1024, 400}, bool draw = true)
        : window(UIWindow::makeHeadless(size)), view(std::make_shared<KivoZellChorusView>(CGRect{{0, 0}, size})) {
        window->addSubview(view);
        view->setViewController(controller);
        view->setDelegate(delegate);
        controller->mainView = view;
        for (unsigned e : {UIControl::touchDown, UIControl::valueChanged, UIControl::touchUpInside,
                           UIControl::touchUpOutside, UIControl::touchCancel})
            view->addTarget([this, e](UIControl&) { events.push_back(e); }, e);
        // With draw false no frame is rendered here, and the test decides when the view is first
        // drawn.
        if (draw) window->renderNow();
    }
    KivoZellChorusViewBase& kit() { return view->baseClass(); }
    // Clears the redraw request, the calls and the events.
    void settle() {
        // Rendering consumes a pending redraw; the lists are cleared after it, so only what later
        // touches cause remains.
        window->renderNow();
        delegate->calls.clear();
        events.clear();
    }
    void begin(CGPoint p) { window->deliverTouch(UITouch::Phase::began, p); }
    void move(CGPoint p) { window->deliverTouch(UITouch::Phase::moved, p); }
    void end(CGPoint p) { window->deliverTouch(UITouch::Phase::ended, p); }
    // A cancel is delivered at the zero point, so a test need not say where the touch was.
    void cancel() { window->deliverTouch(UITouch::Phase::cancelled, {}); }
};

}  // namespace kivo::test
