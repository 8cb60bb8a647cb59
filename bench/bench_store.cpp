// Clear History over a history of 1,000, 10,000 and 30,000 calibrations of eight points each:
// the store's delete of every event with its points in one transaction
// (store::Context::deleteObjectsNow, as NorvaneQAService::clearCalibrationHistory calls it),
// against loading the same history as the program's start does (every event with its points,
// sorted by date), in the same run on the same file. Both are linear in the history, so
// "clear_per_load" stays about the same at every size, and so does "clear_us_per_calibration";
// a delete that searched its list once per object would make both grow with the history.
// On the 8-core development machine a clear takes about 20 µs a calibration, about as long as
// the load: some 25 ms for 1,000, 180 ms for 10,000 and 650 ms for 30,000 calibrations
// (clear_per_load 1.5, 0.9 and 1.0).
// bench-deps: service
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "platform/base/date.h"
#include "platform/store/context.h"
#include "service/store/CalibrationEvent.h"
#include "service/store/CalibrationPoint.h"
#include "service/store/HistoryModel.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const double kPercentages[] = {0, 3.125, 6.25, 12.5, 25, 50, 75, 100};

// A folder of the run's own, with one stored history per size, made once and copied for each
// iteration.
class Histories {
  public:
    Histories() {
        std::string pattern = (fs::temp_directory_path() / "bench_store.XXXXXX").string();
        dir_ = mkdtemp(pattern.data());
    }
    ~Histories() {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    Histories(const Histories&) = delete;
    Histories& operator=(const Histories&) = delete;

    // A fresh copy of a store holding `calibrations` calibrations.
    fs::path copyOf(int calibrations) {
        const fs::path original = dir_ / ("history-" + std::to_string(calibrations) + ".sqlite");
        if (!fs::exists(original))
            make(original, calibrations);
        const fs::path copy = dir_ / "work.sqlite";
        fs::remove(copy);
        fs::copy_file(original, copy);
        return copy;
    }

  private:
    // Saved a hundred calibrations at a time, as a long run of the program adds them.
    static void make(const fs::path& file, int calibrations) {
        auto context = store::Context::open(file, service::historySchema());
        for (int i = 0; i < calibrations; ++i) {
            auto event = context->insert<service::CalibrationEvent>();
            event->setDate(base::Date::sinceReferenceDate(86400.0 * i));
            for (double first : kPercentages) {
                auto point = context->insert<service::CalibrationPoint>();
                point->setFirst(first);
                point->setSecond(static_cast<std::int64_t>(first * 2.55));
                event->addCalibrationPoint(point);
            }
            if (i % 100 == 99)
                context->save();
        }
        context->save();
    }

    fs::path dir_;
};

Histories& histories() {
    static Histories instance;
    return instance;
}

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_ClearHistory(benchmark::State& state) {
    const int calibrations = static_cast<int>(state.range(0));
    double load = 0, clear = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const fs::path file = histories().copyOf(calibrations);
        state.ResumeTiming();
        auto context = store::Context::open(file, service::historySchema());
        auto start = Clock::now();
        const auto events = context->fetchAll<service::CalibrationEvent>("date");
        load += secondsSince(start);
        start = Clock::now();
        const bool cleared = context->deleteObjectsNow({events.begin(), events.end()});
        clear += secondsSince(start);
        if (!cleared || events.size() != static_cast<size_t>(calibrations))
            state.SkipWithError("the history was not cleared");
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["load_ms"] = 1000 * load / n;
    state.counters["clear_ms"] = 1000 * clear / n;
    state.counters["clear_per_load"] = load > 0 ? clear / load : 0;
    state.counters["clear_us_per_calibration"] = 1e6 * clear / n / calibrations;
}
BENCHMARK(BM_ClearHistory)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(30000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace
