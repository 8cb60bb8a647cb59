// The calibration screen's view: eight steps in which the user matches the grey of the
// adjust field's middle patch against its reference square, with a slider (finer the further
// the finger goes below it), "+1" and "-1" buttons, taps on the patches and "Next"; then the
// question whether to use the data. "Yes" stores the calibration and makes it current; after
// either answer the delegate hears calibrationEnded.
//
// Create it with create(): the controls' targets need the view to be shared already.
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/ui/alert_view.h"
#include "platform/ui/button.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/slider.h"
#include "platform/ui/view.h"
#include "service/calibration/AdjustFieldView.h"
#include "service/calibration/CalibrationLayout.h"
#include "service/calibration/CalibrationPoints.h"
#include "service/calibration/CalibrationViewDelegate.h"
#include "service/calibration/FineTuneDrag.h"

namespace service {

class NorvaneQAService;

class CalibrationView : public ui::View, public ui::AlertViewDelegate {
  public:
    // A view with an empty frame at its first step. "Yes" stores into `service`, or into
    // NorvaneQAService::sharedInstance() when it is null.
    static std::shared_ptr<CalibrationView> create(NorvaneQAService* service = nullptr);

    // Use create(); public only for std::make_shared.
    CalibrationView();

    std::shared_ptr<CalibrationViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<CalibrationViewDelegate> delegate) {
        delegate_ = std::move(delegate);
    }

    // Advances to the next step and sets it up: the panel, the dither, the slider's range
    // and start level, and a redraw for the caption.
    void displayNextCalibrationPoint();
    // "Next": keeps the current level for this step (within 0..255) and advances, or after
    // the last step asks whether to use the data; when the matches cannot describe a display
    // (CalibrationPoints::matchesAreConsistent) it says so and offers only to start again.
    void setCalibrationPoint();
    // The answer to that question (an alert with another tag changes nothing).
    void alertViewClickedButtonAtIndex(ui::AlertView& alertView, int buttonIndex) override;

    // The explanation panel shown at once, or fading out over a second (once per fade).
    void showExplanationView();
    void hideExplanationView();

    // Control handlers.
    void oneUpButtonRelease();
    void oneDownButtonRelease();
    void touchDown(ui::Slider& slider, const ui::Event* event);
    void dragInOutside(ui::Slider& slider, const ui::Event* event);
    void upInOutside(ui::Slider& slider, const ui::Event* event);
    // Taps on the patches (touches that end on the view itself or the adjust field).
    void touchesEnded(const ui::TouchSet& touches, const ui::Event& event) override;

    // Puts every element where the layout for the view's size says.
    void scaleElementsInView();

    // For the controller and tests.
    int32_t calibrationPointIndex() const { return calibrationPointIndex_; }
    const CalibrationPoints& calibrationPoints() const { return calibrationPoints_; }
    const std::shared_ptr<ui::Slider>& slider() const { return m_Slider; }
    const std::shared_ptr<AdjustFieldView>& adjustView() const { return m_adjustView; }
    const std::shared_ptr<ui::Button>& setPointButton() const { return m_setPointButton; }
    const std::shared_ptr<ui::Button>& oneUpButton() const { return m_oneUpButton; }
    const std::shared_ptr<ui::Button>& oneDownButton() const { return m_oneDownButton; }
    const std::shared_ptr<ui::View>& explanationView() const { return m_explanationView; }
    const std::shared_ptr<ui::Label>& explanationLabel() const { return m_explanationLabel; }
    const gfx::Rect& textInfo() const { return m_textInfo; }
    // The step caption as it is drawn ("Step 1 of 8").
    std::string captionText() const;
    // The alert asking whether to use the data, while it is open.
    std::shared_ptr<ui::AlertView> completionAlert() const { return completionAlert_.lock(); }

    static constexpr int kCompletionAlertTag = 1;
    static constexpr int kInconsistentAlertTag = 2;

  protected:
    void layoutSubviews() override;
    void drawRect(const gfx::Rect& rect) override;

  private:
    void initCalibration();
    // Back to the first step with the start guesses, nothing kept.
    void startAgain();
    // The level after a handler changed it: on the slider and in the adjust field.
    void showLevel(float level);
    NorvaneQAService& service() const;

    // Fixed names (delegate, calibrationPoints and calibrationPointIndex behind their
    // accessors, then the m_ fields) ...
    std::weak_ptr<CalibrationViewDelegate> delegate_;
    CalibrationPoints calibrationPoints_;
    int32_t calibrationPointIndex_ = -1;
    std::shared_ptr<AdjustFieldView> m_adjustView;
    std::shared_ptr<ui::Slider> m_Slider;
    std::shared_ptr<ui::Button> m_setPointButton;
    std::shared_ptr<ui::Button> m_oneUpButton;
    std::shared_ptr<ui::Button> m_oneDownButton;
    gfx::Rect m_textInfo;
    std::shared_ptr<ui::ImageView> m_explanationImage;
    std::shared_ptr<ui::Label> m_explanationLabel;
    std::shared_ptr<ui::View> m_explanationView;
    // ... and our own.
    NorvaneQAService* service_ = nullptr;
    // The drag values belong to the view: one calibration view exists at a time.
    FineTuneDrag drag_;
    std::weak_ptr<ui::AlertView> completionAlert_;
};

}  // namespace service
