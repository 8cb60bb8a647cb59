// The compositor: flattens a view tree's layers into one image. For each visible view, in
// tree order: its background colour, then its layer, then its subviews; a view's alpha
// applies to its whole subtree, and a view that clips to its bounds clips its subtree.
// Layers are copied with nearest-pixel sampling, so at whole-pixel positions a layer's
// pixels land unchanged and one drawn pixel is one physical pixel at scale 1 or 2. The
// shown (animated) alpha and frame are used.
#pragma once

#include "platform/gfx/image.h"

namespace ui {

class View;

class Compositor {
  public:
    // Draws `root` (placed at its frame) over `target`, which is cleared to opaque black first.
    // The target's scale is the screen's.
    static void compose(const View& root, gfx::Image& target);
};

}  // namespace ui
