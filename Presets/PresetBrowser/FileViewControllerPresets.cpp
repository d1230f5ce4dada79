#include "Presets/PresetBrowser/FileViewControllerPresets.h"

#include "Common/Logging.h"
#include "Presets/PresetBrowser/FileTableViewPresets.h"
#include "UIKit/UIAlertController.h"

std::shared_ptr<FileViewControllerPresets> FileViewControllerPresets::make() {
    return std::shared_ptr<FileViewControllerPresets>(new FileViewControllerPresets());
}

void FileViewControllerPresets::onCloseButton(UIButton*) { dismiss(true, [] {}); }

void FileViewControllerPresets::alertFileDelete() {
    auto alert = UIAlertController::make("Delete Files", "Do You really want to delete the file (or folder)? \nThis cannot be undone!",
                                         UIAlertController::Style::alert);
    std::weak_ptr<FileTableViewPresets> table = fileTableViewPresets;
    alert->addAction(UIAlertAction::make("OK", UIAlertAction::Style::defaultStyle, [table](UIAlertAction&) {
        debugprint("FileViewControllerPresets::alertFileDelete() : Delete action was permitted.");
        if (auto t = table.lock()) t->deleteFile();
    }));
    alert->addAction(UIAlertAction::make("Cancel", UIAlertAction::Style::cancel, [table](UIAlertAction&) {
        debugprint("FileViewControllerPresets::alertFileDelete() : Delete action was canceled.");
        if (auto t = table.lock()) t->pendingFile.clear();
    }));
    present(alert, true);
}
