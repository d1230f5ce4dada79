/*
 * Gives each controller a view, loaded lazily, and chains presentations through a strong
 * presented_ pointer and a raw presenting_ back pointer. present and dismiss add and remove the
 * shown view in the presenter's window, and both queue their completions on the main queue instead
 * of calling them inline. Segues look up a destination factory, let prepare configure it, then
 * present it. The destructor clears every back pointer that other controllers or the view hold to
 * this one.
 */
#include "UIKit/UIViewController.h"

#include <cstdio>

#include "Dispatch/DispatchQueue.h"
#include "UIKit/UIWindow.h"

namespace {
void queueCompletion(std::function<void()> completion) {
    // An empty completion is dropped; others always run later, never inside present or dismiss.
    if (completion) DispatchQueue::main().async(std::move(completion));
}
}  // namespace

UIViewController::~UIViewController() {
    if (view_ && view_->controller_ == this) view_->controller_ = nullptr;
    for (const auto& child : children_) child->parent_ = nullptr;
    if (presented_) presented_->presenting_ = nullptr;
}

std::shared_ptr<UIView> UIViewController::view() {
    // viewDidLoad runs once, unless the view is later set to null, which reloads it.
    if (!view_) {
        loadView();
        if (!view_) setView(std::make_shared<UIView>());
        viewDidLoad();
    }
    return view_;
}

void UIViewController::setView(std::shared_ptr<UIView> view) {
    // Clears the old view's link only if it still names this controller.
    if (view_ && view_->controller_ == this) view_->controller_ = nullptr;
    view_ = std::move(view);
    if (view_) view_->controller_ = this;
}

void UIViewController::loadView() {
    if (sceneLoader_) {
        sceneLoader_(*this);
        // A loader that set no view falls back to the plain view below.
        if (view_) return;
    }
    auto view = std::make_shared<UIView>();
    view->setAutoresizingMask(UIView::flexibleWidth | UIView::flexibleHeight);
    setView(std::move(view));
}

void UIViewController::present(std::shared_ptr<UIViewController> controller, bool, std::function<void()> completion) {
    if (!controller || controller.get() == this) return;
    // Refused when this controller already presents one, or `controller` is already presented
    // elsewhere.
    if (presented_ || controller->presenting_) {
        std::printf("UIViewController: a presentation is already in progress; nothing presented\n");
        std::fflush(stdout);
        return;
    }
    presented_ = controller;
    controller->presenting_ = this;
    // The view loads on presentation, after the presenter has set the controller up.
    auto shown = controller->view();
    controller->viewWillAppear(true);
    // Shown only if the presenter's view is loaded and in a window. Otherwise the view is still
    // loaded and viewWillAppear still runs.
    if (UIWindow* window = isViewLoaded() ? view_->window() : nullptr) {
        shown->setFrame(window->bounds());
        shown->setAutoresizingMask(UIView::flexibleWidth | UIView::flexibleHeight);
        window->addSubview(shown);
    }
    queueCompletion(std::move(completion));
}

void UIViewController::dismiss(bool animated, std::function<void()> completion) {
    // Called on a presented controller, this forwards to its presenter.
    if (!presented_) {
        if (presenting_) presenting_->dismiss(animated, std::move(completion));
        return;
    }
    // Whatever the presented controller presents goes with it.
    auto closing = std::move(presented_);
    presented_ = nullptr;
    // The inner controllers keep their own presented_ links; only the outer one's presenting_ is
    // cleared.
    for (auto c = closing; c; c = c->presented_)
        if (c->isViewLoaded()) {
            c->view_->removeFromSuperview();
            c->viewDidDisappear(animated);
        }
    closing->presenting_ = nullptr;
    // The completion keeps the closed screen alive until it has run.
    if (completion)
        DispatchQueue::main().async([closing, completion = std::move(completion)] { completion(); });
}

void UIViewController::addChild(std::shared_ptr<UIViewController> child) {
    if (!child || child.get() == this || child->parent_ == this) return;
    // Reparenting removes the child from its old parent's list first.
    if (child->parent_) {
        auto& siblings = child->parent_->children_;
        std::erase(siblings, child);
    }
    child->parent_ = this;
    children_.push_back(std::move(child));
}

void UIViewController::addSegue(std::string identifier, SegueDestination destination) {
    segues_[std::move(identifier)] = std::move(destination);
}

void UIViewController::performSegue(const std::string& identifier, std::any sender) {
    const auto it = segues_.find(identifier);
    // A missing entry, an empty factory or a null result all count as unknown.
    auto destination = it != segues_.end() && it->second ? it->second() : nullptr;
    if (!destination) {
        std::printf("UIViewController: no segue with identifier \"%s\"\n", identifier.c_str());
        std::fflush(stdout);
        return;
    }
    UIStoryboardSegue segue(identifier, this, destination);
    // prepare runs before present so the destination's view loads after it is set up.
    prepare(segue, sender);
    present(destination, true);
}

void UIViewController::prepare(UIStoryboardSegue&, const std::any&) {}
