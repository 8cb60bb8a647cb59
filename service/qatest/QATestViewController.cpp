/*
 * Owns the QA test view and shows its progress in the navigation title: a centred label, and, on
 * steps with a shape to tap, that shape's picture beside it in a clipping container. As the view's
 * delegate it updates the title on each step and at the end, then passes these on to its own
 * delegate. It tells the view when a rotation starts and ends, so that the patterns are placed
 * again once the turn is over.
 */
#include "service/qatest/QATestViewController.h"

#include <algorithm>
#include <cstdio>

#include "platform/base/bundle.h"
#include "platform/base/log.h"
#include "platform/ui/image.h"
#include "service/screens/Utilities.h"
#include "service/store/NorvaneQAService.h"

namespace service {
namespace {

// Steps shown in the title; from step 20 on, the title reads just "QA Test".
constexpr int32_t kTitleSteps = 20;

}  // namespace

std::shared_ptr<QATestViewController> QATestViewController::create(NorvaneQAService* service) {
    auto controller = std::make_shared<QATestViewController>();
    controller->init(service);
    return controller;
}

void QATestViewController::init(NorvaneQAService* service) {
    qaTestView_ = QATestView::create(service);
    qaTestView_->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    setView(qaTestView_);
    // shared_from_this needs the controller already held by a shared_ptr, which is why create
    // makes it before calling init; the view keeps it weakly.
    qaTestView_->setDelegate(std::static_pointer_cast<QATestViewController>(
        std::shared_ptr<ui::ViewController>(shared_from_this())));

    label_ = std::make_shared<ui::Label>();
    label_->setTextAlignment(ui::TextAlignment::Center);
    label_->setFont(gfx::Font::boldSystem(20));
    label_->setBackgroundColor(gfx::Color::clear());
    label_->setTextColor(gfx::Color::darkGrey());
    label_->setShadowColor(gfx::Color::white());
    label_->setShadowOffset({0, 1});
    imageView_ = std::make_shared<ui::ImageView>();
    titleContainer_ = std::make_shared<ui::View>();
    titleContainer_->addSubview(label_);
    titleContainer_->addSubview(imageView_);
    titleContainer_->setClipsToBounds(true);
    navigationItem().setTitleView(titleContainer_);
    label_->setText("QA Test");
    // Laid out before the container has a superview, so the outer size is zero here.
    layoutTitle(false);
    helpViewController_ = HelpViewController::initWithURL(
        base::Bundle::main().urlForResource("QATestHelp", "html").value_or(""), shared_from_this());
    Utilities::addNorvaneLogoTo(*this);
}

void QATestViewController::layoutTitle(bool withPicture) {
    label_->sizeToFit();
    const gfx::Size text = label_->frame().size;
    gfx::Size outer;
    if (auto superview = titleContainer_->superview())
        outer = superview->bounds().size;
    // The container is the text's size and 20 points wider; it clips, so where the text's
    // face leaves less room than the picture of the shape to tap needs, it grows to hold the
    // whole picture.
    gfx::Size box{text.width + 20, text.height};
    if (withPicture) {
        imageView_->sizeToFit();
        // The picture starts at the text's right end, 4 points down; text 300 by 24 and a 40 by 30
        // picture give a box of max(320, 340) by max(24, 34), that is 340 by 34.
        const gfx::Rect picture{text.width, 4, imageView_->frame().width(),
                                imageView_->frame().height()};
        imageView_->setFrame(picture);
        box = {std::max(box.width, picture.maxX()), std::max(box.height, picture.maxY())};
    }
    // Centred in the container's superview, whose size is zero when it has none.
    titleContainer_->setFrame({(outer.width - box.width) * 0.5f, (outer.height - box.height) * 0.5f,
                               box.width, box.height});
    if (withPicture) {
        // Only when a picture may be shown is the superview asked to lay out again.
        if (auto superview = titleContainer_->superview())
            superview->setNeedsLayout();
    }
}

void QATestViewController::stepStarted(int32_t step) {
    // Steps are counted from 0: step 0 reads "Step 1 of 20" and step 19 "Step 20 of 20"; any later
    // step clears the text and the picture.
    if (step > kTitleSteps - 1) {
        label_->setText("QA Test");
        imageView_->setImage(nullptr);
    } else {
        char text[100];
        std::snprintf(text, sizeof text, "Step %d of %d: tap pattern or push button", step + 1,
                      kTitleSteps);
        label_->setText(text);
    }
    layoutTitle(true);
    if (qaTestViewDelegate_)
        qaTestViewDelegate_->stepStarted(step);
}

void QATestViewController::stepStarted(int32_t step, int32_t shape) {
    base::logf("%d", shape);
    if (step > kTitleSteps - 1) {
        label_->setText("QA Test");
        imageView_->setImage(nullptr);
    } else {
        char text[100];
        std::snprintf(text, sizeof text, "Step %d of %d: tap this pattern: ", step + 1,
                      kTitleSteps);
        label_->setText(text);
        // Any other shape value sets no picture here.
        const char* picture = shape == kShapeDisk             ? "qatest/disk.png"
                              : shape == kShapeVerticalOval   ? "qatest/oval_vert.png"
                              : shape == kShapeHorizontalOval ? "qatest/oval_hori.png"
                                                              : nullptr;
        if (picture)
            imageView_->setImage(ui::Image::named(picture));
    }
    layoutTitle(true);
    if (qaTestViewDelegate_)
        qaTestViewDelegate_->stepStarted(step, shape);
}

void QATestViewController::testEnded() {
    label_->setText("QA Test");
    imageView_->setImage(nullptr);
    if (qaTestViewDelegate_)
        qaTestViewDelegate_->testEnded();
}

bool QATestViewController::shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation) {
    return true;
}

void QATestViewController::willRotateToInterfaceOrientation(ui::InterfaceOrientation to,
                                                            double duration) {
    ui::ViewController::willRotateToInterfaceOrientation(to, duration);
    // Tells the view to leave the patterns where they are until the turn ends.
    qaTestView_->setTurning(true);
    qaTestView_->setNeedsDisplay();
}

void QATestViewController::didRotateFromInterfaceOrientation(ui::InterfaceOrientation from) {
    ui::ViewController::didRotateFromInterfaceOrientation(from);
    qaTestView_->setTurning(false);
    // With the turn over, the patterns get places that fit the new bounds.
    qaTestView_->preparePatterns();
    qaTestView_->setNeedsDisplay();
}

void QATestViewController::viewDidUnload() {
    ui::ViewController::viewDidUnload();
    // Drops the controller's own delegate along with the unloaded view.
    qaTestViewDelegate_.reset();
}

std::shared_ptr<QATestViewController> NorvaneQAService::qaTestViewController(int) {
    // A new controller on each call, bound to this service.
    return QATestViewController::create(this);
}

}  // namespace service
