// The window: the top of the view tree. It holds the root view controller's view, the
// modal sheets presented over it and the alerts above those, and it turns the host's raw
// touches into touches delivered to views: hit-testing on touch down, the same view for
// the whole touch, cancel when that view leaves the window.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "platform/ui/view.h"

namespace ui {

class AlertView;
class ViewController;

class Window : public View {
  public:
    explicit Window(const gfx::Rect& frame);
    ~Window() override;

    // The root controller's view fills the application frame and follows the window's size.
    void setRootViewController(std::shared_ptr<ViewController> controller);
    const std::shared_ptr<ViewController>& rootViewController() const { return root_; }

    // Host input, in window coordinates. A touch goes to the view hit on Began and stays
    // with it; Moved, Ended and Cancelled of an unknown identifier are ignored.
    void sendTouch(int identifier, TouchPhase phase, gfx::Point location, int tapCount = 1);
    // Cancels every touch in progress (the pointer left the host window).
    void cancelAllTouches();
    std::size_t activeTouchCount() const { return touches_.size(); }

    // Alerts: shown above everything and modal at once (touches elsewhere are swallowed).
    void presentAlert(const std::shared_ptr<AlertView>& alert);
    void removeAlert(const AlertView* alert);
    // The alert in front (the one that gets touches), or null.
    std::shared_ptr<AlertView> topAlert() const;
    const std::vector<std::shared_ptr<AlertView>>& alerts() const { return alerts_; }

    // Modal sheets: a container view (the sheet with what it dims) placed above the root
    // view and earlier sheets, below the alerts.
    void addSheet(const std::shared_ptr<View>& container);
    // The controllers shown at the top (the root's visible one and every presented one),
    // bottom first: they hear rotations.
    std::vector<std::shared_ptr<ViewController>> shownControllers() const;

    // Called by a view leaving the window: touches on it or below it are cancelled.
    void viewWillLeaveWindow(View& view);

  protected:
    void layoutSubviews() override;
    void drawRect(const gfx::Rect& rect) override;

  private:
    void deliver(const std::shared_ptr<Touch>& touch, TouchPhase phase);
    std::shared_ptr<ViewController> root_;
    std::map<int, std::shared_ptr<Touch>> touches_;
    std::vector<std::shared_ptr<AlertView>> alerts_;
};

}  // namespace ui
