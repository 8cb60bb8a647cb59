// Helpers shared by the screens: the maker's logo in a navigation bar.
#pragma once

#include <memory>

#include "platform/ui/view_controller.h"

class Utilities {
  public:
    Utilities() = delete;

    // Puts the logo ("Norvane_logo_35px.png") first among the screen's right-hand
    // navigation-bar items, outermost at the right edge; items already there (an information
    // button) stay, inside it. A missing picture gives an empty logo item.
    static void addNorvaneLogoTo(ui::ViewController& screen);
};
