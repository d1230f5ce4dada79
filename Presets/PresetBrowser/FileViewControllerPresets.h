// The modal preset browser: the table of the factory or user set under a row of buttons
// (Factory, User, Save, Import, Close), the closing roads to its delegate and the delete
// confirmation the table asks for. Main thread only.
#pragma once

#include <memory>

#include "Presets/PresetBrowser/FileViewControllerPresetsDelegate.h"
#include "UIKit/UIControl.h"
#include "UIKit/UIViewController.h"

class FileTableViewPresets;

class FileViewControllerPresets : public UIViewController {
public:
    // A browser made the way its scene makes it: initial values, then the table and the
    // buttons as outlets with their actions connected. The view loads on presentation.
    static std::shared_ptr<FileViewControllerPresets> makeFromScene();
    // A browser without outlets.
    static std::shared_ptr<FileViewControllerPresets> make();

    // Not owned: the view controller that presents the browser outlives it; a delegate that
    // is gone counts as none.
    std::weak_ptr<FileViewControllerPresetsDelegate> delegate;
    bool hasUserFolder = true;   // read nowhere: both set buttons are always shown
    bool loadUserFolder = false; // the user set is listed on opening instead of the factory set
    // Outlets. The browser owns its table; the table's link back is weak.
    std::shared_ptr<FileTableViewPresets> fileTableViewPresets;
    std::shared_ptr<UIButton> closeButton;
    std::shared_ptr<UIButton> buttonFactory;
    std::shared_ptr<UIButton> buttonUser;
    std::shared_ptr<UIButton> buttonSave;
    std::shared_ptr<UIButton> buttonImport;

    // Dismisses the browser; the sender is not looked at.
    virtual void onCloseButton(UIButton* sender);
    virtual void onButtonFactory(UIButton* sender);
    virtual void onButtonUser(UIButton* sender);
    // Dismiss, then tell the delegate once the dismissal has completed.
    virtual void onButtonSave(UIButton* sender);
    virtual void onButtonImport(UIButton* sender);

    // Asks whether the table's pending file, named in the message, may go; answered later
    // ("OK" deletes it).
    void alertFileDelete();
    // Says that factory content cannot be deleted; nothing calls it.
    void alertFileDelete2();

    void loadView() override;
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;

protected:
    FileViewControllerPresets() = default;

private:
    void connectScene();
};
