/*
 * Builds the overview screen and runs its view lifecycle. create() makes the screen and attaches
 * its help page and the logo. loadView lays out a status container above the graph and makes the
 * status panel, and viewDidLoad puts the panel's view into that container. viewWillAppear
 * refreshes the panel, and each rotation asks the graph to redraw. viewDidUnload drops the graph,
 * the container and the panel, so the next loadView builds them again.
 */
#include "service/screens/OverViewViewController.h"

#include "platform/base/bundle.h"
#include "platform/ui/application.h"
#include "service/screens/Utilities.h"
#include "service/store/NorvaneQAService.h"

namespace service {
namespace {

// Height in points of the status strip: the graph starts at this y and takes the rest of the
// height, and the grey rule fills the strip's last point row.
constexpr float kStatusHeight = 96;

}  // namespace

std::shared_ptr<OverViewViewController> OverViewViewController::create(NorvaneQAService* service) {
    auto screen = std::make_shared<OverViewViewController>(service);
    screen->setTitle("Overview");
    // The help page needs the screen as its owner, so it can only be made once make_shared has
    // produced the shared_ptr; a missing resource gives an empty URL and a page that shows
    // nothing.
    screen->helpViewController_ = HelpViewController::initWithURL(
        base::Bundle::main().urlForResource("OverviewHelp", "html").value_or(""), screen);
    Utilities::addNorvaneLogoTo(*screen);
    return screen;
}

OverViewViewController::OverViewViewController(NorvaneQAService* service) : service_(service) {}

void OverViewViewController::loadView() {
    const gfx::Rect frame = ui::Application::shared().applicationFrame();
    // Only the application frame's size is used; each child takes its width from it and then
    // follows resizing through its autoresizing mask.
    auto root = std::make_shared<ui::View>(gfx::Rect{0, 0, frame.width(), frame.height()});
    root->setAutoresizingMask(ui::FlexibleSize);
    root->setBackgroundColor(gfx::Color::grey(0.9f));

    statusView_ = std::make_shared<ui::View>(gfx::Rect{0, 0, frame.width(), kStatusHeight});
    statusView_->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleBottomMargin);
    statusView_->setBackgroundColor(gfx::Color::grey(0.97f));
    auto rule = std::make_shared<ui::View>(gfx::Rect{0, kStatusHeight - 1, frame.width(), 1});
    rule->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleTopMargin);
    rule->setBackgroundColor(gfx::Color::grey(0.7f));
    statusView_->addSubview(rule);
    root->addSubview(statusView_);

    graphView_ = std::make_shared<QADataGraphView>(
        gfx::Rect{0, kStatusHeight, frame.width(), frame.height() - kStatusHeight}, service_);
    graphView_->setAutoresizingMask(ui::FlexibleSize);
    root->addSubview(graphView_);

    // The panel is only constructed here; its view goes into statusView_ in viewDidLoad, after
    // setView has installed the root.
    statusViewController_ = std::make_shared<QAStatusViewController>(service_);
    setView(root);
}

void OverViewViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    auto panel = statusViewController_->view();
    statusView_->addSubview(panel);
    // The panel fills its container; the frame is set after adding it, from the container's loaded
    // size (for example width by 96).
    panel->setFrame({0, 0, statusView_->frame().width(), statusView_->frame().height()});
}

void OverViewViewController::viewWillAppear(bool animated) {
    // Guarded because viewDidUnload resets the panel to null.
    if (statusViewController_)
        statusViewController_->dataChanged(nullptr);
    ui::ViewController::viewWillAppear(animated);
}

void OverViewViewController::viewDidUnload() {
    graphView_.reset();
    statusView_.reset();
    statusViewController_.reset();
    ui::ViewController::viewDidUnload();
}

bool OverViewViewController::shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation) {
    return true;
}

void OverViewViewController::willRotateToInterfaceOrientation(ui::InterfaceOrientation to,
                                                              double duration) {
    ui::ViewController::willRotateToInterfaceOrientation(to, duration);
    // Both rotation callbacks only request a redraw; m_WorldMap is left alone, so the same time
    // range is drawn at the new width.
    if (graphView_)
        graphView_->setNeedsDisplay();
}

void OverViewViewController::didRotateFromInterfaceOrientation(ui::InterfaceOrientation from) {
    ui::ViewController::didRotateFromInterfaceOrientation(from);
    if (graphView_)
        graphView_->setNeedsDisplay();
}

std::shared_ptr<OverViewViewController> NorvaneQAService::overviewViewController() {
    return OverViewViewController::create(this);
}

}  // namespace service
