// The QA test screen: a QATestView as its root view, and in the navigation bar a title that
// names the step and, in method 1, shows a small picture of the shape to tap. It turns with
// the device (a new layout of the step after each turn) and forwards the view's messages to
// an outside delegate, such as another application's request.
#pragma once

#include <memory>

#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/view_controller.h"
#include "service/qatest/QATestView.h"
#include "service/qatest/QATestViewDelegate.h"
#include "service/screens/HelpViewController.h"

namespace service {

class NorvaneQAService;

class QATestViewController : public ui::ViewController, public QATestViewDelegate {
  public:
    // A new screen using the service (the process's service when null).
    static std::shared_ptr<QATestViewController> create(NorvaneQAService* service = nullptr);

    // QATestViewDelegate: title updates, then the same message to qaTestViewDelegate.
    void stepStarted(int32_t step) override;
    void stepStarted(int32_t step, int32_t shape) override;
    void testEnded() override;

    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation orientation) override;
    void willRotateToInterfaceOrientation(ui::InterfaceOrientation to, double duration) override;
    void didRotateFromInterfaceOrientation(ui::InterfaceOrientation from) override;
    void viewDidUnload() override;

    // The outside receiver of the forwarded messages, held while set.
    const std::shared_ptr<QATestViewDelegate>& qaTestViewDelegate() const {
        return qaTestViewDelegate_;
    }
    void setQaTestViewDelegate(std::shared_ptr<QATestViewDelegate> delegate) {
        qaTestViewDelegate_ = std::move(delegate);
    }

    const std::shared_ptr<QATestView>& qaTestView() const { return qaTestView_; }
    const std::shared_ptr<HelpViewController>& helpViewController() const {
        return helpViewController_;
    }
    // The title's parts: the container shown as the navigation item's title view, the text
    // and the shape picture.
    const std::shared_ptr<ui::View>& titleContainer() const { return titleContainer_; }
    const std::shared_ptr<ui::Label>& label() const { return label_; }
    const std::shared_ptr<ui::ImageView>& imageView() const { return imageView_; }

  private:
    void init(NorvaneQAService* service);
    // Sizes the text and centres the container in its superview; with the picture, puts it
    // right after the text.
    void layoutTitle(bool withPicture);

    // Fixed names behind their accessors; titleContainer_ is the field `view`, which would
    // hide the controller's own view().
    std::shared_ptr<QATestView> qaTestView_;
    std::shared_ptr<ui::View> titleContainer_;
    std::shared_ptr<ui::Label> label_;
    std::shared_ptr<ui::ImageView> imageView_;
    std::shared_ptr<QATestViewDelegate> qaTestViewDelegate_;
    // This screen's help page, behind the information button in the navigation bar.
    std::shared_ptr<HelpViewController> helpViewController_;
};

}  // namespace service
