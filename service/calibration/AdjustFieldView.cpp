/*
 * Keeps the adjust field's state and hands it, with the application's screen scale, to
 * paintAdjustField each time the view draws. Only the matched level's setter marks the view for
 * redrawing.
 */
#include "service/calibration/AdjustFieldView.h"

#include "platform/ui/application.h"

namespace service {

AdjustFieldView::AdjustFieldView(const gfx::Rect& frame) : ui::View(frame) {
    setBackgroundColor(gfx::Color::clear());
    setOpaque(false);
}

void AdjustFieldView::setPatternLevel(float level) {
    state_.level = level;
    setNeedsDisplay();
}

void AdjustFieldView::setDitherPatternLevel1(float level1, float level2) {
    state_.level1 = level1;
    state_.level2 = level2;
}

void AdjustFieldView::setCalibrationPointIndex(int32_t step) {
    state_.step = step;
}

void AdjustFieldView::drawRect(const gfx::Rect& rect) {
    if (gfx::Context* c = ui::currentGraphicsContext()) {
        paintAdjustField(*c, rect, state_, ui::Application::shared().scale());
    }
}

}  // namespace service
