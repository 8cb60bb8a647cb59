// An alert: a title, a message and buttons in a box over a dimmed window. The cancel
// button (when given) has index 0 and the other buttons follow from 1 in the order given
// or added (from 0 without a cancel button). show() returns at once and the alert is modal
// from that moment: it swallows every touch outside its buttons until it is answered. The
// delegate (weak) hears, in this order: will present, should enable first other button (with
// a text field, and again after every change of its text), did present; for a tapped button
// (or Enter, which presses the default button) clicked, will dismiss and did dismiss, with the
// button's index. cancel() (Escape in the window) is the system taking the alert away: the
// delegate hears only alertViewCancel. The plain text input style shows one text field under
// the message, which has the focus while the alert is up; the secure text input style shows
// the same field masked (its text drawn as bullets, see TextField::setSecureTextEntry). An
// alert answered may be shown again (from did dismiss, say): the same alert, its field as it
// was left. A message too long for the window scrolls between the title and the field or
// buttons (by finger or wheel), so that the box, its title and its buttons stay in the window.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/view.h"

namespace ui {

class AlertView;
class Button;
class Label;
class ScrollView;
class TextField;

enum class AlertViewStyle { Default, PlainTextInput, SecureTextInput };

// The alert's delegate; every method is optional. (The three button calls have their own
// names, as they share their arguments.)
class AlertViewDelegate {
  public:
    virtual ~AlertViewDelegate() = default;
    virtual void alertViewClickedButtonAtIndex(AlertView& /*alertView*/, int /*buttonIndex*/) {}
    virtual void alertViewWillDismissWithButtonIndex(AlertView& /*alertView*/,
                                                     int /*buttonIndex*/) {}
    virtual void alertViewDidDismissWithButtonIndex(AlertView& /*alertView*/, int /*buttonIndex*/) {
    }
    virtual void alertViewCancel(AlertView& /*alertView*/) {}
    virtual void willPresentAlertView(AlertView& /*alertView*/) {}
    virtual void didPresentAlertView(AlertView& /*alertView*/) {}
    // Whether the first button after the cancel button may be pressed.
    virtual bool alertViewShouldEnableFirstOtherButton(AlertView& /*alertView*/) { return true; }
};

class AlertView : public View {
  public:
    // An empty cancel title means no cancel button.
    AlertView(std::string title, std::string message, std::weak_ptr<AlertViewDelegate> delegate,
              std::string cancelButtonTitle, std::vector<std::string> otherButtonTitles = {});

    const std::string& title() const { return title_; }
    void setTitle(std::string title);
    const std::string& message() const { return message_; }
    void setMessage(std::string message);
    std::shared_ptr<AlertViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<AlertViewDelegate> delegate) { delegate_ = std::move(delegate); }

    AlertViewStyle alertViewStyle() const { return style_; }
    void setAlertViewStyle(AlertViewStyle style);
    // The text field of the two text input styles (index 0); null otherwise.
    std::shared_ptr<TextField> textFieldAtIndex(int index) const;

    // Adds a button at the end; returns its index.
    int addButtonWithTitle(std::string title);
    int numberOfButtons() const { return static_cast<int>(buttonTitles_.size()); }
    // 0 with a cancel button, -1 without.
    int cancelButtonIndex() const { return hasCancel_ ? 0 : -1; }
    int firstOtherButtonIndex() const;
    std::string buttonTitleAtIndex(int index) const;

    // Puts the alert on screen over everything, modal at once, and returns.
    void show();
    // Shows a failure as the user is told of one: a title, a message and one "Close" button,
    // no delegate. Returns the alert shown, for tests.
    static std::shared_ptr<AlertView> showClose(std::string title, std::string message);
    bool isVisible() const { return visible_; }
    // Takes the alert down as the answer `buttonIndex`: the delegate hears will dismiss and
    // did dismiss (a tap on a button also sends clicked first).
    void dismissWithClickedButtonIndex(int buttonIndex, Animated animated);
    // The system takes the alert down (Escape): the delegate hears alertViewCancel only.
    void cancel();
    // The button Enter presses: the first other button when there is one (if it is enabled),
    // else the cancel button; -1 when neither.
    int defaultButtonIndex() const;
    // Answers with the default button as a tap would; false when there is none.
    bool pressDefaultButton();
    // The on-screen button for an index (null when not shown), for hosts and tests.
    std::shared_ptr<Button> buttonAtIndex(int index) const;
    // The box in the alert's coordinates, for hosts and tests.
    gfx::Rect boxFrame() const { return boxRect(); }
    // While the message is too long for the window: the scroll view between the title and
    // the field or buttons that shows it, and the label in it that holds the whole message;
    // both null while the message fits the box and is drawn in it.
    const std::shared_ptr<ScrollView>& messageScrollView() const { return messageScroll_; }
    const std::shared_ptr<Label>& messageLabel() const { return messageLabel_; }

    // Swallows touches that miss the buttons.
    void touchesBegan(const TouchSet&, const Event&) override {}
    void touchesMoved(const TouchSet&, const Event&) override {}
    void touchesEnded(const TouchSet&, const Event&) override {}
    void touchesCancelled(const TouchSet&, const Event&) override {}

  protected:
    void layoutSubviews() override;
    void drawRect(const gfx::Rect& rect) override;

  private:
    // The heights the box is made of: the title's and the message's (each with the gap below
    // it) and the message's shown part, which is less than all of it when the whole box would
    // not fit the window.
    struct Heights {
        float title = 0;
        float message = 0;
        float shownMessage = 0;
        float box = 0;
    };
    Heights heights() const;
    gfx::Rect boxRect() const;
    gfx::Rect boxRect(const Heights& h) const;
    static float messageBottom(const gfx::Rect& box, const Heights& h);
    void layoutMessage(const gfx::Rect& box, const Heights& h);
    void buttonTapped(int index);
    void updateFirstOtherButton();
    void takeDown();
    std::string title_;
    std::string message_;
    std::weak_ptr<AlertViewDelegate> delegate_;
    std::vector<std::string> buttonTitles_;
    bool hasCancel_ = false;
    bool visible_ = false;
    std::vector<std::shared_ptr<Button>> buttons_;
    AlertViewStyle style_ = AlertViewStyle::Default;
    std::shared_ptr<TextField> field_;
    bool firstOtherEnabled_ = true;
    bool fieldWired_ = false;
    std::shared_ptr<ScrollView> messageScroll_;
    std::shared_ptr<Label> messageLabel_;
};

}  // namespace ui
