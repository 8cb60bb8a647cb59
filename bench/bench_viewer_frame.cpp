// bench-deps: app GLESv2
// One viewer frame at 1024 x 768 on llvmpipe: the ES 2.0 renderer draws the default sample
// picture through the LUT in mixed mode, the frame is read back into the GL layer and the
// screen is composed; against a bare glReadPixels of the same 1024 x 768 pixels in the same
// run. The counter "frame_per_readpixels" is the ratio of the two times; a split drag follows
// the finger when a whole frame takes a quarter of a 60 Hz frame (4.2 ms) or less.
#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <vector>

#include "app/viewer/ViewerView.h"
#include "platform/gl/context.h"
#include "platform/ui/application.h"
#include "platform/ui/compositor.h"
#include "platform/ui/window.h"

namespace {

// A calibration with a non-trivial LUT (a gamma curve), handed over at every frame.
class CurveLut : public service::CalibrationHelper {
  public:
    CurveLut() {
        for (int i = 0; i < 256; ++i) {
            table_[static_cast<std::size_t>(i)] = static_cast<float>(i * i) / (255.0f * 255.0f);
        }
    }
    bool isCalibrated() override { return true; }
    const float* _getLutRef() override { return table_.data(); }
    bool checkCalibration(const void*, std::weak_ptr<ui::AlertViewDelegate>) override {
        return true;
    }
    void showCalibrationView(ui::ViewController&) override {}

  private:
    std::array<float, 256> table_{};
};

// A bare 1024 x 768 RGBA renderbuffer of its own context, cleared once.
struct BareReadBack {
    BareReadBack() : pixels(1024 * 768 * 4) {
        context = gl::Context::create(gl::RenderingAPI::OpenGLES2);
        context->makeCurrent();
        glGenFramebuffers(1, &framebuffer);
        glGenRenderbuffers(1, &renderbuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8_OES, 1024, 768);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                                  renderbuffer);
        glClearColor(0.2f, 0.4f, 0.6f, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glFinish();
    }
    void read() {
        context->makeCurrent();
        glReadPixels(0, 0, 1024, 768, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    }
    std::unique_ptr<gl::Context> context;
    GLuint framebuffer = 0, renderbuffer = 0;
    std::vector<unsigned char> pixels;
};

}  // namespace

static void BM_ViewerFrameAgainstReadPixels(benchmark::State& state) {
    auto& app = ui::Application::shared();
    app.start({1024, 768}, 1);
    auto window = app.window();
    auto lut = std::make_shared<CurveLut>();
    auto viewer = app::ViewerView::create({0, 0, 1024, 768});
    if (!viewer) {
        state.SkipWithError("no GL renderer");
        return;
    }
    viewer->setCalibrationHelper(lut);
    viewer->setImage(ui::Image::named("viewer/CR-CheatX1z1.jpg"));
    viewer->setMode(2);
    window->addSubview(viewer);
    app.renderFrame();  // the first layout: storage from the layer and a frame
    gfx::Image screen(1024, 768, 1);
    BareReadBack bare;

    double frameSeconds = 0, composeSeconds = 0, readSeconds = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        viewer->drawView();  // render, read back into the layer
        auto drawn = std::chrono::steady_clock::now();
        ui::Compositor::compose(*window, screen);
        benchmark::DoNotOptimize(screen.data());
        auto t1 = std::chrono::steady_clock::now();
        composeSeconds += std::chrono::duration<double>(t1 - drawn).count();
        bare.read();
        benchmark::DoNotOptimize(bare.pixels.data());
        benchmark::ClobberMemory();
        auto t2 = std::chrono::steady_clock::now();
        frameSeconds += std::chrono::duration<double>(t1 - t0).count();
        readSeconds += std::chrono::duration<double>(t2 - t1).count();
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["frame_ms"] = 1000 * frameSeconds / n;
    state.counters["compose_ms"] = 1000 * composeSeconds / n;
    state.counters["readpixels_ms"] = 1000 * readSeconds / n;
    state.counters["frame_per_readpixels"] = readSeconds > 0 ? frameSeconds / readSeconds : 0;
    viewer.reset();
    app.shutdown();
}
BENCHMARK(BM_ViewerFrameAgainstReadPixels)->Unit(benchmark::kMillisecond);
