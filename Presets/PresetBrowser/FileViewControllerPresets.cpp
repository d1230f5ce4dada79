/*
 * Builds and runs the modal preset browser. makeFromScene makes the browser, then connectScene
 * makes the table and five buttons whose actions reach the browser through a weak link. loadView
 * puts them into a root view, and viewDidLayoutSubviews lays the buttons out in one bar above the
 * table. viewDidLoad binds the table to the browser and lists a set. Save and Import dismiss first
 * and tell the delegate only in the dismissal's completion, while alertFileDelete asks about the
 * table's pendingFile: OK hands deletion to the table and Cancel clears pendingFile.
 */
#include "Presets/PresetBrowser/FileViewControllerPresets.h"

#include <algorithm>
#include <filesystem>

#include "Common/Logging.h"
#include "Presets/PresetBrowser/FileTableViewPresets.h"
#include "UIKit/UIAlertController.h"

namespace {
// Height of the button bar; the table starts this far below the top of the view.
constexpr CGFloat kButtonBarHeight = 48;
}  // namespace

std::shared_ptr<FileViewControllerPresets> FileViewControllerPresets::make() {
    return std::shared_ptr<FileViewControllerPresets>(new FileViewControllerPresets());
}

std::shared_ptr<FileViewControllerPresets> FileViewControllerPresets::makeFromScene() {
    auto browser = make();
    // connectScene calls shared_from_this, so it can run only after make has put the browser in a
    // shared_ptr.
    browser->connectScene();
    return browser;
}

void FileViewControllerPresets::connectScene() {
    fileTableViewPresets = FileTableViewPresets::make();
    // Each action holds the browser weakly, so buttons the browser owns do not keep it alive, and
    // a tap after it is gone does nothing.
    std::weak_ptr<FileViewControllerPresets> weak =
        std::static_pointer_cast<FileViewControllerPresets>(shared_from_this());
    auto button = [&](const char* title, void (FileViewControllerPresets::*action)(UIButton*)) {
        auto b = std::make_shared<UIButton>();
        b->setTitle(title);
        // Each closure copies weak and the member pointer, so it outlives this call's reference
        // capture.
        b->addTarget(
            [weak, action](UIControl& sender) {
                if (auto browser = weak.lock()) ((*browser).*action)(static_cast<UIButton*>(&sender));
            },
            UIControl::touchUpInside);
        return b;
    };
    buttonFactory = button("Factory", &FileViewControllerPresets::onButtonFactory);
    buttonUser = button("User", &FileViewControllerPresets::onButtonUser);
    buttonSave = button("Save", &FileViewControllerPresets::onButtonSave);
    buttonImport = button("Import", &FileViewControllerPresets::onButtonImport);
    closeButton = button("Close", &FileViewControllerPresets::onCloseButton);
    // Hidden in the scene until the view has loaded.
    buttonFactory->setHidden(true);
    buttonUser->setHidden(true);
}

void FileViewControllerPresets::loadView() {
    auto root = std::make_shared<UIView>();
    root->setBackgroundColor(UIColor(0.95, 0.95, 0.96, 1));
    root->setAutoresizingMask(UIView::flexibleWidth | UIView::flexibleHeight);
    // Outlets left null by make() are skipped, so such a browser gets an empty root view.
    for (const auto& b : {buttonFactory, buttonUser, buttonSave, buttonImport, closeButton})
        if (b) root->addSubview(b);
    if (fileTableViewPresets) root->addSubview(fileTableViewPresets);
    setView(root);
}

void FileViewControllerPresets::viewDidLayoutSubviews() {
    const CGRect b = view()->bounds();
    const std::shared_ptr<UIButton> row[] = {buttonFactory, buttonUser, buttonSave, buttonImport, closeButton};
    // Five equal columns: a 400-point-wide view gives 80-point buttons at x 0, 80, 160, 240 and
    // 320, each 48 high.
    const CGFloat width = b.size.width / 5;
    for (std::size_t i = 0; i < 5; ++i)
        if (row[i]) row[i]->setFrame(CGRect::make(b.origin.x + width * i, b.origin.y, width, kButtonBarHeight));
    if (fileTableViewPresets) {
        // The table fills the rest; the max keeps its height from going negative, so a
        // 30-point-high view gives 0 instead of -18.
        const CGRect frame = CGRect::make(b.origin.x, b.origin.y + kButtonBarHeight, b.size.width,
                                          std::max<CGFloat>(0, b.size.height - kButtonBarHeight));
        // Reloading only when the frame has changed keeps repeated layout passes from reloading
        // the table each time.
        if (!(fileTableViewPresets->frame() == frame)) {
            fileTableViewPresets->setFrame(frame);
            fileTableViewPresets->reloadData();
        }
    }
}

void FileViewControllerPresets::viewDidLoad() {
    UIViewController::viewDidLoad();
    auto table = fileTableViewPresets;
    // A browser from make() has no table, so nothing is bound or shown.
    if (!table) return;
    table->initialize(std::static_pointer_cast<FileViewControllerPresets>(shared_from_this()));
    if (buttonFactory) buttonFactory->setHidden(false);
    if (buttonUser) buttonUser->setHidden(false);
    // initialize already lists the factory set; the user set replaces it when loadUserFolder is
    // set, otherwise the factory set is listed again.
    if (loadUserFolder)
        table->loadUserSet();
    else
        table->loadFactorySet();
}

void FileViewControllerPresets::onCloseButton(UIButton*) { dismiss(true, [] {}); }

void FileViewControllerPresets::onButtonFactory(UIButton*) {
    if (fileTableViewPresets) fileTableViewPresets->loadFactorySet();
}

void FileViewControllerPresets::onButtonUser(UIButton*) {
    if (fileTableViewPresets) fileTableViewPresets->loadUserSet();
}

void FileViewControllerPresets::onButtonSave(UIButton*) {
    // The dismissal keeps the browser alive until the completion has run; a second tap while
    // it is under way is ignored by the dismissal itself.
    std::weak_ptr<FileViewControllerPresets> weak = std::static_pointer_cast<FileViewControllerPresets>(shared_from_this());
    // The delegate is looked up only once the dismissal has completed; if the browser or the
    // delegate is gone by then, nothing is reported.
    dismiss(true, [weak] {
        if (auto browser = weak.lock())
            if (auto d = browser->delegate.lock()) d->onPresetFileSave();
    });
}

void FileViewControllerPresets::onButtonImport(UIButton*) {
    std::weak_ptr<FileViewControllerPresets> weak = std::static_pointer_cast<FileViewControllerPresets>(shared_from_this());
    dismiss(true, [weak] {
        if (auto browser = weak.lock())
            if (auto d = browser->delegate.lock()) d->onPresetFileImport();
    });
}

void FileViewControllerPresets::alertFileDelete() {
    std::filesystem::path pending = fileTableViewPresets ? fileTableViewPresets->pendingFile : std::string();
    // A path ending in a separator has an empty filename, so its parent names it: "/presets/Pads/"
    // gives "/presets/Pads" and the message says 'Pads'. An empty pendingFile names nothing.
    if (pending.filename().empty()) pending = pending.parent_path();
    const std::string named = pending.empty() ? "" : " '" + pending.filename().string() + "'";
    auto alert = UIAlertController::make("Delete Files",
                                         "Do You really want to delete the file (or folder)" + named + "? \nThis cannot be undone!",
                                         UIAlertController::Style::alert);
    // Weak: the browser owns the alert while it is shown. A handler holds the browser (and
    // with it the table) while it runs.
    std::weak_ptr<FileViewControllerPresets> weak = std::static_pointer_cast<FileViewControllerPresets>(shared_from_this());
    // OK leaves the rest to deleteFile, which removes pendingFile and lists the set again.
    alert->addAction(UIAlertAction::make("OK", UIAlertAction::Style::defaultStyle, [weak](UIAlertAction&) {
        debugprint("FileViewControllerPresets::alertFileDelete() : Delete action was permitted.");
        if (auto self = weak.lock(); self && self->fileTableViewPresets) self->fileTableViewPresets->deleteFile();
    }));
    alert->addAction(UIAlertAction::make("Cancel", UIAlertAction::Style::cancel, [weak](UIAlertAction&) {
        debugprint("FileViewControllerPresets::alertFileDelete() : Delete action was canceled.");
        // Cancel clears pendingFile so the declined file no longer waits for a confirmation.
        if (auto self = weak.lock(); self && self->fileTableViewPresets) self->fileTableViewPresets->pendingFile.clear();
    }));
    present(alert, true);
}

void FileViewControllerPresets::alertFileDelete2() {
    auto alert = UIAlertController::make("Delete Files", "Factory content cannot be deleted.", UIAlertController::Style::alert);
    alert->addAction(UIAlertAction::make("OK", UIAlertAction::Style::defaultStyle, [](UIAlertAction&) {
        debugprint("FileViewControllerPresets::alertFileDelete2() : Factory content should not be modified.");
    }));
    present(alert, true);
}
