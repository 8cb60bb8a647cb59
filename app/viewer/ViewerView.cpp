/*
 * A GL-backed view that passes image, mode and calibration to its renderer and asks it to draw.
 * create() picks the renderer (the factory's, else ES2, else ES1) and gives null when none is
 * made, so every other method calls renderer_ without a check. Layout resizes the GL layer only
 * for a new size. In mode 2, a finger dragged inside the image square moves the split point, and a
 * lift outside the square goes to the delegate as a tap.
 */
#include "app/viewer/ViewerView.h"

#include "app/viewer/ES1Renderer.h"
#include "app/viewer/ES2Renderer.h"
#include "platform/ui/touch.h"

namespace app {

std::shared_ptr<ViewerView> ViewerView::create(const gfx::Rect& frame,
                                               const RendererFactory& makeRenderer) {
    auto view = std::make_shared<ViewerView>(frame);
    if (!view->initRenderer(makeRenderer)) {
        return nullptr;
    }
    // Each present shows at the next composed frame.
    view->glLayer_->setPresentHandler([weak = std::weak_ptr<ViewerView>(view)] {
        if (auto v = weak.lock()) {
            v->setNeedsDisplay();
        }
    });
    return view;
}

ViewerView::ViewerView(const gfx::Rect& frame) : View(frame) {}

bool ViewerView::initRenderer(const RendererFactory& makeRenderer) {
    setUserInteractionEnabled(true);
    glLayer_->setOpaque(true);
    glLayer_->setDrawableProperties(
        {.retainedBacking = false, .colorFormat = gl::ColorFormat::RGBA8});
    if (makeRenderer) {
        renderer_ = makeRenderer();
    } else {
        renderer_ = ES2Renderer::create();
        if (!renderer_) {
            renderer_ = ES1Renderer::create();
        }
    }
    return renderer_ != nullptr;
}

void ViewerView::setCalibrationHelper(std::weak_ptr<service::CalibrationHelper> helper) {
    renderer_->setCalibrationHelper(std::move(helper));
}

void ViewerView::drawView() {
    renderer_->render();
}

void ViewerView::setImage(const ui::ImagePtr& image) {
    renderer_->setImage(image);
    renderer_->render();
}

int ViewerView::mode() const {
    return renderer_->mode();
}

void ViewerView::setMode(int mode) {
    renderer_->setMode(mode);
    drawView();
}

void ViewerView::layoutSubviews() {
    // Also laid out when its subviews change (a strip sliding in over the picture); those
    // are composited over the kept frame, so GL runs only for a new size.
    const gfx::Size size = bounds().size;
    // laidOutSize_ is empty before the first layout, so that layout always resizes.
    if (laidOutSize_ && *laidOutSize_ == size) {
        return;
    }
    laidOutSize_ = size;
    glLayer_->setBounds(size);
    renderer_->resizeFromLayer(glLayer_);  // a failure is logged; frames still go to it
    if (const auto d = delegate()) {
        d->viewerViewDidResize(*this);
    }
    drawView();
}

bool ViewerView::insideSquare(gfx::Point p, gfx::Point& fraction) const {
    const gfx::Rect f = renderer_->frame();
    // Negated comparisons make a NaN size or point fail, here and below.
    if (!(f.width() > 0 && f.height() > 0)) {
        return false;
    }
    // Half-open: the right and bottom edges count as outside.
    if (!(f.x() <= p.x && p.x < f.x() + f.width() && f.y() <= p.y && p.y < f.y() + f.height())) {
        return false;
    }
    // For square {100, 0, 600, 600} and point (400, 150), the fraction is (0.5, 0.25).
    fraction = {(p.x - f.x()) / f.width(), (p.y - f.y()) / f.height()};
    return true;
}

void ViewerView::dragTo(gfx::Point fraction) {
    // Only the change since the last fraction is passed: going from 0.5 to 0.6 in x moves the
    // split point by 0.1.
    renderer_->movePointByAddingX(fraction.x - touchStart_.x, fraction.y - touchStart_.y);
    touchStart_ = fraction;
    renderer_->render();
}

void ViewerView::touchesBegan(const ui::TouchSet& touches, const ui::Event&) {
    const auto touch = touches.anyObject();
    gfx::Point fraction;
    if (touch && insideSquare(touch->locationInView(this), fraction) && mode() == 2) {
        touchStart_ = fraction;
    }
}

void ViewerView::touchesMoved(const ui::TouchSet& touches, const ui::Event&) {
    const auto touch = touches.anyObject();
    gfx::Point fraction;
    if (touch && insideSquare(touch->locationInView(this), fraction) && mode() == 2) {
        dragTo(fraction);
    }
}

void ViewerView::touchesEnded(const ui::TouchSet& touches, const ui::Event&) {
    const auto touch = touches.anyObject();
    if (!touch) {
        return;
    }
    const gfx::Point p = touch->locationInView(this);
    gfx::Point fraction;
    if (insideSquare(p, fraction)) {
        if (mode() == 2) {
            dragTo(fraction);
        }
    } else if (auto delegate = delegate_.lock()) {
        delegate->viewerViewGotSingleTapAtPoint(*this, p);
    }
}

}  // namespace app
