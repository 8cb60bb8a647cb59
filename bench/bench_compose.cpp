// Composing a full 2048 x 1536 frame (1024 x 768 points at scale 2) of a few layers,
// against a plain copy of the same number of bytes in the same run. The counter
// "compose_per_copy" is the ratio of the two times; a calibration drag must redraw and
// compose within a 60 Hz frame (16.7 ms).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "platform/gfx/image.h"
#include "platform/ui/application.h"
#include "platform/ui/compositor.h"
#include "platform/ui/view.h"
#include "platform/ui/window.h"

namespace {

// A view whose layer is a full grey fill, drawn once.
class Filled : public ui::View {
  public:
    Filled(const gfx::Rect& frame, float grey) : View(frame), grey_(grey) {}

  protected:
    void drawRect(const gfx::Rect& rect) override {
        ui::currentGraphicsContext()->setGrayFillColor(grey_, 1);
        ui::currentGraphicsContext()->fillRect(rect);
    }

  private:
    float grey_;
};

struct Scene {
    Scene() : frame(2048, 1536, 2) {
        auto& app = ui::Application::shared();
        app.start({1024, 768}, 2);
        root = app.window();
        auto screen = std::make_shared<Filled>(gfx::Rect{0, 20, 1024, 748}, 0.2f);   // full screen
        auto field = std::make_shared<Filled>(gfx::Rect{195, 87, 634, 211}, 0.5f);   // adjust field
        auto panel = std::make_shared<Filled>(gfx::Rect{227, 470, 520, 120}, 0.9f);  // fading panel
        panel->setAlpha(0.5f);
        auto bar = std::make_shared<Filled>(gfx::Rect{0, 20, 1024, 44}, 0.6f);
        root->addSubview(screen);
        screen->addSubview(field);
        screen->addSubview(panel);
        root->addSubview(bar);
        app.renderFrame();  // draws every layer once, as the frame cycle does
    }
    ~Scene() { ui::Application::shared().shutdown(); }
    gfx::Image frame;
    std::shared_ptr<ui::View> root;
};

}  // namespace

static void BM_ComposeFrameAgainstCopy(benchmark::State& state) {
    // The layers are drawn once up front by a frame of the real cycle; the compositor alone
    // is timed (a view that is not marked keeps its layer).
    Scene scene;
    const std::size_t bytes = static_cast<std::size_t>(scene.frame.stride()) * 1536;
    std::vector<std::uint8_t> source(bytes, 0x40), target(bytes);
    double composeSeconds = 0, copySeconds = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        ui::Compositor::compose(*scene.root, scene.frame);
        benchmark::DoNotOptimize(scene.frame.data());
        auto t1 = std::chrono::steady_clock::now();
        std::memcpy(target.data(), source.data(), bytes);
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
        auto t2 = std::chrono::steady_clock::now();
        composeSeconds += std::chrono::duration<double>(t1 - t0).count();
        copySeconds += std::chrono::duration<double>(t2 - t1).count();
    }
    state.counters["compose_ms"] = 1000 * composeSeconds / static_cast<double>(state.iterations());
    state.counters["copy_ms"] = 1000 * copySeconds / static_cast<double>(state.iterations());
    state.counters["compose_per_copy"] = copySeconds > 0 ? composeSeconds / copySeconds : 0;
}
BENCHMARK(BM_ComposeFrameAgainstCopy)->Unit(benchmark::kMillisecond);
