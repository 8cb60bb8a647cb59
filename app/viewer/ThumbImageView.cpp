/*
 * Turns one finger's touches into delegate calls. touchesBegan records where the finger holds the
 * thumbnail; touchesMoved either waits for the drag threshold or moves the frame. touchesEnded or
 * touchesCancelled then sends the thumbnail home and ends tracking. dragging_ and touchLocation_
 * carry the state between these calls.
 */
#include "app/viewer/ThumbImageView.h"

#include <cmath>

#include "app/viewer/ThumbStrip.h"
#include "platform/ui/touch.h"

namespace app {

std::shared_ptr<ThumbImageView> ThumbImageView::initWithImage(ui::ImagePtr image) {
    return std::make_shared<ThumbImageView>(std::move(image));
}

ThumbImageView::ThumbImageView(ui::ImagePtr image) : ui::ImageView(std::move(image)) {
    setUserInteractionEnabled(true);
    setExclusiveTouch(true);
}

void ThumbImageView::goHome() {
    const gfx::Point from = frame().origin;
    // Measured between frame origins: a home 200 points away gives 0.1 + 0.2 = 0.3 s.
    const float distance = std::hypot(from.x - home_.x(), from.y - home_.y());
    ui::View::animate(thumbstrip::returnDuration(distance), [this] { setFrame(home_); });
}

void ThumbImageView::moveByOffset(gfx::Point offset) {
    setFrame(frame().offsetBy(offset.x, offset.y));
    if (auto d = delegate()) {
        d->thumbImageViewMoved(*this);
    }
}

void ThumbImageView::touchesBegan(const ui::TouchSet& touches, const ui::Event&) {
    const auto touch = touches.anyObject();
    if (!touch) {
        return;
    }
    touchLocation_ = touch->locationInView(this);
    if (auto d = delegate()) {
        d->thumbImageViewStartedTracking(*this);
    }
}

void ThumbImageView::touchesMoved(const ui::TouchSet& touches, const ui::Event&) {
    const auto touch = touches.anyObject();
    if (!touch) {
        return;
    }
    const gfx::Point p = touch->locationInView(this);
    if (dragging_) {
        // The frame moves with the finger, so p stays near touchLocation_ and the difference is
        // only the finger's latest step.
        moveByOffset(p - touchLocation_);
    } else if (std::hypot(p.x - touchLocation_.x, p.y - touchLocation_.y) >
               thumbstrip::kDragThreshold) {
        // Restarting from here keeps the thumbnail from jumping by the 10 points already moved.
        touchLocation_ = p;
        dragging_ = true;
    }
}

void ThumbImageView::touchesEnded(const ui::TouchSet& touches, const ui::Event&) {
    const auto touch = touches.anyObject();
    const auto d = delegate();
    if (dragging_) {
        goHome();
        dragging_ = false;
    } else if (touch && touch->tapCount() == 1 && d) {
        d->thumbImageViewWasTapped(*this);
    }
    if (d) {
        // Sent on every lift, after the tap if there was one.
        d->thumbImageViewStoppedTracking(*this);
    }
}

void ThumbImageView::touchesCancelled(const ui::TouchSet&, const ui::Event&) {
    // Sent home whether or not a drag had started.
    goHome();
    dragging_ = false;
    if (auto d = delegate()) {
        d->thumbImageViewStoppedTracking(*this);
    }
}

}  // namespace app
