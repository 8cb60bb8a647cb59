/*
 * Runs the eight-step visual calibration on a single view. Each "Next" stores the slider's level
 * into the entry the step works on and moves on, setting the next step's dither levels, slider
 * range and start value. After the last step, an alert either accepts the run through
 * acceptCalibration or starts it over. The slider, the ±1 buttons and taps on the adjust field all
 * change the level through showLevel, which keeps the slider and the field in step. Slider drags
 * go through drag_, which is armed on touch down, asked for a value on each drag, and whose last
 * value is restored on release. The layout is recomputed from calibrationLayout on every layout
 * pass and every draw.
 */
#include "service/calibration/CalibrationView.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "platform/base/log.h"
#include "platform/ui/image.h"
#include "service/calibration/CalibrationAcceptance.h"
#include "service/store/NorvaneQAService.h"

namespace service {

namespace {

constexpr const char* kTextBlackStep =
    "Adjust the slider or push +/-1 until the square in the red box disappears.\n"
    "The square on the right should remain slightly visible.\n"
    "Then press Next to continue.";
constexpr const char* kTextWhiteStep =
    "Adjust the slider or push +/-1 until the square in the red box disappears.\n"
    "The square on the left should remain slightly visible.\n"
    "Then press Next to continue.";
constexpr const char* kTextDitherStep =
    "Adjust the slider or push +/-1 until the square in the red box disappears against its "
    "background.\n"
    "The squares on the left and right will remain slightly visible.\n"
    "Then press Next to continue.";
constexpr const char* kInconsistentMatchesMessage =
    "These matches are inconsistent: the levels may not fall from black to white, and white "
    "must be brighter than black. The data cannot be used; please start again.";
constexpr const char* kTextFineTune =
    "For fine-grained control over the slider's position, drag your finger towards the bottom "
    "of the screen.";

// The explanation panel of the first four steps; later steps have none.
struct Explanation {
    const char* picture;
    const char* text;
};
// Indexed by step: steps 0 to 3 have a panel, and the fourth step shows the fine-tune hint in
// place of the dither text.
constexpr std::array<Explanation, 4> kExplanations{{
    {"calibration_guide1.png", kTextBlackStep},
    {"calibration_guide2.png", kTextWhiteStep},
    {"calibration_guide3.png", kTextDitherStep},
    {"calibration_guide3_finetune.png", kTextFineTune},
}};

// The explanation text's size: six lines of the longest text fit beside the guide picture.
constexpr float kExplanationFontSize = 13;
constexpr float kExplanationTextWidth = 270;
// Room kept between the end of the explanation text and the panel's right border.
constexpr float kExplanationRightInset = 5;
constexpr double kExplanationFadeSeconds = 1.0;

// A picture of this screen: kept with the screen's other resources in the bundle's
// "calibration" folder (or at the bundle's top level, where an installation may put it).
ui::ImagePtr picture(const char* name) {
    // The "calibration" folder is tried first, then the bundle's top level; the result is null
    // when neither holds the picture.
    if (ui::ImagePtr image = ui::Image::named(std::string("calibration/") + name)) {
        return image;
    }
    return ui::Image::named(name);
}

std::shared_ptr<ui::Button> makeButton(const char* title, const char* background) {
    auto button = ui::Button::buttonWithType(ui::ButtonType::Custom);
    button->setBackgroundImage(picture(background));
    button->setTitle(title);
    return button;
}

// Sets a slider's range whichever way it moves, so neither end is pushed by the other.
void setRange(ui::Slider& slider, float minimum, float maximum) {
    // When the new minimum lies above the current maximum, setting it first would leave a moment
    // with minimum above maximum, so the maximum goes first. For example, moving from 0..255 to
    // 300..500 sets 500 before 300.
    if (minimum > slider.maximumValue()) {
        slider.setMaximumValue(maximum);
        slider.setMinimumValue(minimum);
    } else {
        slider.setMinimumValue(minimum);
        slider.setMaximumValue(maximum);
    }
}

}  // namespace

std::shared_ptr<CalibrationView> CalibrationView::create(NorvaneQAService* service) {
    auto view = std::make_shared<CalibrationView>();
    // Set before initCalibration, which may already reach the service. A null pointer falls back
    // to the shared instance in service().
    view->service_ = service;
    view->initCalibration();
    return view;
}

CalibrationView::CalibrationView() : ui::View(gfx::Rect{}) {}

NorvaneQAService& CalibrationView::service() const {
    return service_ != nullptr ? *service_ : NorvaneQAService::sharedInstance();
}

void CalibrationView::initCalibration() {
    setBackgroundColor(gfx::Color::black());
    // Every entry starts at its start guess.
    calibrationPoints_ = CalibrationPoints();

    m_Slider = std::make_shared<ui::Slider>();
    m_Slider->setContinuous(true);
    addSubview(m_Slider);
    // A release outside runs upInOutside before touchDown: they were added in this order.
    m_Slider->addTarget(this, &CalibrationView::dragInOutside,
                        ui::TouchDragInside | ui::TouchDragOutside);
    m_Slider->addTarget(this, &CalibrationView::upInOutside,
                        ui::TouchUpInside | ui::TouchUpOutside);
    // Also bound to TouchUpOutside, so after upInOutside restores the last dragged value, drag_ is
    // re-armed from it.
    m_Slider->addTarget(this, &CalibrationView::touchDown, ui::TouchDown | ui::TouchUpOutside);

    m_adjustView = std::make_shared<AdjustFieldView>();
    addSubview(m_adjustView);

    m_oneUpButton = makeButton("+1", "button_small.png");
    m_oneUpButton->addTarget(this, &CalibrationView::oneUpButtonRelease, ui::TouchUpInside);
    addSubview(m_oneUpButton);
    m_oneDownButton = makeButton("-1", "button_small.png");
    m_oneDownButton->addTarget(this, &CalibrationView::oneDownButtonRelease, ui::TouchUpInside);
    addSubview(m_oneDownButton);
    m_setPointButton = makeButton("Next", "button_wide.png");
    m_setPointButton->addTarget(this, &CalibrationView::setCalibrationPoint, ui::TouchUpInside);
    addSubview(m_setPointButton);

    // The panel starts empty. Its border starts at the same empty frame and resizes with it, so it
    // always matches the panel.
    m_explanationView = std::make_shared<ui::View>(gfx::Rect{0, 0, 0, 0});
    addSubview(m_explanationView);
    // The frame starts empty with the empty panel, so that it follows the panel exactly.
    ui::ImagePtr borderPicture = picture("calibration_guide_border.png");
    auto border = std::make_shared<ui::ImageView>(
        borderPicture ? borderPicture->stretchableImage(30, 30) : nullptr);
    border->setFrame({0, 0, 0, 0});
    border->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    m_explanationView->addSubview(border);

    m_explanationImage = std::make_shared<ui::ImageView>(picture(kExplanations[0].picture));
    const gfx::Size guide =
        m_explanationImage->image() ? m_explanationImage->image()->size() : gfx::Size{};
    // The guide picture sits at its own size, 20 points in from the panel's corner; a missing
    // picture gives it zero size. The label starts 50 points to the picture's right.
    m_explanationImage->setFrame({20, 20, guide.width, guide.height});
    m_explanationView->addSubview(m_explanationImage);

    m_explanationLabel = std::make_shared<ui::Label>(
        gfx::Rect{guide.width + 50, 20, kExplanationTextWidth, guide.height});
    m_explanationLabel->setBackgroundColor(gfx::Color::clear());
    m_explanationLabel->setTextColor(gfx::Color::grey(0.5f));
    m_explanationLabel->setFont(gfx::Font::system(kExplanationFontSize));
    m_explanationLabel->setNumberOfLines(6);
    m_explanationLabel->setText(kExplanations[0].text);
    m_explanationView->addSubview(m_explanationLabel);

    // The label's frame is already set, so its right edge can size the explanation panel.
    scaleElementsInView();
    // Set to -1 so that the pre-increment in displayNextCalibrationPoint lands on step 0.
    calibrationPointIndex_ = -1;
    displayNextCalibrationPoint();
}

void CalibrationView::displayNextCalibrationPoint() {
    const int32_t k = ++calibrationPointIndex_;

    if (k < static_cast<int32_t>(kExplanations.size())) {
        // Visible again at full alpha, even after an earlier fade.
        showExplanationView();
        m_explanationImage->setImage(picture(kExplanations[static_cast<size_t>(k)].picture));
        m_explanationLabel->setText(kExplanations[static_cast<size_t>(k)].text);
    } else {
        m_explanationView->setHidden(true);
    }

    m_adjustView->setCalibrationPointIndex(k);
    const CalibrationPointsEntry& e = calibrationPoints_.getSortedEntry(k);
    // Black and white are matched against plain squares, with a range centred on 0 and on
    // 255 so the user can go below black and above white.
    if (k == 0) {
        m_adjustView->setDitherPatternLevel1(0, 0);
        // The start guess of 0 sits near the middle of -127..128.
        setRange(*m_Slider, -127, 128);
    } else if (k == 1) {
        m_adjustView->setDitherPatternLevel1(255, 255);
        // The start guess of 255 sits near the middle of 127..382.
        setRange(*m_Slider, 127, 382);
    } else {
        // The dither uses the entries named by low and high, which earlier steps have already
        // matched. For example, the 75 % step (step 3) uses entries 5 and 7: the 50 % level from
        // step 2 and white from step 1.
        m_adjustView->setDitherPatternLevel1(
            static_cast<float>(calibrationPoints_.getEntry(e.low).value),
            static_cast<float>(calibrationPoints_.getEntry(e.high).value));
        setRange(*m_Slider, 0, 255);
    }
    // The entry's start guess, which is fresh after a restart.
    const auto start = static_cast<float>(e.value);
    m_Slider->setValue(start);
    m_adjustView->setPatternLevel(start);
    // Redraws the caption, whose step number has changed.
    setNeedsDisplay();
}

void CalibrationView::setCalibrationPoint() {
    CalibrationPointsEntry& e = calibrationPoints_.getSortedEntry(calibrationPointIndex_);
    // A NaN slider value keeps the level stored before.
    e.value = storedLevel(m_Slider->value(), e.value);
    // count() - 1 is 7: after step 7, the alert follows instead of a next step.
    if (calibrationPointIndex_ < calibrationPoints_.count() - 1) {
        displayNextCalibrationPoint();
        return;
    }
    auto self = std::static_pointer_cast<CalibrationView>(shared_from_this());
    // The aliasing pointer shares the view's ownership, so this weak delegate expires together
    // with the view.
    const std::weak_ptr<ui::AlertViewDelegate> answerTo(
        std::shared_ptr<ui::AlertViewDelegate>(self, this));
    std::shared_ptr<ui::AlertView> alert;
    if (calibrationPoints_.matchesAreConsistent()) {
        alert = std::make_shared<ui::AlertView>("Calibration completed",
                                                "Do you want to use this data?", answerTo, "No");
        // "Yes" is the button handled as index 1 in alertViewClickedButtonAtIndex.
        alert->addButtonWithTitle("Yes");
        alert->setTag(kCompletionAlertTag);
    } else {
        // Such levels give a constant or folded LUT, under which every image shows one grey.
        alert = std::make_shared<ui::AlertView>(
            "Calibration completed", kInconsistentMatchesMessage, answerTo, "Start again");
        alert->setTag(kInconsistentAlertTag);
    }
    completionAlert_ = alert;
    alert->show();
}

void CalibrationView::startAgain() {
    calibrationPoints_ = CalibrationPoints();
    calibrationPointIndex_ = -1;
    displayNextCalibrationPoint();
}

void CalibrationView::alertViewClickedButtonAtIndex(ui::AlertView& alertView, int buttonIndex) {
    // Any button of the inconsistency alert restarts the run.
    if (alertView.tag() == kInconsistentAlertTag) {
        startAgain();
        return;
    }
    if (alertView.tag() != kCompletionAlertTag) {
        return;
    }
    // The delegate usually removes the screen; this view lives until the answer is handled.
    auto self = shared_from_this();
    // Any other answer skips acceptance, but the delegate still hears that calibration ended.
    if (buttonIndex == 1) {
        acceptCalibration(service(), calibrationPoints_, this);
    }
    if (auto d = delegate()) {
        d->calibrationEnded();
    }
}

void CalibrationView::showExplanationView() {
    m_explanationView->setHidden(false);
    m_explanationView->setAlpha(1);
}

void CalibrationView::hideExplanationView() {
    // Already hidden or fading: an alpha of 0 means there is nothing to fade.
    if (m_explanationView->alpha() == 0) {
        return;
    }
    // The model's alpha is 0 from now on, so a second call during the fade does nothing.
    auto panel = m_explanationView;
    ui::View::animate(kExplanationFadeSeconds, [&panel] { panel->setAlpha(0); });
}

void CalibrationView::showLevel(float level) {
    m_Slider->setValue(level);
    // Reads the value back, so the field shows whatever value the slider holds after setValue.
    m_adjustView->setPatternLevel(m_Slider->value());
}

void CalibrationView::oneUpButtonRelease() {
    hideExplanationView();
    // Capped at the range's end: at 128 on the black step, "+1" keeps 128.
    showLevel(std::min(m_Slider->value() + 1, m_Slider->maximumValue()));
}

void CalibrationView::oneDownButtonRelease() {
    hideExplanationView();
    showLevel(std::max(m_Slider->value() - 1, m_Slider->minimumValue()));
}

void CalibrationView::touchDown(ui::Slider& slider, const ui::Event*) {
    // Gives drag_ the range and the starting value that later drags work from.
    drag_.touchDown(slider.minimumValue(), slider.maximumValue(), slider.value());
    base::log("touchDown");
}

void CalibrationView::dragInOutside(ui::Slider& slider, const ui::Event* event) {
    hideExplanationView();
    // Without a touch, q stays at the origin.
    gfx::Point q;
    if (event != nullptr) {
        if (auto touch = event->allTouches().anyObject()) {
            q = touch->locationInView(&slider);
        }
    }
    const gfx::Rect f = slider.frame();
    // drag_ works in the slider's own coordinates and size; no value means the level does not
    // change.
    if (auto value = drag_.drag(q.x, q.y, f.width(), f.height(), slider.minimumValue(),
                                slider.maximumValue())) {
        showLevel(static_cast<float>(*value));
    }
}

void CalibrationView::upInOutside(ui::Slider& slider, const ui::Event*) {
    base::log("upInOutside");
    // Whatever the slider made of the release, the last dragged value stands (the adjust
    // field already shows it).
    slider.setValue(static_cast<float>(drag_.lastValue()));
}

void CalibrationView::touchesEnded(const ui::TouchSet& touches, const ui::Event&) {
    gfx::Point p;
    // Only one touch of the set decides. Without a touch, p stays at the origin and changes the
    // level only if a zone contains that point.
    if (auto touch = touches.anyObject()) {
        p = touch->locationInView(this);
    }
    // The field's frame and p are both in this view's coordinates, as levelAfterTap expects.
    if (auto level = levelAfterTap(m_adjustView->frame(), p, m_Slider->value(),
                                   m_Slider->minimumValue(), m_Slider->maximumValue())) {
        showLevel(*level);
    }
}

void CalibrationView::scaleElementsInView() {
    const CalibrationLayout l =
        calibrationLayout(bounds(), m_explanationLabel->frame().maxX() + kExplanationRightInset);
    m_adjustView->setFrame(l.adjustField);
    // Kept for drawRect, which sizes and places the caption from it.
    m_textInfo = l.textInfo;
    m_Slider->setFrame({l.sliderX, l.sliderY, l.sliderWidth, m_Slider->frame().height()});
    m_oneUpButton->setFrame(l.oneUpButton);
    m_oneDownButton->setFrame(l.oneDownButton);
    m_setPointButton->setFrame(l.nextButton);
    m_explanationView->setFrame(l.explanationPanel);
}

std::string CalibrationView::captionText() const {
    char text[64];
    // The step shown counts from 1, for example "Step 1 of 8".
    std::snprintf(text, sizeof text, "Step %d of %d", calibrationPointIndex_ + 1,
                  calibrationPoints_.count());
    return text;
}

void CalibrationView::layoutSubviews() {
    scaleElementsInView();
}

void CalibrationView::drawRect(const gfx::Rect& rect) {
    // Laid out again here as well, so the caption band is current before drawing.
    scaleElementsInView();
    gfx::Context* c = ui::currentGraphicsContext();
    if (c == nullptr) {
        return;
    }
    c->setFillColor(gfx::Color::black());
    c->fillRect(rect);

    const std::string text = captionText();
    c->setGrayFillColor(0.5f, 1);
    c->setFont(gfx::Font("Helvetica", captionFontSize(m_textInfo.height())));
    const CaptionOrigin origin = captionOrigin(m_textInfo, c->measureText(text));
    c->drawText(text, {origin.x, origin.baseline});

    // The field is redrawn whenever this view is.
    m_adjustView->setNeedsDisplay();
}

}  // namespace service
