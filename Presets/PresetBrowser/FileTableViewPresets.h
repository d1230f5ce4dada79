// The preset browser's table: lists the factory or the user preset folder from the shared
// enumerator's tree, builds the rows, opens and closes folders, hands a chosen preset to the
// browser's delegate, deletes after confirmation and starts an export. Main thread only.
#pragma once

#include <memory>
#include <string>

#include "Foundation/URL.h"
#include "UIKit/UIControl.h"
#include "UIKit/UITableView.h"

class FileViewControllerPresets;

class FileTableViewPresets : public UITableView, public UITableViewDataSource, public UITableViewDelegate {
public:
    // A table with the four row prototypes registered.
    static std::shared_ptr<FileTableViewPresets> make(CGRect frame = {});

    std::weak_ptr<FileViewControllerPresets> viewController;  // the browser, which owns the table
    std::string currentFile;  // the file last tapped or exported
    std::string mode = "factory";
    std::string pendingFile;  // waits for the delete confirmation

    // The row an export button belongs to is its tag.
    virtual void onButtonExport(UIButton& sender);

    // Binds the table to its browser and lists the factory set.
    virtual void initialize(const std::shared_ptr<FileViewControllerPresets>& controller);
    virtual void loadFactorySet();
    virtual void loadUserSet();
    // True when the folder is there or has just been made.
    virtual bool ensureDirectoryExists(const URL& url);

    int64_t numberOfSections(UITableView& tableView) override;
    int64_t numberOfRowsInSection(UITableView& tableView, int64_t section) override;
    std::shared_ptr<UITableViewCell> cellForRowAt(UITableView& tableView, const IndexPath& indexPath) override;
    bool canEditRowAt(UITableView& tableView, const IndexPath& indexPath) override;
    void commit(UITableView& tableView, UITableViewCellEditingStyle style, const IndexPath& indexPath) override;

    // Removes `pendingFile` and lists the shown set again.
    virtual void deleteFile();
    bool shouldHighlightRowAt(UITableView& tableView, const IndexPath& indexPath) override;
    void didHighlightRowAt(UITableView& tableView, const IndexPath& indexPath) override;
    void didUnhighlightRowAt(UITableView& tableView, const IndexPath& indexPath) override;
    void didSelectRowAt(UITableView& tableView, const IndexPath& indexPath) override;
    void didDeselectRowAt(UITableView& tableView, const IndexPath& indexPath) override;
    bool canFocusRowAt(UITableView& tableView, const IndexPath& indexPath) override;

    // Layout of the prototypes: the anchor image's frame and the labels' inset from it.
    static constexpr CGRect anchorFrame{{12, 10}, {40, 40}};
    static constexpr CGFloat labelInset = 54;
    static constexpr CGFloat indentStep = 20;

protected:
    explicit FileTableViewPresets(CGRect frame);

private:
    enum class Set { factory, user };
    void loadSet(Set set);
    void registerPrototypes();
    std::shared_ptr<FileTableViewPresets> self();
};
