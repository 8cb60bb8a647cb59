// A button of the navigation bar: a bordered box with a white title; the Back button has a
// pointed left end. Internal to the navigation bar.
#pragma once

#include "platform/ui/button.h"

namespace ui {

class BarButton : public Button {
  public:
    static constexpr float kHeight = 30;

    explicit BarButton(bool back);
    gfx::Size sizeThatFits(gfx::Size size) const override;

  protected:
    void drawRect(const gfx::Rect& rect) override;

  private:
    bool back_;
};

}  // namespace ui
