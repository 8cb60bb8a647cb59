/*
 * Builds the calibration screen and relays its end. create() gives the controller a shared owner
 * first, because init() needs shared_from_this() to become the view's delegate and to parent the
 * help page. The view holds that delegate only weakly, while this controller owns the view, the
 * help controller and, optionally, its own delegate.
 */
#include "service/calibration/CalibrationViewController.h"

#include "platform/base/bundle.h"
#include "service/screens/Utilities.h"
#include "service/store/NorvaneQAService.h"

namespace service {

std::shared_ptr<CalibrationViewController> CalibrationViewController::create(
    NorvaneQAService* service) {
    auto controller = std::make_shared<CalibrationViewController>();
    controller->init(service);
    return controller;
}

void CalibrationViewController::init(NorvaneQAService* service) {
    calibrationView_ = CalibrationView::create(service);
    // shared_from_this() yields the base's pointer, and the downcast lets it become the weak
    // delegate pointer the view keeps, so view and controller do not own each other.
    calibrationView_->setDelegate(std::static_pointer_cast<CalibrationViewController>(
        std::shared_ptr<ui::ViewController>(shared_from_this())));
    calibrationView_->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    setView(calibrationView_);
    navigationItem().setTitle("Calibration");
    helpViewController_ = HelpViewController::initWithURL(
        base::Bundle::main().urlForResource("CalibrationHelp", "html").value_or(""),
        shared_from_this());
    Utilities::addNorvaneLogoTo(*this);
}

void CalibrationViewController::calibrationEnded() {
    if (auto d = delegate()) {
        d->calibrationEnded();
    }
}

bool CalibrationViewController::shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation) {
    return true;
}

void CalibrationViewController::willRotateToInterfaceOrientation(ui::InterfaceOrientation to,
                                                                 double duration) {
    ui::ViewController::willRotateToInterfaceOrientation(to, duration);
    calibrationView_->setNeedsDisplay();
}

void CalibrationViewController::didRotateFromInterfaceOrientation(ui::InterfaceOrientation from) {
    ui::ViewController::didRotateFromInterfaceOrientation(from);
    calibrationView_->setNeedsDisplay();
}

void CalibrationViewController::viewDidUnload() {
    ui::ViewController::viewDidUnload();
    // Dropping both references releases a retained request object here, and a later
    // calibrationEnded then reaches no one.
    delegate_.reset();
    retainedDelegate_.reset();
}

// The integer is not used: each call builds a new screen that stores into this service.
std::shared_ptr<CalibrationViewController> NorvaneQAService::calibrationViewController(int) {
    return CalibrationViewController::create(this);
}

}  // namespace service
