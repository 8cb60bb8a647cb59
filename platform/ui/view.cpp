/*
 * Implements the view tree. Geometry setters turn non-finite values into 0, keep frame and bounds
 * sizes equal, report the old shown value to Animations and autoresize subviews at once on a size
 * change. Tree edits fire the will/did hooks around detaching and relinking, and setWindow carries
 * the window pointer down the subtree. Hit-testing and coordinate conversion treat each level as a
 * pure translation, and visible changes only request a frame.
 */
#include "platform/ui/view.h"

#include <algorithm>
#include <cmath>

#include "platform/base/dispatch_scope.h"
#include "platform/ui/animation.h"
#include "platform/ui/application.h"
#include "platform/ui/text_field.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"

namespace ui {

namespace {
// The context of the drawRect in progress; displayIfNeeded saves the previous value and restores
// it after drawing, so nested drawing sees its own.
gfx::Context* drawingContext = nullptr;

float sanitize(float v) {
    return std::isfinite(v) ? v : 0;
}
gfx::Rect sanitize(const gfx::Rect& r) {
    return {sanitize(r.x()), sanitize(r.y()), sanitize(r.width()), sanitize(r.height())};
}

// One axis of the autoresizing rule: the change is shared equally among the flexible parts;
// a flexible trailing margin takes its share by the others not taking it.
void resizeAxis(float& origin, float& length, float oldTotal, float newTotal, bool flexibleLead,
                bool flexibleLength, bool flexibleTrail) {
    const int parts = int(flexibleLead) + int(flexibleLength) + int(flexibleTrail);
    if (parts == 0) {
        return;
    }
    // Example: width from 300 to 400 with a flexible left margin and width gives a share of 50; x
    // and width each gain 50, so the right margin stays as it was.
    const float share = (newTotal - oldTotal) / parts;
    if (flexibleLead) {
        origin += share;
    }
    if (flexibleLength) {
        // Never below 0: a 20-wide view given a share of -30 ends at width 0.
        length = std::max(0.0f, length + share);
    }
}

}  // namespace

gfx::Context* currentGraphicsContext() {
    return drawingContext;
}

gfx::Size scrollDelta(ScrollCommand command, gfx::Size size) {
    // A page is the height less a line, but at least a line: a 100-high view pages by 60, and a
    // 30-high one by 40.
    const float page = std::max(kScrollLine, size.height - kScrollLine);
    switch (command) {
        case ScrollCommand::LineUp:
            return {0, kScrollLine};
        case ScrollCommand::LineDown:
            return {0, -kScrollLine};
        case ScrollCommand::PageUp:
            return {0, page};
        case ScrollCommand::PageDown:
            return {0, -page};
        case ScrollCommand::LineLeft:
            return {kScrollLine, 0};
        case ScrollCommand::LineRight:
            return {-kScrollLine, 0};
    }
    return {0, 0};
}

gfx::Rect autoresizedFrame(const gfx::Rect& frame, AutoresizingMask mask, gfx::Size oldSize,
                           gfx::Size newSize) {
    float x = frame.x(), y = frame.y(), w = frame.width(), h = frame.height();
    resizeAxis(x, w, oldSize.width, newSize.width, mask & FlexibleLeftMargin, mask & FlexibleWidth,
               mask & FlexibleRightMargin);
    resizeAxis(y, h, oldSize.height, newSize.height, mask & FlexibleTopMargin,
               mask & FlexibleHeight, mask & FlexibleBottomMargin);
    return {x, y, w, h};
}

// Bounds start at 0, 0 with the frame's size; setFrame and setBounds keep the two sizes equal.
View::View(const gfx::Rect& frame) {
    frame_ = sanitize(frame);
    bounds_ = {0, 0, frame_.width(), frame_.height()};
}

// Drops the view's animations, then cuts each subview's back-pointer and window pointer, since a
// subview held elsewhere outlives this view.
View::~View() {
    Animations::forget(*this);
    for (auto& sub : subviews_) {
        sub->superview_.reset();
        sub->setWindow(nullptr);
    }
}

void View::changed() {
    Application::shared().setNeedsFrame();
}

void View::setFrame(const gfx::Rect& newFrame) {
    gfx::Rect frame = sanitize(newFrame);
    if (frame == frame_) {
        return;
    }
    // Read before frame_ changes, so an animation started now begins from where the view is
    // displayed, not from the old model frame.
    const gfx::Rect shown = presentationFrame();
    const gfx::Size oldSize = bounds_.size;
    frame_ = frame;
    bounds_.size = frame.size;
    Animations::frameChanged(*this, shown, frame_);
    if (!(oldSize == bounds_.size)) {
        sizeChanged(oldSize);
    }
    if (auto parent = superview()) {
        parent->setNeedsLayout();
    }
    changed();
}

void View::setBounds(const gfx::Rect& newBounds) {
    gfx::Rect bounds = sanitize(newBounds);
    if (bounds == bounds_) {
        return;
    }
    const gfx::Size oldSize = bounds_.size;
    // The centre stays where it is when the size changes.
    const gfx::Point c = center();
    bounds_ = bounds;
    // Example: a 100 x 50 view framed at 0, 0 (centre 50, 25) given bounds 200 x 50 gets frame
    // -50, 0, 200, 50.
    frame_ = {c.x - bounds.width() / 2, c.y - bounds.height() / 2, bounds.width(), bounds.height()};
    if (!(oldSize == bounds_.size)) {
        sizeChanged(oldSize);
    }
    setNeedsLayout();
    changed();
}

void View::setCenter(gfx::Point c) {
    setFrame(
        {c.x - frame_.width() / 2, c.y - frame_.height() / 2, frame_.width(), frame_.height()});
}

void View::sizeChanged(gfx::Size oldSize) {
    needsDisplay_ = true;
    needsLayout_ = true;
    if (autoresizesSubviews_) {
        resizeSubviews(oldSize);
    }
}

void View::resizeSubviews(gfx::Size oldSize) {
    // Iterates a copy so that a setFrame override changing this view's subviews cannot invalidate
    // the loop.
    auto subviews = subviews_;
    for (auto& sub : subviews) {
        if (sub->autoresizingMask_ != AutoresizingNone) {
            sub->setFrame(
                autoresizedFrame(sub->frame_, sub->autoresizingMask_, oldSize, bounds_.size));
        }
    }
}

void View::addSubview(const std::shared_ptr<View>& view) {
    insertSubview(view, subviews_.size());
}

void View::insertSubview(const std::shared_ptr<View>& view, std::size_t index) {
    // Refuses null, this view and any ancestor of it, which would make a cycle.
    if (!view || view.get() == this || isDescendantOfView(view.get())) {
        return;
    }
    auto keep = view;  // alive while it moves
    if (view->superview().get() == this) {
        auto it = std::find(subviews_.begin(), subviews_.end(), view);
        std::size_t old = static_cast<std::size_t>(it - subviews_.begin());
        subviews_.erase(it);
        // Erasing shifted later entries down. Example: with A B C, moving A to index 3 makes the
        // index 2, giving B C A. No hooks fire.
        if (index > old) {
            --index;
        }
        subviews_.insert(subviews_.begin() + std::min(index, subviews_.size()), view);
        changed();
        return;
    }
    // Hook order: willMoveToSuperview, willMoveToWindow if the window differs, detach, insert and
    // link, setWindow, didMoveToSuperview, didMoveToWindow, then didAddSubview here.
    view->willMoveToSuperview(this);
    if (view->window_ != window_) {
        view->willMoveToWindow(window_);
    }
    view->detachFromSuperview();
    subviews_.insert(subviews_.begin() + std::min(index, subviews_.size()), view);
    view->superview_ = weak_from_this();
    Window* oldWindow = view->window_;
    view->setWindow(window_);
    view->didMoveToSuperview();
    if (oldWindow != window_) {
        view->didMoveToWindow();
    }
    didAddSubview(view.get());
    setNeedsLayout();
    changed();
}

void View::insertSubviewBelow(const std::shared_ptr<View>& view, const View* sibling) {
    for (std::size_t i = 0; i < subviews_.size(); ++i) {
        if (subviews_[i].get() == sibling) {
            insertSubview(view, i);
            return;
        }
    }
    addSubview(view);
}

void View::insertSubviewAbove(const std::shared_ptr<View>& view, const View* sibling) {
    for (std::size_t i = 0; i < subviews_.size(); ++i) {
        if (subviews_[i].get() == sibling) {
            insertSubview(view, i + 1);
            return;
        }
    }
    addSubview(view);
}

// Reorders only: it fires no hooks and marks no layout, just requests a frame; a view that is not
// a subview is ignored.
void View::bringSubviewToFront(const View* view) {
    auto it = std::find_if(subviews_.begin(), subviews_.end(),
                           [view](const auto& s) { return s.get() == view; });
    if (it != subviews_.end()) {
        auto keep = *it;
        subviews_.erase(it);
        subviews_.push_back(keep);
        changed();
    }
}

void View::sendSubviewToBack(const View* view) {
    auto it = std::find_if(subviews_.begin(), subviews_.end(),
                           [view](const auto& s) { return s.get() == view; });
    if (it != subviews_.end()) {
        auto keep = *it;
        subviews_.erase(it);
        subviews_.insert(subviews_.begin(), keep);
        changed();
    }
}

void View::detachFromSuperview() {
    auto parent = superview();
    if (!parent) {
        return;
    }
    if (window_) {
        window_->viewWillLeaveWindow(*this);
    }
    parent->willRemoveSubview(this);
    auto& siblings = parent->subviews_;
    auto it = std::find_if(siblings.begin(), siblings.end(),
                           [this](const auto& s) { return s.get() == this; });
    // The parent's list may hold the last reference; without keep, the erase could destroy this
    // view mid-method.
    auto keep = shared_from_this();
    if (it != siblings.end()) {
        siblings.erase(it);
    }
    superview_.reset();
    parent->changed();
}

void View::removeFromSuperview() {
    if (!superview()) {
        return;
    }
    auto keep = shared_from_this();
    base::releaseAtEndOfDispatch(keep);  // it may be removing itself inside its own handler
    // setWindow fires the window hooks only for subviews; this view's own hooks are fired here
    // around it.
    willMoveToSuperview(nullptr);
    Window* oldWindow = window_;
    if (oldWindow) {
        willMoveToWindow(nullptr);
    }
    detachFromSuperview();
    setWindow(nullptr);
    didMoveToSuperview();
    if (oldWindow) {
        didMoveToWindow();
    }
}

void View::setWindow(Window* window) {
    if (window_ == window) {
        return;
    }
    window_ = window;
    for (auto& sub : subviews_) {
        Window* old = sub->window_;
        if (old != window) {
            sub->willMoveToWindow(window);
            sub->setWindow(window);
            sub->didMoveToWindow();
        }
    }
}

bool View::isDescendantOfView(const View* view) const {
    // Starts at this view, so a view counts as its own descendant.
    for (const View* v = this; v; v = v->superview_.lock().get()) {
        if (v == view) {
            return true;
        }
    }
    return false;
}

std::shared_ptr<View> View::viewWithTag(int tag) {
    // Checks itself first, then the subviews depth first; as tag_ starts at 0, asking for tag 0
    // finds any untagged view.
    if (tag_ == tag) {
        return shared_from_this();
    }
    for (auto& sub : subviews_) {
        if (auto found = sub->viewWithTag(tag)) {
            return found;
        }
    }
    return nullptr;
}

void View::setHidden(bool hidden) {
    if (hidden_ == hidden) {
        return;
    }
    hidden_ = hidden;
    changed();
}

void View::setAlpha(float alpha) {
    // A non-finite alpha becomes 1; other values are clamped, so 1.5 becomes 1 and -0.2 becomes 0.
    alpha = std::isfinite(alpha) ? std::clamp(alpha, 0.0f, 1.0f) : 1.0f;
    const float shown = presentationAlpha();
    // While Animations::collecting() is true, an unchanged value still goes on to alphaChanged.
    if (alpha == alpha_ && !Animations::collecting()) {
        return;
    }
    alpha_ = alpha;
    Animations::alphaChanged(*this, shown, alpha);
    changed();
}

void View::setBackgroundColor(gfx::Color color) {
    backgroundColor_ = color;
    changed();
}

void View::setClipsToBounds(bool clips) {
    clipsToBounds_ = clips;
    changed();
}

void View::setContentMode(ContentMode mode) {
    contentMode_ = mode;
    setNeedsDisplay();
}

std::shared_ptr<View> View::hitTest(gfx::Point point, const Event* event) {
    if (hidden_ || !userInteractionEnabled_ || alpha_ < 0.01f || !pointInside(point, event)) {
        return nullptr;
    }
    // A copy guards the loop against hitTest overrides that change the tree; it runs back to front
    // so the topmost subview wins.
    auto subviews = subviews_;
    for (auto it = subviews.rbegin(); it != subviews.rend(); ++it) {
        View& sub = **it;
        // Converts into the subview's bounds coordinates: subtract its frame origin and add its
        // bounds origin. Example: point 30, 40 with a subview at 10, 10 and bounds origin 0, 100
        // gives 20, 130.
        gfx::Point p{point.x - sub.frame_.x() + sub.bounds_.x(),
                     point.y - sub.frame_.y() + sub.bounds_.y()};
        if (auto hit = sub.hitTest(p, event)) {
            return hit;
        }
    }
    return shared_from_this();
}

bool View::pointInside(gfx::Point point, const Event*) const {
    return bounds_.contains(point);
}

namespace {
// The transform from a view's coordinates to the window's: a translation.
gfx::Point toWindow(const View* view, gfx::Point p) {
    // Example: point 5, 5 of a view at frame 10, 20 inside a top view maps to 15, 25.
    for (const View* v = view; v; v = v->superview().get()) {
        if (!v->superview()) {
            break;  // the top view's frame is its place in the window
        }
        p = {p.x - v->bounds().x() + v->frame().x(), p.y - v->bounds().y() + v->frame().y()};
    }
    return p;
}
gfx::Point fromWindow(const View* view, gfx::Point p) {
    // As the mapping is a translation, subtracting the image of the origin inverts it.
    gfx::Point zero = toWindow(view, {0, 0});
    return {p.x - zero.x, p.y - zero.y};
}
}  // namespace

gfx::Point View::convertPointToView(gfx::Point point, const View* view) const {
    gfx::Point w = toWindow(this, point);
    return view ? fromWindow(view, w) : w;
}

gfx::Point View::convertPointFromView(gfx::Point point, const View* view) const {
    gfx::Point w = view ? toWindow(view, point) : point;
    return fromWindow(this, w);
}

gfx::Rect View::convertRectToView(const gfx::Rect& rect, const View* view) const {
    return {convertPointToView(rect.origin, view), rect.size};
}

gfx::Rect View::convertRectFromView(const gfx::Rect& rect, const View* view) const {
    return {convertPointFromView(rect.origin, view), rect.size};
}

bool View::endEditing(bool) {
    Window* window = window_;
    auto field = window ? window->focusedField() : nullptr;
    // Returns false with no window, no focused field, or a field outside this subtree.
    if (!field || !field->isDescendantOfView(this)) {
        return false;
    }
    window->setFocusedField(nullptr);
    return true;
}

void View::setNeedsDisplay() {
    needsDisplay_ = true;
    changed();
}

void View::setNeedsDisplayInRect(const gfx::Rect&) {
    setNeedsDisplay();
}

void View::setNeedsLayout() {
    needsLayout_ = true;
    changed();
}

void View::layoutIfNeeded() {
    if (!needsLayout_) {
        return;
    }
    // Cleared first, so an override that calls setNeedsLayout is laid out again later; keep holds
    // the view if layout removes it.
    needsLayout_ = false;
    auto keep = shared_from_this();
    layoutSubviews();
}

gfx::Size View::sizeThatFits(gfx::Size) const {
    return bounds_.size;
}

void View::sizeToFit() {
    gfx::Size size = sizeThatFits(bounds_.size);
    setFrame({frame_.origin, size});
}

void View::animate(double duration, const std::function<void()>& changes,
                   std::function<void(bool)> completion) {
    Animations::begin(duration, std::move(completion));
    if (changes) {
        changes();
    }
    Animations::commit();
    Application::shared().setNeedsFrame();
}

float View::presentationAlpha() const {
    float alpha = alpha_;
    Animations::shownAlpha(*this, alpha);
    return alpha;
}

gfx::Rect View::presentationFrame() const {
    gfx::Rect frame = frame_;
    Animations::shownFrame(*this, frame);
    return frame;
}

Responder* View::nextResponder() const {
    if (viewController_) {
        return viewController_;
    }
    return superview_.lock().get();
}

void View::drawRect(const gfx::Rect&) {
    // Tells displayIfNeeded that no override drew; overrides that do not call this leave the flag
    // false.
    inDefaultDraw_ = true;
}

bool View::displayIfNeeded(float scale) {
    // The -0.001 absorbs float error: 10.25 at scale 2 is 20.5, giving 21 pixels, while 10.0004
    // gives 20.0008 and so 20, not 21.
    const int pw = static_cast<int>(std::ceil(std::max(0.0f, bounds_.width()) * scale - 0.001f));
    const int ph = static_cast<int>(std::ceil(std::max(0.0f, bounds_.height()) * scale - 0.001f));
    const bool resized =
        !layer_.isNull() && (layer_.pixelWidth() != pw || layer_.pixelHeight() != ph);
    if (!needsDisplay_ && !resized) {
        return false;
    }
    needsDisplay_ = false;
    // A view already found to draw nothing skips drawRect when it is only marked.
    if (drawsNothing_ && !resized) {
        return false;
    }
    if (pw == 0 || ph == 0) {
        layer_ = gfx::Image();
        return false;
    }
    // A new image is made when there is none or the size changed; otherwise the old one is cleared
    // only if clearsContextBeforeDrawing, and drawing paints over it.
    if (layer_.isNull() || resized || clearsContextBeforeDrawing_) {
        if (layer_.isNull() || resized) {
            layer_ = gfx::Image(pw, ph, scale);
        } else {
            layer_.fill(gfx::Color::clear());
        }
    }
    auto keep = shared_from_this();
    {
        // The context lives only in this block, which ends before layer_ may be dropped below.
        gfx::Context context(layer_);
        // Drawing in bounds coordinates lands at the layer's top: with bounds origin 0, 100, y =
        // 100 becomes the first row.
        context.translate(-bounds_.x(), -bounds_.y());
        gfx::Context* outer = drawingContext;
        drawingContext = &context;
        inDefaultDraw_ = false;
        drawRect(bounds_);
        drawingContext = outer;
    }
    if (inDefaultDraw_) {
        // The view draws nothing of its own: keep no layer (the compositor paints its
        // background colour directly).
        drawsNothing_ = true;
        layer_ = gfx::Image();
    }
    return true;
}

}  // namespace ui
