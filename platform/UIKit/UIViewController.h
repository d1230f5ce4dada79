// A controller that owns a view, presents other controllers over it and performs segues from
// a table of identifiers.
#pragma once

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "UIKit/UIView.h"

class UIViewController;

class UIStoryboardSegue {
public:
    UIStoryboardSegue(std::string identifier, UIViewController* source, std::shared_ptr<UIViewController> destination)
        : identifier_(std::move(identifier)), source_(source), destination_(std::move(destination)) {}
    const std::string& identifier() const { return identifier_; }
    UIViewController* source() const { return source_; }
    const std::shared_ptr<UIViewController>& destination() const { return destination_; }

private:
    std::string identifier_;
    UIViewController* source_;
    std::shared_ptr<UIViewController> destination_;
};

class UIViewController : public std::enable_shared_from_this<UIViewController> {
public:
    UIViewController() = default;
    virtual ~UIViewController();
    UIViewController(const UIViewController&) = delete;
    UIViewController& operator=(const UIViewController&) = delete;

    // Loads the view on first use (loadView, then viewDidLoad).
    std::shared_ptr<UIView> view();
    bool isViewLoaded() const { return view_ != nullptr; }
    void setView(std::shared_ptr<UIView> view);

    // Makes the view: the scene loader when one is set (a storyboard scene builds the view and
    // connects the outlets), else a plain view that follows its superview's size.
    virtual void loadView();
    using SceneLoader = std::function<void(UIViewController& controller)>;
    void setSceneLoader(SceneLoader loader) { sceneLoader_ = std::move(loader); }
    virtual void viewDidLoad() {}
    // Before the view is shown by a presentation, and after it was removed by a dismissal.
    virtual void viewWillAppear(bool) {}
    virtual void viewDidDisappear(bool) {}
    // After the view laid out its subviews.
    virtual void viewDidLayoutSubviews() {}

    // Loads `controller`'s view and shows it over this one, filling the window (an alert as a
    // centred box). Only
    // one controller is presented at a time. The completion is queued on the main queue.
    void present(std::shared_ptr<UIViewController> controller, bool animated, std::function<void()> completion = {});
    // Closes the controller this one presents, or this one if it is presented.
    void dismiss(bool animated, std::function<void()> completion = {});
    const std::shared_ptr<UIViewController>& presentedViewController() const { return presented_; }
    UIViewController* presentingViewController() const { return presenting_; }

    // Containment: the parent holds its children; the child's view is placed by the parent.
    void addChild(std::shared_ptr<UIViewController> child);
    virtual void didMove(UIViewController* toParent) { (void)toParent; }
    const std::vector<std::shared_ptr<UIViewController>>& children() const { return children_; }
    UIViewController* parent() const { return parent_; }

    // The segue table: an identifier and the factory of its destination.
    using SegueDestination = std::function<std::shared_ptr<UIViewController>()>;
    void addSegue(std::string identifier, SegueDestination destination);
    // Makes the destination, calls prepare, then presents it; an unknown identifier logs a
    // line and does nothing.
    void performSegue(const std::string& identifier, std::any sender);
    virtual void prepare(UIStoryboardSegue& segue, const std::any& sender);

private:
    friend class UIView;
    std::shared_ptr<UIView> view_;
    std::shared_ptr<UIViewController> presented_;
    UIViewController* presenting_ = nullptr;
    std::map<std::string, SegueDestination> segues_;
    SceneLoader sceneLoader_;
    std::vector<std::shared_ptr<UIViewController>> children_;
    UIViewController* parent_ = nullptr;
};
