// The calibration screen's controller, handed out by the service: its view is the
// CalibrationView; it passes calibrationEnded on to its own delegate, turns with the device
// in every orientation and redraws (and so lays out) the view after a turn.
//
// Its delegate is either left to its owner (setDelegate: the main menu, which lives anyway) or
// held by the screen (setRetainedDelegate: a request object that nothing else keeps, which
// then lives as long as the screen, to hear calibrationEnded).
#pragma once

#include <memory>

#include "platform/ui/view_controller.h"
#include "service/calibration/CalibrationView.h"
#include "service/calibration/CalibrationViewDelegate.h"
#include "service/screens/HelpViewController.h"

namespace service {

class NorvaneQAService;

class CalibrationViewController : public ui::ViewController, public CalibrationViewDelegate {
  public:
    // A new screen at its first step; "Yes" stores into `service` (the shared service when
    // null).
    static std::shared_ptr<CalibrationViewController> create(NorvaneQAService* service = nullptr);

    // Use create(); public only for std::make_shared.
    CalibrationViewController() = default;

    std::shared_ptr<CalibrationViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<CalibrationViewDelegate> delegate) {
        retainedDelegate_.reset();
        delegate_ = std::move(delegate);
    }
    void setRetainedDelegate(std::shared_ptr<CalibrationViewDelegate> delegate) {
        delegate_ = delegate;
        retainedDelegate_ = std::move(delegate);
    }
    const std::shared_ptr<CalibrationView>& calibrationView() const { return calibrationView_; }
    const std::shared_ptr<HelpViewController>& helpViewController() const {
        return helpViewController_;
    }

    // CalibrationViewDelegate: tells the delegate, when there is one.
    void calibrationEnded() override;

    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation orientation) override;
    void willRotateToInterfaceOrientation(ui::InterfaceOrientation to, double duration) override;
    void didRotateFromInterfaceOrientation(ui::InterfaceOrientation from) override;
    void viewDidUnload() override;

  private:
    void init(NorvaneQAService* service);

    std::weak_ptr<CalibrationViewDelegate> delegate_;
    std::shared_ptr<CalibrationViewDelegate> retainedDelegate_;  // set by setRetainedDelegate
    std::shared_ptr<CalibrationView> calibrationView_;
    // This screen's help page, behind the information button in the navigation bar.
    std::shared_ptr<HelpViewController> helpViewController_;
};

}  // namespace service
