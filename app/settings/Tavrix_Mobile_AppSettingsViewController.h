// The settings screen: a grouped table of four sections.
//
//   0 "Calibration:"  "Calibration" with Reset (the service's reset: the identity LUT in force,
//                     the history kept)
//   1 "QA Test:"      "1 out of 2" (METHOD1) and "1 out of 3" (METHOD2): a tap stores the
//                     method under "qaTestMethod" and moves the checkmark
//   2 "Tavrix:"       "Server" with a switch for "upload" (turned on, it asks for an upload
//                     once and says why when none can start, or when it ends undelivered);
//                     "Device name" and "Norvane partner ID" with their values and Edit, which
//                     opens a prompt (the partner ID shown masked but for its last two
//                     characters, and in its prompt's masked field, so it is not read over a
//                     shoulder)
//   3 "Calibration history"  Clear History (at once), then the stored calibrations oldest
//                     first, each by its date with Apply (it comes into force)
//
// The first three headers and the labels "Calibration" and "Server" come from the strings
// table "Tavrix_Mobile_AppSettings" (a missing entry shows the key). Sections 0 and 1 use
// default cells ("SettingsTableCell"), 2 and 3 value-1 cells ("SettingsTableCell2"); no row
// highlights when touched. Every cell shows the stored values as they are when it is made; the
// table reloads after a prompt and after Clear History. Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/alert_view.h"
#include "platform/ui/button.h"
#include "platform/ui/switch.h"
#include "platform/ui/table_view.h"
#include "platform/ui/view_controller.h"
#include "service/screens/HelpViewController.h"

namespace service {
class NorvaneQAService;
}

namespace app {

class Tavrix_Mobile_AppSettingsViewController : public ui::ViewController,
                                                public ui::TableViewDataSource,
                                                public ui::TableViewDelegate,
                                                public ui::AlertViewDelegate {
  public:
    static constexpr const char* kStringsTable = "Tavrix_Mobile_AppSettings";
    static constexpr const char* kDefaultCell = "SettingsTableCell";
    static constexpr const char* kValueCell = "SettingsTableCell2";
    static constexpr const char* kDeviceNameTitle = "Device name";
    static constexpr const char* kPartnerIdTitle = "Norvane partner ID";

    // A new screen over `service` (the process's service when null), with its help page
    // "SettingsHelp" and the logo.
    static std::shared_ptr<Tavrix_Mobile_AppSettingsViewController> create(
        service::NorvaneQAService* service = nullptr);

    // Use create(); public only for std::make_shared.
    explicit Tavrix_Mobile_AppSettingsViewController(service::NorvaneQAService* service);

    const std::shared_ptr<ui::TableView>& settingsTableView() const { return settingsTableView_; }
    const std::shared_ptr<HelpViewController>& helpViewController() const {
        return helpViewController_;
    }

    // The partner ID as its row shows it: every character but the last two as a bullet.
    static std::string maskedPartnerId(const std::string& id);
    // The label of the reporting switch's row, as the strings table gives it.
    static std::string uploadRowLabel();

    // The actions of the rows' controls.
    // Stores "upload" as the switch shows it (on its value changed, so that a slide that ends
    // outside the switch counts); turned on, asks the service to upload, and when no upload
    // can start says why in an alert, as it does when the upload then ends undelivered.
    void setUploadPreference(ui::Switch& sender);
    void setName();
    void setNorvanePartnerId();
    // Deletes every stored calibration, at once and without asking, and puts the identity LUT
    // in force; when the store cannot be written, says so in an alert and changes nothing.
    void clearHistory();
    // Applies the calibration of the history row under the touch of `event`; nothing when
    // the touch is not over such a row.
    void applyCalibrationEvent(ui::Button& sender, const ui::Event* event);

    void loadView() override;
    // Deselects the selected row, animated.
    void viewWillAppear(bool animated) override;
    void viewDidUnload() override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation orientation) override;

    int numberOfSectionsInTableView(ui::TableView& tableView) override;
    int tableViewNumberOfRowsInSection(ui::TableView& tableView, int section) override;
    std::string tableViewTitleForHeaderInSection(ui::TableView& tableView, int section) override;
    std::shared_ptr<ui::TableViewCell> tableViewCellForRowAtIndexPath(
        ui::TableView& tableView, ui::IndexPath indexPath) override;
    // The QA method rows: the other method is stored and the checkmark moves; the row that
    // already holds it changes nothing.
    void tableViewDidSelectRowAtIndexPath(ui::TableView& tableView,
                                          ui::IndexPath indexPath) override;

    // The two prompts, told apart by their titles: the device name (the field's text, or the
    // machine's name when the field has no text at all; one without a visible character is
    // not stored) and the partner ID (the masked field, opened with the stored ID: its text,
    // "" when emptied). Then reloads.
    void alertViewClickedButtonAtIndex(ui::AlertView& alertView, int buttonIndex) override;
    // A device name that was not stored: the same prompt again, its message saying why.
    void alertViewDidDismissWithButtonIndex(ui::AlertView& alertView, int buttonIndex) override;

  private:
    service::NorvaneQAService& service() const;
    std::shared_ptr<Tavrix_Mobile_AppSettingsViewController> self();
    std::shared_ptr<ui::Button> roundedButton(const char* title);
    // The content of a row of each section (the table above), into a cell that may have shown
    // another row before.
    void makeCalibrationRow(ui::TableViewCell& cell);
    void makeQATestRow(ui::TableViewCell& cell, int row);
    void makeTavrixRow(ui::TableViewCell& cell, int row);
    void makeHistoryRow(ui::TableViewCell& cell, int row);
    void prompt(const char* title, const char* message, const char* button,
                ui::AlertViewStyle style, std::optional<std::string> text);

    service::NorvaneQAService* service_ = nullptr;
    std::shared_ptr<HelpViewController> helpViewController_;
    std::shared_ptr<ui::TableView> settingsTableView_;
};

}  // namespace app
