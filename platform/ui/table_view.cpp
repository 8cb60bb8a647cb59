/*
 * Implements a scrolling table of sections and rows, fed by a weakly held data source. reloadData
 * asks the source for counts and titles, and computeGeometry stacks the sections vertically in
 * content coordinates. layoutRows, run from layoutSubviews, keeps cells and header labels only for
 * sections in sight and recycles other cells into per-identifier reuse lists. The selection is one
 * optional index path. The touch handlers highlight the pressed row, drop the press once the
 * scroll view starts dragging, and on a lift over the same row select it and tell the delegate.
 */
#include "platform/ui/table_view.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace ui {

namespace {
const gfx::Color kGroupedBackground = gfx::Color::rgb(0.84f, 0.86f, 0.89f);
const gfx::Color kPlainHeaderColour = gfx::Color::rgb(0.62f, 0.66f, 0.71f);
const gfx::Color kGroupedHeaderText = gfx::Color::rgb(0.30f, 0.34f, 0.42f);
}  // namespace

TableView::TableView(const gfx::Rect& frame, TableViewStyle style)
    : ScrollView(frame), style_(style) {
    setBackgroundColor(style == TableViewStyle::Grouped ? kGroupedBackground : gfx::Color::white());
    setShowsHorizontalScrollIndicator(false);
}

// Only marks the table unloaded; the next layoutSubviews calls reloadData.
void TableView::setDataSource(std::weak_ptr<TableViewDataSource> dataSource) {
    dataSource_ = std::move(dataSource);
    loaded_ = false;
    setNeedsLayout();
}

void TableView::setRowHeight(float height) {
    // Rejects NaN, infinite, zero and negative heights. Before the first load the new height is
    // simply picked up when the table loads.
    if (std::isfinite(height) && height > 0 && height != rowHeight_) {
        rowHeight_ = height;
        if (loaded_) {
            reloadData();
        }
    }
}

float TableView::groupMargin() const {
    // Rows and grouped headers are inset 45 points from each side on tables wider than 400 points,
    // and 10 points otherwise.
    return bounds().width() > 400 ? 45 : 10;
}

int TableView::numberOfRowsInSection(int section) const {
    return section >= 0 && section < numberOfSections() ? sections_[std::size_t(section)].rows : 0;
}

bool TableView::validRow(IndexPath p) const {
    return p.section >= 0 && p.section < numberOfSections() && p.row >= 0 &&
           p.row < sections_[std::size_t(p.section)].rows;
}

// Each section gets top, then rowsTop below its header or spacing, then bottom after its rows,
// plus kGroupSpacing when grouped. In the plain style, an untitled section has rowsTop equal to
// top. The content width equals the bounds width, so the table never scrolls sideways.
// laidOutWidth_ lets layoutSubviews notice a width change.
void TableView::computeGeometry() {
    const bool grouped = style_ == TableViewStyle::Grouped;
    float y = 0;
    for (auto& s : sections_) {
        s.top = y;
        if (grouped) {
            y += s.title.empty() ? kGroupSpacing : kGroupedHeaderHeight;
        } else if (!s.title.empty()) {
            y += kPlainHeaderHeight;
        }
        s.rowsTop = y;
        y += rowHeight_ * static_cast<float>(s.rows);
        if (grouped) {
            y += kGroupSpacing;
        }
        s.bottom = y;
    }
    laidOutWidth_ = bounds().width();
    setContentSize({laidOutWidth_, y});
}

// The selection and any press are cleared because old index paths may no longer exist. keep holds
// the table alive for the whole call, since recycling cells and asking the data source run code
// outside the table.
void TableView::reloadData() {
    loaded_ = true;
    selected_.reset();
    pressed_.reset();
    auto keep = shared_from_this();
    // Iterates over a copy, so the loop does not depend on visible_ staying the same while cells
    // run prepareForReuse. Recycled cells stay subviews, hidden, while header labels are removed.
    for (auto& [path, cell] : std::map(visible_)) {
        recycle(cell);
    }
    visible_.clear();
    for (auto& [section, label] : headers_) {
        label->removeFromSuperview();
    }
    headers_.clear();
    sections_.clear();
    if (auto source = dataSource()) {
        // Negative counts from the source are treated as 0.
        const int count = std::max(0, source->numberOfSectionsInTableView(*this));
        sections_.resize(std::size_t(count));
        for (int i = 0; i < count; ++i) {
            sections_[std::size_t(i)].rows =
                std::max(0, source->tableViewNumberOfRowsInSection(*this, i));
            sections_[std::size_t(i)].title = source->tableViewTitleForHeaderInSection(*this, i);
        }
    }
    computeGeometry();
    layoutRows();
}

gfx::Rect TableView::rectForRowAtIndexPath(IndexPath p) const {
    if (!validRow(p)) {
        return {};
    }
    const Section& s = sections_[std::size_t(p.section)];
    // Grouped rows are inset by the margin on both sides. Example: width 320 gives x 10 and width
    // 300. An invalid path gives an empty rect.
    const float margin = style_ == TableViewStyle::Grouped ? groupMargin() : 0;
    return {margin, s.rowsTop + rowHeight_ * static_cast<float>(p.row),
            std::max(0.0f, bounds().width() - 2 * margin), rowHeight_};
}

std::optional<IndexPath> TableView::indexPathForRowAtPoint(gfx::Point p) const {
    for (int i = 0; i < numberOfSections(); ++i) {
        const Section& s = sections_[std::size_t(i)];
        const float rowsBottom = s.rowsTop + rowHeight_ * static_cast<float>(s.rows);
        if (p.y >= s.rowsTop && p.y < rowsBottom) {
            // The min guards against rounding at the lower edge of the last row. Example: rowsTop
            // 100, rowHeight 44 and y 190 give row 2. A point in a header, in spacing or beside a
            // grouped row gives nullopt.
            const int row = std::min(s.rows - 1, static_cast<int>((p.y - s.rowsTop) / rowHeight_));
            const gfx::Rect r = rectForRowAtIndexPath({i, row});
            if (p.x >= r.minX() && p.x < r.maxX()) {
                return IndexPath{i, row};
            }
            return std::nullopt;
        }
    }
    return std::nullopt;
}

std::shared_ptr<TableViewCell> TableView::cellForRowAtIndexPath(IndexPath p) const {
    auto it = visible_.find(p);
    return it == visible_.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<TableViewCell>> TableView::visibleCells() const {
    std::vector<std::shared_ptr<TableViewCell>> cells;
    for (const auto& [path, cell] : visible_) {
        cells.push_back(cell);
    }
    return cells;
}

std::shared_ptr<Label> TableView::headerLabelForSection(int section) const {
    auto it = headers_.find(section);
    return it == headers_.end() ? nullptr : it->second;
}

std::shared_ptr<TableViewCell> TableView::dequeueReusableCellWithIdentifier(const std::string& id) {
    auto it = reusable_.find(id);
    if (it == reusable_.end() || it->second.empty()) {
        return nullptr;
    }
    // Takes the most recently recycled cell. The cell is still a hidden subview, and layoutRows
    // shows it again.
    auto cell = std::move(it->second.back());
    it->second.pop_back();
    return cell;
}

void TableView::recycle(const std::shared_ptr<TableViewCell>& cell) {
    // A cell out of sight stays in the tree, hidden: a finger that went down on it keeps
    // panning the table through it.
    cell->setHidden(true);
    cell->prepareForReuse();
    reusable_[cell->reuseIdentifier()].push_back(cell);
}

void TableView::placeCell(TableViewCell& cell, IndexPath p) const {
    cell.ensureContentView();
    cell.setFrame(rectForRowAtIndexPath(p));
    using Position = TableViewCell::Position;
    Position position = Position::Plain;
    // Grouped cells learn where they sit in their section: one row is Single, the first of several
    // is Top, the last is Bottom, and the rest are Middle.
    if (style_ == TableViewStyle::Grouped) {
        const int rows = sections_[std::size_t(p.section)].rows;
        position = rows == 1           ? Position::Single
                   : p.row == 0        ? Position::Top
                   : p.row == rows - 1 ? Position::Bottom
                                       : Position::Middle;
    }
    cell.setPosition(position);
}

void TableView::layoutRows() {
    // Before the first reloadData there are no sections to lay out.
    if (!loaded_) {
        return;
    }
    auto keep = shared_from_this();
    const gfx::Rect b = bounds();
    // The rows in sight, section by section.
    std::vector<IndexPath> wanted;
    for (int i = 0; i < numberOfSections(); ++i) {
        const Section& s = sections_[std::size_t(i)];
        if (s.rows == 0 || s.bottom <= b.minY() || s.top >= b.maxY()) {
            continue;
        }
        // Example: bounds y from 100 to 580, rowsTop 60 and rowHeight 44 give first floor(40 / 44)
        // = 0 and last ceil(520 / 44) - 1 = 11, then capped at rows - 1.
        const int first =
            std::max(0, static_cast<int>(std::floor((b.minY() - s.rowsTop) / rowHeight_)));
        const int last = std::min(
            s.rows - 1, static_cast<int>(std::ceil((b.maxY() - s.rowsTop) / rowHeight_)) - 1);
        for (int row = first; row <= last; ++row) {
            wanted.push_back({i, row});
        }
    }
    for (auto it = visible_.begin(); it != visible_.end();) {
        // binary_search needs wanted in ascending order, and it is built section by section, row
        // by row.
        if (!std::binary_search(wanted.begin(), wanted.end(), it->first)) {
            recycle(it->second);
            it = visible_.erase(it);
        } else {
            ++it;
        }
    }
    auto source = dataSource();
    for (const IndexPath& p : wanted) {
        // A row already shown keeps its cell, so the source is asked only for rows newly in sight.
        if (visible_.count(p) || !source) {
            continue;
        }
        auto cell = source->tableViewCellForRowAtIndexPath(*this, p);
        if (!cell) {
            continue;
        }
        // A cell the data source took from elsewhere than dequeue leaves the reuse list.
        std::erase(reusable_[cell->reuseIdentifier()], cell);
        placeCell(*cell, p);
        cell->setHidden(false);
        // The selection is set again here because recycled cells were reset by prepareForReuse.
        cell->setSelected(selected_ == p);
        // Recycled cells are still subviews and are not inserted twice. Inserting below the
        // horizontal scroll indicator keeps it drawn on top.
        if (cell->superview().get() != this) {
            insertSubviewBelow(cell, horizontalScrollIndicator().get());
        }
        visible_[p] = cell;
    }
    // Header titles of the sections in sight.
    for (auto it = headers_.begin(); it != headers_.end();) {
        // Every key in headers_ is a valid section, since reloadData clears headers_ whenever it
        // rebuilds sections_.
        const Section& s = sections_[std::size_t(it->first)];
        if (s.bottom <= b.minY() || s.top >= b.maxY()) {
            it->second->removeFromSuperview();
            it = headers_.erase(it);
        } else {
            ++it;
        }
    }
    const bool grouped = style_ == TableViewStyle::Grouped;
    for (int i = 0; i < numberOfSections(); ++i) {
        const Section& s = sections_[std::size_t(i)];
        if (s.title.empty() || s.bottom <= b.minY() || s.top >= b.maxY()) {
            continue;
        }
        // operator[] makes an empty entry. A label is made once while its section stays in sight,
        // so its text is set only when it is created.
        auto& label = headers_[i];
        if (!label) {
            label = std::make_shared<Label>();
            label->setText(s.title);
            if (grouped) {
                label->setBackgroundColor(gfx::Color::clear());
                label->setFont(gfx::Font::boldSystem(17));
                label->setTextColor(kGroupedHeaderText);
                label->setShadowColor(gfx::Color::white());
                label->setShadowOffset({0, 1});
            } else {
                label->setBackgroundColor(kPlainHeaderColour.withAlpha(0.9f));
                label->setFont(gfx::Font::boldSystem(18));
                label->setTextColor(gfx::Color::white());
                label->setShadowColor(gfx::Color::grey(0, 0.35f));
                label->setShadowOffset({0, 1});
            }
            insertSubviewBelow(label, horizontalScrollIndicator().get());
        }
        if (grouped) {
            const float margin = groupMargin() + 10;
            // Grouped headers are 30 points high and end 6 points above the section's rows, inset
            // 10 points further than the rows. Plain headers span the full width at the section's
            // top.
            label->setFrame({margin, s.top + kGroupedHeaderHeight - 36,
                             std::max(0.0f, b.width() - 2 * margin), 30});
        } else {
            label->setFrame({0, s.top, b.width(), kPlainHeaderHeight});
        }
    }
}

void TableView::layoutSubviews() {
    ScrollView::layoutSubviews();
    // The first layout loads the data, and reloadData lays out the rows itself.
    if (!loaded_) {
        reloadData();
        return;
    }
    // Row widths depend on the bounds width through groupMargin, so a width change reframes the
    // visible cells before layoutRows.
    if (bounds().width() != laidOutWidth_) {
        computeGeometry();
        for (auto& [path, cell] : visible_) {
            placeCell(*cell, path);
        }
    }
    layoutRows();
}

// An invalid path is ignored. nullopt clears the selection. With position None the table does not
// scroll.
void TableView::selectRowAtIndexPath(std::optional<IndexPath> p, Animated animated,
                                     TableViewScrollPosition position) {
    if (p && !validRow(*p)) {
        return;
    }
    if (selected_ && selected_ != p) {
        if (auto cell = cellForRowAtIndexPath(*selected_)) {
            cell->setSelected(false);
        }
    }
    selected_ = p;
    if (!p) {
        return;
    }
    if (auto cell = cellForRowAtIndexPath(*p)) {
        cell->setSelected(true);
    }
    if (position != TableViewScrollPosition::None) {
        scrollToRowAtIndexPath(*p, position, animated);
    }
}

void TableView::deselectRowAtIndexPath(IndexPath p, Animated animated) {
    // Only the current selection can be deselected; any other path is ignored.
    if (selected_ != p) {
        return;
    }
    selected_.reset();
    if (auto cell = cellForRowAtIndexPath(p)) {
        cell->setSelected(false, animated);
    }
}

void TableView::scrollToRowAtIndexPath(IndexPath p, TableViewScrollPosition position,
                                       Animated animated) {
    if (!validRow(p)) {
        return;
    }
    const gfx::Rect r = rectForRowAtIndexPath(p);
    const gfx::Rect b = bounds();
    float y = b.y();
    // Example: bounds height 400 and a row from 600 to 644. Top gives 600, Middle gives 422, and
    // Bottom gives 244. None leaves the offset as it is when the row is already fully in sight.
    // The horizontal offset is kept.
    switch (position) {
        case TableViewScrollPosition::Top:
            y = r.minY();
            break;
        case TableViewScrollPosition::Middle:
            y = r.midY() - b.height() / 2;
            break;
        case TableViewScrollPosition::Bottom:
            y = r.maxY() - b.height();
            break;
        case TableViewScrollPosition::None:
            // Just into sight.
            if (r.minY() < b.minY()) {
                y = r.minY();
            } else if (r.maxY() > b.maxY()) {
                y = r.maxY() - b.height();
            }
            break;
    }
    setContentOffset({b.x(), y}, animated);
}

void TableView::touchesBegan(const TouchSet& touches, const Event& event) {
    ScrollView::touchesBegan(touches, event);
    auto touch = touches.anyObject();
    // Only one row can be pressed at a time, so further touches while a press is held do not start
    // another.
    if (!touch || pressed_) {
        return;
    }
    pressed_ = indexPathForRowAtPoint(touch->locationInView(this));
    if (pressed_) {
        if (auto cell = cellForRowAtIndexPath(*pressed_)) {
            cell->setHighlighted(true);
        }
    }
}

void TableView::touchesMoved(const TouchSet& touches, const Event& event) {
    ScrollView::touchesMoved(touches, event);
    // Once the scroll view reports dragging, the press becomes a pan and the row loses its
    // highlight.
    if (pressed_ && isDragging()) {
        if (auto cell = cellForRowAtIndexPath(*pressed_)) {
            cell->setHighlighted(false);
        }
        pressed_.reset();
    }
}

void TableView::touchesEnded(const TouchSet& touches, const Event& event) {
    // Read before ScrollView::touchesEnded runs, so it describes the gesture as it was before the
    // scroll view handles its end.
    const bool panned = isDragging();
    ScrollView::touchesEnded(touches, event);
    auto touch = touches.anyObject();
    // pressed_ is cleared at once, so every return path below leaves the table ready for a new
    // press.
    const std::optional<IndexPath> pressed = std::exchange(pressed_, std::nullopt);
    if (!pressed) {
        return;
    }
    auto keep = shared_from_this();
    if (auto cell = cellForRowAtIndexPath(*pressed)) {
        cell->setHighlighted(false);
    }
    // A row is selected only if the lift is over the pressed row and no pan happened. The
    // selection is set before the delegate is told, so the delegate sees it and may deselect it.
    if (panned || !touch || indexPathForRowAtPoint(touch->locationInView(this)) != pressed) {
        return;
    }
    selectRowAtIndexPath(pressed, Animated::No, TableViewScrollPosition::None);
    if (auto d = delegate()) {
        d->tableViewDidSelectRowAtIndexPath(*this, *pressed);
    }
}

void TableView::touchesCancelled(const TouchSet& touches, const Event& event) {
    ScrollView::touchesCancelled(touches, event);
    // A cancelled touch removes the highlight and selects nothing.
    if (pressed_) {
        if (auto cell = cellForRowAtIndexPath(*pressed_)) {
            cell->setHighlighted(false);
        }
        pressed_.reset();
    }
}

}  // namespace ui
