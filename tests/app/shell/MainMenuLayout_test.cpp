// The main menu's layout: one centred column, the card above the two groups, every button
// inside the view in order without touching another, at both orientations of the tablet's
// screen and on views too short for the full column.
#include <gtest/gtest.h>

#include "app/shell/MainMenuLayout.h"

namespace app {
namespace {

TEST(MainMenuLayout, OneColumnInsideTheViewAtEverySize) {
    struct Case {
        gfx::Size size;
        float buttonHeight;  // at full size 50; a short view shrinks its gaps first
    } cases[] = {
        {{1024, 704}, 50},  // landscape, below the status and navigation bars
        {{768, 960}, 50},   // portrait
        {{1024, 640}, 50},  // shorter: the gaps give way
        {{800, 536}, 40},   // shorter still: the buttons too, down to 40 points
        {{400, 900}, 50},   // narrow: the column keeps its side margins
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size.width << "x" << c.size.height);
        const MainMenuLayout layout = mainMenuLayout(c.size);
        const gfx::Rect view{{0, 0}, c.size};
        const float left = layout.statusCard.minX();
        EXPECT_NEAR(left, view.maxX() - layout.statusCard.maxX(), 1) << "centred";
        EXPECT_GE(left, 24);
        EXPECT_LE(layout.statusCard.width(), 560);
        EXPECT_GE(layout.statusCard.minY(), 4);
        float y = layout.statusCard.maxY();
        for (std::size_t i = 0; i < kMenuButtonCount; ++i) {
            const gfx::Rect& b = layout.buttons[i];
            if (i == 0 || i == kFirstGroupSize) {
                const gfx::Rect& heading = layout.headings[i == 0 ? 0 : 1];
                EXPECT_GE(heading.minY(), y);
                y = heading.maxY();
            }
            EXPECT_GE(b.minY(), y) << "button " << i;
            EXPECT_EQ(b.minX(), left);
            EXPECT_EQ(b.width(), layout.statusCard.width());
            EXPECT_EQ(b.height(), c.buttonHeight);
            y = b.maxY();
        }
        EXPECT_LE(y, view.maxY() - 4) << "the last button stays in sight";
    }
}

TEST(MainMenuLayout, ATallViewSetsTheColumnAThirdOfTheWayDown) {
    const MainMenuLayout layout = mainMenuLayout({768, 960});
    const float above = layout.statusCard.minY();
    const float below = 960 - layout.buttons.back().maxY();
    EXPECT_NEAR(below, 2 * above - 16, 2);
}

}  // namespace
}  // namespace app
