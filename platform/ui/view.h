// A view: a rectangle of the screen with its own layer, its subviews and its touch handlers.
//
// Drawing contract: setNeedsDisplay() marks the view; its drawRect() runs on the next frame
// (never at once, never outside a frame) into the view's layer, an image of the view's size
// times the screen scale, and the result is kept until the view is marked again or changes
// size. The compositor then stacks the layers (background colour, then the layer, then the
// subviews in order), applying alpha to whole subtrees and clipping where asked.
//
// Layout contract: setNeedsLayout() marks the view; layoutSubviews() runs on the next frame
// before drawing. Whenever a view's size changes, its subviews are resized by their
// autoresizing masks at once (see applyAutoresizing).
//
// Views are shared objects: a superview owns its subviews; the superview and window are
// weak back-pointers. Create views with std::make_shared (the toolkit needs
// shared_from_this for targets and touches). Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gfx/color.h"
#include "platform/gfx/context.h"
#include "platform/gfx/geometry.h"
#include "platform/gfx/image.h"
#include "platform/ui/responder.h"

namespace ui {

class ViewController;
class Window;

// Which parts of a view follow its superview's size changes.
enum Autoresizing : unsigned {
    AutoresizingNone = 0,
    FlexibleLeftMargin = 1 << 0,
    FlexibleWidth = 1 << 1,
    FlexibleRightMargin = 1 << 2,
    FlexibleTopMargin = 1 << 3,
    FlexibleHeight = 1 << 4,
    FlexibleBottomMargin = 1 << 5,
    FlexibleAllMargins =
        FlexibleLeftMargin | FlexibleRightMargin | FlexibleTopMargin | FlexibleBottomMargin,
    FlexibleSize = FlexibleWidth | FlexibleHeight,
};
using AutoresizingMask = unsigned;

// How a view's content (an image view's picture) is fitted into its bounds.
enum class ContentMode {
    ScaleToFill,
    ScaleAspectFit,
    ScaleAspectFill,
    Redraw,
    Center,
    Top,
    Bottom,
    Left,
    Right,
    TopLeft,
    TopRight,
    BottomLeft,
    BottomRight,
};

enum class Animated { No, Yes };

// The keyboard's commands for text that can be selected (Ctrl+A and Ctrl+C).
enum class EditCommand { SelectAll, Copy };

// The keyboard's commands for the page in front: Up and Down a line, Page Up and Page Down (and
// Space) a page, Left and Right a line sideways.
enum class ScrollCommand { LineUp, LineDown, PageUp, PageDown, LineLeft, LineRight };

// How far a scroll command moves the content of a view of `size`, as a wheel's delta (positive
// shows what lies above and to the left): a line is kScrollLine points, a page the view's
// height less a line (at least a line), so the line at the foot of one page heads the next.
inline constexpr float kScrollLine = 40;
gfx::Size scrollDelta(ScrollCommand command, gfx::Size size);

// The graphics context of the drawRect() now running, or null outside drawing.
gfx::Context* currentGraphicsContext();

// Applies the autoresizing rule to one subview frame when its superview's size goes from
// `oldSize` to `newSize`. Along each axis the change is shared equally among the flexible
// parts (left margin, width, right margin; top, height, bottom): one flexible part takes all
// of it, two take half each, three a third each. A flexible width or height never goes
// below 0. Growing from 0 x 0 follows the same rule, so panels built inside an empty view
// land where the masks say once the view gets its size.
gfx::Rect autoresizedFrame(const gfx::Rect& frame, AutoresizingMask mask, gfx::Size oldSize,
                           gfx::Size newSize);

class View : public Responder, public std::enable_shared_from_this<View> {
  public:
    explicit View(const gfx::Rect& frame = {});
    ~View() override;
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    // Geometry. The frame is in the superview's coordinates; the bounds are the view's own
    // (origin usually 0, 0; a scroll view moves it). Changing the size of either marks the
    // view for layout, redraws it on the next frame and autoresizes the subviews.
    gfx::Rect frame() const { return frame_; }
    virtual void setFrame(const gfx::Rect& frame);
    gfx::Rect bounds() const { return bounds_; }
    virtual void setBounds(const gfx::Rect& bounds);
    gfx::Point center() const { return {frame_.midX(), frame_.midY()}; }
    void setCenter(gfx::Point center);

    // The tree.
    std::shared_ptr<View> superview() const { return superview_.lock(); }
    const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }
    // Adds on top of the others (moving it from its old superview, if any).
    void addSubview(const std::shared_ptr<View>& view);
    void insertSubview(const std::shared_ptr<View>& view, std::size_t index);
    void insertSubviewBelow(const std::shared_ptr<View>& view, const View* sibling);
    void insertSubviewAbove(const std::shared_ptr<View>& view, const View* sibling);
    void bringSubviewToFront(const View* view);
    void sendSubviewToBack(const View* view);
    // Removes the view from its superview; touches on it (or its subviews) are cancelled.
    void removeFromSuperview();
    bool isDescendantOfView(const View* view) const;
    // The window the view is in, or null.
    Window* window() const { return window_; }
    // The first view of this subtree (itself included) with the tag, depth first.
    std::shared_ptr<View> viewWithTag(int tag);

    // Appearance.
    bool isHidden() const { return hidden_; }
    void setHidden(bool hidden);
    // 0 to 1; applies to the view and its whole subtree. Inside animate() the change is shown
    // over the animation's duration; alpha() is the new value at once.
    float alpha() const { return alpha_; }
    void setAlpha(float alpha);
    // Clear by default: the superview shows through.
    gfx::Color backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(gfx::Color color);
    bool clipsToBounds() const { return clipsToBounds_; }
    void setClipsToBounds(bool clips);
    bool isOpaque() const { return opaque_; }
    void setOpaque(bool opaque) { opaque_ = opaque; }
    // Whether the layer is cleared before each drawRect (true by default). When false, a
    // drawRect paints over what the layer held (a size change still starts from clear).
    bool clearsContextBeforeDrawing() const { return clearsContextBeforeDrawing_; }
    void setClearsContextBeforeDrawing(bool clears) { clearsContextBeforeDrawing_ = clears; }
    ContentMode contentMode() const { return contentMode_; }
    void setContentMode(ContentMode mode);
    int tag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }

    // Touch handling.
    bool isUserInteractionEnabled() const { return userInteractionEnabled_; }
    void setUserInteractionEnabled(bool enabled) { userInteractionEnabled_ = enabled; }
    bool isMultipleTouchEnabled() const { return multipleTouchEnabled_; }
    void setMultipleTouchEnabled(bool enabled) { multipleTouchEnabled_ = enabled; }
    bool isExclusiveTouch() const { return exclusiveTouch_; }
    void setExclusiveTouch(bool exclusive) { exclusiveTouch_ = exclusive; }
    // The deepest visible, interactive view under `point` (in this view's coordinates):
    // hidden views, views with user interaction off and views with alpha below 0.01 are
    // skipped with their subtrees; later subviews are tried before earlier ones. Points
    // outside the bounds find nothing, even in a subview that sticks out.
    virtual std::shared_ptr<View> hitTest(gfx::Point point, const Event* event);
    virtual bool pointInside(gfx::Point point, const Event* event) const;

    // Ends the editing of the text field with the window's focus when it is this view or in
    // its subtree (the field hears editing did end); true when one was being edited.
    bool endEditing(bool force);

    // Coordinates between this view and another in the same window (null: the window).
    gfx::Point convertPointToView(gfx::Point point, const View* view) const;
    gfx::Point convertPointFromView(gfx::Point point, const View* view) const;
    gfx::Rect convertRectToView(const gfx::Rect& rect, const View* view) const;
    gfx::Rect convertRectFromView(const gfx::Rect& rect, const View* view) const;

    // Drawing: see the contract at the top of this file.
    void setNeedsDisplay();
    void setNeedsDisplayInRect(const gfx::Rect& rect);  // the whole view is redrawn
    bool needsDisplay() const { return needsDisplay_; }
    // Layout.
    void setNeedsLayout();
    bool needsLayout() const { return needsLayout_; }
    // Runs layoutSubviews now if the view was marked.
    void layoutIfNeeded();
    AutoresizingMask autoresizingMask() const { return autoresizingMask_; }
    void setAutoresizingMask(AutoresizingMask mask) { autoresizingMask_ = mask; }
    bool autoresizesSubviews() const { return autoresizesSubviews_; }
    void setAutoresizesSubviews(bool on) { autoresizesSubviews_ = on; }
    // The size the view would like within `size`; the default is the current size.
    virtual gfx::Size sizeThatFits(gfx::Size size) const;
    // Resizes the view to sizeThatFits(its current size), keeping its origin.
    virtual void sizeToFit();
    // A mouse-wheel step over the view: a view that scrolls moves its content by `delta`
    // points (positive shows what lies above and to the left) and says whether it could move
    // at all; the default moves nothing.
    virtual bool scrollByWheel(gfx::Size /*delta*/) { return false; }
    // An edit command of the keyboard: the window gives it to the frontmost view shown that
    // takes it (Window::pressKey). A view whose text can be selected carries it out and
    // answers true, even when there is nothing to copy; the default takes none.
    virtual bool performEditCommand(EditCommand /*command*/) { return false; }
    // A scroll key for the page in front (Window::pressKey): a view whose content scrolls along
    // the command's axis moves it by scrollDelta and answers true, also when it stands at that
    // end already; the default takes none.
    virtual bool performScrollCommand(ScrollCommand /*command*/) { return false; }

    // Animation. Changes of alpha and frame made inside `changes` take effect in the model
    // at once (alpha(), frame(), hit-testing) and are shown moving from their old shown value
    // to the new one over `duration` seconds of base::Clock, ease in and out. `completion`
    // runs on a later frame, after the animation ended (finished false when another
    // animation of the same property took over).
    static void animate(double duration, const std::function<void()>& changes,
                        std::function<void(bool finished)> completion = {});
    // What the compositor shows now (differs from the model while animating).
    float presentationAlpha() const;
    gfx::Rect presentationFrame() const;

    // What the compositor shows as the view's content: the kept result of the last drawRect
    // (a null image when nothing was drawn). A view whose pixels come from elsewhere (a GL
    // view's presented frame) gives those instead; an image of another scale than the
    // screen's is shown at its own size in points.
    virtual const gfx::Image& layer() const { return layer_; }
    // The controller whose root view this is, if any.
    ViewController* viewController() const { return viewController_; }

    Responder* nextResponder() const override;

  protected:
    // Draws the view's content in its own coordinates into currentGraphicsContext(). `rect`
    // is the area to draw: always the whole bounds. The default draws nothing (and the view
    // then keeps no layer). Overrides need not call it.
    virtual void drawRect(const gfx::Rect& rect);
    // Lays out the subviews; called on the next frame after setNeedsLayout() or a size
    // change. The default does nothing (autoresizing has already run).
    virtual void layoutSubviews() {}

    // Tree hooks.
    virtual void willMoveToSuperview(View* /*newSuperview*/) {}
    virtual void didMoveToSuperview() {}
    virtual void willMoveToWindow(Window* /*newWindow*/) {}
    virtual void didMoveToWindow() {}
    virtual void didAddSubview(View* /*subview*/) {}
    virtual void willRemoveSubview(View* /*subview*/) {}

    // For views that pan their content (scroll views): the window asks every ancestor of a
    // touch's view, innermost first, before that view hears the touch begin or move. Returning
    // true takes the touch over: its view hears touchesCancelled and every later phase of the
    // touch comes to this view. The default never takes one.
    virtual bool shouldTakeTouchFromDescendant(const Touch& /*touch*/, const Event& /*event*/) {
        return false;
    }

  private:
    friend class Window;
    friend class Compositor;
    friend class ViewController;
    friend class Display;
    friend struct Animations;

    void resizeSubviews(gfx::Size oldSize);
    void setWindow(Window* window);
    void detachFromSuperview();
    void sizeChanged(gfx::Size oldSize);
    // Runs drawRect into the layer when marked or resized; returns true when it drew.
    bool displayIfNeeded(float scale);
    void changed();  // something the compositor shows changed

    gfx::Rect frame_;
    gfx::Rect bounds_;
    std::weak_ptr<View> superview_;
    std::vector<std::shared_ptr<View>> subviews_;
    Window* window_ = nullptr;
    ViewController* viewController_ = nullptr;

    bool hidden_ = false;
    float alpha_ = 1;
    gfx::Color backgroundColor_ = gfx::Color::clear();
    bool clipsToBounds_ = false;
    bool opaque_ = true;
    bool clearsContextBeforeDrawing_ = true;
    ContentMode contentMode_ = ContentMode::ScaleToFill;
    int tag_ = 0;
    bool userInteractionEnabled_ = true;
    bool multipleTouchEnabled_ = false;
    bool exclusiveTouch_ = false;
    AutoresizingMask autoresizingMask_ = AutoresizingNone;
    bool autoresizesSubviews_ = true;

    bool needsDisplay_ = true;
    bool needsLayout_ = true;
    bool drawsNothing_ = false;  // drawRect is the default one: no layer kept
    bool inDefaultDraw_ = false;
    gfx::Image layer_;
};

}  // namespace ui
