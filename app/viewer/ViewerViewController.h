// The image viewer screen: one sample picture in the GL view, through the LUT in force, in
// the mode chosen with the segmented control in the navigation bar ("Calibrated",
// "Non-calibrated", "Mixed"), under the label "FOR DEMO PURPOSES ONLY". While the display is
// not calibrated only "Non-calibrated" can be chosen, and the screen offers a calibration
// each time it comes on screen.
//
// A tap outside the picture's square slides a strip of thumbnails (170 points over a black
// backdrop) down from the top in 0.3 s, or back up. A tap on a thumbnail shows its picture
// and hides the strip; a thumbnail dragged along the strip makes the others give way, and the
// strip scrolls by itself while the finger is within 30 points of either end, on a 1/60 s
// timer that stops when the finger leaves the zone, lets go, or the screen goes away.
//
// The mode and the picture's name are stored in the user defaults when the screen is about
// to disappear, and taken up again each time it comes on screen. Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/viewer/ThumbImageView.h"
#include "app/viewer/ViewerView.h"
#include "platform/base/timer.h"
#include "platform/base/user_defaults.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/segmented_control.h"
#include "platform/ui/view_controller.h"
#include "service/screens/HelpViewController.h"
#include "service/store/CalibrationHelper.h"

namespace app {

class ViewerViewController : public ui::ViewController,
                             public ViewerViewDelegate,
                             public ThumbImageViewDelegate,
                             public ui::AlertViewDelegate {
  public:
    // A new screen with its view, keeping its mode and picture in `defaults` (the standard
    // defaults when null), where it registers the fallbacks mode 0 and "CR-CheatX1z1".
    static std::shared_ptr<ViewerViewController> create(base::UserDefaults* defaults = nullptr);

    // Use create(); public only for std::make_shared.
    ViewerViewController() = default;
    ~ViewerViewController() override;

    // The LUT source and the way to the calibration (not owned), also given to the GL view.
    // Without one the display counts as not calibrated and no calibration is offered.
    void setCalibrationHelper(std::weak_ptr<service::CalibrationHelper> helper);
    std::shared_ptr<service::CalibrationHelper> calibrationHelper() const { return helper_.lock(); }
    // The navigation controller the screen was handed (not owned); until one is handed, the
    // one whose stack holds the screen.
    std::shared_ptr<ui::NavigationController> navigationController() const;
    void setNavigationController(std::weak_ptr<ui::NavigationController> navigationController) {
        navigationController_ = std::move(navigationController);
    }

    // "calibration changed notification": the helper's answer, applied to the control.
    void calibrationChanged();
    // The not-calibrated question: "Yes" (index 1) opens the calibration over this screen.
    void alertViewClickedButtonAtIndex(ui::AlertView& alertView, int buttonIndex) override;
    // A tap outside the picture's square shows or hides the strip.
    void viewerViewGotSingleTapAtPoint(ViewerView& view, gfx::Point point) override;
    // A new size of the square takes the picture made for it, or leaves it for the plain one.
    void viewerViewDidResize(ViewerView& view) override;

    void thumbImageViewWasTapped(ThumbImageView& thumb) override;
    void thumbImageViewStartedTracking(ThumbImageView& thumb) override;
    void thumbImageViewMoved(ThumbImageView& thumb) override;
    void thumbImageViewStoppedTracking(ThumbImageView& thumb) override;

    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation) override { return true; }
    void willRotateToInterfaceOrientation(ui::InterfaceOrientation to, double duration) override;
    void didRotateFromInterfaceOrientation(ui::InterfaceOrientation from) override;
    void viewDidUnload() override;

    // The mode from the control's selection (0 when none or segment 0), given to the GL view.
    void setMode(ui::SegmentedControl& control);
    // Calibrated: every segment, the stored mode selected (0 for one outside 0 to 2).
    // Not calibrated: only "Non-calibrated", selected. Then setMode.
    void setCalibrated(bool calibrated);
    // Shows the picture "<name>.jpg" of the bundle, or "<name>@<side>px.jpg" where the bundle
    // has one made for the side of the GL view's square, in pixels (a pattern of single
    // pixels survives only unscaled); none, and a line in the log, when there is no such
    // picture or the name is not a plain name.
    void pickImageNamed(const std::string& name);
    // The bundle's picture shown for the name ("LinePairs@704px"), empty when none is.
    const std::string& shownPicture() const { return shownPicture_; }
    // The plain names of the bundle's list "Images.plist", in order; nullopt, with a line in
    // the log, when the list cannot be read.
    std::optional<std::vector<std::string>> imageNames() const;
    void toggleThumbView();

    // Null when no GL renderer at all could be made.
    const std::shared_ptr<ViewerView>& viewerView() const { return viewerView_; }
    const std::shared_ptr<ui::SegmentedControl>& segmentedControl() const {
        return segmentedControl_;
    }
    const std::shared_ptr<ui::Label>& label() const { return label_; }
    // Null until the strip is first shown.
    const std::shared_ptr<ui::ScrollView>& thumbScrollView() const { return thumbScrollView_; }
    const std::shared_ptr<ui::View>& slideUpView() const { return slideUpView_; }
    bool isThumbViewShowing() const { return thumbViewShowing_; }
    const std::string& imageName() const { return imageName_; }
    const std::shared_ptr<base::Timer>& autoscrollTimer() const { return autoscrollTimer_; }
    const std::shared_ptr<HelpViewController>& helpViewController() const {
        return helpViewController_;
    }

  private:
    void init(base::UserDefaults* defaults);
    std::shared_ptr<ViewerViewController> self();
    void createThumbScrollViewIfNecessary();
    void createSlideUpViewIfNecessary();
    void maybeAutoscrollForThumb(ThumbImageView& thumb);
    void legalizeAutoscrollDistance();
    void autoscrollTimerFired(base::Timer& timer);
    void stopAutoscroll();
    // The base name of the bundle's picture to show for `name` in the GL view as it is now.
    std::string pictureFor(const std::string& name) const;

    std::string imageName_;
    std::string shownPicture_;
    std::shared_ptr<ViewerView> viewerView_;
    std::shared_ptr<ui::SegmentedControl> segmentedControl_;
    std::shared_ptr<ui::ScrollView> thumbScrollView_;
    std::shared_ptr<ui::View> slideUpView_;
    bool thumbViewShowing_ = false;
    std::shared_ptr<base::Timer> autoscrollTimer_;
    float autoscrollDistance_ = 0;
    std::shared_ptr<HelpViewController> helpViewController_;
    std::weak_ptr<ui::NavigationController> navigationController_;
    std::weak_ptr<service::CalibrationHelper> helper_;

    std::shared_ptr<ui::Label> label_;
    base::UserDefaults* defaults_ = nullptr;
    // Between viewDidAppear and viewWillDisappear; the autoscroll starts only then.
    bool onScreen_ = false;
};

}  // namespace app
