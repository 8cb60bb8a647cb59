// The application delegate: when launching finishes it registers the fallback user defaults
// and shows the window with the navigation controller; and it is the URL entry through which
// other applications request a calibration or a QA test (scheme tavrix, host
// "com.norvane.get", paths "/showCalibrationViewController" and "/showQATestViewController",
// query items "callback", "requester", and for the test "good" and "excellent").
//
// The entry pushes the service's screen with its request object (which the screen holds) and
// makes the request the navigation controller's pending one; the request answers the caller
// when the screen finishes or is left with Back. Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/shell/Tavrix_Mobile_AppNavigationController.h"
#include "platform/ui/window.h"

namespace service {
class NorvaneQAService;
}

namespace app {

class Tavrix_Mobile_AppAppDelegate
    : public std::enable_shared_from_this<Tavrix_Mobile_AppAppDelegate> {
  public:
    // The navigation controller (with its root screen) of the main layout; `service` serves
    // the requests (the shared service when null).
    explicit Tavrix_Mobile_AppAppDelegate(
        std::shared_ptr<Tavrix_Mobile_AppNavigationController> navigationController,
        service::NorvaneQAService* service = nullptr);

    // The delegate of the process, stored when launching finishes; null before (and once the
    // program has let it go).
    static std::shared_ptr<Tavrix_Mobile_AppAppDelegate> shared();

    // The application's window (null before the host starts it).
    std::shared_ptr<ui::Window> window() const;
    const std::shared_ptr<Tavrix_Mobile_AppNavigationController>& navigationController() const {
        return navigationController_;
    }

    // Stores the process-wide reference, registers the fallbacks "upload" = "YES",
    // "qaTestMethod" = "METHOD1" and "NorvanePartnerIdKey" = "" (three registrations, in that
    // order), gives the window a light grey background and the navigation controller's view,
    // and shows it. Returns true.
    bool applicationDidFinishLaunchingWithOptions();

    // The URL entry. A missing URL, one that is not a well-formed URL, another host or another
    // path is ignored. The source application and annotation are not read. Always true.
    bool applicationOpenURL(const std::optional<std::string>& url,
                            std::string_view sourceApplication = {},
                            const void* annotation = nullptr);

  private:
    void showRequested(
        const std::shared_ptr<ui::ViewController>& screen,
        const std::shared_ptr<Tavrix_Mobile_AppNavigationControllerDelegate>& request);

    std::shared_ptr<Tavrix_Mobile_AppNavigationController> navigationController_;
    service::NorvaneQAService* service_;
};

}  // namespace app
