// The modal preset browser: its table of the factory or user set, the close button and the
// delete confirmation. Main thread only.
#pragma once

#include <memory>

#include "Presets/PresetBrowser/FileViewControllerPresetsDelegate.h"
#include "UIKit/UIControl.h"
#include "UIKit/UIViewController.h"

class FileTableViewPresets;

class FileViewControllerPresets : public UIViewController {
public:
    static std::shared_ptr<FileViewControllerPresets> make();

    // Not owned: the view controller that presents the browser outlives it; a delegate that
    // is gone counts as none.
    std::weak_ptr<FileViewControllerPresetsDelegate> delegate;
    std::shared_ptr<FileTableViewPresets> fileTableViewPresets;  // owned; its link back is weak
    std::shared_ptr<UIButton> closeButton;

    // Dismisses the browser; the sender is not looked at.
    virtual void onCloseButton(UIButton* sender);
    // Asks whether the table's pending file may go; answered later ("OK" deletes it).
    virtual void alertFileDelete();

protected:
    FileViewControllerPresets() = default;
};
