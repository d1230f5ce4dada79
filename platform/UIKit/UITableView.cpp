/*
 * Provides a one-section table that asks its data source for row cells and lays out only the rows
 * within the visible offset. On every layout it returns the cells to per-identifier pools, and
 * dequeueReusableCell takes from those pools before calling registered factories. Touches pick a
 * row through rowAt, highlight it on touch-down and select it on touch-up over the same row. A
 * secondary click or the delete key asks the source to delete a row. offset_, rows_, highlighted_
 * and touchRow_ are shared across these paths, and the methods that call out to delegates keep the
 * table alive meanwhile.
 */
#include "UIKit/UITableView.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "UIKit/UIGraphics.h"

UIImageView::UIImageView(std::shared_ptr<UIImage> image_, CGRect frame) : UIView(frame), image(std::move(image_)) {}

void UIImageView::draw(CGRect rect) {
    if (image) image->draw(rect);
}

// Cells start at 320 × 44; the content view fills them and resizes with them.
UITableViewCell::UITableViewCell(std::string reuseIdentifier)
    : UIView(CGRect{{0, 0}, {320, 44}}), reuseIdentifier_(std::move(reuseIdentifier)) {
    contentView_ = std::make_shared<UIView>(bounds());
    contentView_->setAutoresizingMask(UIView::flexibleWidth | UIView::flexibleHeight);
    addSubview(contentView_);
}

void UITableViewCell::setHighlighted(bool highlighted) {
    if (highlighted_ == highlighted) return;
    highlighted_ = highlighted;
    setNeedsDisplay();
}

void UITableViewCell::draw(CGRect rect) {
    CGContext* context = UIGraphicsGetCurrentContext();
    if (!context) return;
    cairo_t* cr = context->cairo();
    if (highlighted_) {
        cairo_set_source_rgb(cr, 0.85, 0.85, 0.87);
        cairo_rectangle(cr, rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
        cairo_fill(cr);
    }
    // The separator under the row.
    cairo_set_source_rgb(cr, 0.78, 0.78, 0.8);
    // The 0.5-high separator is inset 15 from the left and sits at the bottom of rect: for a
    // 44-high rect it spans y 43.5 to 44.
    cairo_rectangle(cr, rect.origin.x + 15, rect.origin.y + rect.size.height - 0.5, rect.size.width - 15, 0.5);
    cairo_fill(cr);
}

UITableView::UITableView(CGRect frame) : UIView(frame) {
    setBackgroundColor(UIColor::white());
    // Rows scrolled partly out of view stay inside the table.
    setClipsToBounds(true);
}

void UITableView::setDataSource(std::weak_ptr<UITableViewDataSource> source) { dataSource = std::move(source); }
void UITableView::setDelegate(std::weak_ptr<UITableViewDelegate> value) { delegate = std::move(value); }

void UITableView::registerCell(CellFactory factory, const std::string& reuseIdentifier) {
    factories_[reuseIdentifier] = std::move(factory);
}

std::shared_ptr<UITableViewCell> UITableView::dequeueReusableCell(const std::string& identifier, const IndexPath&) {
    std::shared_ptr<UITableViewCell> cell;
    // The pool is tried first, then a registered factory, then a plain cell with a message. The
    // frame and highlight are reset so a reused cell shows no state from its old row.
    auto& pooled = pool_[identifier];
    if (!pooled.empty()) {
        cell = std::move(pooled.back());
        pooled.pop_back();
    } else if (auto it = factories_.find(identifier); it != factories_.end() && it->second) {
        cell = it->second(identifier);
    }
    if (!cell) {
        std::printf("UITableView: no cell registered for identifier \"%s\"; a plain cell is used\n", identifier.c_str());
        std::fflush(stdout);
        cell = std::make_shared<UITableViewCell>();
    }
    cell->setFrame({{0, 0}, {bounds().size.width, rowHeight}});
    cell->setHighlighted(false);
    return cell;
}

void UITableView::recycleVisible() {
    for (auto& [row, cell] : visible_) {
        cell->removeFromSuperview();
        // Cells with an empty reuse identifier are dropped instead of pooled.
        if (!cell->reuseIdentifier().empty()) pool_[cell->reuseIdentifier()].push_back(cell);
    }
    visible_.clear();
}

void UITableView::reloadData() {
    // Keep the table alive: a data source may drop its last owner while answering.
    auto keep = shared_from_this();
    auto source = dataSource.lock();
    // Only section 0 is counted, and a negative row count becomes 0.
    rows_ = source && source->numberOfSections(*this) > 0 ? std::max<int64_t>(0, source->numberOfRowsInSection(*this, 0)) : 0;
    // A row number of the old listing may name another entry now.
    highlighted_ = -1;
    touchRow_ = -1;
    // Re-clamps the current offset to the new row count. With rowHeight 44 and a 300-high table,
    // an offset of 400 falls to 140 when there are 10 rows (440 − 300).
    setContentOffset(offset_);
    // Called directly because setContentOffset returns early, without asking for layout, when the
    // offset does not change.
    layoutSubviews();
    setNeedsDisplay();
}

void UITableView::setContentOffset(CGFloat offset) {
    const CGFloat maxOffset = std::max<CGFloat>(0, rows_ * rowHeight - bounds().size.height);
    // A non-finite offset counts as 0; no offset is below 0 or beyond the last row's bottom edge.
    const CGFloat clamped = std::clamp<CGFloat>(std::isfinite(offset) ? offset : 0, 0, maxOffset);
    if (clamped == offset_) return;
    offset_ = clamped;
    setNeedsLayout();
    setNeedsDisplay();
}

void UITableView::layoutSubviews() {
    recycleVisible();
    auto source = dataSource.lock();
    if (!source || rowHeight <= 0) return;
    const CGFloat height = bounds().size.height;
    // With offset 66, rowHeight 44 and height 100, first is floor(1.5) = 1 and last is min(rows_,
    // ceil(3.77)) = 4, so rows 1 to 3 get cells.
    const int64_t first = std::max<int64_t>(0, static_cast<int64_t>(std::floor(offset_ / rowHeight)));
    const int64_t last = std::min<int64_t>(rows_, static_cast<int64_t>(std::ceil((offset_ + height) / rowHeight)));
    for (int64_t row = first; row < last; ++row) {
        auto cell = source->cellForRowAt(*this, IndexPath{0, row});
        // A row whose cell is null is left empty.
        if (!cell) continue;
        // Row 1 in that example lands at y = −22, partly above the table and clipped there.
        cell->setFrame({{0, row * rowHeight - offset_}, {bounds().size.width, rowHeight}});
        cell->setHighlighted(row == highlighted_);
        addSubview(cell);
        visible_.emplace_back(row, cell);
    }
}

void UITableView::draw(CGRect) {}

int64_t UITableView::rowAt(CGPoint point) const {
    if (rowHeight <= 0 || !pointInside(point, nullptr)) return -1;
    // With bounds origin 0, y 30 and offset 66, floor(96 / 44) gives row 2; points past the last
    // row give −1.
    const auto row = static_cast<int64_t>(std::floor((point.y - bounds().origin.y + offset_) / rowHeight));
    return row >= 0 && row < rows_ ? row : -1;
}

void UITableView::setHighlightedRow(int64_t row) {
    highlighted_ = row;
    for (auto& [r, cell] : visible_) cell->setHighlighted(r == row);
    setNeedsDisplay();
}

void UITableView::selectRow(int64_t row) {
    if (row < 0 || row >= rows_) return;
    auto keep = shared_from_this();
    auto listener = delegate.lock();
    const IndexPath path{0, row};
    // The delegate may veto, and then nothing changes. Otherwise the old selection is deselected
    // first, then the new one is highlighted and reported.
    if (listener && !listener->shouldHighlightRowAt(*this, path)) return;
    // Selecting the highlighted row again sends no deselect.
    if (highlighted_ >= 0 && highlighted_ != row && listener) listener->didDeselectRowAt(*this, IndexPath{0, highlighted_});
    setHighlightedRow(row);
    if (listener) listener->didSelectRowAt(*this, path);
}

void UITableView::commitDelete(int64_t row) {
    if (row < 0 || row >= rows_) return;
    auto keep = shared_from_this();
    auto source = dataSource.lock();
    const IndexPath path{0, row};
    // The delete commit goes through only when the data source says the row can be edited; rows_
    // is left unchanged here.
    if (source && source->canEditRowAt(*this, path)) source->commit(*this, UITableViewCellEditingStyle::remove, path);
}

std::shared_ptr<UIView> UITableView::hitTest(CGPoint point, const UIEvent* event) {
    auto hit = UIView::hitTest(point, event);
    if (!hit) return nullptr;
    // A touch inside a control in a cell stays with that control; any other hit is taken by the
    // table so it can track rows.
    for (UIView* v = hit.get(); v && v != this; v = v->superview())
        if (dynamic_cast<UIControl*>(v)) return hit;
    return shared_from_this();
}

void UITableView::touchesBegan(const UITouchSet& touches, const UIEvent*) {
    if (touches.empty()) return;
    // Only the first touch matters. A miss or a delegate veto leaves no row tracked, so
    // touchesEnded then does nothing.
    touchRow_ = rowAt((*touches.begin())->location(this));
    auto listener = delegate.lock();
    if (touchRow_ < 0 || (listener && !listener->shouldHighlightRowAt(*this, IndexPath{0, touchRow_}))) {
        touchRow_ = -1;
        return;
    }
    // Only the cells are highlighted; highlighted_ keeps the selected row until the touch ends.
    for (auto& [r, cell] : visible_) cell->setHighlighted(r == touchRow_);
    if (listener) listener->didHighlightRowAt(*this, IndexPath{0, touchRow_});
}

void UITableView::touchesEnded(const UITouchSet& touches, const UIEvent*) {
    const int64_t row = touchRow_;
    touchRow_ = -1;
    if (row < 0 || touches.empty()) return;
    auto keep = shared_from_this();
    if (auto listener = delegate.lock()) listener->didUnhighlightRowAt(*this, IndexPath{0, row});
    // The row is selected only if the touch ends over the row it began on; otherwise the highlight
    // returns to the selected row.
    if (rowAt((*touches.begin())->location(this)) == row)
        selectRow(row);
    else
        setHighlightedRow(highlighted_);
}

void UITableView::touchesCancelled(const UITouchSet&, const UIEvent*) {
    if (touchRow_ < 0) return;
    if (auto listener = delegate.lock()) listener->didUnhighlightRowAt(*this, IndexPath{0, touchRow_});
    touchRow_ = -1;
    setHighlightedRow(highlighted_);
}

bool UITableView::secondaryClick(CGPoint point) {
    const int64_t row = rowAt(point);
    if (row < 0) return false;
    // Highlights the row before asking for its deletion. Returning true reports the click as
    // handled even when the source refuses.
    setHighlightedRow(row);
    commitDelete(row);
    return true;
}

bool UITableView::scrollWheel(CGFloat dy) {
    // Each wheel unit scrolls half a row: dy 1 with rowHeight 44 moves 22.
    setContentOffset(offset_ + dy * rowHeight / 2);
    // Lays out at once so the cells follow the new offset before the next draw.
    layoutIfNeeded();
    return true;
}

bool UITableView::deleteKey() {
    // With no highlighted row, it returns false and leaves the key unhandled.
    if (highlighted_ < 0) return false;
    commitDelete(highlighted_);
    return true;
}
