// The score graph at 2048 x 1536 pixels (1024 x 768 points at scale 2) showing 364 days: 365
// day lines, 100 calibrations and 1,000 QA results. Each benchmark times a redraw of the
// graph's layer and the composition of the frame, in the same run as a baseline:
//   - a full redraw against a view of the same size that only fills its bounds
//     ("graph_per_fill" is the ratio of the two);
//   - one pan step and one zoom step from the window's touches, against a quarter of a 60 Hz
//     frame ("of_quarter_frame": below 1, a step keeps up with a display that also has the
//     rest of the frame to do); the pan also over the two days the screen opens on, where a
//     handful of the results shows.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "platform/base/date.h"
#include "platform/base/user_defaults.h"
#include "platform/system/reachability.h"
#include "platform/ui/application.h"
#include "platform/ui/window.h"
#include "service/screens/QADataGraphGeometry.h"
#include "service/screens/QADataGraphView.h"
#include "service/store/NorvaneQAService.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr double kDay = 86400;
constexpr double kQuarterFrame = 1.0 / 60 / 4;

// A view that fills its bounds, the baseline of a redraw of the same size.
class Filled : public ui::View {
  public:
    using View::View;

  protected:
    void drawRect(const gfx::Rect& rect) override {
        ui::currentGraphicsContext()->setGrayFillColor(0.9f, 1);
        ui::currentGraphicsContext()->fillRect(rect);
    }
};

// A service over a scratch store with a year of history, and the graph showing that year on
// a screen of its own.
struct Scene {
    explicit Scene(double span = service::kMaximumSpan) {
        std::string pattern = (fs::temp_directory_path() / "bench-overview-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            return;
        dir = pattern;
        defaults = std::make_unique<base::UserDefaults>(dir / "defaults.plist");
        auto offline =
            std::make_shared<sys::Reachability>([] { return sys::NetworkStatus::NotReachable; });
        qa = std::make_unique<service::NorvaneQAService>(service::NorvaneQAService::Environment{
            dir / "dataStore.sqlite", defaults.get(), offline, offline});
        const double now = base::Date::now().timeIntervalSinceReferenceDate();
        const double start = now - service::kMaximumSpan + kDay / 2;
        auto& context = *qa->managedObjectContext();
        for (int i = 0; i < 1000; ++i) {
            auto e = context.insert<service::QATestEvent>();
            e->setDate(
                base::Date::sinceReferenceDate(start + i * (service::kMaximumSpan - kDay) / 1000));
            e->setCalibratedScore((i * 7) % 11);
            qa->qaTestEvents().push_back(e);
        }
        for (int i = 0; i < 100; ++i) {
            auto e = context.insert<service::CalibrationEvent>();
            e->setDate(
                base::Date::sinceReferenceDate(start + i * (service::kMaximumSpan - kDay) / 100));
            qa->calibrationEvents().push_back(e);
        }
        context.save();

        auto& app = ui::Application::shared();
        app.start({1024, 768}, 2);
        graph = std::make_shared<service::QADataGraphView>(gfx::Rect{0, 0, 1024, 768}, qa.get());
        graph->setWorldMap(
            {static_cast<float>(now - span + kDay / 4), 10, static_cast<float>(span), -10});
        fill = std::make_shared<Filled>(gfx::Rect{0, 0, 1024, 768});
        fill->setHidden(true);
        app.window()->addSubview(fill);
        app.window()->addSubview(graph);
        app.renderFrame();
    }
    ~Scene() {
        ui::Application::shared().shutdown();
        qa.reset();
        std::error_code ignored;
        if (!dir.empty())
            fs::remove_all(dir, ignored);
    }
    bool ready() const { return graph != nullptr; }
    // Shows only one of the two views, drawn once, so that a timed frame draws one layer.
    void show(const std::shared_ptr<ui::View>& view) {
        fill->setHidden(view != fill);
        graph->setHidden(view != graph);
        ui::Application::shared().renderFrame();
    }
    static double redraw(ui::View& view) {
        const auto t0 = Clock::now();
        view.setNeedsDisplay();
        ui::Application::shared().renderFrame();
        return std::chrono::duration<double>(Clock::now() - t0).count();
    }

    fs::path dir;
    std::unique_ptr<base::UserDefaults> defaults;
    std::unique_ptr<service::NorvaneQAService> qa;
    std::shared_ptr<service::QADataGraphView> graph;
    std::shared_ptr<Filled> fill;
};

void BM_GraphRedrawAgainstFill(benchmark::State& state) {
    Scene scene;
    if (!scene.ready()) {
        state.SkipWithError("no scratch folder");
        return;
    }
    double graphSeconds = 0, fillSeconds = 0;
    for (auto _ : state) {
        scene.show(scene.fill);
        fillSeconds += Scene::redraw(*scene.fill);
        scene.show(scene.graph);
        graphSeconds += Scene::redraw(*scene.graph);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["graph_ms"] = 1000 * graphSeconds / n;
    state.counters["fill_ms"] = 1000 * fillSeconds / n;
    state.counters["graph_per_fill"] = fillSeconds > 0 ? graphSeconds / fillSeconds : 0;
    state.counters["of_quarter_frame"] = graphSeconds / n / kQuarterFrame;
    std::printf(
        "graph redraw: %.2f ms, %.1f times a plain fill (%.2f ms), %.2f of a quarter frame\n",
        1000 * graphSeconds / n, fillSeconds > 0 ? graphSeconds / fillSeconds : 0,
        1000 * fillSeconds / n, graphSeconds / n / kQuarterFrame);
}
BENCHMARK(BM_GraphRedrawAgainstFill)->Unit(benchmark::kMillisecond);

// One gesture step: the touch delivered by the window, the redraw and the composed frame.
void gestureSteps(benchmark::State& state, bool zoom, double span) {
    Scene scene(span);
    if (!scene.ready()) {
        state.SkipWithError("no scratch folder");
        return;
    }
    scene.show(scene.graph);
    ui::Window& window = *ui::Application::shared().window();
    window.sendTouch(1, ui::TouchPhase::Began, {300, 400});
    if (zoom)
        window.sendTouch(2, ui::TouchPhase::Began, {700, 400});
    window.sendTouch(1, ui::TouchPhase::Moved, {300, 400});  // takes the reference
    double seconds = 0;
    int k = 0;
    for (auto _ : state) {
        // Back and forth, so that the range stays a year (the zoom within its limit).
        const float x = (k++ % 2 == 0) ? 310.0f : 300.0f;
        const auto t0 = Clock::now();
        window.sendTouch(1, ui::TouchPhase::Moved, {x, 400});
        ui::Application::shared().renderFrame();
        seconds += std::chrono::duration<double>(Clock::now() - t0).count();
    }
    window.sendTouch(1, ui::TouchPhase::Ended, {300, 400});
    if (zoom)
        window.sendTouch(2, ui::TouchPhase::Ended, {700, 400});
    const double n = static_cast<double>(state.iterations());
    state.counters["step_ms"] = 1000 * seconds / n;
    state.counters["of_quarter_frame"] = seconds / n / kQuarterFrame;
    std::printf("%s step over %.0f days: %.2f ms, %.2f of a quarter of a 60 Hz frame\n",
                zoom ? "zoom" : "pan", span / kDay, 1000 * seconds / n,
                seconds / n / kQuarterFrame);
}

void BM_PanStepOverAYear(benchmark::State& state) {
    gestureSteps(state, false, service::kMaximumSpan);
}
BENCHMARK(BM_PanStepOverAYear)->Unit(benchmark::kMillisecond);

void BM_ZoomStepOverAYear(benchmark::State& state) {
    gestureSteps(state, true, service::kMaximumSpan);
}
BENCHMARK(BM_ZoomStepOverAYear)->Unit(benchmark::kMillisecond);

void BM_PanStepOverTwoDays(benchmark::State& state) {
    gestureSteps(state, false, 2 * kDay);
}
BENCHMARK(BM_PanStepOverTwoDays)->Unit(benchmark::kMillisecond);

}  // namespace
