// Scrolling a table of 10,000 rows by one screen, frame by frame (748 points over 60 frames of
// the real frame cycle: layout makes the cells that come into sight, they draw, the window
// composes), against composing the same frame without the table, and against a table of 100
// rows scrolled the same way, in the same run. "table_per_plain" is the first ratio;
// "rows10000_per_rows100" should stay near 1: only the rows in sight cost anything.
// bench-deps: platform_ui
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "platform/ui/application.h"
#include "platform/ui/table_view.h"
#include "platform/ui/window.h"

namespace {

class Rows : public ui::TableViewDataSource {
  public:
    explicit Rows(int count) : count_(count) {}
    int tableViewNumberOfRowsInSection(ui::TableView&, int) override { return count_; }
    std::shared_ptr<ui::TableViewCell> tableViewCellForRowAtIndexPath(ui::TableView& table,
                                                                      ui::IndexPath p) override {
        auto cell = table.dequeueReusableCellWithIdentifier("calidatacell");
        if (!cell) {
            cell =
                std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Value1, "calidatacell");
        }
        cell->textLabel()->setText("Point " + std::to_string(p.row));
        cell->detailTextLabel()->setText(std::to_string(p.row % 256));
        return cell;
    }

  private:
    int count_;
};

struct Scene {
    Scene() {
        auto& app = ui::Application::shared();
        app.start({1024, 768}, 2);
        const gfx::Rect frame = app.applicationFrame();
        plain = std::make_shared<ui::View>(frame);
        plain->setBackgroundColor(gfx::Color::white());
        app.window()->addSubview(plain);
        for (int i = 0; i < 2; ++i) {
            sources[i] = std::make_shared<Rows>(i == 0 ? 10000 : 100);
            tables[i] = std::make_shared<ui::TableView>(frame);
            tables[i]->setDataSource(sources[i]);
            tables[i]->setHidden(true);
            app.window()->addSubview(tables[i]);
        }
        app.renderFrame();
    }
    ~Scene() { ui::Application::shared().shutdown(); }

    // One frame of a table scrolling by a sixtieth of a screen; returns its seconds.
    double tableFrame(int which) {
        auto& table = *tables[which];
        table.setHidden(false);
        float y = table.contentOffset().y + 748.0f / 60;
        if (y > table.maximumContentOffset().y) {
            y = 0;
        }
        const auto t0 = std::chrono::steady_clock::now();
        table.setContentOffset({0, y});
        ui::Application::shared().renderFrame();
        const auto t1 = std::chrono::steady_clock::now();
        table.setHidden(true);
        return std::chrono::duration<double>(t1 - t0).count();
    }
    // The same frame without any table.
    double plainFrame() {
        auto& app = ui::Application::shared();
        const auto t0 = std::chrono::steady_clock::now();
        app.setNeedsFrame();
        app.renderFrame();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }

    std::shared_ptr<ui::View> plain;
    std::shared_ptr<Rows> sources[2];
    std::shared_ptr<ui::TableView> tables[2];
};

}  // namespace

static void BM_ScrollTableByOneScreen(benchmark::State& state) {
    Scene scene;
    double large = 0, small = 0, plain = 0;
    for (auto _ : state) {
        large += scene.tableFrame(0);
        small += scene.tableFrame(1);
        plain += scene.plainFrame();
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["table_ms"] = 1000 * large / n;
    state.counters["plain_ms"] = 1000 * plain / n;
    state.counters["table_per_plain"] = plain > 0 ? large / plain : 0;
    state.counters["rows10000_per_rows100"] = small > 0 ? large / small : 0;
}
BENCHMARK(BM_ScrollTableByOneScreen)->Unit(benchmark::kMillisecond)->Iterations(120);
