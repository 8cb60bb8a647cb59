/*
 * Builds and drives the settings screen: loadView makes a grouped table whose data source and
 * delegate are this screen, and each cell request goes by section to one of the make...Row
 * helpers, which read the stored defaults through service() and put a button or switch on the
 * cell. Those controls call back into this screen's actions, which write the defaults or call the
 * service. The two Edit actions open an alert whose delegate is again this screen, and its clicked
 * and dismissed callbacks tell the prompts apart by title. The screen must be owned by a
 * shared_ptr, as create() does, because self() and every control target rest on shared_from_this.
 */
#include "app/settings/Tavrix_Mobile_AppSettingsViewController.h"

#include "app/settings/DeviceNamePrompt.h"
#include "platform/base/bundle.h"
#include "platform/base/date.h"
#include "platform/base/localized_strings.h"
#include "platform/base/log.h"
#include "platform/ui/application.h"
#include "platform/ui/text_field.h"
#include "service/defaults/DefaultsKeys.h"
#include "service/screens/Utilities.h"
#include "service/store/NorvaneQAService.h"

namespace app {
namespace {

// Indexed by QA row: row 0 is METHOD1 labelled "1 out of 2", row 1 is METHOD2 labelled "1 out of
// 3"; the two arrays must keep the same length and order.
constexpr const char* kMethods[] = {"METHOD1", "METHOD2"};
constexpr const char* kMethodLabels[] = {"1 out of 2", "1 out of 3"};

// The values are the table's section indices in display order, and kSections, kept last, is their
// count, so a new section goes before it.
enum Section { kCalibrationSection, kQATestSection, kTavrixSection, kHistorySection, kSections };
// Row indices inside the Tavrix section; makeTavrixRow treats any row that is neither of the first
// two as the partner ID row.
enum TavrixRow { kServerRow, kDeviceNameRow, kPartnerIdRow };

std::string localized(const char* key) {
    return base::localizedString(key, Tavrix_Mobile_AppSettingsViewController::kStringsTable);
}

}  // namespace

// Made through make_shared so that self() works later; the help page and logo are added after
// construction because shared_from_this cannot be used inside the constructor.
std::shared_ptr<Tavrix_Mobile_AppSettingsViewController>
Tavrix_Mobile_AppSettingsViewController::create(service::NorvaneQAService* service) {
    auto screen = std::make_shared<Tavrix_Mobile_AppSettingsViewController>(service);
    screen->setTitle("Settings");
    // When the bundle has no SettingsHelp.html, the help page gets an empty URL instead of
    // failing.
    screen->helpViewController_ = HelpViewController::initWithURL(
        base::Bundle::main().urlForResource("SettingsHelp", "html").value_or(""), screen);
    Utilities::addNorvaneLogoTo(*screen);
    return screen;
}

Tavrix_Mobile_AppSettingsViewController::Tavrix_Mobile_AppSettingsViewController(
    service::NorvaneQAService* service)
    : service_(service) {}

// A null service_ falls back to the process-wide instance on each call.
service::NorvaneQAService& Tavrix_Mobile_AppSettingsViewController::service() const {
    return service_ ? *service_ : service::NorvaneQAService::sharedInstance();
}

// Valid only once a shared_ptr owns the screen; it is called from loadView, the cell builders and
// prompt, never from the constructor.
std::shared_ptr<Tavrix_Mobile_AppSettingsViewController>
Tavrix_Mobile_AppSettingsViewController::self() {
    return std::static_pointer_cast<Tavrix_Mobile_AppSettingsViewController>(shared_from_this());
}

std::string Tavrix_Mobile_AppSettingsViewController::maskedPartnerId(const std::string& id) {
    // Counted in characters (UTF-8 sequences), so a bullet stands for each letter typed.
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < id.size(); ++i) {
        // A byte of the form 10xxxxxx continues a UTF-8 sequence; any other byte, ASCII or a lead
        // byte, opens a character, and its offset is kept.
        if ((static_cast<unsigned char>(id[i]) & 0xC0) != 0x80)
            starts.push_back(i);
    }
    // Two characters or fewer, the empty ID included, come back unmasked, since there is nothing
    // before the last two.
    if (starts.size() <= 2)
        return id;
    // Byte offset of the second-to-last character: for "AB12" the starts are {0,1,2,3}, so shown
    // is 2 and the kept tail is "12".
    const std::size_t shown = starts[starts.size() - 2];
    std::string masked;
    // One bullet per hidden character, starts.size() - 2 of them: "AB12" gives "••12", and "é9x"
    // (starts {0,2,3}) gives "•9x".
    for (std::size_t i = 0; i + 2 < starts.size(); ++i)
        masked += "\u2022";
    return masked + id.substr(shown);
}

void Tavrix_Mobile_AppSettingsViewController::loadView() {
    const gfx::Rect frame = ui::Application::shared().applicationFrame();
    // The table covers the application frame's size at origin 0,0, and the flexible mask keeps it
    // sized to the view after that.
    settingsTableView_ = std::make_shared<ui::TableView>(
        gfx::Rect{0, 0, frame.width(), frame.height()}, ui::TableViewStyle::Grouped);
    settingsTableView_->setAutoresizingMask(ui::FlexibleSize);
    const auto screen = self();
    settingsTableView_->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(screen));
    settingsTableView_->setDelegate(std::static_pointer_cast<ui::TableViewDelegate>(screen));
    setView(settingsTableView_);
}

void Tavrix_Mobile_AppSettingsViewController::viewWillAppear(bool animated) {
    // The table is absent before loadView and after viewDidUnload, hence the check.
    if (settingsTableView_) {
        if (const auto selected = settingsTableView_->indexPathForSelectedRow())
            settingsTableView_->deselectRowAtIndexPath(*selected, ui::Animated::Yes);
    }
    ui::ViewController::viewWillAppear(animated);
}

void Tavrix_Mobile_AppSettingsViewController::viewDidUnload() {
    // Dropping the table lets a later loadView build a new one; the actions and callbacks test
    // settingsTableView_ for null for this reason.
    settingsTableView_.reset();
    ui::ViewController::viewDidUnload();
}

bool Tavrix_Mobile_AppSettingsViewController::shouldAutorotateToInterfaceOrientation(
    ui::InterfaceOrientation) {
    return true;
}

int Tavrix_Mobile_AppSettingsViewController::numberOfSectionsInTableView(ui::TableView&) {
    return kSections;
}

int Tavrix_Mobile_AppSettingsViewController::tableViewNumberOfRowsInSection(ui::TableView&,
                                                                            int section) {
    switch (section) {
        case kCalibrationSection:
            return 1;
        case kQATestSection:
            return 2;
        case kTavrixSection:
            return 3;
        case kHistorySection:
            // One Clear History row followed by one row per stored calibration: three events give
            // four rows.
            return static_cast<int>(service().calibrationEvents().size()) + 1;
        default:
            return 0;
    }
}

std::string Tavrix_Mobile_AppSettingsViewController::tableViewTitleForHeaderInSection(
    ui::TableView&, int section) {
    switch (section) {
        case kCalibrationSection:
            return localized("Calibration:");
        case kQATestSection:
            return localized("QA Test:");
        case kTavrixSection:
            return localized("Tavrix:");
        case kHistorySection:
            // Unlike the other headers, this one is not looked up in the strings table.
            return "Calibration history";
        default:
            return {};
    }
}

std::shared_ptr<ui::Button> Tavrix_Mobile_AppSettingsViewController::roundedButton(
    const char* title) {
    auto button = ui::Button::buttonWithType(ui::ButtonType::RoundedRect);
    button->setTitle(title);
    button->sizeToFit();
    return button;
}

std::shared_ptr<ui::TableViewCell>
Tavrix_Mobile_AppSettingsViewController::tableViewCellForRowAtIndexPath(ui::TableView& tableView,
                                                                        ui::IndexPath indexPath) {
    // Sections from kTavrixSection on need a detail label, so they get value-1 cells under their
    // own reuse identifier, which keeps the two styles apart when cells are dequeued.
    const bool valueStyle = indexPath.section >= kTavrixSection;
    const char* identifier = valueStyle ? kValueCell : kDefaultCell;
    auto cell = tableView.dequeueReusableCellWithIdentifier(identifier);
    if (!cell) {
        cell = std::make_shared<ui::TableViewCell>(
            valueStyle ? ui::TableViewCellStyle::Value1 : ui::TableViewCellStyle::Default,
            identifier);
    }
    // Selection highlighting is off for every cell; QA rows still reach
    // tableViewDidSelectRowAtIndexPath when tapped.
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    // One size of label in both kinds of cell.
    cell->textLabel()->setFont(gfx::Font::boldSystem(17));
    switch (indexPath.section) {
        case kCalibrationSection:
            makeCalibrationRow(*cell);
            break;
        case kQATestSection:
            makeQATestRow(*cell, indexPath.row);
            break;
        case kTavrixSection:
            makeTavrixRow(*cell, indexPath.row);
            break;
        case kHistorySection:
            makeHistoryRow(*cell, indexPath.row);
            break;
        default:
            break;
    }
    return cell;
}

void Tavrix_Mobile_AppSettingsViewController::makeCalibrationRow(ui::TableViewCell& cell) {
    cell.textLabel()->setText(localized("Calibration"));
    auto reset = roundedButton("Reset");
    service::NorvaneQAService* qa = &service();
    // The action captures the service by pointer, not the screen, so the button holds no reference
    // to the screen.
    reset->addAction([qa](ui::Control&, const ui::Event*) { qa->reset(); }, ui::TouchUpInside);
    cell.setAccessoryView(reset);
}

void Tavrix_Mobile_AppSettingsViewController::makeQATestRow(ui::TableViewCell& cell, int row) {
    // Any row other than 0 maps to index 1, so the index stays inside kMethods.
    const int method = row == 0 ? 0 : 1;
    cell.textLabel()->setText(kMethodLabels[method]);
    // The stored value is an optional string; when no method is stored, neither row gets a
    // checkmark.
    if (service().defaults().stringValue(service::defaults::kQATestMethod) == kMethods[method])
        cell.setAccessoryType(ui::TableViewCellAccessoryType::Checkmark);
}

void Tavrix_Mobile_AppSettingsViewController::makeTavrixRow(ui::TableViewCell& cell, int row) {
    // Each control's target holds this screen through the shared pointer taken here.
    const auto screen = self();
    base::UserDefaults& defaults = service().defaults();
    if (row == kServerRow) {
        cell.textLabel()->setText(uploadRowLabel());
        auto upload = std::make_shared<ui::Switch>();
        upload->setOn(defaults.boolValue(service::defaults::kUpload));
        upload->setTag(row);
        upload->addTarget(screen, &Tavrix_Mobile_AppSettingsViewController::setUploadPreference,
                          ui::ValueChanged);
        cell.setAccessoryView(upload);
    } else if (row == kDeviceNameRow) {
        cell.textLabel()->setText(kDeviceNameTitle);
        // An unset name shows as an empty detail.
        cell.detailTextLabel()->setText(
            defaults.stringValue(service::defaults::kDeviceName).value_or(""));
        auto edit = roundedButton("Edit");
        edit->addTarget(screen, &Tavrix_Mobile_AppSettingsViewController::setName,
                        ui::TouchUpInside);
        cell.setAccessoryView(edit);
    } else {
        cell.textLabel()->setText(kPartnerIdTitle);
        cell.detailTextLabel()->setText(
            maskedPartnerId(defaults.stringValue(service::defaults::kPartnerId).value_or("")));
        auto edit = roundedButton("Edit");
        edit->addTarget(screen, &Tavrix_Mobile_AppSettingsViewController::setNorvanePartnerId,
                        ui::TouchUpInside);
        cell.setAccessoryView(edit);
    }
}

void Tavrix_Mobile_AppSettingsViewController::makeHistoryRow(ui::TableViewCell& cell, int row) {
    const auto screen = self();
    // Row 0 is always Clear History; calibration rows start at 1, so row r shows events[r - 1].
    if (row == 0) {
        auto clear = roundedButton("Clear History");
        clear->addTarget(screen, &Tavrix_Mobile_AppSettingsViewController::clearHistory,
                         ui::TouchUpInside);
        cell.setAccessoryView(clear);
        return;
    }
    const auto& events = service().calibrationEvents();
    const auto index = static_cast<std::size_t>(row - 1);
    // A row past the end of the list gets no date label, only the Apply button; the same goes for
    // an event with no date.
    if (index < events.size()) {
        if (const auto date = events[index]->date()) {
            cell.textLabel()->setText(
                base::formatDate(*date, base::DateStyle::Full, base::DateStyle::Short));
        }
    }
    // Apply is not told its row: applyCalibrationEvent finds it from where the touch lands in the
    // table.
    auto apply = roundedButton("Apply");
    apply->addTarget(screen, &Tavrix_Mobile_AppSettingsViewController::applyCalibrationEvent,
                     ui::TouchUpInside);
    cell.setAccessoryView(apply);
}

void Tavrix_Mobile_AppSettingsViewController::tableViewDidSelectRowAtIndexPath(
    ui::TableView& tableView, ui::IndexPath indexPath) {
    // Deselected at once, because a tap only serves to pick a method.
    tableView.deselectRowAtIndexPath(indexPath, ui::Animated::No);
    // Only the two QA rows act on a tap; other sections and out-of-range rows do nothing.
    if (indexPath.section != kQATestSection || indexPath.row < 0 || indexPath.row > 1)
        return;
    base::UserDefaults& defaults = service().defaults();
    const char* method = kMethods[indexPath.row];
    if (defaults.stringValue(service::defaults::kQATestMethod) == method)
        return;
    defaults.setString(service::defaults::kQATestMethod, method);
    // Only cells on screen are updated here; cells made later read the stored method in
    // makeQATestRow.
    if (const auto chosen = tableView.cellForRowAtIndexPath(indexPath))
        chosen->setAccessoryType(ui::TableViewCellAccessoryType::Checkmark);
    // 1 - row is the other QA row: 0 gives 1 and 1 gives 0.
    if (const auto other = tableView.cellForRowAtIndexPath({kQATestSection, 1 - indexPath.row}))
        other->setAccessoryType(ui::TableViewCellAccessoryType::None);
}

std::string Tavrix_Mobile_AppSettingsViewController::uploadRowLabel() {
    return localized("Server");
}

void Tavrix_Mobile_AppSettingsViewController::setUploadPreference(ui::Switch& sender) {
    // The switch's value is stored first, whether on or off.
    service().defaults().setBool(service::defaults::kUpload, sender.isOn());
    if (!sender.isOn())
        return;
    // The alert of an undelivered run needs no screen: it shows in the window also when the
    // settings have gone by the time the run ends.
    const service::UploadGate answer = service().upload(service::tellUndeliveredUpload);
    // Open means the upload started; any other answer is a reason it could not, which
    // uploadGateText turns into the alert's text.
    if (answer == service::UploadGate::Open)
        return;
    ui::AlertView::showClose(uploadRowLabel(),
                             std::string("Reporting is on, but nothing is sent: ") +
                                 service::uploadGateText(answer) + ".");
}

// One alert with this screen as delegate and a single button, its field filled with the stored
// value; an unset value is passed as nothing, not as an empty string.
void Tavrix_Mobile_AppSettingsViewController::prompt(const char* title, const char* message,
                                                     const char* button, ui::AlertViewStyle style,
                                                     std::optional<std::string> text) {
    auto alert = std::make_shared<ui::AlertView>(
        title, message, std::static_pointer_cast<ui::AlertViewDelegate>(self()), button);
    alert->setAlertViewStyle(style);
    alert->textFieldAtIndex(0)->setText(std::move(text));
    alert->show();
}

// The answer arrives in alertViewClickedButtonAtIndex, recognised by the title kDeviceNameTitle.
void Tavrix_Mobile_AppSettingsViewController::setName() {
    prompt(kDeviceNameTitle, kDeviceNameMessage, "I agree", ui::AlertViewStyle::PlainTextInput,
           service().defaults().stringValue(service::defaults::kDeviceName));
}

// The secure style masks the ID while it is typed.
void Tavrix_Mobile_AppSettingsViewController::setNorvanePartnerId() {
    prompt(kPartnerIdTitle, "Enter your ID to enable the reporting link to Tavrix server", "Enter",
           ui::AlertViewStyle::SecureTextInput,
           service().defaults().stringValue(service::defaults::kPartnerId));
}

void Tavrix_Mobile_AppSettingsViewController::alertViewClickedButtonAtIndex(ui::AlertView& alert,
                                                                            int) {
    base::UserDefaults& defaults = service().defaults();
    // Prompts are matched by title, so kDeviceNameTitle and kPartnerIdTitle must stay distinct and
    // equal to what setName and setNorvanePartnerId pass.
    if (alert.title() == kDeviceNameTitle) {
        // A name without a visible character is not stored: the prompt comes back saying so
        // once it is dismissed.
        const std::optional<std::string> name = promptedDeviceName(alert);
        if (!name)
            return;
        defaults.setString(service::defaults::kDeviceName, *name);
    } else if (alert.title() == kPartnerIdTitle) {
        const auto field = alert.textFieldAtIndex(0);
        // A missing field, or one with no text, stores an empty ID in place of the old one.
        defaults.setString(service::defaults::kPartnerId,
                           field && field->text() ? *field->text() : "");
    } else {
        // An alert of any other title changes nothing and skips the reload.
        return;
    }
    // The reload makes the Tavrix rows show the new name or masked ID.
    if (settingsTableView_)
        settingsTableView_->reloadData();
}

void Tavrix_Mobile_AppSettingsViewController::alertViewDidDismissWithButtonIndex(
    ui::AlertView& alert, int) {
    // Runs after dismissal; askAgainUnlessNamed returns at once when the name was stored, and
    // otherwise shows the same alert object again, so this screen stays its delegate.
    if (alert.title() == kDeviceNameTitle)
        askAgainUnlessNamed(alert);
}

void Tavrix_Mobile_AppSettingsViewController::clearHistory() {
    // On failure the service puts the reason in why, which the alert quotes, and the table is not
    // reloaded.
    if (std::string why; !service().clearCalibrationHistory(&why)) {
        ui::AlertView::showClose("The history could not be cleared.",
                                 "No calibration is deleted: " + why +
                                     ". The stored calibrations and the one in force stay as "
                                     "they are.");
        return;
    }
    if (settingsTableView_)
        settingsTableView_->reloadData();
}

void Tavrix_Mobile_AppSettingsViewController::applyCalibrationEvent(ui::Button& sender,
                                                                    const ui::Event* event) {
    // Without an event there is no touch to find the row by, and without the table there are no
    // rows.
    if (!event || !settingsTableView_)
        return;
    // The touch on the button itself is preferred; any touch of the event is the fallback.
    std::shared_ptr<ui::Touch> touch = event->touchesForView(&sender).anyObject();
    if (!touch)
        touch = event->allTouches().anyObject();
    if (!touch)
        return;
    const auto indexPath =
        settingsTableView_->indexPathForRowAtPoint(touch->locationInView(settingsTableView_.get()));
    const auto& events = service().calibrationEvents();
    // Only history rows 1 through events.size() hold a calibration: with three events, rows 1 to 3
    // apply events[0] to events[2], and row 0 is Clear History.
    if (!indexPath || indexPath->section != kHistorySection || indexPath->row < 1 ||
        static_cast<std::size_t>(indexPath->row) > events.size())
        return;
    base::logf("%d", indexPath->row);
    service().apply(events[static_cast<std::size_t>(indexPath->row - 1)]);
}

}  // namespace app
