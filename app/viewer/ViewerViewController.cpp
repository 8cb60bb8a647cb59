/*
 * Builds the viewer screen and drives it from calibration state, stored defaults, taps and
 * thumbnail drags. init makes the root view, the GL viewer view (when a renderer exists), a
 * centred label and the mode control in the navigation bar, then registers fallback defaults.
 * setCalibrated and setMode turn the helper's calibration answer into enabled segments and a
 * render mode for the GL view; viewWillAppear reloads the stored picture name and
 * viewWillDisappear writes mode and name back. The thumbnail strip is made lazily on the first
 * toggle inside a slide view above the picture. Thumbnail drags reorder the strip through
 * thumbstrip::reorder and scroll it with a repeating timer that holds only weak pointers.
 */
#include "app/viewer/ViewerViewController.h"

#include <algorithm>
#include <cmath>

#include "app/viewer/BundlePicture.h"
#include "app/viewer/ThumbStrip.h"
#include "platform/base/bundle.h"
#include "platform/base/log.h"
#include "platform/base/notification_center.h"
#include "platform/base/number_format.h"
#include "platform/base/property_list.h"
#include "platform/ui/application.h"
#include "service/defaults/DefaultsKeys.h"
#include "service/screens/Utilities.h"
#include "service/store/NorvaneQAService.h"

namespace app {

namespace {

// Only the GL view's first frame; viewWillAppear gives it the root view's bounds and the flexible
// mask keeps it there.
constexpr gfx::Rect kFirstViewerFrame{0, 0, 300, 300};
constexpr gfx::Rect kLabelFrame{0, 0, 400, 200};
constexpr float kLabelFontSize = 24;

// The text of `name` as a log shows it: control characters, a NUL included, escaped.
std::string printable(const std::string& name) {
    // Example: "a\nb" becomes "a\x0ab". Bytes of 0x80 and up pass unchanged, because the unsigned
    // cast keeps them out of the below-0x20 test.
    std::string text;
    for (const char c : name) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            text += base::formatCLocale("\\x%02x", static_cast<unsigned>(c) & 0xffu);
        } else {
            text += c;
        }
    }
    return text;
}

}  // namespace

// init runs only after make_shared, because it calls self() and shared_from_this, which need an
// owning shared_ptr.
std::shared_ptr<ViewerViewController> ViewerViewController::create(base::UserDefaults* defaults) {
    auto controller = std::make_shared<ViewerViewController>();
    controller->init(defaults);
    return controller;
}

// Valid only for a controller owned by a shared_ptr, which create() guarantees.
std::shared_ptr<ViewerViewController> ViewerViewController::self() {
    return std::static_pointer_cast<ViewerViewController>(shared_from_this());
}

void ViewerViewController::init(base::UserDefaults* defaults) {
    defaults_ = defaults ? defaults : &base::UserDefaults::standard();
    helpViewController_ = HelpViewController::initWithURL(
        base::Bundle::main().urlForResource("ViewerHelp", "html").value_or(""), shared_from_this());
    Utilities::addNorvaneLogoTo(*this);

    const gfx::Rect screen = ui::Application::shared().applicationFrame();
    // The root takes the application frame's size but an origin of zero.
    auto root = std::make_shared<ui::View>(gfx::Rect{0, 0, screen.width(), screen.height()});
    root->setAutoresizesSubviews(true);
    setView(root);

    // create may return null, so every later use of viewerView_ checks it first.
    viewerView_ = ViewerView::create(kFirstViewerFrame);
    if (viewerView_) {
        viewerView_->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
        // The view keeps the delegate as a weak pointer, so this adds no ownership cycle.
        viewerView_->setDelegate(self());
        root->addSubview(viewerView_);
    } else {
        base::log("viewer: no GL renderer could be made; the picture is not shown");
    }

    // Over the picture and the strip; its flexible margins keep it in the middle of the view.
    label_ = std::make_shared<ui::Label>(kLabelFrame);
    label_->setText("FOR DEMO PURPOSES ONLY");
    label_->setTextAlignment(ui::TextAlignment::Center);
    label_->setTextColor(gfx::Color::white());
    label_->setBackgroundColor(gfx::Color::clear());
    label_->setOpaque(false);
    label_->setFont(gfx::Font::system(kLabelFontSize));
    label_->setAutoresizingMask(ui::FlexibleAllMargins);
    label_->setCenter({root->bounds().midX(), root->bounds().midY()});
    root->addSubview(label_);

    segmentedControl_ = std::make_shared<ui::SegmentedControl>(
        std::vector<std::string>{"Calibrated", "Non-calibrated", "Mixed"});
    segmentedControl_->setSegmentedControlStyle(ui::SegmentedControlStyle::Bar);
    segmentedControl_->setSelectedSegmentIndex(0);
    segmentedControl_->sizeToFit();
    // Every change of selection calls setMode(control).
    segmentedControl_->addTarget(self(), &ViewerViewController::setMode, ui::ValueChanged);
    navigationItem().setTitleView(segmentedControl_);

    // setCalibrated reads the mode key and viewWillAppear reads the name key, both after this
    // registration.
    defaults_->registerDefaults(
        {{service::defaults::kViewerMode, base::PlistValue(service::defaults::kViewerModeFallback)},
         {service::defaults::kViewerImageName,
          base::PlistValue(service::defaults::kViewerImageNameFallback)}});
}

ViewerViewController::~ViewerViewController() {
    // The observer's lambda holds only a weak pointer, but removing the observer keyed by this
    // also stops further deliveries to it.
    stopAutoscroll();
    base::NotificationCenter::defaultCenter().removeObserver(this);
}

std::shared_ptr<ui::NavigationController> ViewerViewController::navigationController() const {
    // A handed controller that is still alive wins; otherwise the base class finds the one on
    // whose stack this screen sits.
    if (auto nav = navigationController_.lock()) {
        return nav;
    }
    return ui::ViewController::navigationController();
}

void ViewerViewController::setCalibrationHelper(std::weak_ptr<service::CalibrationHelper> helper) {
    // The control is not re-evaluated here; it follows the helper at the next appearance or
    // calibration notification.
    if (viewerView_) {
        viewerView_->setCalibrationHelper(helper);
    }
    helper_ = std::move(helper);
}

// ---- mode and calibration ----------------------------------------------------------------

void ViewerViewController::setCalibrated(bool calibrated) {
    auto& control = *segmentedControl_;
    if (calibrated) {
        for (int i = 0; i < control.numberOfSegments(); ++i) {
            control.setEnabled(true, i);
        }
        // A stored mode this screen does not know (a damaged or foreign file) shows as 0.
        const std::int64_t stored = defaults_->integerValue(service::defaults::kViewerMode);
        // integerValue gives a 64-bit value, so the range is checked before narrowing. Example: a
        // stored 5 or -1 selects segment 0.
        control.setSelectedSegmentIndex(stored >= 0 && stored <= 2 ? static_cast<int>(stored) : 0);
    } else {
        control.setEnabled(false, 0);
        control.setEnabled(true, 1);
        control.setEnabled(false, 2);
        control.setSelectedSegmentIndex(1);
    }
    // The GL view is told the mode here, so it follows the selection just set.
    setMode(control);
}

void ViewerViewController::setMode(ui::SegmentedControl& control) {
    const int selected = control.selectedSegmentIndex();
    // Selection 1 gives mode 1 and 2 gives mode 2; anything else, including no selection (-1),
    // gives mode 0.
    const int mode = selected == 1 ? 1 : selected == 2 ? 2 : 0;
    if (viewerView_) {
        viewerView_->setMode(mode);
    }
}

void ViewerViewController::calibrationChanged() {
    // Without a live helper the control stays as it is.
    if (const auto helper = helper_.lock()) {
        setCalibrated(helper->isCalibrated());
    }
}

void ViewerViewController::alertViewClickedButtonAtIndex(ui::AlertView&, int buttonIndex) {
    // Any index but 1, such as "No", leaves the screen as it is.
    if (buttonIndex != 1) {
        return;
    }
    if (const auto helper = helper_.lock()) {
        helper->showCalibrationView(*this);
    }
}

// ---- screen life ---------------------------------------------------------------------------

void ViewerViewController::viewWillAppear(bool animated) {
    const auto helper = helper_.lock();
    // A missing helper counts as not calibrated.
    setCalibrated(helper && helper->isCalibrated());
    if (viewerView_) {
        viewerView_->setFrame(view()->bounds());  // the whole view, wherever it stands
    }
    // The fallback name applies when nothing is stored under the key.
    std::string name = defaults_->stringValue(service::defaults::kViewerImageName)
                           .value_or(service::defaults::kViewerImageNameFallback);
    // A bad name is logged with control bytes escaped, and the fallback is shown instead.
    if (!thumbstrip::isPlainImageName(name)) {
        base::logf("viewer: the stored picture name \"%s\" is not a plain name; showing %s",
                   printable(name).c_str(), service::defaults::kViewerImageNameFallback);
        name = service::defaults::kViewerImageNameFallback;
    }
    pickImageNamed(name);
    // maybeAutoscrollForThumb refuses to start the timer while this is false.
    onScreen_ = true;
    ui::ViewController::viewWillAppear(animated);
}

void ViewerViewController::viewDidAppear(bool animated) {
    ui::ViewController::viewDidAppear(animated);
    if (const auto helper = helper_.lock()) {
        helper->checkCalibration(this, self());
        // The control is set again after the check, from the helper's current answer.
        setCalibrated(helper->isCalibrated());
    } else {
        setCalibrated(false);
    }
    std::weak_ptr<ViewerViewController> weak = self();
    // Added on each appearance and removed in viewWillDisappear; the weak capture makes a
    // notification after the controller is gone a no-op.
    base::NotificationCenter::defaultCenter().addObserver(
        this, service::kCalibrationChangedNotification, [weak](const base::Notification&) {
            if (const auto controller = weak.lock()) {
                controller->calibrationChanged();
            }
        });
}

void ViewerViewController::viewWillDisappear(bool animated) {
    // Cleared and the timer stopped before saving, so no autoscroll tick runs while the screen
    // leaves.
    onScreen_ = false;
    stopAutoscroll();
    const int mode = viewerView_ ? viewerView_->mode() : 0;
    // Without a GL view, mode 0 is stored.
    defaults_->setInteger(service::defaults::kViewerMode, mode);
    // imageName_ is the requested name, stored even when its picture failed to load.
    defaults_->setString(service::defaults::kViewerImageName, imageName_);
    base::NotificationCenter::defaultCenter().removeObserver(this);
    ui::ViewController::viewWillDisappear(animated);
}

void ViewerViewController::willRotateToInterfaceOrientation(ui::InterfaceOrientation to,
                                                            double duration) {
    if (viewerView_) {
        // Draws at once, then marks layout so the GL view's layoutSubviews resizes its colour
        // buffer for the new bounds.
        viewerView_->drawView();
        viewerView_->setNeedsLayout();
        viewerView_->setNeedsDisplay();
    }
    ui::ViewController::willRotateToInterfaceOrientation(to, duration);
}

void ViewerViewController::didRotateFromInterfaceOrientation(ui::InterfaceOrientation from) {
    ui::ViewController::didRotateFromInterfaceOrientation(from);
    // thumbScrollView_ is only made inside createSlideUpViewIfNecessary, just before slideUpView_,
    // so both exist past this check.
    if (!thumbScrollView_) {
        return;
    }
    const float width = view()->bounds().width();
    gfx::Rect slide = slideUpView_->frame();
    // Keeps the slide's position, shown or hidden, and its height; only the width follows the
    // view.
    slideUpView_->setFrame({slide.x(), slide.y(), width, slide.height()});
    thumbScrollView_->setFrame({0, 0, width, thumbScrollView_->frame().height()});
    slideUpView_->setNeedsLayout();
}

void ViewerViewController::viewDidUnload() {
    // With the handed controller gone, navigationController() falls back to the base lookup until
    // a new one is handed.
    navigationController_.reset();
    ui::ViewController::viewDidUnload();
}

// ---- pictures ------------------------------------------------------------------------------

std::string ViewerViewController::pictureFor(const std::string& name) const {
    if (viewerView_) {
        // The square's side in the drawable's pixels, one a point (ES2Renderer's frame).
        const gfx::Size size = viewerView_->bounds().size;
        // Example: bounds of 320 by 704 give side 320 and the name "LinePairs@320px", used only if
        // the bundle holds that jpg. side > 0 skips the lookup for a view not yet laid out.
        const long side = std::lround(std::min(size.width, size.height));
        const std::string sized = name + "@" + std::to_string(side) + "px";
        if (side > 0 && base::Bundle::main().pathForResource(sized, "jpg")) {
            return sized;
        }
    }
    return name;
}

void ViewerViewController::pickImageNamed(const std::string& name) {
    imageName_ = name;
    // Cleared first, so a failed load leaves it empty; viewerViewDidResize reads empty as nothing
    // to swap.
    shownPicture_.clear();
    ui::ImagePtr image;
    if (thumbstrip::isPlainImageName(name)) {
        const std::string picture = pictureFor(name);
        image = bundlePicture(picture, "jpg");
        if (image) {
            shownPicture_ = picture;
        }
    }
    if (!image) {
        // The log names the requested base name, not the sized variant.
        base::logf("viewer: no picture \"%s.jpg\"", printable(name).c_str());
    }
    if (viewerView_) {
        // A null image clears what the GL view shows.
        viewerView_->setImage(image);
    }
}

void ViewerViewController::viewerViewDidResize(ViewerView&) {
    // Example: "LinePairs@704px" is shown and the square's side changes to one with no sized file;
    // pictureFor then returns "LinePairs", which differs, so the plain picture loads. Nothing is
    // retried when nothing was shown.
    if (!shownPicture_.empty() && pictureFor(imageName_) != shownPicture_) {
        pickImageNamed(imageName_);
    }
}

std::optional<std::vector<std::string>> ViewerViewController::imageNames() const {
    // This is the message logged when the bundle has no Images.plist; otherwise the reader is
    // handed it.
    std::string error = "no such resource";
    std::optional<base::PlistValue> list;
    if (const auto path = base::Bundle::main().pathForResource("Images", "plist")) {
        list = base::readPropertyListFile(*path, &error);
    }
    const auto* entries = list ? list->as<base::PlistArray>() : nullptr;
    // Separates a list that reads but is not an array from one that does not read at all.
    if (list && !entries) {
        error = "the list is not an array";
    }
    if (!entries) {
        base::logf("Failed to read image names. Error: %s", error.c_str());
        return std::nullopt;
    }
    std::vector<std::string> names;
    // Entries that are not text or not plain names are logged and skipped, not fatal; the rest
    // keep their order.
    for (const auto& entry : *entries) {
        const auto* name = entry.as<std::string>();
        if (name && thumbstrip::isPlainImageName(*name)) {
            names.push_back(*name);
        } else {
            base::logf("viewer: the image list's entry \"%s\" is not a plain name; left out",
                       name ? printable(*name).c_str() : "(not a text)");
        }
    }
    return names;
}

// ---- the strip -----------------------------------------------------------------------------

void ViewerViewController::createThumbScrollViewIfNecessary() {
    // The strip is built once, so the list and thumbnails are read only on the first toggle.
    if (thumbScrollView_) {
        return;
    }
    thumbScrollView_ = std::make_shared<ui::ScrollView>(
        gfx::Rect{0, 0, view()->bounds().width(), thumbstrip::kHeight});
    // A finger on a thumbnail drags the thumbnail, never the strip; a dragged thumbnail shows
    // beyond the strip's edges.
    thumbScrollView_->setCanCancelContentTouches(false);
    thumbScrollView_->setClipsToBounds(false);
    // It spans the screen's width whenever that changes, not only when the screen turns: a
    // window changes its size without turning.
    thumbScrollView_->setAutoresizingMask(ui::FlexibleWidth);
    // Thumbnails run left to right with kSpacing before each and after the last. Example: widths
    // 100 and 120 give x = s and x = 2s + 100, and a content width of 220 + 3s.
    float x = thumbstrip::kSpacing;
    // An unreadable list yields an empty strip.
    for (const auto& name : imageNames().value_or(std::vector<std::string>{})) {
        auto image = bundlePicture(name + "_thumb", "png");
        if (!image) {
            base::logf("viewer: no thumbnail \"%s_thumb.png\"; left out of the strip",
                       name.c_str());
            continue;
        }
        const gfx::Size size = image->size();
        auto thumb = ThumbImageView::initWithImage(std::move(image));
        thumb->setDelegate(self());
        thumb->setImageName(name);
        const gfx::Rect frame{x, thumbstrip::kSpacing, size.width, size.height};
        thumb->setFrame(frame);
        // The home starts as the laid-out frame; reordering moves homes, and goHome returns a
        // thumbnail to its home.
        thumb->setHome(frame);
        thumbScrollView_->addSubview(thumb);
        x += size.width + thumbstrip::kSpacing;
    }
    // The content is as tall as the strip, so it scrolls only sideways.
    thumbScrollView_->setContentSize({x, thumbstrip::kHeight});
}

void ViewerViewController::createSlideUpViewIfNecessary() {
    createThumbScrollViewIfNecessary();
    if (slideUpView_) {
        return;
    }
    const gfx::Rect bounds = view()->bounds();
    const float height = thumbScrollView_->frame().height();
    slideUpView_ =
        std::make_shared<ui::View>(gfx::Rect{bounds.x(), -height, bounds.width(), height});
    // The view's alpha, not its colour's: the thumbnails it holds are as translucent as the
    // black behind them.
    slideUpView_->setBackgroundColor(gfx::Color::black());
    slideUpView_->setOpaque(false);
    slideUpView_->setAlpha(thumbstrip::kBackdropAlpha);
    slideUpView_->setAutoresizingMask(ui::FlexibleWidth);
    // Just above the picture's top edge, out of sight, until it slides down.
    if (viewerView_) {
        // As a subview of the GL view, it shows over the picture's GL layer.
        viewerView_->addSubview(slideUpView_);
    } else {
        // Without a GL view it goes in the root, kept under the label.
        view()->insertSubviewBelow(slideUpView_, label_.get());
    }
    slideUpView_->addSubview(thumbScrollView_);
}

void ViewerViewController::toggleThumbView() {
    createSlideUpViewIfNecessary();
    gfx::Rect frame = slideUpView_->frame();
    const float height = frame.height();
    // Example: with height 170, a hidden slide moves from y = -170 to 0, and a showing one moves
    // back.
    frame.origin.y += thumbViewShowing_ ? -height : height;
    ui::View::animate(thumbstrip::kSlideDuration, [&] { slideUpView_->setFrame(frame); });
    thumbViewShowing_ = !thumbViewShowing_;
}

void ViewerViewController::viewerViewGotSingleTapAtPoint(ViewerView&, gfx::Point) {
    // The view sends this only for taps ending outside the image square.
    toggleThumbView();
}

void ViewerViewController::thumbImageViewWasTapped(ThumbImageView& thumb) {
    pickImageNamed(thumb.imageName());
    // The picture changes first, then the strip slides.
    toggleThumbView();
}

void ViewerViewController::thumbImageViewStartedTracking(ThumbImageView& thumb) {
    if (thumbScrollView_) {
        // Brings the dragged thumbnail to the front, so it draws over its neighbours.
        thumbScrollView_->bringSubviewToFront(&thumb);
    }
}

void ViewerViewController::thumbImageViewStoppedTracking(ThumbImageView&) {
    stopAutoscroll();
}

void ViewerViewController::thumbImageViewMoved(ThumbImageView& thumb) {
    // Autoscroll is evaluated before the overlap test, so a thumbnail dragged off the strip still
    // stops the timer there.
    maybeAutoscrollForThumb(thumb);
    if (!thumbScrollView_ || !thumb.frame().intersects(thumbScrollView_->bounds())) {
        return;
    }
    // The finger's x in the strip's own coordinates, which include the scroll offset held in its
    // bounds origin.
    const float touchX = thumb.convertPointToView(thumb.touchLocation(), thumbScrollView_.get()).x;
    std::vector<thumbstrip::Neighbour> neighbours;
    std::vector<ThumbImageView*> others;
    for (const auto& subview : thumbScrollView_->subviews()) {
        auto* other = dynamic_cast<ThumbImageView*>(subview.get());
        if (other && other != &thumb) {
            // neighbours and others are filled together, so a move's index names the same
            // thumbnail in others.
            neighbours.push_back({other->home(), other->frame().width()});
            others.push_back(other);
        }
    }
    const auto reorder = thumbstrip::reorder(thumb.home(), thumb.frame().x(), touchX, neighbours);
    for (const auto& move : reorder.moves) {
        others[move.index]->setHome(move.home);
        others[move.index]->goHome();
    }
    // The dragged thumbnail stays under the finger; it takes its new home when let go.
    thumb.setHome(thumb.home().offsetBy(reorder.dragHomeShift, 0));
}

// ---- autoscroll ----------------------------------------------------------------------------

void ViewerViewController::maybeAutoscrollForThumb(ThumbImageView& thumb) {
    // Reset on every move, so leaving the strip or the edge zone gives 0 and stops the timer.
    autoscrollDistance_ = 0;
    if (thumbScrollView_ && thumb.frame().intersects(thumbScrollView_->bounds())) {
        const gfx::Rect bounds = thumbScrollView_->bounds();
        const float touchX =
            thumb.convertPointToView(thumb.touchLocation(), thumbScrollView_.get()).x;
        // The finger's position is measured against the visible edges of the strip, minX and maxX
        // of its bounds.
        autoscrollDistance_ = thumbstrip::autoscrollDistance(touchX, bounds.minX(), bounds.maxX());
    }
    if (autoscrollDistance_ == 0 || !onScreen_) {
        stopAutoscroll();
        return;
    }
    // A running timer is kept; it reads autoscrollDistance_ afresh on each tick, so only the
    // distance changes.
    if (autoscrollTimer_) {
        return;
    }
    // The timer holds neither the screen nor the thumbnail: a screen that goes away stops it.
    std::weak_ptr<ViewerViewController> weak = self();
    // The thumbnail travels as the timer's user info, a weak_ptr read back with any_cast in
    // autoscrollTimerFired.
    autoscrollTimer_ = base::Timer::scheduled(
        thumbstrip::kAutoscrollInterval, base::Repeats::Yes,
        [weak](base::Timer& timer) {
            if (const auto controller = weak.lock()) {
                controller->autoscrollTimerFired(timer);
            } else {
                timer.invalidate();
            }
        },
        nullptr,
        std::weak_ptr<ThumbImageView>(
            std::static_pointer_cast<ThumbImageView>(thumb.shared_from_this())));
}

void ViewerViewController::legalizeAutoscrollDistance() {
    // The step is bounded using the current offset, the content width and the strip's width.
    const float offsetX = thumbScrollView_->contentOffset().x;
    autoscrollDistance_ = thumbstrip::legalizeAutoscrollDistance(
        autoscrollDistance_, offsetX, thumbScrollView_->contentSize().width,
        thumbScrollView_->frame().width());
}

void ViewerViewController::autoscrollTimerFired(base::Timer& timer) {
    // The pointer form of any_cast gives null on a type mismatch instead of throwing.
    const auto* held = std::any_cast<std::weak_ptr<ThumbImageView>>(&timer.userInfo());
    const auto thumb = held ? held->lock() : nullptr;
    if (!thumb || !thumbScrollView_) {
        stopAutoscroll();
        return;
    }
    legalizeAutoscrollDistance();
    // The offset is the strip's bounds origin, set as it is: content narrower than the strip
    // may stand to the right of its start (the strip's own setter would hold it there).
    gfx::Rect bounds = thumbScrollView_->bounds();
    bounds.origin.x += autoscrollDistance_;
    thumbScrollView_->setBounds(bounds);
    // The thumbnail moves by the same step, so it stays under the finger while the content scrolls
    // beneath it.
    thumb->moveByOffset({autoscrollDistance_, 0});
}

void ViewerViewController::stopAutoscroll() {
    if (autoscrollTimer_) {
        // Moved out first, so the member is already null and any call made during invalidate finds
        // no timer.
        auto timer = std::move(autoscrollTimer_);
        timer->invalidate();
    }
}

}  // namespace app
