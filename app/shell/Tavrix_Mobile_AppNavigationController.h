// The application's navigation controller: the platform's, turning in every orientation, and
// holding the pending requests of other applications. A pop of a requested screen (the user's
// Back) first tells that screen's request, which answers its caller; a pop of any other screen
// tells no request. A request stays pending until its screen finishes or is left: one arriving
// later becomes tavrixDelegate, and the earlier one still answers for its own screen.
#pragma once

#include <memory>
#include <vector>

#include "app/integration/RequestNavigation.h"
#include "app/integration/Tavrix_Mobile_AppNavigationControllerDelegate.h"

namespace app {

class Tavrix_Mobile_AppNavigationController : public RequestNavigation {
  public:
    static std::shared_ptr<Tavrix_Mobile_AppNavigationController> create(
        std::shared_ptr<ui::ViewController> root);

    // The request made last that is still pending; null when none is.
    std::shared_ptr<Tavrix_Mobile_AppNavigationControllerDelegate> tavrixDelegate() const;
    // Makes `request` pending (null: nothing). The one it replaces stays pending for its own
    // screen while that screen is on the stack.
    void setTavrixDelegate(std::shared_ptr<Tavrix_Mobile_AppNavigationControllerDelegate> request);
    // The request is no longer pending (its screen finished); others stay.
    void removeTavrixDelegate(
        const Tavrix_Mobile_AppNavigationControllerDelegate* request) override;

    // Tells the request of the screen on top, when it has one, then pops as the base does.
    std::shared_ptr<ui::ViewController> popViewControllerAnimated(ui::Animated animated) override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation orientation) override;

  private:
    // Pending requests, the newest last.
    std::vector<std::shared_ptr<Tavrix_Mobile_AppNavigationControllerDelegate>> pending_;
};

}  // namespace app
