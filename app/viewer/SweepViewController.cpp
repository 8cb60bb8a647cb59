/*
 * Drives the sweep from one process-wide level kept in step(). Each proceed reads the level, maps
 * it to 0 to 1, asks the service's lookup for the calibrated grey, paints the background and the
 * label, then advances the level. Taps call proceed directly; a timer stored in stepTimer() would
 * call it too, through onTick.
 */
#include "app/viewer/SweepViewController.h"

#include <algorithm>

#include "platform/base/number_format.h"
#include "service/store/NorvaneQAService.h"

namespace app {

namespace {

float& step() {
    static float value = 0;
    return value;
}

}  // namespace

std::shared_ptr<SweepViewController> SweepViewController::create(
    service::NorvaneQAService* service) {
    auto controller = std::make_shared<SweepViewController>(service);
    controller->setTitle("Sweep");
    return controller;
}

float SweepViewController::sweepStep() {
    return step();
}

std::shared_ptr<base::Timer>& SweepViewController::stepTimer() {
    static std::shared_ptr<base::Timer> timer;
    return timer;
}

service::NorvaneQAService& SweepViewController::service() const {
    return service_ ? *service_ : service::NorvaneQAService::sharedInstance();
}

void SweepViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    myLabel_ = std::make_shared<ui::Label>(gfx::Rect{10, 10, 700, 44});
    myLabel_->setBackgroundColor(gfx::Color::clear());
    myLabel_->setTextColor(gfx::Color::rgb(1, 0, 0));
    myLabel_->setFont(gfx::Font("Verdana", 18));
    myLabel_->setNumberOfLines(2);
    myLabel_->setText("Sweep 0->255\n(10s/step)");
    myLabel_->setShadowColor(gfx::Color::darkGrey());
    myLabel_->setShadowOffset({1, 1});
    view()->addSubview(myLabel_);
}

void SweepViewController::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    // Reset here rather than at creation, since the level is shared by all sweep screens and
    // outlives them.
    step() = 0;
    view()->setBackgroundColor(gfx::Color::darkGrey());
}

void SweepViewController::viewWillDisappear(bool animated) {
    ui::ViewController::viewWillDisappear(animated);
    if (auto& timer = stepTimer()) {
        // The shared slot is emptied first; the local keeps the timer alive while it is
        // invalidated.
        auto stopped = std::move(timer);
        stopped->invalidate();
    }
}

void SweepViewController::viewDidUnload() {
    myLabel_.reset();
    ui::ViewController::viewDidUnload();
}

void SweepViewController::proceed() {
    // For level 30, x = 30/255 ≈ 0.118; the label multiplies both x and c back by 255.
    const float x = step() / kLast;
    const float c = service().lookup(x);
    view()->setBackgroundColor(gfx::Color::rgb(c, c, c));
    myLabel_->setText(base::formatCLocale(
        "Sweep: step number = %f/256  input: %f calibrated output %f", static_cast<double>(step()),
        static_cast<double>(x * kLast), static_cast<double>(c * kLast)));
    // From a level a double tap reached (252), the next step is 255, not 267: the LUT has
    // nothing past 255.
    step() = step() < kLast ? std::min(step() + kStep, kLast) : 0;
}

void SweepViewController::onTick(base::Timer&) {
    proceed();
}

// Tap counts other than 1 and 2 are ignored, and so is an event with no touch.
void SweepViewController::touchesEnded(const ui::TouchSet& touches, const ui::Event& event) {
    ui::ViewController::touchesEnded(touches, event);
    const auto touch = touches.anyObject();
    if (!touch) {
        return;
    }
    if (touch->tapCount() == 2) {
        // Goes back 3 input units, not a whole level: with 45 next, a double tap shows 42 and
        // leaves 57 next.
        step() = std::max(step() - kBack, 0.0f);
        proceed();
    } else if (touch->tapCount() == 1) {
        proceed();
    }
}

}  // namespace app
