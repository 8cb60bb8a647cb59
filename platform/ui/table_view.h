// A table view: a scroll view of rows in sections, each section with an optional header title.
// A data source (weak) gives the counts, the header titles and a cell for each row; a delegate
// (weak) hears which row the user selected. Rows are kRowHeight high (rowHeight). Only the
// rows in sight have cells: the table asks for a row's cell when it comes into sight and takes
// it back for reuse (dequeueReusableCellWithIdentifier) when it leaves, so a table of 10,000
// rows scrolls as a table of 10 does. The plain style lists rows edge to edge under grey
// header bands; the grouped style sets each section's rows in a rounded white group with its
// title above. A tap on a row (a finger that lifts without panning) selects it; the cell shows
// the selection in its selection style until it is deselected.
#pragma once

#include <compare>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/scroll_view.h"
#include "platform/ui/table_view_cell.h"

namespace ui {

class TableView;

struct IndexPath {
    int section = 0;
    int row = 0;
    friend auto operator<=>(const IndexPath&, const IndexPath&) = default;
};

enum class TableViewStyle { Plain, Grouped };
enum class TableViewScrollPosition { None, Top, Middle, Bottom };

class TableViewDataSource {
  public:
    virtual ~TableViewDataSource() = default;
    virtual int numberOfSectionsInTableView(TableView& /*tableView*/) { return 1; }
    virtual int tableViewNumberOfRowsInSection(TableView& tableView, int section) = 0;
    virtual std::shared_ptr<TableViewCell> tableViewCellForRowAtIndexPath(TableView& tableView,
                                                                          IndexPath indexPath) = 0;
    // An empty title: the section has no header.
    virtual std::string tableViewTitleForHeaderInSection(TableView& /*tableView*/,
                                                         int /*section*/) {
        return {};
    }
};

class TableViewDelegate {
  public:
    virtual ~TableViewDelegate() = default;
    // The user selected a row (by a tap; not selectRowAtIndexPath).
    virtual void tableViewDidSelectRowAtIndexPath(TableView& /*tableView*/,
                                                  IndexPath /*indexPath*/) {}
};

class TableView : public ScrollView {
  public:
    static constexpr float kRowHeight = 44;
    static constexpr float kPlainHeaderHeight = 22;
    static constexpr float kGroupedHeaderHeight = 46;
    static constexpr float kGroupSpacing = 10;

    explicit TableView(const gfx::Rect& frame = {}, TableViewStyle style = TableViewStyle::Plain);

    TableViewStyle style() const { return style_; }
    std::shared_ptr<TableViewDataSource> dataSource() const { return dataSource_.lock(); }
    void setDataSource(std::weak_ptr<TableViewDataSource> dataSource);
    std::shared_ptr<TableViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<TableViewDelegate> delegate) { delegate_ = std::move(delegate); }
    float rowHeight() const { return rowHeight_; }
    void setRowHeight(float height);

    // Asks the data source again for everything; the selection is cleared. The table loads
    // itself the first time it lays out.
    void reloadData();
    int numberOfSections() const { return static_cast<int>(sections_.size()); }
    int numberOfRowsInSection(int section) const;

    // A cell of that identifier taken back from a row out of sight, emptied; null when none.
    std::shared_ptr<TableViewCell> dequeueReusableCellWithIdentifier(const std::string& id);
    // The cell of a row in sight; null for a row out of sight (or no such row).
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(IndexPath indexPath) const;
    std::vector<std::shared_ptr<TableViewCell>> visibleCells() const;
    // The row under a point of the table (content coordinates), or nothing.
    std::optional<IndexPath> indexPathForRowAtPoint(gfx::Point point) const;
    gfx::Rect rectForRowAtIndexPath(IndexPath indexPath) const;
    // The header label of a section in sight, or null.
    std::shared_ptr<Label> headerLabelForSection(int section) const;

    std::optional<IndexPath> indexPathForSelectedRow() const { return selected_; }
    // Selects a row (nothing: clears the selection) without telling the delegate, scrolling
    // it into sight at the position asked.
    void selectRowAtIndexPath(std::optional<IndexPath> indexPath, Animated animated,
                              TableViewScrollPosition position);
    // Animated, the selection fades.
    void deselectRowAtIndexPath(IndexPath indexPath, Animated animated);
    void scrollToRowAtIndexPath(IndexPath indexPath, TableViewScrollPosition position,
                                Animated animated);

    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesMoved(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void touchesCancelled(const TouchSet& touches, const Event& event) override;

  protected:
    void layoutSubviews() override;

  private:
    struct Section {
        float top = 0;  // where the section (its header) begins
        float rowsTop = 0;
        int rows = 0;
        float bottom = 0;
        std::string title;
    };
    void computeGeometry();
    float groupMargin() const;
    bool validRow(IndexPath indexPath) const;
    void recycle(const std::shared_ptr<TableViewCell>& cell);
    void placeCell(TableViewCell& cell, IndexPath indexPath) const;
    void layoutRows();

    TableViewStyle style_;
    std::weak_ptr<TableViewDataSource> dataSource_;
    std::weak_ptr<TableViewDelegate> delegate_;
    float rowHeight_ = kRowHeight;
    bool loaded_ = false;
    float laidOutWidth_ = -1;
    std::vector<Section> sections_;
    std::map<IndexPath, std::shared_ptr<TableViewCell>> visible_;
    std::map<std::string, std::vector<std::shared_ptr<TableViewCell>>> reusable_;
    std::map<int, std::shared_ptr<Label>> headers_;
    std::optional<IndexPath> selected_;
    std::optional<IndexPath> pressed_;  // the row under a finger that has not panned
};

}  // namespace ui
