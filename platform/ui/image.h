// A picture for views: pixels (gfx::Image) and, for a stretchable picture, the caps that
// keep their size when it is drawn larger. Pictures are shared and immutable.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/gfx/context.h"
#include "platform/gfx/geometry.h"
#include "platform/gfx/image.h"

namespace ui {

class Image {
  public:
    explicit Image(gfx::Image pixels, gfx::EdgeInsets caps = {}, bool stretchable = false);

    // The picture of that name from the bundle's resources ("button_small.png"; a name
    // without an extension gets ".png"). At screen scale 2 a "name@2x.png" is preferred.
    // Pictures are cached by name. Null when there is no such picture.
    static std::shared_ptr<const Image> named(std::string_view name);
    static std::shared_ptr<const Image> withContentsOfFile(const std::string& path);
    // Where named() looks: the bundle's resource folder. The default is $TAVRIX_RESOURCES,
    // else the source tree's resources/ folder.
    static void setResourceDirectory(std::string directory);
    static std::string resourceDirectory();

    // A copy that stretches only the column after the left cap and the row after the top
    // cap (a cap of 0 stretches the whole picture along that axis).
    std::shared_ptr<const Image> stretchableImage(int leftCapWidth, int topCapHeight) const;
    // A copy whose insets keep their size and whose middle stretches.
    std::shared_ptr<const Image> resizableImage(gfx::EdgeInsets caps) const;

    gfx::Size size() const { return pixels_.size(); }
    float scale() const { return pixels_.scale(); }
    const gfx::Image& pixels() const { return pixels_; }
    bool isStretchable() const { return stretchable_; }
    const gfx::EdgeInsets& caps() const { return caps_; }

    // Draws the picture filling `rect`: stretched with its caps when it has some, else
    // scaled, with nearest-pixel sampling.
    void drawInRect(gfx::Context& context, const gfx::Rect& rect) const;

  private:
    gfx::Image pixels_;
    gfx::EdgeInsets caps_;
    bool stretchable_ = false;
};

using ImagePtr = std::shared_ptr<const Image>;

}  // namespace ui
