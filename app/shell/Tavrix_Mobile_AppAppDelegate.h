// The application delegate: when launching finishes it registers the fallback user defaults
// and shows the window with the navigation controller; it holds the two first-run prompts the
// main menu raises each time it comes on screen (the terms of use until they are accepted, the
// device name until one is stored); and it is the URL entry through which other applications
// request a calibration or a QA test (scheme tavrix, host "com.norvane.get", paths
// "/showCalibrationViewController" and "/showQATestViewController", query items "callback",
// "requester", and for the test "good" and "excellent").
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
#include "platform/base/user_defaults.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/window.h"

namespace service {
class NorvaneQAService;
}

namespace app {

class Tavrix_Mobile_AppAppDelegate
    : public std::enable_shared_from_this<Tavrix_Mobile_AppAppDelegate>,
      public ui::AlertViewDelegate {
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

    // The user defaults the shell reads and writes: the service's (the program's own).
    base::UserDefaults& defaults() const;

    // Stores the process-wide reference, registers the fallbacks "upload" = "YES",
    // "qaTestMethod" = "METHOD1" and "NorvanePartnerIdKey" = "" (three registrations, in that
    // order), gives the window a light grey background and the navigation controller's view,
    // and shows it. From then on the first setting that cannot be written is told in the alert
    // "Settings cannot be saved." with why (once in a run; the values hold until the program
    // ends). Returns true.
    bool applicationDidFinishLaunchingWithOptions();

    // Presents the terms-of-use sheet over `controller` (a form sheet, animated) unless the
    // terms are accepted ("accepted"), there is no controller, or the sheet is up already.
    // Always true.
    static bool checkTermsOfUse(const std::shared_ptr<ui::ViewController>& controller);
    // Asks for the device name (the alert "Tavrix device name.", pre-filled with the machine's
    // name, answered to the process's delegate) unless a name is stored under "Tavrix device
    // name" (an empty one too), there is no controller, or the prompt is up already. Always
    // true.
    static bool checkDeviceName(const std::shared_ptr<ui::ViewController>& controller);
    // Once in a run, over the prompts: when the user defaults file was damaged and moved aside
    // at the start, the alert "The settings could not be read." says why and where the file is
    // kept. Nothing before launching has finished.
    static void checkSettingsFile();
    // Once in a run, over the prompts: when the folder of the instance socket could not be used
    // as this run started (instanceRefusal), so that it runs alone and every later start opens
    // a window of its own, an alert says so, with the folder and what to do. Nothing before
    // launching has finished.
    static void checkInstanceFolder();
    // Stores the prompt's name (promptedDeviceName, its field's editing ended first); a name
    // refused is not stored. Nothing without an alert.
    void setTavrixDeviceName(ui::AlertView* alert);

    // The name prompt's answers: a tap sends clicked, will dismiss and did dismiss, and each
    // stores the same name; the system taking the alert away (cancel) stores it too. A name
    // refused is asked for again at once after a tap (did dismiss shows the prompt again),
    // and after a cancel when the menu next comes on screen.
    void alertViewClickedButtonAtIndex(ui::AlertView& alertView, int buttonIndex) override;
    void alertViewWillDismissWithButtonIndex(ui::AlertView& alertView, int buttonIndex) override;
    void alertViewDidDismissWithButtonIndex(ui::AlertView& alertView, int buttonIndex) override;
    void alertViewCancel(ui::AlertView& alertView) override;
    // The prompt's one button is its cancel button, so this disables nothing.
    bool alertViewShouldEnableFirstOtherButton(ui::AlertView& alertView) override;

    // The URL entry. A missing URL, another host or another path is ignored; one that is not a
    // well-formed URL (given on the command line, say) is refused with a log line that gives its
    // length, never its text. The source application and annotation are not read. Always true.
    bool applicationOpenURL(const std::optional<std::string>& url,
                            std::string_view sourceApplication = {},
                            const void* annotation = nullptr);

  private:
    void showRequested(
        const std::shared_ptr<ui::ViewController>& screen,
        const std::shared_ptr<Tavrix_Mobile_AppNavigationControllerDelegate>& request);

    std::shared_ptr<Tavrix_Mobile_AppNavigationController> navigationController_;
    service::NorvaneQAService* service_;
    bool settingsFileChecked_ = false;
    bool instanceFolderChecked_ = false;
};

}  // namespace app
