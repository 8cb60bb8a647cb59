// The navigation controller as the requests of other applications see it: the platform's, on
// which a request's screen is pushed, and which keeps the requests pending until each has
// answered. The application's navigation controller is one; the requests need nothing else of
// the shell.
#pragma once

#include "app/integration/Tavrix_Mobile_AppNavigationControllerDelegate.h"
#include "platform/ui/navigation_controller.h"

namespace app {

class RequestNavigation : public ui::NavigationController {
  public:
    // The request is no longer pending (its screen finished); others stay.
    virtual void removeTavrixDelegate(
        const Tavrix_Mobile_AppNavigationControllerDelegate* request) = 0;
};

}  // namespace app
