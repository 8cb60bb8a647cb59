// The GL view on llvmpipe, through the headless host: a test picture through an inverted LUT
// in the three modes (with the LUT as a uniform array and as a texture), the LUT asked for at
// every frame, the split point following the finger, taps outside the image square, the
// frame composited under other views, and the ES 1.1 square when the shaders fail.
#include "app/viewer/ViewerView.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/viewer/ES1Renderer.h"
#include "app/viewer/ES2Renderer.h"
#include "platform/base/log.h"
#include "platform/base/paths.h"
#include "platform/host/headless.h"
#include "tests/platform/base/temp_dir.h"

namespace app {
namespace {

namespace fs = std::filesystem;

// A LUT source that counts how often it is asked: the renderer asks once a frame.
class TestLut : public service::CalibrationHelper {
  public:
    TestLut() { invert(); }
    void invert() {
        for (int i = 0; i < 256; ++i) {
            table[static_cast<std::size_t>(i)] = static_cast<float>(255 - i) / 255;
        }
    }
    void identity() {
        for (int i = 0; i < 256; ++i) {
            table[static_cast<std::size_t>(i)] = static_cast<float>(i) / 255;
        }
    }
    bool isCalibrated() override { return true; }
    const float* _getLutRef() override {
        ++asked;
        return giveNothing ? nullptr : table.data();
    }
    bool checkCalibration(const void*, std::weak_ptr<ui::AlertViewDelegate>) override {
        return true;
    }
    void showCalibrationView(ui::ViewController&) override {}

    std::array<float, 256> table{};
    bool giveNothing = false;
    int asked = 0;
};

struct TapRecorder : ViewerViewDelegate {
    void viewerViewGotSingleTapAtPoint(ViewerView&, gfx::Point point) override {
        taps.push_back(point);
    }
    std::vector<gfx::Point> taps;
};

// The test picture, 256 x 256: in the upper half each column's level is its x, in the lower
// half 255 - x; so an image upside down or mirrored shows at once.
ui::ImagePtr testPicture() {
    gfx::Image pixels(256, 256);
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x) {
            const auto level = static_cast<std::uint8_t>(y < 128 ? x : 255 - x);
            pixels.setPixel(x, y, {level, level, level, 255});
        }
    }
    return std::make_shared<const ui::Image>(std::move(pixels));
}

int pictureLevel(int x, int y) {
    return y < 128 ? x : 255 - x;
}

// A screen whose root view is the GL view; with the host at 384 x 276 points the view is
// 384 x 256 and its image square is 256 points a side at x = 64: one texel a pixel.
class ViewerScreen : public ui::ViewController {
  public:
    explicit ViewerScreen(ViewerView::RendererFactory factory) : factory_(std::move(factory)) {}
    void loadView() override {
        viewer = ViewerView::create({0, 0, 300, 300}, factory_);
        setView(viewer ? std::static_pointer_cast<ui::View>(viewer) : std::make_shared<ui::View>());
    }
    std::shared_ptr<ViewerView> viewer;

  private:
    ViewerView::RendererFactory factory_;
};

constexpr float kSquareX = 64;
constexpr float kSquareSide = 256;

class ViewerFixture {
  protected:
    void open(ViewerView::RendererFactory factory = {}, gfx::Size size = {384, 276},
              float scale = 1) {
        screen_.reset();
        host_.reset();
        host_ = std::make_unique<host::Headless>(size, scale);
        screen_ = std::make_shared<ViewerScreen>(std::move(factory));
        host_->setRootViewController(screen_);
        ASSERT_TRUE(screen_->viewer) << "no GL renderer at all";
        view().setCalibrationHelper(lut_);
        view().setDelegate(taps_);
        host_->runPending();
    }
    ViewerView& view() { return *screen_->viewer; }
    // The level shown at a texel of the picture (red channel; the frame is grey).
    int shown(int x, int y) {
        const gfx::Pixel p = view().layer().pixel(static_cast<int>(kSquareX) + x, y);
        EXPECT_EQ(p.r, p.g);
        EXPECT_EQ(p.g, p.b);
        return p.r;
    }
    // A window point for a point of the view.
    gfx::Point inWindow(float x, float y) { return view().convertPointToView({x, y}, nullptr); }
    // A window point at a fraction of the image square.
    gfx::Point inSquare(float fx, float fy) {
        return inWindow(kSquareX + fx * kSquareSide, fy * kSquareSide);
    }

    std::shared_ptr<TestLut> lut_ = std::make_shared<TestLut>();
    std::shared_ptr<TapRecorder> taps_ = std::make_shared<TapRecorder>();
    std::unique_ptr<host::Headless> host_;
    std::shared_ptr<ViewerScreen> screen_;
};

class ViewerPixels : public ViewerFixture,
                     public ::testing::TestWithParam<ES2Renderer::LutStorage> {
  protected:
    void SetUp() override {
        const auto storage = GetParam();
        open([storage]() -> std::unique_ptr<ESRenderer> { return ES2Renderer::create(storage); });
        auto* renderer = dynamic_cast<ES2Renderer*>(&view().renderer());
        ASSERT_NE(renderer, nullptr);
        ASSERT_EQ(renderer->lutStorage(), storage);
        view().setImage(testPicture());
    }
};

TEST_P(ViewerPixels, ModesThroughTheInvertedLutWithThePictureUpright) {
    const struct {
        int x, y;
    } texels[] = {{0, 0},     {40, 10},  {127, 60},  {128, 60},  {200, 100},
                  {255, 127}, {40, 200}, {127, 255}, {200, 140}, {255, 255}};
    for (int mode = 0; mode <= 2; ++mode) {
        view().setMode(mode);
        EXPECT_EQ(view().mode(), mode);
        for (const auto& t : texels) {
            const int level = pictureLevel(t.x, t.y);
            // Mode 2 with the split point at its start, (0.5, 0.5): the left half through
            // the LUT.
            const bool throughLut = mode == 0 || (mode == 2 && t.x < 128);
            EXPECT_NEAR(shown(t.x, t.y), throughLut ? 255 - level : level, 1)
                << "mode " << mode << " at (" << t.x << ", " << t.y << ")";
        }
        // Outside the square the drawable is black.
        EXPECT_EQ(view().layer().pixel(10, 128), (gfx::Pixel{0, 0, 0, 255}));
        EXPECT_EQ(view().layer().pixel(383, 0), (gfx::Pixel{0, 0, 0, 255}));
    }
}

TEST_P(ViewerPixels, TheLutIsAskedForEveryFrameAndNothingKeepsThePreviousOne) {
    view().setMode(0);
    EXPECT_NEAR(shown(40, 10), 215, 1);
    const int before = lut_->asked;
    view().drawView();
    EXPECT_EQ(lut_->asked, before + 1);

    // A new table shows at the next frame, without a word to the view.
    lut_->identity();
    view().drawView();
    EXPECT_NEAR(shown(40, 10), 40, 1);
    // No table: the frame is drawn with the previous one.
    lut_->invert();
    lut_->giveNothing = true;
    view().drawView();
    EXPECT_EQ(lut_->asked, before + 3);
    EXPECT_NEAR(shown(40, 10), 40, 1);
    lut_->giveNothing = false;
    view().drawView();
    EXPECT_NEAR(shown(40, 10), 215, 1);

    // No image: the square stays black.
    view().setImage(nullptr);
    EXPECT_EQ(shown(40, 10), 0);
    EXPECT_EQ(shown(200, 200), 0);
}

TEST_P(ViewerPixels, TheSplitFollowsTheFingersMovementInMixedMode) {
    view().setMode(2);
    auto* renderer = dynamic_cast<ES2Renderer*>(&view().renderer());
    // A quarter of the square to the right: from 0.5 to 0.75.
    host_->drag(inSquare(0.1f, 0.5f), inSquare(0.35f, 0.5f), 5);
    EXPECT_FLOAT_EQ(renderer->point().x, 0.75f);
    EXPECT_FLOAT_EQ(renderer->point().y, 0.5f);
    EXPECT_NEAR(shown(170, 10), 255 - 170, 1);
    EXPECT_NEAR(shown(200, 10), 200, 1);
    // From 0.1 to 0.9 of the width: 0.75 + 0.8, kept at 1; the whole picture through the LUT.
    host_->drag(inSquare(0.1f, 0.5f), inSquare(0.9f, 0.5f), 8);
    EXPECT_FLOAT_EQ(renderer->point().x, 1);
    EXPECT_NEAR(shown(250, 10), 5, 1);
    // Back by half the square.
    host_->drag(inSquare(0.8f, 0.2f), inSquare(0.3f, 0.2f), 4);
    EXPECT_FLOAT_EQ(renderer->point().x, 0.5f);
    EXPECT_NEAR(shown(100, 10), 155, 1);
    EXPECT_NEAR(shown(150, 10), 150, 1);
    EXPECT_TRUE(taps_->taps.empty());
}

INSTANTIATE_TEST_SUITE_P(LutForms, ViewerPixels,
                         ::testing::Values(ES2Renderer::LutStorage::Uniform,
                                           ES2Renderer::LutStorage::Texture),
                         [](const auto& info) {
                             return info.param == ES2Renderer::LutStorage::Uniform ? "Uniform"
                                                                                   : "Texture";
                         });

class ViewerTouches : public ViewerFixture, public ::testing::Test {};

TEST_F(ViewerTouches, TheLutTakesTheUniformArrayOnLlvmpipe) {
    open();
    auto* renderer = dynamic_cast<ES2Renderer*>(&view().renderer());
    ASSERT_NE(renderer, nullptr);
    EXPECT_EQ(renderer->lutStorage(), ES2Renderer::LutStorage::Uniform);
    EXPECT_EQ(renderer->backingWidth(), 384);
    EXPECT_EQ(renderer->backingHeight(), 256);
    EXPECT_EQ(view().renderer().frame(), (gfx::Rect{64, 0, 256, 256}));
}

TEST_F(ViewerTouches, ATouchEndingOutsideTheSquareIsASingleTapInEveryMode) {
    open();
    view().setImage(testPicture());
    for (int mode = 0; mode <= 2; ++mode) {
        view().setMode(mode);
        taps_->taps.clear();
        host_->tap(inWindow(20, 100));
        ASSERT_EQ(taps_->taps.size(), 1u) << "mode " << mode;
        EXPECT_EQ(taps_->taps[0], (gfx::Point{20, 100}));
        // Inside the square: no tap, and in modes 0 and 1 no frame either.
        const int frames = lut_->asked;
        host_->tap(inSquare(0.5f, 0.5f));
        EXPECT_EQ(taps_->taps.size(), 1u) << "mode " << mode;
        if (mode != 2) {
            host_->drag(inSquare(0.2f, 0.2f), inSquare(0.6f, 0.7f), 4);
            EXPECT_EQ(lut_->asked, frames) << "mode " << mode;
        }
        // A drag that begins inside and ends outside ends in the tap.
        host_->drag(inSquare(0.5f, 0.5f), inWindow(360, 128), 4);
        ASSERT_EQ(taps_->taps.size(), 2u) << "mode " << mode;
        EXPECT_EQ(taps_->taps[1], (gfx::Point{360, 128}));
    }
}

TEST_F(ViewerTouches, AFingerComingInFromOutsideMovesByItsDistanceFromTheLastTouch) {
    open();
    view().setMode(2);
    auto* renderer = dynamic_cast<ES2Renderer*>(&view().renderer());
    // A new view's last touch is (0, 0): coming in at 0.3 of the width moves x by 0.3 and y
    // by 0.2.
    host_->touchDown(inWindow(20, 50));
    EXPECT_EQ(view().touchStart(), (gfx::Point{0, 0}));
    host_->touchMove(inSquare(0.3f, 0.2f));
    EXPECT_FLOAT_EQ(renderer->point().x, 0.8f);
    EXPECT_FLOAT_EQ(renderer->point().y, 0.7f);
    // While the finger is outside, nothing moves.
    host_->touchMove(inWindow(370, 50));
    EXPECT_FLOAT_EQ(renderer->point().x, 0.8f);
    host_->touchUp(inWindow(370, 50));
    EXPECT_EQ(taps_->taps.size(), 1u);
    EXPECT_NEAR(view().touchStart().x, 0.3f, 1e-6);
    EXPECT_NEAR(view().touchStart().y, 0.2f, 1e-6);
}

TEST_F(ViewerTouches, AnEmptyDrawableHasNoSquareAndDrawsNothing) {
    open({}, {384, 20});  // the screen is all status bar: the view is 384 x 0
    EXPECT_EQ(view().bounds().height(), 0);
    EXPECT_TRUE(view().renderer().frame().isEmpty());
    EXPECT_TRUE(view().layer().isNull());
    view().setImage(testPicture());
    view().setMode(2);
    EXPECT_TRUE(view().renderer().frame().isEmpty());
}

TEST_F(ViewerTouches, TheFrameIsCompositedUnderOtherViewsWithoutANewGlFrame) {
    for (float scale : {1.0f, 2.0f}) {
        open({}, {384, 276}, scale);
        view().setImage(testPicture());
        view().setMode(1);
        host_->runPending();
        // The view lies below the status bar; the picture's texel (40, 10) is at window
        // point (104, 30), in every pixel of that point.
        const gfx::Image& frame = host_->snapshot();
        const int s = static_cast<int>(scale);
        for (int dy = 0; dy < s; ++dy) {
            for (int dx = 0; dx < s; ++dx) {
                EXPECT_NEAR(frame.pixel(104 * s + dx, 30 * s + dy).r, 40, 1) << "scale " << s;
            }
        }
        EXPECT_NEAR(host_->snapshot().pixel(300 * s, 250 * s).r, 255 - 236, 1);
        // A strip over the picture's top: composited over the kept frame, GL not asked.
        const int frames = lut_->asked;
        auto strip = std::make_shared<ui::View>(gfx::Rect{0, 0, 384, 60});
        strip->setBackgroundColor(gfx::Color::rgb(1, 0, 0));
        view().addSubview(strip);
        host_->runPending();
        EXPECT_EQ(host_->snapshot().pixel(104 * s, 30 * s), (gfx::Pixel{255, 0, 0, 255}));
        EXPECT_NEAR(host_->snapshot().pixel(104 * s, 100 * s).r, 40, 1);
        strip->setFrame({0, -60, 384, 60});
        host_->runPending();
        EXPECT_NEAR(host_->snapshot().pixel(104 * s, 30 * s).r, 40, 1);
        EXPECT_EQ(lut_->asked, frames);
    }
}

// Bundles whose shaders fail in one way each: the view falls back to the ES 1.1 square.
class ViewerFallback : public ViewerFixture, public ::testing::Test {
  protected:
    void TearDown() override {
        screen_.reset();
        host_.reset();
        base::paths::setBundleDirectory({});
    }
    static std::string read(const fs::path& path) {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    static std::string replaced(std::string text, const std::string& from, const std::string& to) {
        const auto at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? text : text.replace(at, from.size(), to);
    }
};

TEST_F(ViewerFallback, AShaderThatFailsGivesTheTurningSquare) {
    const fs::path shaders = base::paths::bundleDirectory() / "viewer";
    const std::string vsh = read(shaders / "vertexshader.vsh");
    const std::string fsh = read(shaders / "fragmentshader.fsh");
    ASSERT_FALSE(vsh.empty());
    ASSERT_FALSE(fsh.empty());
    const struct {
        const char* name;
        std::string vertex;  // empty: no such file
        std::string fragment;
        const char* logged;
    } cases[] = {
        {"no vertex shader", "", fsh, "Failed to load vertex shader"},
        {"no fragment shader", vsh, "", "Failed to load fragment shader"},
        {"fragment shader does not compile", vsh,
         replaced(fsh, "gl_FragColor = vec4(shown", "gl_FragColor = vec3(shown"),
         "Failed to compile shader:"},
        {"the two do not link",
         replaced(replaced(vsh, "varying vec2", "varying vec3"), "imageCoord = texcoord",
                  "imageCoord = vec3(texcoord, 0.0)"),
         fsh, "Failed to link program"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing_support::TempDir bundle;
        if (!c.vertex.empty()) {
            std::ofstream(bundle / "vertexshader.vsh") << c.vertex;
        }
        if (!c.fragment.empty()) {
            std::ofstream(bundle / "fragmentshader.fsh") << c.fragment;
        }
        base::paths::setBundleDirectory(bundle.path());
        base::LogCapture log;
        open();
        EXPECT_TRUE(log.contains(c.logged));
        ASSERT_NE(dynamic_cast<ES1Renderer*>(&view().renderer()), nullptr);

        // The square's colours at a point near its lower right corner (world (0.4, -0.4):
        // with the projection of -1 to 1 across and -1.5 to 1.5 upwards, pixel (268, 162)).
        auto corner = [&] { return view().layer().pixel(268, 162); };
        view().setImage(testPicture());  // no image: only a redraw, a further 3 degrees
        view().setMode(0);
        EXPECT_EQ(view().mode(), 0);
        EXPECT_EQ(view().layer().pixel(5, 5), (gfx::Pixel{0, 0, 0, 255}));
        const gfx::Pixel cyanCorner = corner();  // three frames in: 9 degrees
        EXPECT_GT(cyanCorner.b, 150);
        EXPECT_LT(cyanCorner.r, 100);
        for (int i = 0; i < 27; ++i) {
            view().drawView();
        }
        const gfx::Pixel yellowCorner = corner();  // 90 degrees: the yellow corner is here
        EXPECT_GT(yellowCorner.r, 150);
        EXPECT_LT(yellowCorner.b, 100);
        // Its square is empty: every touch ends outside it.
        EXPECT_TRUE(view().renderer().frame().isEmpty());
        taps_->taps.clear();
        host_->tap(inWindow(192, 128));
        EXPECT_EQ(taps_->taps.size(), 1u);
        screen_.reset();
        host_.reset();
    }
}

}  // namespace
}  // namespace app
