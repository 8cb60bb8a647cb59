/*
 * Builds the calibration-points screen. loadView lays out a fixed-width table on the left and,
 * when one can be made, a GL viewer filling the rest; viewDidLoad then gives that viewer its
 * picture and mode. The controller is the table's data source and reads the service's points anew
 * for every row count and cell. It also owns the LUT source the viewer draws through, which
 * forwards to the same service.
 */
#include "app/viewer/DebugViewController.h"

#include <charconv>
#include <string>

#include "app/viewer/BundlePicture.h"
#include "platform/ui/application.h"
#include "platform/ui/table_view_cell.h"
#include "service/store/NorvaneQAService.h"

namespace app {

namespace {

constexpr const char* kCellIdentifier = "calidatacell";

// The shortest plain decimal text that reads back as the same number: "0", "3.125", "50".
std::string decimalText(double value) {
    char text[64];
    // With fixed format and no precision, to_chars writes the round-trip form, so 12.5 gives
    // "12.5". A value needing more than 64 characters, such as 1e70, fails with value_too_large
    // and shows as "?".
    const auto [end, error] =
        std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
    return error == std::errc() ? std::string(text, end) : std::string("?");
}

// The GL view's way to the LUT in force. The screen offers no calibration: it only shows
// the LUT there is.
class ServiceLut : public service::CalibrationHelper {
  public:
    explicit ServiceLut(service::NorvaneQAService* service) : service_(service) {}

    bool isCalibrated() override { return service().isCalibrated(); }
    const float* _getLutRef() override { return service()._getLutRef(); }
    // Any calibration check passes here without its arguments being looked at.
    bool checkCalibration(const void*, std::weak_ptr<ui::AlertViewDelegate>) override {
        return true;
    }
    void showCalibrationView(ui::ViewController&) override {}

  private:
    // The service is chosen on each call rather than stored, so a null pointer means whatever the
    // shared instance is at that moment.
    service::NorvaneQAService& service() const {
        return service_ ? *service_ : service::NorvaneQAService::sharedInstance();
    }

    service::NorvaneQAService* service_;
};

}  // namespace

std::shared_ptr<DebugViewController> DebugViewController::create(
    service::NorvaneQAService* service) {
    // make_shared is required, not a plain object, because loadView calls shared_from_this to
    // register the controller as the table's data source.
    auto controller = std::make_shared<DebugViewController>(service);
    controller->setTitle("Calibration points");
    return controller;
}

// lutSource_ gets the same service pointer, so the table and the GL view read the same service.
DebugViewController::DebugViewController(service::NorvaneQAService* service)
    : service_(service), lutSource_(std::make_shared<ServiceLut>(service)) {}

service::NorvaneQAService& DebugViewController::service() const {
    return service_ ? *service_ : service::NorvaneQAService::sharedInstance();
}

void DebugViewController::loadView() {
    const gfx::Rect frame = ui::Application::shared().applicationFrame();
    auto root = std::make_shared<ui::View>(gfx::Rect{0, 0, frame.width(), frame.height()});
    root->setBackgroundColor(gfx::Color::black());
    // The table keeps kTableWidth and grows only in height, while the GL view takes the remaining
    // width. For example, a 768-wide frame leaves the GL view 528 wide, starting at x = 240.
    tableView_ = std::make_shared<ui::TableView>(gfx::Rect{0, 0, kTableWidth, frame.height()});
    tableView_->setAutoresizingMask(ui::FlexibleHeight | ui::FlexibleRightMargin);
    tableView_->setDataSource(std::static_pointer_cast<DebugViewController>(shared_from_this()));
    root->addSubview(tableView_);
    // ViewerView::create may return null; the screen then shows only the table.
    glView_ = ViewerView::create({kTableWidth, 0, frame.width() - kTableWidth, frame.height()});
    if (glView_) {
        glView_->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
        // The controller keeps owning lutSource_, so a renderer that holds it only as a weak_ptr,
        // as ES2Renderer does, can still lock it.
        glView_->setCalibrationHelper(lutSource_);
        root->addSubview(glView_);
    }
    setView(root);
}

void DebugViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    if (glView_) {
        // This runs after loadView, so glView_ is already in place. A picture that cannot be found
        // arrives here as null.
        glView_->setImage(bundlePicture("CR-CheatX1z1", "jpg"));
        glView_->setMode(2);
    }
}

void DebugViewController::viewDidUnload() {
    // Both views are released before the base call; the next loadView creates both again.
    glView_.reset();
    tableView_.reset();
    ui::ViewController::viewDidUnload();
}

int DebugViewController::numberOfSectionsInTableView(ui::TableView&) {
    return 1;
}

int DebugViewController::tableViewNumberOfRowsInSection(ui::TableView&, int section) {
    // Other sections have no rows. The count follows the service's points at the moment of asking.
    return section == 0 ? static_cast<int>(service().calibrationPoints().size()) : 0;
}

std::shared_ptr<ui::TableViewCell> DebugViewController::tableViewCellForRowAtIndexPath(
    ui::TableView& tableView, ui::IndexPath indexPath) {
    // Cells are reused through kCellIdentifier; a new one is made only when the table has none to
    // give back.
    auto cell = tableView.dequeueReusableCellWithIdentifier(kCellIdentifier);
    if (!cell) {
        cell =
            std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, kCellIdentifier);
    }
    const auto& points = service().calibrationPoints();
    const auto row = static_cast<std::size_t>(indexPath.row);
    // The row is checked against the points as they are now, since the table may ask for a row
    // after the count it was given has changed.
    if (indexPath.row >= 0 && row < points.size()) {
        const auto& point = points[row];
        const auto first = point->first();
        const auto second = point->second();
        // Either value may be absent and then shows as "?". A point 12.5 and 98 reads "12.5: 98",
        // and one without its first value reads "?: 98".
        cell->textLabel()->setText((first ? decimalText(*first) : "?") + ": " +
                                   (second ? std::to_string(*second) : "?"));
    }
    return cell;
}

}  // namespace app
