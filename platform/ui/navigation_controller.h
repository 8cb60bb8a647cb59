// A navigation controller: a stack of screens under a navigation bar. The bar shows the top
// screen's title (or title view), its right-hand items and, below the root, a Back button
// titled after the previous screen. Back calls popViewControllerAnimated, which subclasses
// may override (to hear that the user left a screen); pushes and pops may slide.
#pragma once

#include <memory>
#include <vector>

#include "platform/ui/navigation_bar.h"
#include "platform/ui/view_controller.h"

namespace ui {

class NavigationController : public ViewController {
  public:
    static constexpr double kPushDuration = 0.35;

    // Create with std::make_shared, then setRoot (or use create).
    NavigationController();
    static std::shared_ptr<NavigationController> create(std::shared_ptr<ViewController> root);

    void pushViewController(std::shared_ptr<ViewController> controller, Animated animated);
    // Removes the top screen (never the root) and returns it, or null at the root. The Back
    // button calls this with Animated::Yes.
    virtual std::shared_ptr<ViewController> popViewControllerAnimated(Animated animated);
    std::vector<std::shared_ptr<ViewController>> popToRootViewControllerAnimated(Animated animated);

    const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return stack_; }
    std::shared_ptr<ViewController> topViewController() const;
    // The top screen, or what it presents modally.
    std::shared_ptr<ViewController> visibleViewController() const;
    const std::shared_ptr<NavigationBar>& navigationBar();
    bool isNavigationBarHidden() const { return barHidden_; }
    // Animated, the bar slides up out of sight over the screen (or down into sight, the
    // screen making room for it once it is there).
    void setNavigationBarHidden(bool hidden, Animated animated);

    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    // Answers and forwards for the top screen.
    bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation) override;
    void willRotateToInterfaceOrientation(InterfaceOrientation to, double duration) override;
    void didRotateFromInterfaceOrientation(InterfaceOrientation from) override;

  private:
    friend class NavigationBar;
    // Which way the screens slide: a push brings the new one in from the right.
    enum class Direction { Push, Pop };
    void show(const std::shared_ptr<ViewController>& incoming,
              const std::shared_ptr<ViewController>& outgoing, Animated animated,
              Direction direction);
    void placeContent();
    void updateBar();
    bool appeared() const;

    std::vector<std::shared_ptr<ViewController>> stack_;
    std::shared_ptr<NavigationBar> bar_;
    std::shared_ptr<View> content_;
    bool barHidden_ = false;
    bool appeared_ = false;
};

}  // namespace ui
