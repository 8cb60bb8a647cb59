/*
 * Keeps every running animation in one list, with at most one per view and property, and a stack
 * of the animate() blocks now collecting. While the innermost block has a positive duration,
 * alphaChanged and frameChanged record an animation from the shown value to the new one, ending
 * any earlier animation of the same view and property. Outside such a block they only move a
 * running animation to its new value. Each animation counts toward its block's group; once none of
 * a group's animations remain, tick() runs its completion, passing whether all of them ran to
 * their end. shownAlpha and shownFrame ease between the two values by monotonic time.
 */
#include "platform/ui/animation.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/base/clock.h"
#include "platform/ui/view.h"

namespace ui {

namespace {

enum class Property { Alpha, Frame };

// One animate() block: its completion and the tally that decides when and how the completion runs.
struct Group {
    std::function<void(bool)> completion;
    int running = 0;       // animations of the group still going
    bool finished = true;  // false once one was taken over
    // Set by add(); commit() reads it to still schedule the completion of a block that recorded
    // nothing.
    bool any = false;
};

struct Animation {
    const View* view = nullptr;
    Property property = Property::Alpha;
    double start = 0;
    double duration = 0;
    float fromAlpha = 0, toAlpha = 0;
    gfx::Rect fromFrame, toFrame;
    std::shared_ptr<Group> group;
};

// An open animate() block: the duration given to begin() (0 when that was not finite) and the
// group its animations join.
struct Collecting {
    double duration = 0;
    std::shared_ptr<Group> group;
};

std::vector<Animation> animations;
std::vector<Collecting> collectingStack;
std::vector<std::shared_ptr<Group>> completedGroups;

// Ease in and out.
double progress(const Animation& a, double now) {
    // A zero or negative duration shows the end value at once; otherwise a quarter of the time
    // gives 0.25*0.25*(3-0.5) = 0.15625 of the way, and half gives 0.5.
    if (a.duration <= 0) {
        return 1;
    }
    double t = std::clamp((now - a.start) / a.duration, 0.0, 1.0);
    return t * t * (3 - 2 * t);
}

float mix(float a, float b, double t) {
    return static_cast<float>(a + (b - a) * t);
}

// The animation that brings its group's count to zero queues the group for tick(); one unfinished
// member makes the completion hear false. Resetting the group keeps a second call from counting
// again.
void endAnimation(Animation& a, bool finished) {
    if (!a.group) {
        return;
    }
    if (!finished) {
        a.group->finished = false;
    }
    if (--a.group->running == 0) {
        completedGroups.push_back(a.group);
    }
    a.group.reset();
}

// add() removes the same view and property before appending, so the first match is the only one.
Animation* find(const View* view, Property property) {
    for (auto& a : animations) {
        if (a.view == view && a.property == property) {
            return &a;
        }
    }
    return nullptr;
}

void add(Animation animation) {
    // A new animation of the same property takes over from the one running.
    std::erase_if(animations, [&](Animation& a) {
        if (a.view == animation.view && a.property == animation.property) {
            endAnimation(a, false);
            return true;
        }
        return false;
    });
    // Both callers reach here only when collecting() holds, so the stack is not empty; start,
    // duration and group come from the innermost open block.
    Collecting& c = collectingStack.back();
    animation.start = base::Clock::monotonicNow();
    animation.duration = c.duration;
    animation.group = c.group;
    c.group->running++;
    c.group->any = true;
    animations.push_back(std::move(animation));
}

}  // namespace

// A block begun with zero or non-finite duration does not collect: its changes apply at once.
bool Animations::collecting() {
    return !collectingStack.empty() && collectingStack.back().duration > 0;
}

void Animations::alphaChanged(View& view, float shownBefore, float to) {
    if (!collecting()) {
        if (Animation* a = find(&view, Property::Alpha)) {
            a->toAlpha = to;  // a plain change while animating jumps the animation's end
            // Setting both ends makes the shown value jump to the new value whatever the progress,
            // while the animation still counts toward its group until tick() ends it.
            a->fromAlpha = to;
        }
        return;
    }
    Animation a;
    a.view = &view;
    a.property = Property::Alpha;
    a.fromAlpha = shownBefore;
    a.toAlpha = to;
    add(std::move(a));
}

void Animations::frameChanged(View& view, const gfx::Rect& shownBefore, const gfx::Rect& to) {
    if (!collecting()) {
        if (Animation* a = find(&view, Property::Frame)) {
            a->toFrame = to;
            a->fromFrame = to;
        }
        return;
    }
    Animation a;
    a.view = &view;
    a.property = Property::Frame;
    a.fromFrame = shownBefore;
    a.toFrame = to;
    add(std::move(a));
}

bool Animations::shownAlpha(const View& view, float& alpha) {
    for (const auto& a : animations) {
        if (a.view == &view && a.property == Property::Alpha) {
            alpha = mix(a.fromAlpha, a.toAlpha, progress(a, base::Clock::monotonicNow()));
            return true;
        }
    }
    return false;
}

bool Animations::shownFrame(const View& view, gfx::Rect& frame) {
    for (const auto& a : animations) {
        if (a.view == &view && a.property == Property::Frame) {
            double t = progress(a, base::Clock::monotonicNow());
            frame = {mix(a.fromFrame.x(), a.toFrame.x(), t), mix(a.fromFrame.y(), a.toFrame.y(), t),
                     mix(a.fromFrame.width(), a.toFrame.width(), t),
                     mix(a.fromFrame.height(), a.toFrame.height(), t)};
            return true;
        }
    }
    return false;
}

// A queued group also needs a frame, so that tick() runs its completion.
bool Animations::running() {
    return !animations.empty() || !completedGroups.empty();
}

void Animations::tick() {
    const double now = base::Clock::monotonicNow();
    std::erase_if(animations, [&](Animation& a) {
        if (now >= a.start + a.duration) {
            endAnimation(a, true);
            return true;
        }
        return false;
    });
    // Moved out first, so groups queued by completions that open or commit blocks wait for the
    // next tick instead of this loop.
    auto groups = std::move(completedGroups);
    completedGroups.clear();
    for (auto& group : groups) {
        if (group->completion) {
            // Moved out of the group before the call, so it cannot run a second time.
            auto completion = std::move(group->completion);
            completion(group->finished);
        }
    }
}

// Ends the view's animations as unfinished, so their groups' completions hear false.
void Animations::forget(const View& view) {
    std::erase_if(animations, [&](Animation& a) {
        if (a.view == &view) {
            endAnimation(a, false);
            return true;
        }
        return false;
    });
}

// Pending completions are dropped without running.
void Animations::discardAll() {
    animations.clear();
    completedGroups.clear();
    collectingStack.clear();
}

void Animations::begin(double duration, std::function<void(bool)> completion) {
    auto group = std::make_shared<Group>();
    group->completion = std::move(completion);
    collectingStack.push_back({std::isfinite(duration) ? duration : 0, std::move(group)});
}

void Animations::commit() {
    if (collectingStack.empty()) {
        return;
    }
    // Popped blocks live on through the animations that share their group.
    auto group = collectingStack.back().group;
    collectingStack.pop_back();
    if (!group->any && group->completion) {
        // Nothing animated: the completion still runs, on the next frame.
        completedGroups.push_back(group);
    }
}

}  // namespace ui
