// One drag event on the calibration slider of a 2048 x 1536 pixel screen (1024 x 768 points
// at scale 2): the fine-tuning handler, the adjust field's redraw and the composition of the
// frame, measured against the 16.7 ms of one 60 Hz frame. The "of_60Hz_frame" counter is
// the ratio (below 1: the drag keeps up with the display); the benchmark's only output is the
// library's, so --benchmark_format=json gives JSON.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "platform/host/headless.h"
#include "service/calibration/CalibrationViewController.h"
#include "service/store/NorvaneQAService.h"
#include "tests/service/service_environment.h"

namespace {

constexpr double kFrameSeconds = 1.0 / 60;

void BM_CalibrationSliderDrag(benchmark::State& state) {
    testing_support::ServiceHarness harness;
    host::Headless host({1024, 768}, 2);
    auto controller = harness.service().calibrationViewController(0);
    host.setRootViewController(controller);
    host.runPending();
    const ui::Slider& slider = *controller->calibrationView()->slider();
    const float width = slider.bounds().width();
    const float below = 2 * slider.bounds().height() + 60;  // fine-tuning
    auto at = [&](float x, float y) { return slider.convertPointToView({x, y}, nullptr); };
    host.touchDown(at(width / 2, 10));

    double ratioSum = 0;
    int k = 0;
    for (auto _ : state) {
        // Alternate between two places so that every event changes the level.
        const gfx::Point p = at(width * (k % 2 == 0 ? 0.3f : 0.7f), below);
        ++k;
        const auto start = std::chrono::steady_clock::now();
        host.touchMove(p);
        benchmark::DoNotOptimize(host.snapshot().argb(0, 0));
        const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
        ratioSum += spent.count() / kFrameSeconds;
    }
    host.touchUp(at(width / 2, below));
    state.counters["of_60Hz_frame"] =
        benchmark::Counter(ratioSum, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_CalibrationSliderDrag)->Unit(benchmark::kMillisecond);

}  // namespace
