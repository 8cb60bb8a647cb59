#include "app/shell/MainMenuLayout.h"

#include <algorithm>
#include <cmath>

namespace app {
namespace {

constexpr float kColumnWidth = 560;
constexpr float kSideMargin = 24;
constexpr float kStatusHeight = 110;
constexpr float kHeadingHeight = 28;
constexpr float kButtonHeight = 50;
constexpr float kMinButtonHeight = 40;
// The margin kept above and below the column, and its gaps at their full size: below the card,
// between buttons, between the groups.
constexpr float kMargin = 16;
constexpr float kCardGap = 20;
constexpr float kButtonGap = 10;
constexpr float kGroupGap = 16;

}  // namespace

MainMenuLayout mainMenuLayout(gfx::Size size) {
    const float width = std::min(kColumnWidth, std::max(0.0f, size.width - 2 * kSideMargin));
    const float left = std::floor((size.width - width) / 2);

    // A view too short for the column at full size shrinks the gaps, then the buttons.
    constexpr float gaps = kCardGap + kGroupGap + 6 * kButtonGap;
    constexpr float fixed = kStatusHeight + 2 * kHeadingHeight;
    constexpr float buttons = static_cast<float>(kMenuButtonCount) * kButtonHeight;
    const float room = size.height - 2 * kMargin;
    float gapScale = 1;
    float buttonHeight = kButtonHeight;
    if (room < fixed + gaps + buttons) {
        gapScale = std::clamp((room - fixed - buttons) / gaps, 0.25f, 1.0f);
        buttonHeight =
            std::clamp((room - fixed - gapScale * gaps) / static_cast<float>(kMenuButtonCount),
                       kMinButtonHeight, kButtonHeight);
    }
    const float column =
        fixed + gapScale * gaps + static_cast<float>(kMenuButtonCount) * buttonHeight;
    // Above the column a third of the room left over, below it the rest.
    float y = kMargin + std::max(0.0f, std::floor((room - column) / 3));

    MainMenuLayout layout;
    layout.statusCard = {left, y, width, kStatusHeight};
    y += kStatusHeight + gapScale * kCardGap;
    for (std::size_t i = 0; i < kMenuButtonCount; ++i) {
        if (i == 0 || i == kFirstGroupSize) {
            if (i == kFirstGroupSize)
                y += gapScale * (kGroupGap - kButtonGap);
            layout.headings[i == 0 ? 0 : 1] = {left + 4, y, width - 8, kHeadingHeight};
            y += kHeadingHeight;
        }
        layout.buttons[i] = {left, std::round(y), width, std::round(buttonHeight)};
        y += buttonHeight + gapScale * kButtonGap;
    }
    layout.contentSize = {size.width,
                          std::max(size.height, layout.buttons.back().maxY() + kMargin)};
    return layout;
}

}  // namespace app
