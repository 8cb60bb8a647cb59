// The window: the top of the view tree. It holds the root view controller's view, the
// modal sheets presented over it and the alerts above those, and it turns the host's raw
// touches into touches delivered to views: hit-testing on touch down, the same view for
// the whole touch, cancel when that view leaves the window.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/ui/view.h"

namespace ui {

class AlertView;
class TextField;
class ViewController;

// Keys of the keyboard: those that edit a text field or answer an alert, Paste (Ctrl+V and
// Shift+Insert) for a field, the two edit commands for a page's text, SelectAll (Ctrl+A) and
// Copy (Ctrl+C), the keys that scroll the page in front (the arrows, Page Up, Page Down and
// Space, which go to a field first), and Quit (Ctrl+Q), which is the host's: it ends the run
// as closing the window does, and the window takes none.
enum class Key {
    Backspace,
    Delete,
    Left,
    Right,
    Up,
    Down,
    Home,
    End,
    PageUp,
    PageDown,
    Space,
    Enter,
    Escape,
    SelectAll,
    Copy,
    Paste,
    Quit
};

class Window : public View {
  public:
    explicit Window(const gfx::Rect& frame);
    ~Window() override;

    // The root controller's view fills the application frame and follows the window's size.
    void setRootViewController(std::shared_ptr<ViewController> controller);
    const std::shared_ptr<ViewController>& rootViewController() const { return root_; }

    // Host input, in window coordinates. A touch goes to the view hit on Began and stays
    // with it; Moved, Ended and Cancelled of an unknown identifier are ignored. A view that
    // does not take multiple touches gets only its first one (later ones go nowhere); while a
    // view with exclusive touch has a touch, no other view gets a new one, and it gets none
    // while other views have touches.
    void sendTouch(int identifier, TouchPhase phase, gfx::Point location, int tapCount = 1);
    // Several fingers changing at once (two fingers of a pinch moving together) make one
    // event: each view hears its own changed touches in one call per phase, began first,
    // then moved, ended and cancelled, and the event's allTouches holds every finger down.
    struct TouchInput {
        int identifier = 0;
        TouchPhase phase = TouchPhase::Began;
        gfx::Point location;
        int tapCount = 1;
    };
    void sendTouches(const std::vector<TouchInput>& changes);
    // A mouse wheel or trackpad scroll over `location`: the innermost scroll view there that
    // can move by `delta` (points the content moves; positive shows what is above and to the
    // left) moves; false when none could.
    bool scrollWheel(gfx::Point location, gfx::Size delta);
    // Cancels every touch in progress (the pointer left the host window).
    void cancelAllTouches();
    std::size_t activeTouchCount() const { return touches_.size(); }

    // The keyboard. The field with the focus (the first responder) gets typed text (UTF-8)
    // and the editing keys: Backspace and Delete, the arrows (Left and Right move the caret on
    // screen, Up and Down nothing), Home and End, Space (a space) and Paste (the clipboard's
    // text at the caret). Enter ends its editing as Return does and answers the alert in
    // front with its default button; Escape cancels the alert in front (see AlertView) or,
    // without one, takes the focus from the field, or else goes to the controller in front
    // (ViewController::performEscape: a help page closes). SelectAll and Copy go to the
    // frontmost view shown that takes edit commands (a page of text; one on a sheet before one
    // below it), but to none while an alert is in front or a field has the focus. The arrows,
    // Page Up, Page Down and Space, when no field has the focus, scroll the page in front
    // (View::performScrollCommand): the frontmost view that scrolls along the key's axis in
    // the alert, sheet or screen in front, never one behind it. Each returns false when
    // nothing took it.
    bool insertText(std::string_view text);
    bool pressKey(Key key);
    // The middle button at `location`: the text field there takes the focus and the primary
    // selection's text at its caret. False when no field (that can have the focus) is there.
    bool pastePrimarySelection(gfx::Point location);
    std::shared_ptr<TextField> focusedField() const { return focused_.lock(); }
    // Moves the focus (null: no field has it); the fields hear editing did end and begin.
    void setFocusedField(const std::shared_ptr<TextField>& field);

    // Alerts: shown above everything and modal at once (touches elsewhere are swallowed).
    // Several stack: the newest is in front, and only it is drawn until it is answered.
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
    std::shared_ptr<View> viewForNewTouch(gfx::Point location);
    // The alert, sheet or screen in front: the last of the window's subviews shown that takes
    // touches; null when none does.
    std::shared_ptr<View> frontLayer() const;
    // Offers `take` each view of the tree shown, front to back (a view's subviews stand in
    // front of it, later ones before earlier ones), until one takes it; false when none did.
    static bool offerFrontToBack(View& view, const std::function<bool(View&)>& take);
    void deliver(const std::vector<std::shared_ptr<Touch>>& changed);
    void deliver(const std::shared_ptr<Touch>& touch, TouchPhase phase);
    std::shared_ptr<ViewController> root_;
    std::map<int, std::shared_ptr<Touch>> touches_;
    std::vector<std::shared_ptr<AlertView>> alerts_;
    std::weak_ptr<TextField> focused_;
};

}  // namespace ui
