// A diagnostic screen that nothing in the application opens (the program's --screen option
// does): each tap fills the screen with the grey the LUT in force gives for the next input
// level of a sweep 0, 15, 30 … 240, 255, 0 …, and a red two-line text gives the step, the
// input and the calibrated output. A double tap goes back three levels from the one that
// would come next. The sweep starts again at 0, on dark grey, each time the screen is shown.
#pragma once

#include <memory>

#include "platform/base/timer.h"
#include "platform/ui/label.h"
#include "platform/ui/view_controller.h"

namespace service {
class NorvaneQAService;
}

namespace app {

class SweepViewController : public ui::ViewController {
  public:
    static constexpr float kStep = 15;
    static constexpr float kLast = 255;
    static constexpr float kBack = 3;

    // A screen reading `service` (the shared service when null).
    static std::shared_ptr<SweepViewController> create(
        service::NorvaneQAService* service = nullptr);

    // Use create(); public only for std::make_shared.
    explicit SweepViewController(service::NorvaneQAService* service) : service_(service) {}

    // The sweep's next input level, 0 to 255, shared by every sweep screen of the process.
    static float sweepStep();
    // A repeating timer that steps the sweep, owned here while set (nothing sets one); leaving
    // the screen stops it.
    static std::shared_ptr<base::Timer>& stepTimer();

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidUnload() override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation) override { return true; }
    // Tap count 1: the next level; 2: three levels back (not below 0), then that level.
    void touchesEnded(const ui::TouchSet& touches, const ui::Event& event) override;

    // Shows the current level and moves on by 15, to 255 at most, and from 255 back to 0.
    void proceed();
    // A step timer's action.
    void onTick(base::Timer& timer);

    const std::shared_ptr<ui::Label>& myLabel() const { return myLabel_; }

  private:
    service::NorvaneQAService& service() const;

    service::NorvaneQAService* service_;
    std::shared_ptr<ui::Label> myLabel_;
};

}  // namespace app
