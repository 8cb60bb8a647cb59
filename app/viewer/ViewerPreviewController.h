// A stand-in for the viewer screen on the start-up list: a ViewerView filling the screen in
// mode 0 with the default sample image, through the service's LUT. It is its own
// CalibrationHelper, forwarding to NorvaneQAService.
#pragma once

#include <memory>

#include "app/viewer/ViewerView.h"
#include "platform/ui/view_controller.h"
#include "service/store/CalibrationHelper.h"

namespace app {

class ViewerPreviewController : public ui::ViewController, public service::CalibrationHelper {
  public:
    static std::shared_ptr<ViewerPreviewController> create();

    void loadView() override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation) override { return true; }

    bool isCalibrated() override;
    const float* _getLutRef() override;
    bool checkCalibration(const void* sender,
                          std::weak_ptr<ui::AlertViewDelegate> delegate) override;
    void showCalibrationView(ui::ViewController& sender) override;

    // Null until the view is loaded, and when no GL renderer could be made.
    const std::shared_ptr<ViewerView>& viewerView() const { return viewerView_; }

  private:
    std::shared_ptr<ViewerView> viewerView_;
};

}  // namespace app
