// The table view: reuse that leaves nothing of the old row, only the rows in sight made,
// selection by a tap, grouped sections with their titles.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/host/headless.h"
#include "platform/ui/button.h"
#include "platform/ui/switch.h"
#include "platform/ui/table_view.h"

namespace {

using ui::IndexPath;

// An empty page that holds the table.
class Page : public ui::ViewController {};

// A data source of one or more sections whose cells the test describes with a function.
class Rows : public ui::TableViewDataSource, public ui::TableViewDelegate {
  public:
    // One section of 1000 rows unless a test sets other counts.
    std::vector<int> counts{1000};
    // Sections with no title here get an empty title.
    std::vector<std::string> titles;
    // Runs after the default text is set, so a test can add to or change any cell.
    std::function<void(ui::TableViewCell&, IndexPath)> fill;
    // made counts new cells, asked counts every cell request; a low made against many requests
    // shows that cells are reused.
    int made = 0, asked = 0;
    // Records the address of every cell handed out.
    std::set<const ui::TableViewCell*> distinct;
    // Every row the delegate was told about, in the order the rows were selected.
    std::vector<IndexPath> selected;

    int numberOfSectionsInTableView(ui::TableView&) override { return int(counts.size()); }
    int tableViewNumberOfRowsInSection(ui::TableView&, int section) override {
        return counts[std::size_t(section)];
    }
    std::string tableViewTitleForHeaderInSection(ui::TableView&, int section) override {
        return std::size_t(section) < titles.size() ? titles[std::size_t(section)] : "";
    }
    std::shared_ptr<ui::TableViewCell> tableViewCellForRowAtIndexPath(ui::TableView& table,
                                                                      IndexPath p) override {
        ++asked;
        // A single reuse identifier, so any cell can come back for any row.
        auto cell = table.dequeueReusableCellWithIdentifier("SettingsTableCell2");
        if (!cell) {
            ++made;
            cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Value1,
                                                       "SettingsTableCell2");
        }
        distinct.insert(cell.get());
        // Tests read the row back from this text, after the four characters of "Row ".
        cell->textLabel()->setText("Row " + std::to_string(p.row));
        if (fill) {
            fill(*cell, p);
        }
        return cell;
    }
    void tableViewDidSelectRowAtIndexPath(ui::TableView&, IndexPath p) override {
        selected.push_back(p);
    }
};

struct Fixture {
    // The same Rows object is both data source and delegate; the table leaves 20 of the host's 768
    // points unused.
    explicit Fixture(ui::TableViewStyle style = ui::TableViewStyle::Plain) {
        page = std::make_shared<Page>();
        host.setRootViewController(page);
        rows = std::make_shared<Rows>();
        table = std::make_shared<ui::TableView>(gfx::Rect{0, 0, 1024, 748}, style);
        table->setDataSource(rows);
        table->setDelegate(rows);
    }
    void show() {
        // Cells are made only when the table is in the window and the pending work has run.
        page->view()->addSubview(table);
        host.runPending();
    }
    // The centre of a row's rect, converted into the window coordinates the host's taps take.
    gfx::Point centreOfRow(IndexPath p) {
        const gfx::Rect r = table->rectForRowAtIndexPath(p);
        return table->convertPointToView({r.midX(), r.midY()}, nullptr);
    }
    host::Headless host{{1024, 768}, 1};
    std::shared_ptr<Page> page;
    std::shared_ptr<Rows> rows;
    std::shared_ptr<ui::TableView> table;
};

TEST(TableViewTest, AReusedCellShowsOnlyItsNewRowsContent) {
    struct Case {
        const char* name;
        // Only even rows get the item; stale tells whether a cell still shows it.
        std::function<void(ui::TableViewCell&)> give;  // what the even rows get
        std::function<bool(const ui::TableViewCell&)> stale;
    };
    const Case cases[] = {
        {"detail text", [](ui::TableViewCell& c) { c.detailTextLabel()->setText("old name"); },
         [](const ui::TableViewCell& c) { return !c.detailTextLabel()->text().empty(); }},
        {"checkmark",
         [](ui::TableViewCell& c) {
             c.setAccessoryType(ui::TableViewCellAccessoryType::Checkmark);
         },
         [](const ui::TableViewCell& c) {
             return c.accessoryType() != ui::TableViewCellAccessoryType::None;
         }},
        {"accessory view",
         [](ui::TableViewCell& c) { c.setAccessoryView(std::make_shared<ui::Switch>()); },
         [](const ui::TableViewCell& c) {
             // A Switch left among the cell's subviews counts as stale even when no accessory view
             // is set.
             if (c.accessoryView()) {
                 return true;
             }
             for (const auto& sub : c.subviews()) {
                 if (dynamic_cast<ui::Switch*>(sub.get())) {
                     return true;
                 }
             }
             return false;
         }},
    };
    for (const Case& c : cases) {
        Fixture f;
        // The lambda holds the case by reference, which is valid because fill is used only inside
        // this pass of the loop.
        f.rows->fill = [&](ui::TableViewCell& cell, IndexPath p) {
            if (p.row % 2 == 0) {
                c.give(cell);
            }
        };
        f.show();
        // Scroll a screen at a time, so every cell is reused for rows of both kinds.
        for (int screen = 1; screen <= 7; ++screen) {
            // Offsets step by one screen and add one 44-point row on odd screens: screen 1 is 748
            // + 44 = 792, row 18 at the top; screen 2 is 1496, row 34.
            f.table->setContentOffset({0, 748.0f * screen + 44 * (screen % 2)});
            f.host.runPending();
            for (const auto& cell : f.table->visibleCells()) {
                const int row = std::stoi(cell->textLabel()->text().substr(4));
                // Odd rows never get the item, so anything found on them was left over from an
                // earlier row.
                if (row % 2 == 1) {
                    EXPECT_FALSE(c.stale(*cell)) << c.name << ", row " << row;
                }
            }
        }
        // Eight screens of about 17 rows each, made from fewer than 40 cells.
        EXPECT_LT(f.rows->made, 40) << c.name << ": cells are reused";
    }
}

TEST(TableViewTest, OnlyTheRowsInSightHaveCells) {
    Fixture f;
    f.rows->counts = {10000};
    f.show();
    const int inSight = int(f.table->visibleCells().size());
    // 748 / 44 = 17 rows exactly.
    EXPECT_EQ(inSight, 17) << "748 points of 44-point rows";
    // 10000 rows × 44 points = 440000.
    EXPECT_EQ(f.table->contentSize().height, 440000);
    EXPECT_NE(f.table->cellForRowAtIndexPath({0, 3}), nullptr);
    // Row 400 starts at 400 × 44 = 17600, far below the first screen.
    EXPECT_EQ(f.table->cellForRowAtIndexPath({0, 400}), nullptr) << "out of sight";
    EXPECT_EQ(f.table->cellForRowAtIndexPath({0, 10000}), nullptr) << "no such row";
    // A finger scrolls one screen, frame by frame.
    f.host.drag({500, 700}, {500, 100}, 30);
    f.host.drag({500, 700}, {500, 100}, 30);
    EXPECT_GT(f.table->contentOffset().y, 1000);
    // At most 18 cells, since a row can be cut at both the top and the bottom.
    EXPECT_LE(int(f.table->visibleCells().size()), 18);
    // With 17 rows in sight this allows 36 cells.
    EXPECT_LE(f.rows->made, 2 * inSight + 2) << "the rows that left lent their cells";
    const auto at = f.table->indexPathForRowAtPoint({500, f.table->contentOffset().y + 100});
    ASSERT_TRUE(at.has_value());
    // Plain rows are 44 points tall from the top, so a content y of offset + 100 falls in row
    // (offset + 100) / 44.
    EXPECT_EQ(at->row, int((f.table->contentOffset().y + 100) / 44));
    // 440001 is beyond the 440000-point content height.
    EXPECT_FALSE(f.table->indexPathForRowAtPoint({500, 440001}).has_value());
}

TEST(TableViewTest, ATapSelectsItsRowAPanDoesNotAndDeselectionFades) {
    Fixture f;
    // Row 2 shows no selection, for the check at the end.
    f.rows->fill = [](ui::TableViewCell& cell, IndexPath p) {
        if (p.row == 2) {
            cell.setSelectionStyle(ui::TableViewCellSelectionStyle::None);
        }
    };
    f.show();
    f.host.tap(f.centreOfRow({0, 1}));
    EXPECT_EQ(f.rows->selected, (std::vector<IndexPath>{{0, 1}}));
    EXPECT_EQ(f.table->indexPathForSelectedRow(), (IndexPath{0, 1}));
    auto cell = f.table->cellForRowAtIndexPath({0, 1});
    ASSERT_NE(cell, nullptr);
    EXPECT_TRUE(cell->isSelected());
    // The text turns white while the row is selected.
    EXPECT_EQ(cell->textLabel()->textColor(), gfx::Color::white()) << "text over the selection";
    // Deselecting clears the selected index at once, while the row's colours fade over
    // kDeselectDuration.
    f.table->deselectRowAtIndexPath({0, 1}, ui::Animated::Yes);
    EXPECT_FALSE(f.table->indexPathForSelectedRow().has_value());
    f.host.advance(ui::TableViewCell::kDeselectDuration / 3);
    EXPECT_EQ(cell->textLabel()->textColor(), gfx::Color::white()) << "still fading";
    // A third of the duration plus a full one more takes the fade past its end.
    f.host.advance(ui::TableViewCell::kDeselectDuration);
    EXPECT_EQ(cell->textLabel()->textColor(), gfx::Color::black());
    // A finger that pans selects nothing.
    f.host.drag(f.centreOfRow({0, 5}), {500, 300}, 10);
    EXPECT_EQ(f.rows->selected.size(), 1u);
    // A row that shows no selection is still selected and reported.
    f.table->setContentOffset({0, 0});
    f.host.runPending();
    f.host.tap(f.centreOfRow({0, 2}));
    EXPECT_EQ(f.rows->selected.back(), (IndexPath{0, 2}));
    // The row was reported as selected, yet its text stays black because it shows no selection.
    EXPECT_EQ(f.table->cellForRowAtIndexPath({0, 2})->textLabel()->textColor(),
              gfx::Color::black());
    f.table->reloadData();
    EXPECT_FALSE(f.table->indexPathForSelectedRow().has_value()) << "a reload clears it";
}

TEST(TableViewTest, GroupedSectionsStandInsetUnderTheirTitles) {
    Fixture f(ui::TableViewStyle::Grouped);
    // Seven rows in four sections, with one title for each section.
    f.rows->counts = {1, 2, 3, 1};
    f.rows->titles = {"Calibration:", "QA Test:", "Tavrix:", "Calibration history"};
    // A single button is handed to the one row of section 0 whenever its cell is filled.
    auto reset = ui::Button::buttonWithType(ui::ButtonType::RoundedRect);
    reset->setTitle("Reset");
    reset->sizeToFit();
    f.rows->fill = [&](ui::TableViewCell& cell, IndexPath p) {
        if (p.section == 0) {
            cell.setAccessoryView(reset);
        }
    };
    f.show();
    EXPECT_EQ(f.table->numberOfSections(), 4);
    const gfx::Rect first = f.table->rectForRowAtIndexPath({0, 0});
    // Grouped rows are inset 45 points on each side: 1024 − 90 = 934 wide.
    EXPECT_EQ(first.x(), 45);
    EXPECT_EQ(first.width(), 1024 - 90);
    // The first row starts right under the first section's header.
    EXPECT_EQ(first.y(), ui::TableView::kGroupedHeaderHeight);
    auto header = f.table->headerLabelForSection(2);
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->text(), "Tavrix:");
    EXPECT_LT(header->frame().maxY(), f.table->rectForRowAtIndexPath({2, 0}).minY());
    EXPECT_EQ(reset->superview(), f.table->cellForRowAtIndexPath({0, 0}));
    // The row's right edge is 45 + 934 = 979, so the button's right edge is expected at 969, 10
    // points in.
    EXPECT_NEAR(reset->convertPointToView({reset->bounds().maxX(), 0}, f.table.get()).x,
                first.maxX() - 10, 0.5)
        << "the accessory view at the cell's right edge";
    // A tap on the accessory button goes to the button, not to the row.
    bool pressed = false;
    reset->addAction([&](ui::Control&, const ui::Event*) { pressed = true; }, ui::TouchUpInside);
    // {10, 10} is inside the button itself, not elsewhere in the row.
    f.host.tap(reset->convertPointToView({10, 10}, nullptr));
    EXPECT_TRUE(pressed);
    EXPECT_TRUE(f.rows->selected.empty());
}

}  // namespace
