// A calibration helper that forwards to the service: whether the display is calibrated, the
// LUT in force and the offer to calibrate come from NorvaneQAService; the calibration screen
// is pushed over the screen that asks for it, and popped back to that screen when the user
// has answered its question. The diagnostic screen uses it; the main menu is the viewer's
// helper where the menu opens it.
#pragma once

#include <memory>

#include "platform/ui/navigation_controller.h"
#include "service/calibration/CalibrationViewDelegate.h"
#include "service/store/CalibrationHelper.h"

namespace service {
class NorvaneQAService;
}

namespace app {

class ServiceCalibrationHelper : public service::CalibrationHelper,
                                 public service::CalibrationViewDelegate,
                                 public std::enable_shared_from_this<ServiceCalibrationHelper> {
  public:
    // A helper for `service` (the shared service when null).
    explicit ServiceCalibrationHelper(service::NorvaneQAService* service = nullptr)
        : service_(service) {}

    bool isCalibrated() override;
    const float* _getLutRef() override;
    bool checkCalibration(const void* sender,
                          std::weak_ptr<ui::AlertViewDelegate> delegate) override;
    // Pushes a new calibration screen onto the sender's navigation stack (nothing when the
    // sender is in none), with this helper as its delegate.
    void showCalibrationView(ui::ViewController& sender) override;
    // The calibration's question was answered: back to the screen that opened it.
    void calibrationEnded() override;

  private:
    service::NorvaneQAService& service() const;

    service::NorvaneQAService* service_;
    std::weak_ptr<ui::NavigationController> navigationController_;
};

}  // namespace app
