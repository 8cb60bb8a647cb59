// The viewer's image area: a view whose layer is a GL layer, drawn by one renderer (ES 2.0,
// else the ES 1.1 fallback). Frames are drawn only on demand: when the view is laid out,
// when the image, the mode or a mixed-mode touch changes what it shows, and on drawView().
// Each frame is read back into the GL layer, which the compositor shows as this view's
// layer, with any subviews over it.
//
// Touches: in mode 2 a finger inside the image square drags the split point by its movement
// (not to its position); a touch that ends outside the square is a single tap for the
// delegate, in every mode.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "app/viewer/ESRenderer.h"
#include "platform/gl/layer.h"
#include "platform/ui/view.h"
#include "service/store/CalibrationHelper.h"

namespace app {

class ViewerView;

// What the view tells its owner; every method is optional. Of the taps the view sends only
// the single tap.
class ViewerViewDelegate {
  public:
    virtual ~ViewerViewDelegate() = default;
    // The view took a new size at layout (its drawable has it), before it draws for it.
    virtual void viewerViewDidResize(ViewerView& /*view*/) {}
    virtual void viewerViewGotSingleTapAtPoint(ViewerView& /*view*/, gfx::Point /*point*/) {}
    virtual void viewerViewGotDoubleTapAtPoint(ViewerView& /*view*/, gfx::Point /*point*/) {}
    virtual void viewerViewGotTwoFingerTapAtPoint(ViewerView& /*view*/, gfx::Point /*point*/) {}
};

class ViewerView : public ui::View {
  public:
    // Picks the renderer for each new view; tests use it to give one of their own.
    using RendererFactory = std::function<std::unique_ptr<ESRenderer>()>;

    // A view with its renderer; null when neither an ES 2.0 nor an ES 1.1 renderer can be
    // made. The first frame is drawn at the view's first layout.
    static std::shared_ptr<ViewerView> create(const gfx::Rect& frame,
                                              const RendererFactory& makeRenderer = {});

    explicit ViewerView(const gfx::Rect& frame);

    std::shared_ptr<ViewerViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<ViewerViewDelegate> delegate) {
        delegate_ = std::move(delegate);
    }
    // The LUT source, passed on to the renderer; not owned.
    void setCalibrationHelper(std::weak_ptr<service::CalibrationHelper> helper);

    // Draws a frame.
    void drawView();
    // Shows the image (null: none) and draws.
    void setImage(const ui::ImagePtr& image);
    // The render mode, 0 to 2 (see ESRenderer.h); setting it draws.
    int mode() const;
    void setMode(int mode);

    ESRenderer& renderer() { return *renderer_; }
    // Where the last touch inside the image square was, as fractions of the square.
    gfx::Point touchStart() const { return touchStart_; }

    // The GL layer's last frame.
    const gfx::Image& layer() const override { return glLayer_->contents(); }

  protected:
    // Gives the colour buffer the view's new size, tells the delegate and draws (nothing when
    // the size is the one of the last layout).
    void layoutSubviews() override;
    void touchesBegan(const ui::TouchSet& touches, const ui::Event& event) override;
    void touchesMoved(const ui::TouchSet& touches, const ui::Event& event) override;
    void touchesEnded(const ui::TouchSet& touches, const ui::Event& event) override;
    void touchesCancelled(const ui::TouchSet&, const ui::Event&) override {}

  private:
    bool initRenderer(const RendererFactory& makeRenderer);
    // True when the point (in view points) lies in the renderer's image square; `fraction`
    // then holds it as fractions of the square.
    bool insideSquare(gfx::Point point, gfx::Point& fraction) const;
    void dragTo(gfx::Point fraction);

    std::weak_ptr<ViewerViewDelegate> delegate_;
    std::unique_ptr<ESRenderer> renderer_;
    gfx::Point touchStart_;
    std::optional<gfx::Size> laidOutSize_;
    std::shared_ptr<gl::Layer> glLayer_ = std::make_shared<gl::Layer>();
};

}  // namespace app
