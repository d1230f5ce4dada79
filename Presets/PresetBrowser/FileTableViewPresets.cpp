/*
 * Shows a preset folder as a table whose rows are the shared FileEnumerator's expanded file list.
 * loadSet() chooses the factory or user folder under Documents/Presets, creates it when missing,
 * enumerates it and reloads the table. Each row is classified by its node as a folder, info.txt, a
 * .aupreset or .fullstate file, or anything else. It is then filled into one of four registered
 * prototype cells, whose subviews are found by position. Selecting a folder toggles its expansion.
 * Selecting a preset, exporting, or confirming a delete passes a path to the browser or its
 * delegate through currentFile or pendingFile. The table must be made through make() and then
 * initialize() so that shared_from_this works.
 */
#include "Presets/PresetBrowser/FileTableViewPresets.h"

#include <cairo.h>

#include <algorithm>
#include <cctype>
#include <cmath>

#include "Common/Files/FileEnumerator.h"
#include "Common/Logging.h"
#include "Foundation/FileManager.h"
#include "Presets/PresetBrowser/FileViewControllerPresets.h"
#include "UIKit/UIImage.h"

namespace {

// These cell identifiers must match between registerPrototypes and every dequeueReusableCell call.
constexpr const char* kFolderItem = "FolderItem";
constexpr const char* kFolderInfoItem = "FolderInfoItem";
constexpr const char* kSoundItem = "SoundItem";
constexpr const char* kItem = "Item";

// The match ignores case by upper-casing only the text, so `letters` must already be upper case.
// It checks letters alone, not a dot. "Bass.aupreset" matches "AUPRESET", and a name shorter than
// the suffix never matches.
bool endsWithUpper(const std::string& text, std::string_view letters) {
    if (text.size() < letters.size()) return false;
    for (std::size_t i = 0; i < letters.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(text[text.size() - letters.size() + i])) != letters[i]) return false;
    return true;
}

// This is the enumerator's live list. Each enumerate or makeExpandedList changes it, so stored row
// numbers refer to the list as it was when they were taken.
std::vector<std::shared_ptr<File>>& rows() { return FileEnumerator::shared().fileTree.filelist; }

enum class Icon { folder, preset, unsupported };

// The row icons, drawn once at twice their size so that they stay sharp on dense screens.
std::shared_ptr<UIImage> icon(Icon kind) {
    // The cache is indexed by the enum value, one slot per Icon kind. Being static, it is shared
    // by every table, and each image is drawn on its first request.
    static std::shared_ptr<UIImage> made[3];
    auto& image = made[static_cast<int>(kind)];
    if (image) return image;
    // The surface is 80 pixels square. The scale of 2 lets all drawing below use coordinates from
    // 0 to 40.
    constexpr int size = 80;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, 2, 2);
    cairo_set_line_width(cr, 1.5);
    switch (kind) {
        case Icon::folder:
            cairo_move_to(cr, 3, 10);
            cairo_line_to(cr, 15, 10);
            cairo_line_to(cr, 18, 13);
            cairo_line_to(cr, 37, 13);
            cairo_line_to(cr, 37, 33);
            cairo_line_to(cr, 3, 33);
            cairo_close_path(cr);
            cairo_set_source_rgb(cr, 0.98, 0.78, 0.30);
            cairo_fill_preserve(cr);
            cairo_set_source_rgb(cr, 0.75, 0.55, 0.12);
            cairo_stroke(cr);
            break;
        case Icon::preset:
            cairo_arc(cr, 20, 20, 15, 0, 2 * M_PI);
            cairo_set_source_rgb(cr, 0.20, 0.45, 0.85);
            cairo_fill(cr);
            cairo_set_source_rgb(cr, 1, 1, 1);
            cairo_set_line_width(cr, 2);
            cairo_move_to(cr, 9, 20);
            // The wave runs from x 9 to 31. The phase step π/5.5 per unit gives one period per 11
            // units, so two full cycles with amplitude 7 around y 20.
            for (int x = 9; x <= 31; ++x) cairo_line_to(cr, x, 20 - 7 * std::sin((x - 9) * M_PI / 5.5));
            cairo_stroke(cr);
            break;
        case Icon::unsupported:
            cairo_rectangle(cr, 9, 4, 22, 32);
            cairo_set_source_rgb(cr, 0.93, 0.93, 0.93);
            cairo_fill_preserve(cr);
            cairo_set_source_rgb(cr, 0.55, 0.55, 0.55);
            cairo_stroke(cr);
            cairo_move_to(cr, 13, 12);
            cairo_line_to(cr, 27, 28);
            cairo_move_to(cr, 27, 12);
            cairo_line_to(cr, 13, 28);
            cairo_set_source_rgb(cr, 0.80, 0.25, 0.25);
            cairo_stroke(cr);
            break;
    }
    // Only the drawing context is destroyed here. The surface itself is handed to CGImage::adopt.
    cairo_destroy(cr);
    image = std::make_shared<UIImage>(CGImage::adopt(surface));
    return image;
}

// Returns the content subview at a position, or null when the position is past the end or the view
// has another type. Positions follow the order used in registerPrototypes: 0 anchor, 1 icon, 2
// title, 3 detail, 4 export button. The info cell has its label at 0.
template <typename T>
std::shared_ptr<T> viewAt(const UITableViewCell& cell, std::size_t position) {
    const auto& views = cell.contentView()->subviews();
    return position < views.size() ? std::dynamic_pointer_cast<T>(views[position]) : nullptr;
}

// A prototype cell; its export button (if any) stays at the right edge.
class PrototypeCell : public UITableViewCell {
public:
    using UITableViewCell::UITableViewCell;
    std::shared_ptr<UIButton> exportButton;
    // Keeps the button 12 points from the right edge and clamps x at 0 for narrow cells. For
    // example, a width of 320 with an 80-wide button puts x at 228.
    void layoutSubviews() override {
        UITableViewCell::layoutSubviews();
        if (exportButton) {
            CGRect frame = exportButton->frame();
            frame.origin.x = std::max<CGFloat>(0, bounds().size.width - frame.size.width - 12);
            exportButton->setFrame(frame);
        }
    }
};

std::shared_ptr<UILabel> makeLabel(CGRect frame, CGFloat size, UIColor color) {
    auto label = std::make_shared<UILabel>(frame);
    label->setFont(UIFont::systemFont(size));
    label->setTextColor(color);
    return label;
}

}  // namespace

// Every row, including info rows, is 60 points high.
FileTableViewPresets::FileTableViewPresets(CGRect frame) : UITableView(frame) { rowHeight = 60; }

// registerPrototypes calls self(), which relies on shared_from_this. That only works once a
// shared_ptr owns the table, hence construction and registration are two steps.
std::shared_ptr<FileTableViewPresets> FileTableViewPresets::make(CGRect frame) {
    auto table = std::shared_ptr<FileTableViewPresets>(new FileTableViewPresets(frame));
    table->registerPrototypes();
    return table;
}

std::shared_ptr<FileTableViewPresets> FileTableViewPresets::self() {
    return std::static_pointer_cast<FileTableViewPresets>(UIView::shared_from_this());
}

void FileTableViewPresets::registerPrototypes() {
    // The button closures hold only a weak reference, so a cell never keeps the table alive.
    std::weak_ptr<FileTableViewPresets> weak = self();
    // Label frames start labelInset to the right of the anchor. cellForRowAt later shifts them by
    // the row's indentation.
    const CGRect titleFrame{{anchorFrame.origin.x + labelInset, 8}, {420, 24}};
    const CGRect detailFrame{{anchorFrame.origin.x + labelInset, 32}, {420, 20}};
    // The outer lambda fixes the icon and whether there is an export button. It returns the
    // builder that the table calls with an identifier to make a new cell.
    auto fileCell = [=](Icon kind, bool withExport) {
        return [=](const std::string& identifier) -> std::shared_ptr<UITableViewCell> {
            auto cell = std::make_shared<PrototypeCell>(identifier);
            const auto& content = cell->contentView();
            // This imageless view at position 0 only carries the unindented frame. cellForRowAt
            // reads that frame to place the icon and labels.
            content->addSubview(std::make_shared<UIImageView>(nullptr, anchorFrame));
            content->addSubview(std::make_shared<UIImageView>(icon(kind), anchorFrame));
            content->addSubview(makeLabel(titleFrame, 17, UIColor::black()));
            content->addSubview(makeLabel(detailFrame, 13, UIColor::gray()));
            if (withExport) {
                // The button starts at x 0. PrototypeCell::layoutSubviews moves it to the right
                // edge.
                auto button = std::make_shared<UIButton>(CGRect{{0, 15}, {80, 30}});
                button->setTitle("Export");
                button->addTarget(
                    [weak](UIControl& sender) {
                        // The target was added to a UIButton, so the sender is one. Its tag gives
                        // the row to export.
                        if (auto table = weak.lock()) table->onButtonExport(static_cast<UIButton&>(sender));
                    },
                    UIControl::touchUpInside);
                content->addSubview(button);
                cell->exportButton = button;
            }
            return cell;
        };
    };
    registerCell(fileCell(Icon::folder, false), kFolderItem);
    registerCell(fileCell(Icon::preset, true), kSoundItem);
    registerCell(fileCell(Icon::unsupported, false), kItem);
    // The info cell has a single wide label and no icon or anchor, so its position 0 is that
    // label.
    registerCell(
        [](const std::string& identifier) -> std::shared_ptr<UITableViewCell> {
            auto cell = std::make_shared<UITableViewCell>(identifier);
            cell->contentView()->addSubview(makeLabel({{anchorFrame.origin.x, 8}, {600, 44}}, 14, UIColor(0.3, 0.3, 0.35, 1)));
            return cell;
        },
        kFolderInfoItem);
}

void FileTableViewPresets::initialize(const std::shared_ptr<FileViewControllerPresets>& controller) {
    viewController = controller;
    auto me = self();
    // The aliasing shared_ptrs share the table's own ownership, so the table acts as its own
    // delegate and data source without a second owner.
    setDelegate(std::shared_ptr<UITableViewDelegate>(me, static_cast<UITableViewDelegate*>(this)));
    setDataSource(std::shared_ptr<UITableViewDataSource>(me, static_cast<UITableViewDataSource*>(this)));
    // initialize always starts with the factory set.
    loadFactorySet();
}

void FileTableViewPresets::loadFactorySet() { loadSet(Set::factory); }
void FileTableViewPresets::loadUserSet() { loadSet(Set::user); }

void FileTableViewPresets::loadSet(Set set) {
    const bool factory = set == Set::factory;
    const std::string prefix = factory ? "FileTableViewPresets::loadFactorySet() : " : "FileTableViewPresets::loadUserSet() : ";
    const auto documents = FileManager::defaultManager().urls(SearchPathDirectory::documentDirectory,
                                                              SearchPathDomainMask::userDomainMask);
    if (documents.empty()) {
        debugprint(prefix + "ERROR: Documents directory is nil.");
        return;
    }
    // The folder is Documents/Presets/Factory or Documents/Presets/User.
    const URL folder = documents.front().appendingPathComponent("Presets", true).appendingPathComponent(factory ? "Factory" : "User", true);
    if (!ensureDirectoryExists(folder)) {
        debugprint(prefix + "ERROR: " + (factory ? "The factory preset directory could not be created."
                                                 : "The user preset directory could not be created."));
        return;
    }
    // mode changes only once the folder exists. When creation fails, the previous mode and list
    // stay.
    mode = factory ? "factory" : "user";
    auto& enumerator = FileEnumerator::shared();
    // The expanded list must be rebuilt before reloadData, because every data source call reads
    // rows().
    enumerator.enumerate(folder.path());
    enumerator.fileTree.makeExpandedList();
    reloadData();
}

bool FileTableViewPresets::ensureDirectoryExists(const URL& url) {
    auto& manager = FileManager::defaultManager();
    bool isDirectory = false;
    // Only a folder will do: a file in its place would make every listing fail.
    if (manager.fileExists(url.path(), isDirectory) && isDirectory) return true;
    // This point is also reached when a plain file occupies the path. The creation then fails and
    // its error is logged.
    auto made = manager.createDirectory(url, true);
    if (made) return true;
    debugprint("KivoTandem_AudioUnit::ensureDirectoryExists() : ERROR: Creating required directory '" + url.path() +
               "' failed: " + made.error());
    return false;
}

int64_t FileTableViewPresets::numberOfSections(UITableView&) { return 1; }

int64_t FileTableViewPresets::numberOfRowsInSection(UITableView&, int64_t) {
    return static_cast<int64_t>(rows().size());
}

std::shared_ptr<UITableViewCell> FileTableViewPresets::cellForRowAt(UITableView& tableView, const IndexPath& indexPath) {
    const int64_t row = indexPath.row;
    const auto& list = rows();
    // An out-of-range row gets a plain cell that is not registered, instead of indexing past the
    // list.
    if (row < 0 || row >= static_cast<int64_t>(list.size())) {
        debugprint("FileTableViewPresets::cellForRowAt : Error: The row exceeds the count of items.");
        return std::make_shared<UITableViewCell>();
    }
    const auto node = list[static_cast<std::size_t>(row)];
    // The indent is 20 points per level, so a node at depth 2 is shifted by 40.
    const CGFloat indentation = static_cast<CGFloat>(node->_indent * 20);
    const std::string name = node->getFileName();
    const std::string sizeText = std::to_string(node->getFileSize()) + " bytes";

    // The name is compared exactly and before any suffix test. "INFO.TXT" falls through and is
    // shown as unsupported.
    if (!node->isDirectory && name == "info.txt") {
        auto cell = tableView.dequeueReusableCell(kFolderInfoItem, indexPath);
        if (auto label = viewAt<UILabel>(*cell, 0)) {
            // Reused cells keep old text, so the label is emptied first. A failed read then shows
            // nothing rather than another folder's info.
            label->setText("");
            auto text = FileManager::defaultManager().contentsOfTextFile(node->getFilePath());
            if (text)
                label->setText("Info: " + *text);
            else
                debugprint("FileTableViewPresets::cellForRowAt : ERROR: Could not load folder description: " +
                           text.error().localizedDescription());
        }
        return cell;
    }

    const bool folder = node->isDirectory;
    const bool preset = !folder && endsWithUpper(name, "AUPRESET");
    // A full-state file is tested only when it is not a preset. Both kinds share the kSoundItem
    // cell.
    const bool fullState = !folder && !preset && endsWithUpper(name, "FULLSTATE");
    const char* identifier = folder ? kFolderItem : (preset || fullState) ? kSoundItem : kItem;
    auto cell = tableView.dequeueReusableCell(identifier, indexPath);

    auto anchor = viewAt<UIImageView>(*cell, 0);
    // Falls back to the anchorFrame constant when position 0 is not an image view.
    const CGRect anchorRect = anchor ? anchor->frame() : anchorFrame;
    if (auto iconView = viewAt<UIImageView>(*cell, 1)) {
        CGRect frame = anchorRect;
        frame.origin.x += indentation;
        iconView->setFrame(frame);
    }
    // Reused cells keep the previous row's x, so each placed label is set again to anchor x plus
    // indentation plus labelInset.
    auto place = [&](const std::shared_ptr<UILabel>& label) {
        CGRect frame = label->frame();
        frame.origin.x = anchorRect.origin.x + indentation + labelInset;
        label->setFrame(frame);
    };
    auto title = viewAt<UILabel>(*cell, 2);
    auto detail = viewAt<UILabel>(*cell, 3);
    if (folder || preset || fullState) {
        if (title) {
            title->setText(name);
            place(title);
        }
        if (detail) {
            detail->setText(sizeText);
            // Only folder rows move their detail label; preset and full-state rows leave it where
            // it was.
            if (folder) place(detail);
        }
        if (auto button = viewAt<UIButton>(*cell, 4)) {
            // A full-state row has nothing to export; its button goes out of the way.
            button->setHidden(!preset);
            // The tag stores the row for onButtonExport. Rows shift after expanding or collapsing
            // a folder, and reloadData tags the visible cells again.
            if (preset) button->tag = row;
        }
    } else {
        if (title) {
            title->setText("Unsupported File ( '" + name + "' )");
            place(title);
        }
        if (detail) {
            detail->setText("This file type is not supported.");
            place(detail);
        }
    }
    return cell;
}

bool FileTableViewPresets::canEditRowAt(UITableView&, const IndexPath&) { return true; }

// Swipe-delete removes nothing here. It records the path and asks the browser, and deleteFile runs
// afterwards.
void FileTableViewPresets::commit(UITableView&, UITableViewCellEditingStyle style, const IndexPath& indexPath) {
    if (style != UITableViewCellEditingStyle::remove) return;
    const auto& list = rows();
    if (indexPath.row < 0 || indexPath.row >= static_cast<int64_t>(list.size())) {
        debugprint("FileTableViewPresets::commit : Error: The row exceeds the count of items.");
        return;
    }
    // Set before asking, so that the question can name the file.
    pendingFile = list[static_cast<std::size_t>(indexPath.row)]->getFilePath();
    if (auto browser = viewController.lock()) browser->alertFileDelete();
}

// Works on pendingFile as set by commit. It is cleared after a removal attempt, but kept when the
// file was already gone.
void FileTableViewPresets::deleteFile() {
    debugprint("FileTableViewPresets::deleteFile() : The file '" + pendingFile + "' is asked to be removed.");
    auto& manager = FileManager::defaultManager();
    if (!manager.fileExists(pendingFile)) {
        debugprint("FileTableViewPresets::deleteFile() : ERROR: The file for deletion (" + pendingFile + ") does not exist.");
        return;
    }
    auto removed = manager.removeItem(URL::fileURLWithPath(pendingFile));
    if (removed) {
        debugprint("FileTableViewPresets::deleteFile() : The file was removed.");
        // Any mode other than "user" reloads the factory set.
        if (mode == "user")
            loadUserSet();
        else
            loadFactorySet();
    } else {
        debugprint("FileTableViewPresets::deleteFile() : ERROR: " + removed.error().localizedDescription());
    }
    pendingFile.clear();
}

// Every row can be highlighted and focused. The highlight and deselect callbacks below do nothing.
bool FileTableViewPresets::shouldHighlightRowAt(UITableView&, const IndexPath&) { return true; }
void FileTableViewPresets::didHighlightRowAt(UITableView&, const IndexPath&) {}
void FileTableViewPresets::didUnhighlightRowAt(UITableView&, const IndexPath&) {}
void FileTableViewPresets::didDeselectRowAt(UITableView&, const IndexPath&) {}
bool FileTableViewPresets::canFocusRowAt(UITableView&, const IndexPath&) { return true; }

void FileTableViewPresets::didSelectRowAt(UITableView& tableView, const IndexPath& indexPath) {
    // Holds the table for the whole call, because closing the browser at the end may release it.
    auto keep = self();
    auto& tree = FileEnumerator::shared().fileTree;
    const int64_t row = indexPath.row;
    debugprint("row: " + std::to_string(row));
    debugprint("count: " + std::to_string(tree.filelist.size()));
    if (row < 0 || row >= static_cast<int64_t>(tree.filelist.size())) {
        debugprint("FileTableViewPresets::didSelectRowAt : Error: The row exceeds the count of items.");
        return;
    }
    const auto node = tree.filelist[static_cast<std::size_t>(row)];
    // Toggling expansion rebuilds the list with the folder's children added or removed. The row
    // count changes, so the whole table is reloaded.
    if (std::dynamic_pointer_cast<Folder>(node)) {
        node->_expanded = !node->_expanded;
        tree.makeExpandedList();
        debugprint("new count: " + std::to_string(tree.filelist.size()));
        tableView.reloadData();
        return;
    }
    debugprint(std::to_string(row));
    // currentFile is set before the existence check, so it keeps the path even when the file is
    // missing.
    currentFile = node->getFilePath();
    if (!FileManager::defaultManager().fileExists(currentFile)) {
        debugprint("FileTableViewPresets::didSelectRowAt : ERROR: The file '" + currentFile + "' does not exist.");
        return;
    }
    auto browser = viewController.lock();
    // Unsupported files return without closing the browser. Preset and full-state files close it
    // even when no delegate is left.
    if (endsWithUpper(currentFile, "AUPRESET") || endsWithUpper(currentFile, "FULLSTATE")) {
        if (browser)
            if (auto delegate = browser->delegate.lock()) delegate->onPresetFileSelect(row, currentFile);
    } else {
        debugprint("FileTableViewPresets::didSelectRowAt : WARNING: The file format is not supported.");
        return;
    }
    // onCloseButton receives the browser's own close button as its sender.
    if (browser) browser->onCloseButton(browser->closeButton.get());
}

// The tag is the row as of the last cellForRowAt for that cell. Files that are not .aupreset are
// ignored without a message.
void FileTableViewPresets::onButtonExport(UIButton& sender) {
    const int64_t tag = sender.tag;
    debugprint(std::to_string(tag));
    const auto& list = rows();
    if (tag < 0 || tag >= static_cast<int64_t>(list.size())) {
        debugprint("FileTableViewPresets::onButtonExport : Error: The row exceeds the count of items.");
        return;
    }
    currentFile = list[static_cast<std::size_t>(tag)]->getFilePath();
    if (!endsWithUpper(currentFile, "AUPRESET")) return;
    auto browser = viewController.lock();
    if (!browser) return;
    // The completion reads currentFile when it runs, after the browser has left the screen.
    std::weak_ptr<FileTableViewPresets> weak = self();
    // Neither the table nor the browser is kept alive by the pending dismissal. If either is gone
    // when it completes, the export is dropped.
    std::weak_ptr<FileViewControllerPresets> weakBrowser = browser;
    browser->dismiss(true, [weak, weakBrowser] {
        auto table = weak.lock();
        auto owner = weakBrowser.lock();
        if (!table || !owner) return;
        if (auto delegate = owner->delegate.lock()) delegate->onPresetFileExport(table->currentFile);
    });
}
