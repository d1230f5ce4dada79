// A one-column list of rows of a fixed height, filled by a data source from cells that are
// reused by identifier, with a delegate told of highlighting, selection and focus. In the
// window a click selects a row, a right click asks to delete it and the wheel scrolls.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "UIKit/UIControl.h"
#include "UIKit/UIImage.h"
#include "UIKit/UIView.h"

struct IndexPath {
    int64_t section = 0;
    int64_t row = 0;
    friend bool operator==(const IndexPath&, const IndexPath&) = default;
};

class UIImageView : public UIView {
public:
    explicit UIImageView(std::shared_ptr<UIImage> image = nullptr, CGRect frame = {});
    std::shared_ptr<UIImage> image;
    // Drawn scaled into the bounds.
    void draw(CGRect rect) override;
};

class UITableViewCell : public UIView {
public:
    explicit UITableViewCell(std::string reuseIdentifier = {});
    const std::string& reuseIdentifier() const { return reuseIdentifier_; }
    // Holds the cell's views; follows the cell's size.
    const std::shared_ptr<UIView>& contentView() const { return contentView_; }
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool highlighted);
    void draw(CGRect rect) override;

private:
    std::string reuseIdentifier_;
    std::shared_ptr<UIView> contentView_;
    bool highlighted_ = false;
};

class UITableView;

enum class UITableViewCellEditingStyle { none, remove, insert };

class UITableViewDataSource {
public:
    virtual ~UITableViewDataSource() = default;
    virtual int64_t numberOfSections(UITableView&) { return 1; }
    virtual int64_t numberOfRowsInSection(UITableView& tableView, int64_t section) = 0;
    virtual std::shared_ptr<UITableViewCell> cellForRowAt(UITableView& tableView, const IndexPath& indexPath) = 0;
    virtual bool canEditRowAt(UITableView&, const IndexPath&) { return false; }
    virtual void commit(UITableView&, UITableViewCellEditingStyle, const IndexPath&) {}
};

class UITableViewDelegate {
public:
    virtual ~UITableViewDelegate() = default;
    virtual bool shouldHighlightRowAt(UITableView&, const IndexPath&) { return true; }
    virtual void didHighlightRowAt(UITableView&, const IndexPath&) {}
    virtual void didUnhighlightRowAt(UITableView&, const IndexPath&) {}
    virtual void didSelectRowAt(UITableView&, const IndexPath&) {}
    virtual void didDeselectRowAt(UITableView&, const IndexPath&) {}
    virtual bool canFocusRowAt(UITableView&, const IndexPath&) { return true; }
};

class UITableView : public UIView {
public:
    using CellFactory = std::function<std::shared_ptr<UITableViewCell>(const std::string& reuseIdentifier)>;

    explicit UITableView(CGRect frame = {});

    // Not owned.
    std::weak_ptr<UITableViewDataSource> dataSource;
    std::weak_ptr<UITableViewDelegate> delegate;
    void setDataSource(std::weak_ptr<UITableViewDataSource> source);
    void setDelegate(std::weak_ptr<UITableViewDelegate> value);

    CGFloat rowHeight = 60;

    // Cells for `reuseIdentifier` are made by `factory` when the pool has none.
    void registerCell(CellFactory factory, const std::string& reuseIdentifier);
    // A pooled or new cell of that identifier, sized to a row; an unregistered identifier
    // gives a plain cell and one line on standard output.
    std::shared_ptr<UITableViewCell> dequeueReusableCell(const std::string& identifier, const IndexPath& indexPath);

    // Asks the data source again for the rows and the visible cells; clears the highlight.
    void reloadData();
    int64_t numberOfRows() const { return rows_; }
    // The rows shown now, in order, with their cells.
    const std::vector<std::pair<int64_t, std::shared_ptr<UITableViewCell>>>& visibleCells() const { return visible_; }
    // The row under a point of the table's coordinates, or -1.
    int64_t rowAt(CGPoint point) const;

    CGFloat contentOffset() const { return offset_; }
    void setContentOffset(CGFloat offset);
    int64_t highlightedRow() const { return highlighted_; }

    // What the window's input does; tests call them directly.
    void selectRow(int64_t row);
    void commitDelete(int64_t row);

    void layoutSubviews() override;
    void draw(CGRect rect) override;
    // Controls inside cells take their own touches; elsewhere the table takes them.
    std::shared_ptr<UIView> hitTest(CGPoint point, const UIEvent* event) override;
    void touchesBegan(const UITouchSet& touches, const UIEvent* event) override;
    void touchesEnded(const UITouchSet& touches, const UIEvent* event) override;
    void touchesCancelled(const UITouchSet& touches, const UIEvent* event) override;
    bool secondaryClick(CGPoint point) override;
    bool scrollWheel(CGFloat dy) override;
    bool deleteKey() override;

private:
    void recycleVisible();
    void setHighlightedRow(int64_t row);

    std::map<std::string, CellFactory> factories_;
    std::map<std::string, std::vector<std::shared_ptr<UITableViewCell>>> pool_;
    std::vector<std::pair<int64_t, std::shared_ptr<UITableViewCell>>> visible_;
    int64_t rows_ = 0;
    CGFloat offset_ = 0;
    int64_t highlighted_ = -1;
    int64_t touchRow_ = -1;
};
