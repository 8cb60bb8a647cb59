/*
 * Forwards each calibration question to one service, either the given one or the shared instance.
 * It also remembers the navigation stack it pushed the calibration screen onto, so that
 * calibrationEnded can pop it later.
 */
#include "app/viewer/ServiceCalibrationHelper.h"

#include "service/calibration/CalibrationViewController.h"
#include "service/store/NorvaneQAService.h"

namespace app {

service::NorvaneQAService& ServiceCalibrationHelper::service() const {
    return service_ ? *service_ : service::NorvaneQAService::sharedInstance();
}

bool ServiceCalibrationHelper::isCalibrated() {
    return service().isCalibrated();
}

const float* ServiceCalibrationHelper::_getLutRef() {
    return service()._getLutRef();
}

bool ServiceCalibrationHelper::checkCalibration(const void* sender,
                                                std::weak_ptr<ui::AlertViewDelegate> delegate) {
    return service().checkCalibration(sender, std::move(delegate));
}

void ServiceCalibrationHelper::showCalibrationView(ui::ViewController& sender) {
    const auto nav = sender.navigationController();
    if (!nav) {
        return;
    }
    // Held weakly: if the stack is gone when calibration ends, nothing is popped.
    navigationController_ = nav;
    auto screen = service().calibrationViewController(0);
    // weak_from_this is empty unless this helper is owned by a shared_ptr, and then the screen has
    // no delegate to end through.
    screen->setDelegate(weak_from_this());
    nav->pushViewController(screen, ui::Animated::Yes);
}

void ServiceCalibrationHelper::calibrationEnded() {
    if (const auto nav = navigationController_.lock()) {
        nav->popViewControllerAnimated(ui::Animated::Yes);
    }
}

}  // namespace app
