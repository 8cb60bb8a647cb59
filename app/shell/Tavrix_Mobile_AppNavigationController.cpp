/*
 * Keeps a list of pending requests beside the platform stack, so that a Back pop can answer the
 * request whose screen it removes. setTavrixDelegate prunes requests whose screens have left the
 * stack and then appends the new one. tavrixDelegate reads the newest request.
 * popViewControllerAnimated tells the top screen's request before the base pops, and
 * removeTavrixDelegate drops a request once its screen finishes.
 */
#include "app/shell/Tavrix_Mobile_AppNavigationController.h"

#include <algorithm>

namespace app {

using Request = Tavrix_Mobile_AppNavigationControllerDelegate;

std::shared_ptr<Tavrix_Mobile_AppNavigationController>
Tavrix_Mobile_AppNavigationController::create(std::shared_ptr<ui::ViewController> root) {
    auto controller = std::make_shared<Tavrix_Mobile_AppNavigationController>();
    // The root goes on without animation; a null root leaves the stack empty.
    if (root)
        controller->pushViewController(std::move(root), ui::Animated::No);
    return controller;
}

std::shared_ptr<Request> Tavrix_Mobile_AppNavigationController::tavrixDelegate() const {
    return pending_.empty() ? nullptr : pending_.back();
}

void Tavrix_Mobile_AppNavigationController::setTavrixDelegate(std::shared_ptr<Request> request) {
    // Requests whose screens have left the stack can no longer be answered by a pop.
    const auto& stack = viewControllers();
    // This also removes an earlier copy of the same request, so setting it again moves it to the
    // end rather than listing it twice.
    std::erase_if(pending_, [&](const std::shared_ptr<Request>& r) {
        const auto screen = r->requestedViewController();
        return r == request || !screen ||
               std::find(stack.begin(), stack.end(), screen) == stack.end();
    });
    if (request)
        pending_.push_back(std::move(request));
}

void Tavrix_Mobile_AppNavigationController::removeTavrixDelegate(const Request* request) {
    std::erase_if(pending_, [&](const std::shared_ptr<Request>& r) { return r.get() == request; });
}

std::shared_ptr<ui::ViewController>
Tavrix_Mobile_AppNavigationController::popViewControllerAnimated(ui::Animated animated) {
    const auto top = topViewController();
    // A stack holding only the root is not treated as a Back pop here, so no request is told.
    if (top && viewControllers().size() > 1) {
        const auto it = std::find_if(pending_.begin(), pending_.end(), [&](const auto& r) {
            return r->requestedViewController() == top;
        });
        if (it != pending_.end()) {
            // The copy keeps the request alive after it is erased. Erasing it first means its
            // callback already finds it no longer pending.
            const std::shared_ptr<Request> request = *it;
            pending_.erase(it);
            request->viewControllerPopped();
        }
    }
    return ui::NavigationController::popViewControllerAnimated(animated);
}

bool Tavrix_Mobile_AppNavigationController::shouldAutorotateToInterfaceOrientation(
    ui::InterfaceOrientation) {
    return true;
}

}  // namespace app
