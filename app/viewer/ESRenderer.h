// What the viewer's GL view asks of its renderer: draw the chosen image through the LUT in
// one of three modes, into the largest square centred in the view, on demand.
//
// Render modes: 0 calibrated (every pixel through the LUT), 1 uncalibrated (pixels
// unchanged), 2 mixed (the image divided at the split point, one part through the LUT). The
// split point is in the image square's own space: (0, 0) its top-left corner, (1, 1) its
// bottom-right, like the image's texture coordinates.
#pragma once

#include <memory>

#include "platform/gfx/geometry.h"
#include "platform/gl/layer.h"
#include "platform/ui/image.h"
#include "service/store/CalibrationHelper.h"

namespace app {

class ESRenderer {
  public:
    virtual ~ESRenderer() = default;

    // The image square of the last frame, in drawable pixels (one per view point).
    virtual gfx::Rect frame() const = 0;
    // The image drawn from now on; null clears it. Does not draw.
    virtual void setImage(const ui::ImagePtr& image) = 0;
    // Moves the split point by (dx, dy), each coordinate kept within 0 to 1. Does not draw.
    virtual void movePointByAddingX(float dx, float dy) = 0;
    // Draws one frame and presents it into the layer of the last resize.
    virtual void render() = 0;
    // Gives the colour buffer the layer's current size; true when the framebuffer is then
    // complete.
    virtual bool resizeFromLayer(const std::shared_ptr<gl::Layer>& layer) = 0;
    // Where each frame gets the LUT; not owned.
    virtual void setCalibrationHelper(std::weak_ptr<service::CalibrationHelper> helper) = 0;
    virtual int mode() const = 0;
    virtual void setMode(int mode) = 0;
};

}  // namespace app
