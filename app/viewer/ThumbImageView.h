// A thumbnail of the viewer's strip: a picture that tells its delegate when a finger goes
// down on it, taps it, drags it and lets go, and that slides back to its home place in the
// strip when let go. While it follows one finger, no other view takes a touch.
//
// A finger that moves no more than 10 points from where it went down and lifts (tap count 1)
// is a tap; one that moves further drags the thumbnail from there on, without a jump.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/image_view.h"

namespace app {

class ThumbImageView;

// What a thumbnail tells; every method is optional.
class ThumbImageViewDelegate {
  public:
    virtual ~ThumbImageViewDelegate() = default;
    virtual void thumbImageViewWasTapped(ThumbImageView& /*thumb*/) {}
    virtual void thumbImageViewStartedTracking(ThumbImageView& /*thumb*/) {}
    virtual void thumbImageViewMoved(ThumbImageView& /*thumb*/) {}
    virtual void thumbImageViewStoppedTracking(ThumbImageView& /*thumb*/) {}
};

class ThumbImageView : public ui::ImageView {
  public:
    // A thumbnail of the picture's size, taking touches, exclusively.
    static std::shared_ptr<ThumbImageView> initWithImage(ui::ImagePtr image);

    // Use initWithImage(); public only for std::make_shared.
    explicit ThumbImageView(ui::ImagePtr image);

    std::shared_ptr<ThumbImageViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<ThumbImageViewDelegate> delegate) {
        delegate_ = std::move(delegate);
    }
    // The base name of the picture the thumbnail stands for.
    const std::string& imageName() const { return imageName_; }
    void setImageName(std::string name) { imageName_ = std::move(name); }
    // The resting frame in the strip's content.
    gfx::Rect home() const { return home_; }
    void setHome(const gfx::Rect& home) { home_ = home; }
    bool isDragging() const { return dragging_; }
    // Where the finger holds the thumbnail, in its own coordinates.
    gfx::Point touchLocation() const { return touchLocation_; }

    // Slides to the home frame, in 0.1 s and 1 ms more per point of the way.
    void goHome();
    // Moves the frame by the offset, then tells the delegate it moved.
    void moveByOffset(gfx::Point offset);

  protected:
    void touchesBegan(const ui::TouchSet& touches, const ui::Event& event) override;
    void touchesMoved(const ui::TouchSet& touches, const ui::Event& event) override;
    void touchesEnded(const ui::TouchSet& touches, const ui::Event& event) override;
    void touchesCancelled(const ui::TouchSet& touches, const ui::Event& event) override;

  private:
    std::weak_ptr<ThumbImageViewDelegate> delegate_;
    std::string imageName_;
    gfx::Rect home_;
    bool dragging_ = false;
    gfx::Point touchLocation_;
};

}  // namespace app
