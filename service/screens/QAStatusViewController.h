// The status panel: the newest QA test result (its date, its calibrated score and a status
// picture, "excellent" from a score of 6, "poor" below, "noread" without a result) and the
// date of the newest calibration while a calibration is in force (also after an older one was
// applied; "Not available" after a reset). It reads the service afresh at every refresh: on the
// "tavrix data changed notification" from its viewDidLoad until its view is unloaded or it is
// destroyed, and each time its host comes on screen (viewWillAppear, or dataChanged called by
// a host that embeds it). Main thread only.
#pragma once

#include <memory>

#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/view_controller.h"

namespace service {

class NorvaneQAService;

class QAStatusViewController : public ui::ViewController {
  public:
    // A panel reading `service`, or NorvaneQAService::sharedInstance() at each refresh when it
    // is null. Its view fills whatever container it is put in.
    explicit QAStatusViewController(NorvaneQAService* service = nullptr);
    ~QAStatusViewController() override;

    // Refreshes the four outlets from the service; the argument is ignored (the notification,
    // or null when called directly).
    void dataChanged(const void* notification);

    const std::shared_ptr<ui::ImageView>& statusImageView() const { return statusImageView_; }
    const std::shared_ptr<ui::Label>& scoreLabel() const { return scoreLabel_; }
    const std::shared_ptr<ui::Label>& lastCalibrationDateLabel() const {
        return lastCalibrationDateLabel_;
    }
    const std::shared_ptr<ui::Label>& lastQADateLabel() const { return lastQADateLabel_; }

    // The panel's layout: the picture at the left, three captions with their values beside it.
    void loadView() override;
    // Starts observing the data-changed notification.
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    // Stops observing and lets go of the outlets.
    void viewDidUnload() override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation orientation) override;

  private:
    NorvaneQAService& service() const;

    NorvaneQAService* service_ = nullptr;
    std::shared_ptr<ui::ImageView> statusImageView_;
    std::shared_ptr<ui::Label> scoreLabel_;
    std::shared_ptr<ui::Label> lastCalibrationDateLabel_;
    std::shared_ptr<ui::Label> lastQADateLabel_;
};

}  // namespace service
