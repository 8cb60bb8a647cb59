// What the shell's controls look like together, at both scales and both orientations: a
// grouped table of the settings kind with a switch, buttons, checkmarks and detail texts, a
// bar-style segmented control as the title view, and a scroll view's indicator. Set
// TAVRIX_SNAPSHOT_DIR to keep the pictures for a look.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/host/headless.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/button.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/segmented_control.h"
#include "platform/ui/switch.h"
#include "platform/ui/table_view.h"
#include "platform/ui/text_field.h"

namespace {

// A grouped settings screen that is its own table data source, with a fixed set of rows for each
// section.
class Settings : public ui::ViewController, public ui::TableViewDataSource {
  public:
    std::shared_ptr<ui::TableView> table;
    // The table is made to fill the application frame, and it stretches in both directions when
    // the window rotates.
    void loadView() override {
        table = std::make_shared<ui::TableView>(ui::Application::shared().applicationFrame(),
                                                ui::TableViewStyle::Grouped);
        table->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
        // shared_from_this needs the controller to be owned by a shared_ptr, which the test's
        // make_shared provides; the cast passes the same object on as its data source interface.
        table->setDataSource(
            std::dynamic_pointer_cast<ui::TableViewDataSource>(shared_from_this()));
        setView(table);
    }
    int numberOfSectionsInTableView(ui::TableView&) override { return 4; }
    int tableViewNumberOfRowsInSection(ui::TableView&, int section) override {
        // 1 + 2 + 3 + 4 gives 10 rows in all, which the test expects to see on screen at once.
        const int rows[] = {1, 2, 3, 4};
        return rows[section];
    }
    std::string tableViewTitleForHeaderInSection(ui::TableView&, int section) override {
        const char* titles[] = {"Calibration:", "QA Test:", "Tavrix:", "Calibration history"};
        return titles[section];
    }
    std::shared_ptr<ui::TableViewCell> tableViewCellForRowAtIndexPath(ui::TableView& t,
                                                                      ui::IndexPath p) override {
        // Sections 2 and 3 use Value1 cells under a separate reuse identifier, so a dequeued cell
        // always has the style its section needs.
        const bool value1 = p.section >= 2;
        const std::string id = value1 ? "SettingsTableCell2" : "SettingsTableCell";
        auto cell = t.dequeueReusableCellWithIdentifier(id);
        if (!cell) {
            cell = std::make_shared<ui::TableViewCell>(
                value1 ? ui::TableViewCellStyle::Value1 : ui::TableViewCellStyle::Default, id);
        }
        // No selection highlight, so a row looks the same whether or not it is selected.
        cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
        // Each button is sized to its title before it becomes a cell's accessory view.
        auto button = [](const char* title) {
            auto b = ui::Button::buttonWithType(ui::ButtonType::RoundedRect);
            b->setTitle(title);
            b->sizeToFit();
            return b;
        };
        switch (p.section) {
            case 0:
                cell->textLabel()->setText("Calibration");
                cell->setAccessoryView(button("Reset"));
                break;
            case 1:
                cell->textLabel()->setText(p.row == 0 ? "1 out of 2" : "1 out of 3");
                // Only the first row of the second section has a checkmark.
                cell->setAccessoryType(p.row == 0 ? ui::TableViewCellAccessoryType::Checkmark
                                                  : ui::TableViewCellAccessoryType::None);
                break;
            case 2:
                if (p.row == 0) {
                    cell->textLabel()->setText("Server");
                    auto toggle = std::make_shared<ui::Switch>();
                    toggle->setOn(true);
                    cell->setAccessoryView(toggle);
                } else {
                    // In a Value1 cell, the detail text shows the value next to each row's name.
                    cell->textLabel()->setText(p.row == 1 ? "Device name" : "Norvane partner ID");
                    cell->detailTextLabel()->setText(p.row == 1 ? "Reading room 2" : "ABC123");
                    cell->setAccessoryView(button("Edit"));
                }
                break;
            default:
                if (p.row == 0) {
                    // The first history row has a button but no text label.
                    cell->setAccessoryView(button("Clear History"));
                } else {
                    cell->textLabel()->setText("Tuesday, December 15, 2026 at 8:05 AM");
                    cell->setAccessoryView(button("Apply"));
                }
                break;
        }
        return cell;
    }
    // Accepts every interface orientation.
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation) override { return true; }
};

TEST(ShellControlsLook, ASettingsTableReadsAtBothScalesAndOrientations) {
    // Four passes cover both scales and both orientations, each on a fresh host.
    for (float scale : {1.0f, 2.0f}) {
        for (bool portrait : {false, true}) {
            host::Headless host({1024, 768}, scale);
            auto menu = std::make_shared<ui::ViewController>();
            menu->setTitle("Tavrix Mobile");
            auto nav = ui::NavigationController::create(menu);
            host.setRootViewController(nav);
            auto settings = std::make_shared<Settings>();
            // A bar-style control with segment 1 selected and segment 0 disabled, sized to its
            // titles before it becomes the title view.
            auto modes = std::make_shared<ui::SegmentedControl>(
                std::vector<std::string>{"Calibrated", "Non-calibrated", "Mixed"});
            modes->setSegmentedControlStyle(ui::SegmentedControlStyle::Bar);
            modes->setSelectedSegmentIndex(1);
            modes->setEnabled(false, 0);
            modes->sizeToFit();
            settings->navigationItem().setTitleView(modes);
            nav->pushViewController(settings, ui::Animated::No);
            if (portrait) {
                // The host starts at 1024 × 768 in landscape; rotating it gives the portrait pass.
                host.rotate();
            }
            // Pending work runs before and after the flash, so the scroll indicator is drawn in
            // the snapshot.
            host.runPending();
            settings->table->flashScrollIndicators();
            host.runPending();
            const gfx::Image& frame = host.snapshot();
            // Pictures are saved only when the environment variable names a directory.
            if (const char* dir = std::getenv("TAVRIX_SNAPSHOT_DIR")) {
                host.saveSnapshot(std::string(dir) + "/settings-" +
                                  (portrait ? "portrait" : "landscape") + "@" +
                                  std::to_string(int(scale)) + "x.png");
            }
            // Every row of the four sections is on screen, under the bar.
            const auto& t = *settings->table;
            // Ten visible cells means every row of the four sections has a cell.
            EXPECT_EQ(t.visibleCells().size(), 10u) << scale << portrait;
            // Index path {3, 3} is the last row of the last section; its bottom inside the table's
            // height means everything fits without scrolling.
            const gfx::Rect last = t.rectForRowAtIndexPath({3, 3});
            EXPECT_LT(last.maxY(), t.bounds().height()) << scale << portrait;
            // The picture's width is in pixels, points × scale: portrait at 2× gives 768 × 2 =
            // 1536.
            EXPECT_EQ(frame.pixelWidth(), int((portrait ? 768 : 1024) * scale));
        }
    }
}

TEST(ShellControlsLook, ATextPromptShowsItsFieldBetweenTheMessageAndTheButton) {
    for (float scale : {1.0f, 2.0f}) {
        // A portrait 768 × 1024 host at each scale.
        host::Headless host({768, 1024}, scale);
        host.setRootViewController(std::make_shared<ui::ViewController>());
        auto alert = std::make_shared<ui::AlertView>(
            "Norvane partner ID", "Enter your ID to enable the reporting link to Tavrix server",
            std::weak_ptr<ui::AlertViewDelegate>(), "Enter");
        alert->setAlertViewStyle(ui::AlertViewStyle::PlainTextInput);
        // The text is set before show(), so the field is drawn with text in it.
        alert->textFieldAtIndex(0)->setText("ABC123");
        alert->show();
        host.runPending();
        if (const char* dir = std::getenv("TAVRIX_SNAPSHOT_DIR")) {
            host.saveSnapshot(std::string(dir) + "/prompt@" + std::to_string(int(scale)) + "x.png");
        }
        const gfx::Rect field = alert->textFieldAtIndex(0)->frame();
        const gfx::Rect button = alert->buttonAtIndex(0)->frame();
        // The field's bottom must lie above the button's top.
        EXPECT_LT(field.maxY(), button.minY()) << scale;
        // The pixel sits 4 points in from the field's right edge at its vertical middle;
        // multiplying by the scale turns points into pixel coordinates.
        const gfx::Pixel inside =
            host.snapshot().pixel(int((field.maxX() - 4) * scale), int(field.midY() * scale));
        EXPECT_EQ(inside, (gfx::Pixel{255, 255, 255, 255})) << "the field's white box";
    }
}

}  // namespace
