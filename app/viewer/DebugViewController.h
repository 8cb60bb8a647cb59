// A diagnostic screen that nothing in the application opens (the program's --screen option
// does): the calibration points in force as a table ("12.5: 98", percentage and grey level)
// beside a GL view that shows the default sample picture in the mixed mode, half through the
// LUT in force and half without it.
#pragma once

#include <memory>

#include "app/viewer/ViewerView.h"
#include "platform/ui/table_view.h"
#include "platform/ui/view_controller.h"
#include "service/store/CalibrationHelper.h"

namespace service {
class NorvaneQAService;
}

namespace app {

class DebugViewController : public ui::ViewController, public ui::TableViewDataSource {
  public:
    static constexpr float kTableWidth = 240;

    // A screen reading `service` (the shared service when null).
    static std::shared_ptr<DebugViewController> create(
        service::NorvaneQAService* service = nullptr);

    // Use create(); public only for std::make_shared.
    explicit DebugViewController(service::NorvaneQAService* service);

    // The table at the left, the GL view filling the rest.
    void loadView() override;
    // The picture "CR-CheatX1z1.jpg" in mode 2.
    void viewDidLoad() override;
    void viewDidUnload() override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation) override { return true; }

    int numberOfSectionsInTableView(ui::TableView& tableView) override;
    // Section 0: one row per calibration point in force.
    int tableViewNumberOfRowsInSection(ui::TableView& tableView, int section) override;
    std::shared_ptr<ui::TableViewCell> tableViewCellForRowAtIndexPath(
        ui::TableView& tableView, ui::IndexPath indexPath) override;

    // Null when no GL renderer could be made, and while the view is unloaded.
    const std::shared_ptr<ViewerView>& glView() const { return glView_; }
    void setGlView(std::shared_ptr<ViewerView> view) { glView_ = std::move(view); }
    const std::shared_ptr<ui::TableView>& tableView() const { return tableView_; }

  private:
    service::NorvaneQAService& service() const;

    service::NorvaneQAService* service_;
    std::shared_ptr<ViewerView> glView_;
    std::shared_ptr<ui::TableView> tableView_;
    // The GL view's LUT source: the service's LUT, so the mixed view shows it.
    std::shared_ptr<service::CalibrationHelper> lutSource_;
};

}  // namespace app
