// What the two requests of other applications share: the caller's callback ("target") and
// name, the navigation controller and the one screen the request was made for, and the way a
// request answers: once, with the result when its screen finishes, or with the bare callback
// when the user leaves the screen with Back. A callback is opened only when it passes
// isAcceptableCallback; an empty or missing one opens nothing. An answer that no program
// takes is told in "Communication failed." with the reason. Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/integration/RequestNavigation.h"
#include "app/integration/Tavrix_Mobile_AppNavigationControllerDelegate.h"

namespace service {
class NorvaneQAService;
}

namespace app {

class URLRequest : public Tavrix_Mobile_AppNavigationControllerDelegate {
  public:
    std::shared_ptr<RequestNavigation> navigationController() const {
        return navigationController_.lock();
    }
    void setNavigationController(std::weak_ptr<RequestNavigation> controller) {
        navigationController_ = std::move(controller);
    }
    const std::optional<std::string>& target() const { return target_; }
    void setTarget(std::optional<std::string> target) { target_ = std::move(target); }
    const std::optional<std::string>& requester() const { return requester_; }
    void setRequester(std::optional<std::string> requester) { requester_ = std::move(requester); }

    // The screen this request belongs to (not retained: the screen holds the request).
    std::shared_ptr<ui::ViewController> requestedViewController() const override {
        return requestedViewController_.lock();
    }
    void setRequestedViewController(std::weak_ptr<ui::ViewController> screen) {
        requestedViewController_ = std::move(screen);
    }

    // Back on the requested screen: the caller gets its bare callback.
    void viewControllerPopped() override;

  protected:
    // `service` answers the requests' questions (the shared service when null).
    explicit URLRequest(service::NorvaneQAService* service) : service_(service) {}
    service::NorvaneQAService& service() const;

    // The requested screen finished: the request is no longer pending, its screen is popped
    // (without animation) when it is on top, and the navigation controller is let go. False,
    // doing nothing, when the request has already answered.
    bool finishRequestedScreen();
    // Opens "<target>?<query>" (query "lut=..." or "score=..."), or shows "Communication
    // failed." when the callback may not be opened or no program takes it. No callback:
    // nothing, no alert.
    void openResult(std::string_view query) const;
    // Opens the bare callback when it may be opened (and shows "Communication failed." when no
    // program takes it); a callback that may not be opened gets only a log line.
    void openBareCallback() const;
    bool hasCallback() const { return target_ && !target_->empty(); }
    // Whether the callback may be opened; when it may not, logs it and shows "Communication
    // failed." (so that nothing is prepared for a result that cannot be sent).
    bool checkCallback() const;

  private:
    service::NorvaneQAService* service_;
    std::weak_ptr<RequestNavigation> navigationController_;
    std::optional<std::string> target_;
    std::optional<std::string> requester_;
    std::weak_ptr<ui::ViewController> requestedViewController_;
    bool answered_ = false;
};

// The alert of a result that cannot go back to its caller: "Communication failed.", with the
// reason (a clause, as UrlOpener tells it) after "Unable to return to the calling application"
// when there is one.
void showCommunicationFailedAlert(std::string_view reason = {});

}  // namespace app
