#include "app/integration/URLRequest.h"

#include "app/integration/URLSyntax.h"
#include "platform/base/log.h"
#include "platform/system/url_opener.h"
#include "platform/ui/alert_view.h"
#include "service/store/NorvaneQAService.h"

namespace app {

void showCommunicationFailedAlert(std::string_view reason) {
    std::string message = "Unable to return to the calling application";
    message += reason.empty() ? std::string(".") : ": " + std::string(reason) + ".";
    ui::AlertView::showClose("Communication failed.", std::move(message));
}

namespace {

// Hands an answer to the caller's program; when none takes it (xdg-open cannot be started or
// ends with a failure), "Communication failed." says why, once that is known.
void openAnswer(const std::string& url) {
    sys::UrlOpener::openApplicationURL(
        url, [](const std::string& reason) { showCommunicationFailedAlert(reason); });
}

}  // namespace

service::NorvaneQAService& URLRequest::service() const {
    return service_ ? *service_ : service::NorvaneQAService::sharedInstance();
}

void URLRequest::viewControllerPopped() {
    if (answered_)
        return;
    answered_ = true;
    navigationController_.reset();
    openBareCallback();
}

bool URLRequest::finishRequestedScreen() {
    if (answered_)
        return false;
    answered_ = true;
    if (const auto navigation = navigationController_.lock()) {
        navigation->removeTavrixDelegate(this);
        // Only this request's own screen is popped: one pushed above it (another request, a
        // screen the user opened) stays where it is.
        const auto screen = requestedViewController_.lock();
        if (screen && navigation->topViewController() == screen)
            navigation->popViewControllerAnimated(ui::Animated::No);
        navigationController_.reset();
    }
    return true;
}

void URLRequest::openBareCallback() const {
    if (!hasCallback())
        return;
    if (!isAcceptableCallback(*target_)) {
        base::logf("callback not opened: %s", printable(*target_).c_str());
        return;
    }
    openAnswer(*target_);
}

bool URLRequest::checkCallback() const {
    if (hasCallback() && isAcceptableCallback(*target_))
        return true;
    if (hasCallback()) {
        base::logf("callback not opened: %s", printable(*target_).c_str());
        showCommunicationFailedAlert();
    }
    return false;
}

void URLRequest::openResult(std::string_view query) const {
    if (!hasCallback()) {
        base::log("the request has no callback: its result goes to no application");
        return;
    }
    if (!checkCallback())
        return;
    // "%@?lut=%@": the '?' follows the callback even when it has a query of its own.
    std::string url = *target_ + "?";
    url += query;
    if (url.size() > sys::kMaxApplicationURL || !isWellFormedURL(url)) {
        showCommunicationFailedAlert();
        return;
    }
    openAnswer(url);
}

}  // namespace app
