/*
 * Puts a logo bar item in front of a screen's existing right-hand navigation items, keeping the
 * existing items after it.
 */
#include "service/screens/Utilities.h"

#include "platform/ui/image.h"
#include "platform/ui/image_view.h"
#include "platform/ui/navigation_item.h"

void Utilities::addNorvaneLogoTo(ui::ViewController& screen) {
    ui::ImagePtr picture = ui::Image::named("images/Norvane_logo_35px.png");
    // Without the picture, an image view with an empty frame still takes the logo's slot.
    auto logo = picture ? std::make_shared<ui::ImageView>(picture)
                        : std::make_shared<ui::ImageView>(gfx::Rect{});
    std::vector<std::shared_ptr<ui::BarButtonItem>> items{
        std::make_shared<ui::BarButtonItem>(logo)};
    // Existing items are copied after the logo, so the logo comes first in the new list.
    for (const auto& item : screen.navigationItem().rightBarButtonItems())
        items.push_back(item);
    screen.navigationItem().setRightBarButtonItems(std::move(items));
}
