// Where the main menu puts its parts, as a pure function of the size of its view: the status
// panel in a card at the top, then one centred column of the menu's buttons in two groups, each
// under its heading. The same column in portrait and landscape; on a view too short for it the
// gaps shrink before the buttons do, and where even that does not fit, the column runs on
// below the view's foot and the view scrolls it.
#pragma once

#include <array>
#include <cstddef>

#include "platform/gfx/geometry.h"

namespace app {

// The menu's buttons, in their order down the column.
enum class MenuButtonId {
    Calibration,
    QATest,
    Overview,
    Viewer,
    Report,
    Website,
    Integrator,
    Settings,
};
inline constexpr std::size_t kMenuButtonCount = 8;
// The first group holds the first kFirstGroupSize buttons, the second the rest.
inline constexpr std::size_t kFirstGroupSize = 4;

struct MainMenuLayout {
    // The plane the column stands on: the view's size, or taller when the column needs more.
    gfx::Size contentSize;
    gfx::Rect statusCard;
    std::array<gfx::Rect, 2> headings;
    std::array<gfx::Rect, kMenuButtonCount> buttons;

    const gfx::Rect& button(MenuButtonId id) const { return buttons[static_cast<std::size_t>(id)]; }
};

// The layout for a menu view of `size` points (the area below the navigation bar).
MainMenuLayout mainMenuLayout(gfx::Size size);

}  // namespace app
