// An image view: shows a picture fitted into its bounds by its content mode (scaled to
// fill by default), stretched with its caps when the picture is stretchable. Image views
// start with user interaction off; made with a picture, they take its size.
#pragma once

#include "platform/ui/image.h"
#include "platform/ui/view.h"

namespace ui {

class ImageView : public View {
  public:
    explicit ImageView(const gfx::Rect& frame = {});
    explicit ImageView(ImagePtr image);

    const ImagePtr& image() const { return image_; }
    void setImage(ImagePtr image);

    // The picture's own size (0 x 0 without one).
    gfx::Size sizeThatFits(gfx::Size size) const override;

  protected:
    void drawRect(const gfx::Rect& rect) override;

  private:
    ImagePtr image_;
};

}  // namespace ui
