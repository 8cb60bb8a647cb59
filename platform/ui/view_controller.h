// A screen controller: owns one root view (made on first use by loadView, then viewDidLoad),
// hears when it appears and disappears and when the screen rotates, carries the navigation
// item its navigation controller's bar shows, and presents other controllers modally.
// Controllers are shared objects; create them with std::make_shared. Main thread only.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/application.h"
#include "platform/ui/navigation_item.h"
#include "platform/ui/responder.h"
#include "platform/ui/view.h"

namespace ui {

class NavigationController;

enum class ModalPresentationStyle { FullScreen, PageSheet, FormSheet, CurrentContext };
enum class ModalTransitionStyle { CoverVertical, FlipHorizontal, CrossDissolve, PartialCurl };

// Where a form sheet stands in a window of `bounds`: 540 x 620 points, centred; in a window too
// small for that, as much of it as fits below the status bar with a margin of 10 points all
// round, so that its top and its foot are always in sight. It follows the window's size.
gfx::Rect formSheetFrame(const gfx::Rect& bounds);

class ViewController : public Responder, public std::enable_shared_from_this<ViewController> {
  public:
    ViewController();
    ~ViewController() override;
    ViewController(const ViewController&) = delete;
    ViewController& operator=(const ViewController&) = delete;

    // The root view, loaded on first ask (loadView, then viewDidLoad).
    std::shared_ptr<View> view();
    bool isViewLoaded() const { return view_ != nullptr; }
    // Replaces the root view (null unloads it; the next view() loads it again).
    void setView(std::shared_ptr<View> view);

    const std::string& title() const { return title_; }
    // Also the navigation item's title.
    void setTitle(std::string title);
    NavigationItem& navigationItem() { return navigationItem_; }
    // The navigation controller whose stack holds this controller, or null.
    std::shared_ptr<NavigationController> navigationController() const {
        return navigationController_.lock();
    }

    // Life cycle hooks; the defaults do nothing.
    virtual void loadView();  // default: a plain view of the application frame's size
    virtual void viewDidLoad() {}
    virtual void viewDidUnload() {}
    virtual void viewWillAppear(bool /*animated*/) {}
    virtual void viewDidAppear(bool /*animated*/) {}
    virtual void viewWillDisappear(bool /*animated*/) {}
    virtual void viewDidDisappear(bool /*animated*/) {}
    // Unloads the view when it is not in a window, after calling viewDidUnload.
    virtual void didReceiveMemoryWarning();

    // Rotation: asked before the shown controllers hear the two callbacks around the size
    // change. The default allows portrait only.
    virtual bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation);
    virtual void willRotateToInterfaceOrientation(InterfaceOrientation /*to*/,
                                                  double /*duration*/) {}
    virtual void didRotateFromInterfaceOrientation(InterfaceOrientation /*from*/) {}
    InterfaceOrientation interfaceOrientation() const;

    // Modal presentation. The presented controller's view appears over everything shown
    // (a form sheet: formSheetFrame over a dimmed window), modal at once. Animated,
    // it comes by its transition on the clock (a cover rises from the bottom, a flip unfolds
    // from its middle, a dissolve fades in) and leaves the same way. A presented controller
    // may present another: a sheet over a sheet covers the one below under the same dimming.
    // Dismissing a controller that presents another removes the presented ones; dismissing
    // one that presents nothing removes itself from its presenter.
    void presentModalViewController(std::shared_ptr<ViewController> controller, Animated animated);
    void dismissModalViewControllerAnimated(Animated animated);
    std::shared_ptr<ViewController> modalViewController() const { return presented_; }
    // The controller that presented this one (or, for one in a navigation stack, the
    // navigation controller), or null.
    std::shared_ptr<ViewController> parentViewController() const;
    ModalPresentationStyle modalPresentationStyle() const { return presentationStyle_; }
    void setModalPresentationStyle(ModalPresentationStyle style) { presentationStyle_ = style; }
    ModalTransitionStyle modalTransitionStyle() const { return transitionStyle_; }
    void setModalTransitionStyle(ModalTransitionStyle style) { transitionStyle_ = style; }

    // The Escape key while this controller is in front and neither an alert nor a field has
    // the keyboard (Window::pressKey): a controller that goes away on Escape (a help page)
    // dismisses itself and answers true. The default keeps it on screen (false).
    virtual bool performEscape() { return false; }

    Responder* nextResponder() const override;

  private:
    friend class NavigationController;
    friend class Window;
    std::shared_ptr<View> view_;
    std::string title_;
    NavigationItem navigationItem_;
    std::weak_ptr<NavigationController> navigationController_;
    std::shared_ptr<ViewController> presented_;
    std::weak_ptr<ViewController> presenting_;
    bool dimsBehind() const;  // a controller that presents this one already dims the window
    std::shared_ptr<View> sheetContainer_;  // while presented: what covers the window
    std::shared_ptr<View> sheetView_;       // the sheet (or the view) the transition moves
    std::shared_ptr<View> sheetDim_;        // the dimming behind a sheet, when this one dims
    ModalPresentationStyle presentationStyle_ = ModalPresentationStyle::FullScreen;
    ModalTransitionStyle transitionStyle_ = ModalTransitionStyle::CoverVertical;
};

}  // namespace ui
