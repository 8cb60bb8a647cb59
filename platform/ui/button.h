// A button: a control with a title, an image and a background image per state (the normal
// state's are used where a state has none). Custom buttons draw only what they are given;
// rounded-rectangle buttons draw a white rounded box with a blue title; information buttons
// draw a small circled "i". A button sends touch up inside when tapped.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "platform/gfx/font.h"
#include "platform/ui/control.h"
#include "platform/ui/image.h"

namespace ui {

enum class ButtonType { Custom, RoundedRect, DetailDisclosure, InfoLight, InfoDark, ContactAdd };

class Button : public Control {
  public:
    explicit Button(ButtonType type = ButtonType::Custom);
    // A new button of the type; information buttons come with their own small frame.
    static std::shared_ptr<Button> buttonWithType(ButtonType type);

    ButtonType buttonType() const { return type_; }

    void setTitle(std::string title, unsigned state = ControlStateNormal);
    std::string titleForState(unsigned state) const;
    void setTitleColor(gfx::Color color, unsigned state = ControlStateNormal);
    gfx::Color titleColorForState(unsigned state) const;
    void setTitleShadowColor(gfx::Color color, unsigned state = ControlStateNormal);
    void setImage(ImagePtr image, unsigned state = ControlStateNormal);
    ImagePtr imageForState(unsigned state) const;
    void setBackgroundImage(ImagePtr image, unsigned state = ControlStateNormal);
    ImagePtr backgroundImageForState(unsigned state) const;
    // What the button shows in its current state.
    std::string currentTitle() const { return titleForState(state()); }

    const gfx::Font& titleFont() const { return font_; }
    void setTitleFont(const gfx::Font& font);
    gfx::Size titleShadowOffset() const { return shadowOffset_; }
    void setTitleShadowOffset(gfx::Size offset);
    // Whether the image darkens while the button is pressed (true by default).
    void setAdjustsImageWhenHighlighted(bool adjusts) { adjustsImageWhenHighlighted_ = adjusts; }

    // Room for the title and image with small margins (an information button keeps its size).
    gfx::Size sizeThatFits(gfx::Size size) const override;

  protected:
    void drawRect(const gfx::Rect& rect) override;

  private:
    template <class T>
    static T lookup(const std::map<unsigned, T>& table, unsigned state, T fallback);
    void drawRoundedBox(gfx::Context& context, const gfx::Rect& rect) const;
    void drawInfo(gfx::Context& context, const gfx::Rect& rect) const;

    ButtonType type_;
    std::map<unsigned, std::string> titles_;
    std::map<unsigned, gfx::Color> titleColors_;
    std::map<unsigned, gfx::Color> shadowColors_;
    std::map<unsigned, ImagePtr> images_;
    std::map<unsigned, ImagePtr> backgrounds_;
    gfx::Font font_;
    gfx::Size shadowOffset_{0, 0};
    bool adjustsImageWhenHighlighted_ = true;
};

}  // namespace ui
