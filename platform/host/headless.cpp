/*
 * Drives the shared application from a test: each input or setting goes to the window or
 * application and is followed by a pass, which runs the main run loop's pending work and then
 * renders a frame. advance walks the host's clock from one timer deadline or animation frame to
 * the next. Construction clears leftover run-loop work and the clipboard first, so each host
 * starts from nothing posted or copied before it.
 */
#include "platform/host/headless.h"

#include <algorithm>
#include <cmath>

#include "platform/base/dispatch_scope.h"
#include "platform/base/run_loop.h"
#include "platform/system/clipboard.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/animation.h"
#include "platform/ui/button.h"

namespace host {

Headless::Headless(gfx::Size size, float scale) {
    base::RunLoop::main().discardAll();
    sys::Clipboard::clear();
    sys::Clipboard::setSink({});
    sys::Clipboard::setSource({});
    ui::Application::shared().start(size, scale);
}

// Shutdown comes before the discard so that work it leaves on the run loop is dropped too.
Headless::~Headless() {
    ui::Application::shared().shutdown();
    base::RunLoop::main().discardAll();
    base::drainDispatchPool();
}

ui::Window& Headless::window() {
    return *ui::Application::shared().window();
}

void Headless::setRootViewController(std::shared_ptr<ui::ViewController> controller) {
    window().setRootViewController(std::move(controller));
    runPending();
}

void Headless::frame() {
    ui::Application::shared().renderFrame();
}

void Headless::runPending() {
    base::RunLoop::main().runPending();
    frame();
}

void Headless::advance(double seconds) {
    // Written as !(seconds > 0) so that zero, negative and NaN all give one pass with no time
    // moved.
    if (!(seconds > 0)) {
        runPending();
        return;
    }
    const double end = clock_.monotonic() + seconds;
    // Each step goes to the nearer of the next timer deadline and, while animations run, one frame
    // ahead; for advance(0.03) with a timer at 0.02 and an animation from 0, steps land at 0.0167
    // and 0.02, then 0.0367 passes the end.
    for (int guard = 0; guard < 10000000; ++guard) {
        double next = base::RunLoop::main().nextTimerDeadline();
        if (ui::Animations::running()) {
            next = std::min(next, clock_.monotonic() + kFrameInterval);
        }
        if (next > end) {
            break;
        }
        const double before = clock_.monotonic();
        // An overdue deadline gives a zero step, so the clock never moves back.
        const double step = std::max(0.0, next - before);
        clock_.advance(step);
        if (step > 0 && clock_.monotonic() == before) {
            break;  // a step too small for the clock's value to move it
        }
        runPending();
    }
    // Lands exactly on the end even when no timer or frame lies there.
    clock_.advance(std::max(0.0, end - clock_.monotonic()));
    runPending();
}

void Headless::touchDown(gfx::Point point, int identifier, int tapCount) {
    window().sendTouch(identifier, ui::TouchPhase::Began, point, tapCount);
    runPending();
}

void Headless::touchMove(gfx::Point point, int identifier) {
    window().sendTouch(identifier, ui::TouchPhase::Moved, point);
    runPending();
}

void Headless::touchUp(gfx::Point point, int identifier) {
    window().sendTouch(identifier, ui::TouchPhase::Ended, point);
    runPending();
}

void Headless::touchCancel(int identifier) {
    window().sendTouch(identifier, ui::TouchPhase::Cancelled, {0, 0});
    runPending();
}

void Headless::tap(gfx::Point point, int tapCount) {
    touchDown(point, 0, tapCount);
    touchUp(point, 0);
}

// Steps below 1 become 1, which keeps the division defined; move i sits at i/steps of the way, so
// with 4 steps from x 0 to 100 the moves are at 25, 50, 75 and 100.
void Headless::drag(gfx::Point from, gfx::Point to, int steps, int identifier) {
    steps = std::max(1, steps);
    touchDown(from, identifier);
    for (int i = 1; i <= steps; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(steps);
        touchMove({from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t}, identifier);
        advance(kFrameInterval);
    }
    touchUp(to, identifier);
}

void Headless::pinch(gfx::Point centre, float fromDistance, float toDistance, int steps) {
    steps = std::max(1, steps);
    // Both fingers go in one event, half the distance either side of the centre: 100 apart puts
    // them at centre.x - 50 and centre.x + 50.
    auto fingers = [&](float distance, ui::TouchPhase phase) {
        const float half = distance / 2;
        window().sendTouches(
            {{1, phase, {centre.x - half, centre.y}}, {2, phase, {centre.x + half, centre.y}}});
        runPending();
    };
    fingers(fromDistance, ui::TouchPhase::Began);
    for (int i = 1; i <= steps; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(steps);
        fingers(fromDistance + (toDistance - fromDistance) * t, ui::TouchPhase::Moved);
        advance(kFrameInterval);
    }
    fingers(toDistance, ui::TouchPhase::Ended);
}

bool Headless::typeText(const std::string& text) {
    // The window's answer is kept before the pass and returned as is.
    const bool taken = window().insertText(text);
    runPending();
    return taken;
}

bool Headless::pressKey(ui::Key key) {
    // Quit never reaches the window, and no pass runs for it.
    if (key == ui::Key::Quit) {
        quitRequested_ = true;
        return true;
    }
    const bool taken = window().pressKey(key);
    runPending();
    return taken;
}

bool Headless::middleClick(gfx::Point point) {
    const bool taken = window().pastePrimarySelection(point);
    runPending();
    return taken;
}

void Headless::wheel(gfx::Point point, gfx::Size delta) {
    window().scrollWheel(point, delta);
    runPending();
}

bool Headless::answerAlert(int buttonIndex) {
    auto alert = window().topAlert();
    if (!alert) {
        return false;
    }
    auto button = alert->buttonAtIndex(buttonIndex);
    if (!button) {
        return false;
    }
    // The button's centre is converted out of its own coordinates for tap.
    const gfx::Rect frame = button->bounds();
    tap(button->convertPointToView({frame.midX(), frame.midY()}, nullptr));
    return true;
}

bool Headless::answerAlert(const std::string& buttonTitle) {
    auto alert = window().topAlert();
    if (!alert) {
        return false;
    }
    // Titles must match exactly; with duplicates the lowest index wins.
    for (int i = 0; i < alert->numberOfButtons(); ++i) {
        if (alert->buttonTitleAtIndex(i) == buttonTitle) {
            return answerAlert(i);
        }
    }
    return false;
}

void Headless::rotate() {
    ui::Application::shared().rotate();
    runPending();
}

void Headless::setScreenSize(gfx::Size size) {
    ui::Application::shared().setScreenSize(size);
    runPending();
}

const gfx::Image& Headless::snapshot() {
    // Renders first, so the image is current even without a pass since the last change.
    frame();
    return ui::Application::shared().frameImage();
}

bool Headless::saveSnapshot(const std::string& path) {
    return snapshot().savePNG(path);
}

}  // namespace host
