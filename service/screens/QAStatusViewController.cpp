/*
 * Builds and refreshes a status panel. loadView creates a StatusPanelView with a picture and three
 * caption/value rows, and keeps the picture and the three value labels as outlets. dataChanged
 * fills those outlets from the QA service. viewDidLoad subscribes dataChanged to the data-changed
 * notification, and viewWillAppear refreshes before the base call. viewDidUnload and the
 * destructor unsubscribe, and viewDidUnload also drops the outlets, which dataChanged checks for
 * null before writing. The service is the one given to the constructor, or the shared instance,
 * looked up again at every refresh.
 */
#include "service/screens/QAStatusViewController.h"

#include <algorithm>
#include <optional>
#include <string>

#include "platform/base/date.h"
#include "platform/base/notification_center.h"
#include "platform/base/number_format.h"
#include "platform/ui/image.h"
#include "service/store/NorvaneQAService.h"

namespace service {
namespace {

// Shown for a missing date and for both values when there is no test result.
constexpr const char* kNotAvailable = "Not available";
// A calibrated score from this one up shows "excellent", below it "poor".
constexpr int kExcellentFrom = 6;

// Layout sizes: the picture's side, the gap before the text, the caption and value column widths,
// a row's height and the step between row tops (so 4 between rows).
constexpr float kPicture = 64;
constexpr float kGap = 16;
constexpr float kCaptionWidth = 135;
constexpr float kValueWidth = 175;
constexpr float kRowHeight = 22;
constexpr float kRowPitch = 26;

// A missing date gives kNotAvailable; otherwise the date in medium style with the time in short
// style.
std::string dateText(std::optional<base::Date> date) {
    return date ? base::formatDate(*date, base::DateStyle::Medium, base::DateStyle::Short)
                : kNotAvailable;
}

// The panel's view: the picture and three rows of caption and value, as one block centred in
// whatever size the host gives it (from the left edge when it is narrower than the block).
class StatusPanelView : public ui::View {
  public:
    using ui::View::View;

    std::shared_ptr<ui::ImageView> picture;
    std::shared_ptr<ui::Label> captions[3];
    std::shared_ptr<ui::Label> values[3];

  protected:
    void layoutSubviews() override {
        const gfx::Size size = bounds().size;
        // Worked example: blockWidth = 64+16+135+175 = 390 and blockHeight = max(64, 2*26+22 = 74)
        // = 74, so the rows, not the picture, set the height.
        const float blockWidth = kPicture + kGap + kCaptionWidth + kValueWidth;
        const float blockHeight = std::max(kPicture, 2 * kRowPitch + kRowHeight);
        // In a 400 by 96 view: left = max(8, floor(5)) = 8, top = floor(11) = 11, the picture sits
        // at y = 11 + (74-64)/2 = 16 and the rows start at 11; top has no lower bound.
        const float left = std::max(8.0f, std::floor((size.width - blockWidth) / 2));
        const float top = std::floor((size.height - blockHeight) / 2);
        picture->setFrame({left, top + (blockHeight - kPicture) / 2, kPicture, kPicture});
        const float textLeft = left + kPicture + kGap;
        const float rowsTop = top + (blockHeight - (2 * kRowPitch + kRowHeight)) / 2;
        // The value column shrinks so it ends 4 before the right edge, and never goes below 0: at
        // width 400, textLeft = 88 and 400-88-135-4 = 173 < 175.
        const float valueWidth =
            std::max(0.0f, std::min(kValueWidth, size.width - textLeft - kCaptionWidth - 4));
        for (int i = 0; i < 3; ++i) {
            const float y = rowsTop + i * kRowPitch;
            captions[i]->setFrame({textLeft, y, kCaptionWidth, kRowHeight});
            values[i]->setFrame({textLeft + kCaptionWidth, y, valueWidth, kRowHeight});
        }
    }
};

// The clear background lets the panel show through behind each label.
std::shared_ptr<ui::Label> panelLabel(const char* text, const gfx::Font& font, gfx::Color colour) {
    auto label = std::make_shared<ui::Label>();
    label->setBackgroundColor(gfx::Color::clear());
    label->setFont(font);
    label->setTextColor(colour);
    label->setText(text);
    return label;
}

}  // namespace

// service_ may stay null; service() then resolves the shared instance on each use.
QAStatusViewController::QAStatusViewController(NorvaneQAService* service) : service_(service) {}

QAStatusViewController::~QAStatusViewController() {
    // The notification lambda captures this, so the observer must go before the object does.
    base::NotificationCenter::defaultCenter().removeObserver(this);
}

NorvaneQAService& QAStatusViewController::service() const {
    return service_ ? *service_ : NorvaneQAService::sharedInstance();
}

void QAStatusViewController::loadView() {
    // The initial frame is only a start: FlexibleSize makes the panel follow the host's size, and
    // layoutSubviews recentres the block.
    auto panel = std::make_shared<StatusPanelView>(gfx::Rect{0, 0, 400, 96});
    panel->setAutoresizingMask(ui::FlexibleSize);
    panel->picture = std::make_shared<ui::ImageView>();
    panel->picture->setContentMode(ui::ContentMode::ScaleAspectFit);
    panel->addSubview(panel->picture);
    const char* captions[] = {"Last QA test", "Calibrated score", "Last calibration"};
    for (int i = 0; i < 3; ++i) {
        panel->captions[i] =
            panelLabel(captions[i], gfx::Font::boldSystem(15), gfx::Color::grey(0.3f));
        panel->values[i] = panelLabel("", gfx::Font::system(15), gfx::Color::black());
        panel->addSubview(panel->captions[i]);
        panel->addSubview(panel->values[i]);
    }
    // The outlets share the labels with the panel, so text set through them shows in the panel's
    // rows.
    statusImageView_ = panel->picture;
    lastQADateLabel_ = panel->values[0];
    scoreLabel_ = panel->values[1];
    lastCalibrationDateLabel_ = panel->values[2];
    setView(panel);
}

void QAStatusViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    // Registered here, not in the constructor, so refreshes from notifications only arrive once
    // the outlets exist.
    base::NotificationCenter::defaultCenter().addObserver(
        this, kTavrixDataChangedNotification,
        [this](const base::Notification& notification) { dataChanged(&notification); });
}

void QAStatusViewController::dataChanged(const void*) {
    NorvaneQAService& qa = service();
    std::string qaDate, score;
    const char* picture;
    if (const std::shared_ptr<QATestEvent> newest = qa.lastQATestEvent()) {
        qaDate = dateText(newest->date());
        // An unset score counts as 0, which shows "0.0" and the "poor" picture.
        const std::int64_t calibrated = newest->calibratedScore().value_or(0);
        // The integer score goes through float and is printed with one decimal in the C locale,
        // e.g. 7 becomes "7.0" whatever the user's decimal separator.
        score = base::formatCLocale("%0.1f", static_cast<double>(static_cast<float>(calibrated)));
        // With kExcellentFrom = 6: a score of 5 shows "images/poor" and a score of 6 shows
        // "images/excellent".
        picture =
            static_cast<int>(calibrated) < kExcellentFrom ? "images/poor" : "images/excellent";
    } else {
        picture = "images/noread";
        qaDate = kNotAvailable;
        score = kNotAvailable;
    }
    // This follows isCalibrated, not the stored history, so after reset() it reads kNotAvailable
    // even while calibration events remain stored.
    const std::string calibrationDate =
        qa.isCalibrated() ? dateText(qa.lastCalibrationDate()) : kNotAvailable;
    // Each outlet is null before loadView and after viewDidUnload; the values are then computed
    // but not shown.
    if (statusImageView_)
        statusImageView_->setImage(ui::Image::named(picture));
    if (lastQADateLabel_)
        lastQADateLabel_->setText(qaDate);
    if (scoreLabel_)
        scoreLabel_->setText(score);
    if (lastCalibrationDateLabel_)
        lastCalibrationDateLabel_->setText(calibrationDate);
}

void QAStatusViewController::viewWillAppear(bool animated) {
    // Refreshing before the base call fills the labels before the view comes on screen.
    dataChanged(nullptr);
    ui::ViewController::viewWillAppear(animated);
}

void QAStatusViewController::viewDidUnload() {
    // The observer goes first, so no notification can refresh while the outlets are being
    // released.
    base::NotificationCenter::defaultCenter().removeObserver(this);
    lastCalibrationDateLabel_.reset();
    lastQADateLabel_.reset();
    scoreLabel_.reset();
    statusImageView_.reset();
    ui::ViewController::viewDidUnload();
}

bool QAStatusViewController::shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation) {
    // Every orientation is accepted; the panel re-centres through layoutSubviews.
    return true;
}

}  // namespace service
