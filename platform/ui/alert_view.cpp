/*
 * Shows a modal alert as a view over the whole window: a centred box with a title, a message, an
 * optional text field and buttons. The button titles are kept with the cancel title first when one
 * is given. The buttons themselves are rebuilt at each show and exist only after it. heights()
 * decides the box's size and whether the message scrolls, and layoutSubviews and drawRect both
 * work from it, so they agree. The delegate is held weakly and hears of presentation, button taps,
 * cancel and dismissal. Cancel and dismissal both end in takeDown, and callers keep a strong
 * reference to the alert while the delegate runs.
 */
#include "platform/ui/alert_view.h"

#include <algorithm>
#include <cmath>

#include "platform/base/log.h"
#include "platform/gfx/font.h"
#include "platform/ui/application.h"
#include "platform/ui/button.h"
#include "platform/ui/label.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/text_field.h"
#include "platform/ui/window.h"

namespace ui {

namespace {

constexpr float kBoxWidth = 284;
constexpr float kMargin = 16;
constexpr float kButtonHeight = 44;
constexpr float kButtonGap = 8;
constexpr float kFieldGap = 8;
// Kept between a box as high as the window allows and the window's top and bottom edges.
constexpr float kWindowMargin = 10;
// A message that scrolls shows at least this many of its lines.
constexpr float kMinimumShownLines = 3;

gfx::Font titleFont() {
    return gfx::Font::boldSystem(18);
}
gfx::Font messageFont() {
    return gfx::Font::system(16);
}

gfx::TextLayout textLayout(const std::string& text, const gfx::Font& font) {
    gfx::TextLayout layout(text, font);
    // The text width is the box width less both margins: 284 - 32 = 252.
    layout.setWidth(kBoxWidth - 2 * kMargin);
    layout.setAlignment(gfx::TextAlignment::Center);
    layout.setLineBreak(gfx::LineBreak::WordWrap);
    return layout;
}

// A button of an alert: a translucent box with a white title.
class AlertButton : public Button {
  public:
    explicit AlertButton(bool cancel) : Button(ButtonType::Custom), cancel_(cancel) {
        setTitleFont(gfx::Font::boldSystem(18));
        setTitleColor(gfx::Color::white());
    }

  protected:
    void drawRect(const gfx::Rect& rect) override {
        gfx::Context& c = *currentGraphicsContext();
        const gfx::Rect b = bounds().insetBy(0.5f, 0.5f);
        const float r = 6;
        c.beginPath();
        c.addRoundedRect(b, r);
        // A highlighted button is lightest. The cancel button is darker than the others: a shade
        // of 0.3 gives the colour (0.18, 0.21, 0.45).
        const float shade = isHighlighted() ? 0.45f : (cancel_ ? 0.18f : 0.3f);
        c.setFillColor(gfx::Color::rgb(shade * 0.6f, shade * 0.7f, shade + 0.15f, 0.95f));
        c.setStrokeColor(gfx::Color::grey(1, 0.5f));
        c.setLineWidth(1);
        c.drawPath(gfx::PathDrawingMode::FillStroke);
        // The base class draws the title over the box just filled.
        Button::drawRect(rect);
    }

  private:
    bool cancel_;
};

}  // namespace

AlertView::AlertView(std::string title, std::string message,
                     std::weak_ptr<AlertViewDelegate> delegate, std::string cancelButtonTitle,
                     std::vector<std::string> otherButtonTitles)
    : title_(std::move(title)), message_(std::move(message)), delegate_(std::move(delegate)) {
    // An empty cancel title means no cancel button, and the other titles then start at index 0.
    if (!cancelButtonTitle.empty()) {
        hasCancel_ = true;
        buttonTitles_.push_back(std::move(cancelButtonTitle));
    }
    for (auto& t : otherButtonTitles) {
        buttonTitles_.push_back(std::move(t));
    }
}

void AlertView::setTitle(std::string title) {
    title_ = std::move(title);
    setNeedsLayout();
    setNeedsDisplay();
}

void AlertView::setMessage(std::string message) {
    message_ = std::move(message);
    setNeedsLayout();
    setNeedsDisplay();
}

void AlertView::setAlertViewStyle(AlertViewStyle style) {
    style_ = style;
    if (style == AlertViewStyle::Default) {
        if (field_) {
            field_->removeFromSuperview();
            // Clearing fieldWired_ lets a new field get its EditingChanged action at the next
            // show.
            field_.reset();
            fieldWired_ = false;
        }
    } else {
        if (!field_) {
            // The field is made once and kept when the style switches between plain and secure
            // input.
            field_ = std::make_shared<TextField>(
                gfx::Rect{0, 0, kBoxWidth - 2 * kMargin, TextField::kHeight});
        }
        field_->setSecureTextEntry(style == AlertViewStyle::SecureTextInput);
    }
    setNeedsLayout();
    setNeedsDisplay();
}

std::shared_ptr<TextField> AlertView::textFieldAtIndex(int index) const {
    // There is at most one field, at index 0.
    return index == 0 ? field_ : nullptr;
}

int AlertView::addButtonWithTitle(std::string title) {
    buttonTitles_.push_back(std::move(title));
    // A button added while the alert is visible appears only at the next show, because buttons are
    // built there.
    return static_cast<int>(buttonTitles_.size()) - 1;
}

int AlertView::firstOtherButtonIndex() const {
    const int first = hasCancel_ ? 1 : 0;
    // -1 when numberOfButtons() ends at or before the first non-cancel position.
    return first < numberOfButtons() ? first : -1;
}

std::string AlertView::buttonTitleAtIndex(int index) const {
    if (index < 0 || index >= numberOfButtons()) {
        return {};
    }
    return buttonTitles_[static_cast<std::size_t>(index)];
}

std::shared_ptr<Button> AlertView::buttonAtIndex(int index) const {
    // Null before the first show, when buttons_ is still empty.
    if (index < 0 || index >= static_cast<int>(buttons_.size())) {
        return nullptr;
    }
    return buttons_[static_cast<std::size_t>(index)];
}

std::shared_ptr<AlertView> AlertView::showClose(std::string title, std::string message) {
    auto alert = std::make_shared<AlertView>(std::move(title), std::move(message),
                                             std::weak_ptr<AlertViewDelegate>(), "Close");
    alert->show();
    return alert;
}

void AlertView::show() {
    const auto& window = Application::shared().window();
    // A visible alert is not shown twice.
    if (visible_) {
        return;
    }
    if (!window) {
        base::log("ui: an alert was shown with no window");
        return;
    }
    // The alert must be owned by a shared_ptr, because shared_from_this is needed here.
    auto self = std::static_pointer_cast<AlertView>(shared_from_this());
    // The buttons are rebuilt on each show, so titles added since the last show are included.
    for (auto& b : buttons_) {
        b->removeFromSuperview();
    }
    buttons_.clear();
    for (int i = 0; i < numberOfButtons(); ++i) {
        auto button = std::make_shared<AlertButton>(hasCancel_ && i == 0);
        button->setTitle(buttonTitles_[static_cast<std::size_t>(i)]);
        // The action holds the alert weakly, so that the alert, its button and the action do not
        // keep one another alive.
        std::weak_ptr<AlertView> weak = self;
        button->addAction(
            [weak, i](Control&, const Event*) {
                if (auto alert = weak.lock()) {
                    alert->buttonTapped(i);
                }
            },
            TouchUpInside);
        buttons_.push_back(button);
        addSubview(button);
    }
    visible_ = true;
    auto delegate = delegate_.lock();
    if (delegate) {
        // Called before the alert is in the window, so the delegate can still change it.
        delegate->willPresentAlertView(*this);
    }
    window->presentAlert(self);
    if (field_) {
        addSubview(field_);
        // fieldWired_ keeps repeated shows from adding a second EditingChanged action to the same
        // field.
        if (!fieldWired_) {
            fieldWired_ = true;
            std::weak_ptr<AlertView> weak = self;
            field_->addAction(
                [weak](Control&, const Event*) {
                    if (auto alert = weak.lock()) {
                        alert->updateFirstOtherButton();
                    }
                },
                EditingChanged);
        }
        // The first other button is enabled or disabled at once, before any edit.
        updateFirstOtherButton();
    }
    setNeedsLayout();
    // Laid out now, so that messageScroll_ exists before its indicators are flashed.
    layoutIfNeeded();
    setNeedsDisplay();
    if (messageScroll_) {
        messageScroll_->flashScrollIndicators();  // the message goes on below
    }
    if (field_) {
        field_->becomeFirstResponder();
    }
    if (delegate) {
        delegate->didPresentAlertView(*this);
    }
}

void AlertView::updateFirstOtherButton() {
    auto delegate = delegate_.lock();
    // With no delegate, the button is always enabled.
    firstOtherEnabled_ = !delegate || delegate->alertViewShouldEnableFirstOtherButton(*this);
    const int first = hasCancel_ ? 1 : 0;
    // Nothing changes when no button follows the cancel button, because firstOtherButtonIndex is
    // then -1.
    if (auto button = buttonAtIndex(first); button && first == firstOtherButtonIndex()) {
        button->setEnabled(firstOtherEnabled_);
    }
}

int AlertView::defaultButtonIndex() const {
    const int first = firstOtherButtonIndex();
    // With cancel and OK buttons, a disabled OK gives -1, so pressDefaultButton does nothing. Only
    // when there is no other button is the default cancelButtonIndex().
    if (first >= 0 && first != cancelButtonIndex()) {
        return firstOtherEnabled_ ? first : -1;
    }
    return cancelButtonIndex();
}

bool AlertView::pressDefaultButton() {
    const int index = defaultButtonIndex();
    if (!visible_ || index < 0) {
        return false;
    }
    buttonTapped(index);
    return true;
}

void AlertView::cancel() {
    if (!visible_) {
        return;
    }
    // self keeps the alert alive through the delegate call and takeDown, which can drop the
    // window's reference.
    auto self = shared_from_this();
    if (auto delegate = delegate_.lock()) {
        delegate->alertViewCancel(*this);
    }
    takeDown();
}

AlertView::Heights AlertView::heights() const {
    Heights h;
    if (!title_.empty()) {
        // 8 is the gap below each text block.
        h.title = textLayout(title_, titleFont()).size().height + 8;
    }
    if (!message_.empty()) {
        h.message = textLayout(message_, messageFont()).size().height + 8;
    }
    const int n = numberOfButtons();
    // Two buttons share one row; any other count takes one row per button.
    const int rows = n == 2 ? 1 : n;
    const float field = field_ ? TextField::kHeight + kFieldGap : 0;
    // One row gives 8 + 44 + 0 + 16 = 68; three rows give 8 + 132 + 16 + 16 = 172.
    const float buttons = 8 + rows * kButtonHeight + std::max(0, rows - 1) * kButtonGap + kMargin;
    auto boxHeight = [&](float shownMessage) {
        float height = kMargin;
        height += h.title;
        height += shownMessage;
        height += field;
        height += buttons;
        return height;
    };
    h.shownMessage = h.message;
    // Too high for the window: the message gives up what the box must lose, down to a few
    // lines, and scrolls.
    const float room = bounds().height() - 2 * kWindowMargin;
    if (boxHeight(h.message) > room && h.message > 0) {
        const float fewest =
            std::min(h.message, kMinimumShownLines * messageFont().lineHeight() + 8);
        // With title 30, no field and one row, boxHeight(0) is 114. In a 380 room, a 500-high
        // message shows 266, unless three lines need more. The box can then be taller than the
        // room.
        h.shownMessage = std::max(fewest, std::floor(room - boxHeight(0)));
    }
    h.box = boxHeight(h.shownMessage);
    return h;
}

gfx::Rect AlertView::boxRect() const {
    return boxRect(heights());
}

gfx::Rect AlertView::boxRect(const Heights& h) const {
    const float height = h.box;
    const gfx::Rect b = bounds();
    // Centred and rounded to whole points. The height is rounded up, so the box never falls short
    // of its contents.
    return {std::round((b.width() - kBoxWidth) / 2), std::round((b.height() - height) / 2),
            kBoxWidth, std::ceil(height)};
}

float AlertView::messageBottom(const gfx::Rect& box, const Heights& h) {
    // The field's top is the bottom of the shown message.
    return box.minY() + kMargin + h.title + h.shownMessage;
}

void AlertView::layoutMessage(const gfx::Rect& box, const Heights& h) {
    // When the whole message fits, the scroller goes and drawRect draws the message again.
    if (h.shownMessage >= h.message) {
        if (messageScroll_) {
            messageScroll_->removeFromSuperview();
            messageScroll_.reset();
            messageLabel_.reset();
            setNeedsDisplay();  // the message is drawn in the box again
        }
        return;
    }
    const float width = kBoxWidth - 2 * kMargin;
    if (!messageScroll_) {
        messageScroll_ = std::make_shared<ScrollView>();
        messageLabel_ = std::make_shared<Label>();
        messageLabel_->setBackgroundColor(gfx::Color::clear());
        messageLabel_->setTextColor(gfx::Color::white());
        messageLabel_->setFont(messageFont());
        messageLabel_->setTextAlignment(gfx::TextAlignment::Center);
        messageLabel_->setNumberOfLines(0);
        messageLabel_->setLineBreakMode(gfx::LineBreak::WordWrap);
        messageScroll_->addSubview(messageLabel_);
        addSubview(messageScroll_);
        setNeedsDisplay();  // the box no longer draws the message itself
    }
    messageLabel_->setText(message_);
    // The gap below the message stays below the scrolling part.
    const float textHeight = h.message - 8;
    messageLabel_->setFrame({0, 0, width, std::ceil(textHeight)});
    messageScroll_->setFrame(
        {box.x() + kMargin, box.minY() + kMargin + h.title, width, std::floor(h.shownMessage - 8)});
    messageScroll_->setContentSize({width, std::ceil(textHeight)});
}

void AlertView::layoutSubviews() {
    const Heights h = heights();
    const gfx::Rect box = boxRect(h);
    layoutMessage(box, h);
    if (field_) {
        field_->setFrame({box.x() + kMargin, std::round(messageBottom(box, h)),
                          kBoxWidth - 2 * kMargin, TextField::kHeight});
    }
    // Counts built buttons rather than titles, so nothing is laid out before show.
    const int n = static_cast<int>(buttons_.size());
    const float inner = kBoxWidth - 2 * kMargin;
    const float top =
        box.maxY() - kMargin - (n == 2 ? kButtonHeight : n * kButtonHeight + (n - 1) * kButtonGap);
    for (int i = 0; i < n; ++i) {
        gfx::Rect frame;
        if (n == 2) {
            // Side by side: the cancel button on the left.
            const float w = (inner - kButtonGap) / 2;
            // Each width is (252 - 8) / 2 = 122, so the second button starts 130 to the right of
            // the first.
            frame = {box.x() + kMargin + i * (w + kButtonGap), top, w, kButtonHeight};
        } else {
            frame = {box.x() + kMargin, top + i * (kButtonHeight + kButtonGap), inner,
                     kButtonHeight};
        }
        buttons_[static_cast<std::size_t>(i)]->setFrame(frame);
    }
}

void AlertView::drawRect(const gfx::Rect&) {
    gfx::Context& c = *currentGraphicsContext();
    // Dims the whole window behind the box.
    c.setFillColor(gfx::Color::grey(0, 0.4f));
    c.fillRect(bounds());
    const gfx::Rect box = boxRect().insetBy(0.5f, 0.5f);
    const float r = 10;
    c.beginPath();
    c.addRoundedRect(box, r);
    c.setFillColor(gfx::Color::rgb(0.05f, 0.11f, 0.30f, 0.92f));
    c.setStrokeColor(gfx::Color::white());
    c.setLineWidth(2);
    c.drawPath(gfx::PathDrawingMode::FillStroke);
    // The same arithmetic as heights (text height + 8), so the drawn text matches the laid-out
    // field and scroller.
    float y = box.minY() + kMargin;
    c.setFillColor(gfx::Color::white());
    if (!title_.empty()) {
        auto layout = textLayout(title_, titleFont());
        layout.draw(c, {box.minX() + kMargin, y});
        y += layout.size().height + 8;
    }
    // A scrolling message is drawn by its label, not here.
    if (!message_.empty() && !messageScroll_) {
        auto layout = textLayout(message_, messageFont());
        layout.draw(c, {box.minX() + kMargin, y});
    }
}

void AlertView::buttonTapped(int index) {
    auto self = shared_from_this();
    if (auto delegate = delegate_.lock()) {
        // The delegate hears of the tap before the will and did dismissal calls.
        delegate->alertViewClickedButtonAtIndex(*this, index);
    }
    dismissWithClickedButtonIndex(index, Animated::Yes);
}

void AlertView::takeDown() {
    visible_ = false;
    // The alert's own window when it is in one; otherwise the application's window.
    if (Window* window = this->window()) {
        window->removeAlert(this);
    } else if (const auto& w = Application::shared().window()) {
        w->removeAlert(this);
    }
}

void AlertView::dismissWithClickedButtonIndex(int buttonIndex, Animated) {
    // Dismissing an alert that is not visible does nothing and tells the delegate nothing.
    if (!visible_) {
        return;
    }
    auto self = shared_from_this();
    auto delegate = delegate_.lock();  // held for the three calls
    if (delegate) {
        delegate->alertViewWillDismissWithButtonIndex(*this, buttonIndex);
    }
    takeDown();
    if (delegate) {
        delegate->alertViewDidDismissWithButtonIndex(*this, buttonIndex);
    }
}

}  // namespace ui
