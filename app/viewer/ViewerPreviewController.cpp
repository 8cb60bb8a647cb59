/*
 * Builds a black root the size of the application frame holding a full-size ViewerView. It answers
 * the renderer's calibration questions itself, forwarding each one to the shared NorvaneQAService.
 */
#include "app/viewer/ViewerPreviewController.h"

#include "platform/ui/application.h"
#include "platform/ui/navigation_controller.h"
#include "service/calibration/CalibrationViewController.h"
#include "service/store/NorvaneQAService.h"

namespace app {

std::shared_ptr<ViewerPreviewController> ViewerPreviewController::create() {
    auto controller = std::make_shared<ViewerPreviewController>();
    controller->setTitle("Viewer");
    return controller;
}

void ViewerPreviewController::loadView() {
    auto root = std::make_shared<ui::View>(ui::Application::shared().applicationFrame());
    root->setBackgroundColor(gfx::Color::black());
    root->setAutoresizesSubviews(true);
    // Sized to the root's bounds and flexible on both axes, so it follows the root's resizing.
    viewerView_ = ViewerView::create({0, 0, root->bounds().width(), root->bounds().height()});
    // With no renderer, the root stays an empty black view.
    if (viewerView_) {
        viewerView_->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
        viewerView_->setCalibrationHelper(std::static_pointer_cast<service::CalibrationHelper>(
            std::static_pointer_cast<ViewerPreviewController>(shared_from_this())));
        // Mode 0 sends every pixel through the LUT.
        viewerView_->setMode(0);
        viewerView_->setImage(ui::Image::named("viewer/CR-CheatX1z1.jpg"));
        root->addSubview(viewerView_);
    }
    setView(root);
}

bool ViewerPreviewController::isCalibrated() {
    return service::NorvaneQAService::sharedInstance().isCalibrated();
}

const float* ViewerPreviewController::_getLutRef() {
    return service::NorvaneQAService::sharedInstance()._getLutRef();
}

bool ViewerPreviewController::checkCalibration(const void* sender,
                                               std::weak_ptr<ui::AlertViewDelegate> delegate) {
    return service::NorvaneQAService::sharedInstance().checkCalibration(sender,
                                                                        std::move(delegate));
}

void ViewerPreviewController::showCalibrationView(ui::ViewController& sender) {
    if (auto nav = sender.navigationController()) {
        // Pushes the service's screen with no delegate set and no stack remembered, so nothing
        // here pops it.
        nav->pushViewController(
            service::NorvaneQAService::sharedInstance().calibrationViewController(0),
            ui::Animated::Yes);
    }
}

}  // namespace app
