// The overview screen: the status panel above the score graph, with this screen's help page
// behind the information button and the maker's logo in the navigation bar. The service makes
// a new one for each visit (NorvaneQAService::overviewViewController); the shell pushes it.
// It turns with the device, and the graph is drawn again for the new size, showing the same
// range of time. Main thread only.
#pragma once

#include <memory>

#include "platform/ui/view_controller.h"
#include "service/screens/HelpViewController.h"
#include "service/screens/QADataGraphView.h"
#include "service/screens/QAStatusViewController.h"

namespace service {

class NorvaneQAService;

class OverViewViewController : public ui::ViewController {
  public:
    // A new screen reading `service` (the process's service when null), with its help page
    // "OverviewHelp" and the logo attached.
    static std::shared_ptr<OverViewViewController> create(NorvaneQAService* service = nullptr);

    // Use create(); public only for std::make_shared.
    explicit OverViewViewController(NorvaneQAService* service);

    const std::shared_ptr<QADataGraphView>& graphView() const { return graphView_; }
    const std::shared_ptr<ui::View>& statusView() const { return statusView_; }
    const std::shared_ptr<QAStatusViewController>& statusViewController() const {
        return statusViewController_;
    }
    const std::shared_ptr<HelpViewController>& helpViewController() const {
        return helpViewController_;
    }

    // The screen's layout: the status panel's container at the top and the graph below it,
    // both following the screen's size, and the status panel itself.
    void loadView() override;
    // Puts the status panel's view into its container (which starts the panel's observing).
    void viewDidLoad() override;
    // Refreshes the status panel; the graph draws itself when it comes on screen.
    void viewWillAppear(bool animated) override;
    void viewDidUnload() override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation orientation) override;
    void willRotateToInterfaceOrientation(ui::InterfaceOrientation to, double duration) override;
    void didRotateFromInterfaceOrientation(ui::InterfaceOrientation from) override;

  private:
    NorvaneQAService* service_ = nullptr;
    std::shared_ptr<HelpViewController> helpViewController_;
    std::shared_ptr<QADataGraphView> graphView_;
    std::shared_ptr<ui::View> statusView_;
    std::shared_ptr<QAStatusViewController> statusViewController_;
};

}  // namespace service
