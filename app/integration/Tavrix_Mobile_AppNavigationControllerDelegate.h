// What the navigation controller tells a pending request of another application: the user
// left its screen with Back.
#pragma once

#include <memory>

#include "platform/ui/view_controller.h"

namespace app {

class Tavrix_Mobile_AppNavigationControllerDelegate {
  public:
    virtual ~Tavrix_Mobile_AppNavigationControllerDelegate() = default;
    // The user left the requested screen: the request answers its caller (the screen is then
    // popped).
    virtual void viewControllerPopped() = 0;
    // The screen the request was made for: a pop of any other screen is not its Back.
    virtual std::shared_ptr<ui::ViewController> requestedViewController() const = 0;
};

}  // namespace app
