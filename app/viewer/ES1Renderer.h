// The fallback renderer on OpenGL ES 1.1, for when no ES 2.0 renderer can be made: it shows
// no image, only a small square with four vertex colours that turns 3 degrees further
// counter-clockwise each time it is drawn. Its image square is always empty, so every touch
// on the view ends outside it.
#pragma once

#include <memory>

#include "app/viewer/ESRenderer.h"
#include "platform/gl/context.h"

namespace app {

class ES1Renderer : public ESRenderer {
  public:
    // Null when no ES 1.1 context can be made current (logged).
    static std::unique_ptr<ES1Renderer> create();
    ~ES1Renderer() override;
    ES1Renderer(const ES1Renderer&) = delete;
    ES1Renderer& operator=(const ES1Renderer&) = delete;

    gfx::Rect frame() const override { return {}; }
    void setImage(const ui::ImagePtr&) override {}
    void movePointByAddingX(float, float) override {}
    void render() override;
    bool resizeFromLayer(const std::shared_ptr<gl::Layer>& layer) override;
    void setCalibrationHelper(std::weak_ptr<service::CalibrationHelper>) override {}
    int mode() const override { return mode_; }
    void setMode(int mode) override { mode_ = mode; }

  private:
    struct Functions;
    ES1Renderer();
    bool init();

    std::unique_ptr<gl::Context> context_;
    int backingWidth_ = 0;
    int backingHeight_ = 0;
    unsigned defaultFramebuffer_ = 0;
    unsigned colorRenderbuffer_ = 0;
    int mode_ = 0;  // kept and reported; the square does not depend on it
    std::unique_ptr<Functions> oes_;
};

}  // namespace app
