// A button of the main menu: a white rounded row with its title at the left, a line saying
// what it does at the right and a chevron, bluish while pressed. The title takes the colour
// set for the button's state, grey while disabled unless set otherwise; a disabled button's
// detail fades.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/button.h"

namespace app {

class MenuButton : public ui::Button {
  public:
    MenuButton(std::string title, std::string detail);

  protected:
    void drawRect(const gfx::Rect& rect) override;

  private:
    std::string detail_;
};

}  // namespace app
