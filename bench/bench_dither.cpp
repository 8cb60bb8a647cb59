// The QA test's redraw: a full-screen flat dither at 2048 x 1536 and the soft-edged pattern
// bitmaps, each against a plain fill of the same buffer measured in the same run. Each
// benchmark reports its time per frame, its ratio to the plain fill and its share of a 60 Hz
// frame.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>

#include "service/qatest/QATestFlow.h"
#include "service/qatest/custBitmapContext.h"

namespace {

constexpr float kWidth = 2048;
constexpr float kHeight = 1536;
constexpr double kFrameSeconds = 1.0 / 60;

using Clock = std::chrono::steady_clock;

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// The fastest of a few plain fills of a 2048 x 1536 bitmap with one opaque grey.
double plainFillSeconds() {
    static const double best = [] {
        service::custBitmapContext b(gfx::Size(kWidth, kHeight));
        std::uint8_t* buffer = b.getBuffer();
        const std::size_t stride = b.getBytesPerRow();
        const std::uint8_t grey[4] = {225, 225, 225, 255};
        std::uint32_t pixel;
        std::memcpy(&pixel, grey, 4);
        double fastest = 1e9;
        for (int run = 0; run < 30; ++run) {
            const auto start = Clock::now();
            for (int i = 0; i < b.getHeight(); ++i) {
                auto* row = reinterpret_cast<std::uint32_t*>(buffer + stride * i);
                std::fill(row, row + b.getWidth(), pixel);
            }
            benchmark::DoNotOptimize(buffer);
            benchmark::ClobberMemory();
            fastest = std::min(fastest, seconds(Clock::now() - start));
        }
        return fastest;
    }();
    return best;
}

void report(benchmark::State& state, Clock::duration total) {
    const double perFrame = seconds(total) / static_cast<double>(state.iterations());
    state.counters["ms_per_frame"] = perFrame * 1e3;
    state.counters["plain_fill_ms"] = plainFillSeconds() * 1e3;
    state.counters["x_plain_fill"] = perFrame / plainFillSeconds();
    state.counters["pct_of_60Hz_frame"] = perFrame / kFrameSeconds * 100;
}

void BM_PlainFill(benchmark::State& state) {
    service::custBitmapContext b(gfx::Size(kWidth, kHeight));
    std::uint8_t* buffer = b.getBuffer();
    const std::size_t stride = b.getBytesPerRow();
    const std::uint8_t grey[4] = {225, 225, 225, 255};
    std::uint32_t pixel;
    std::memcpy(&pixel, grey, 4);
    const auto start = Clock::now();
    for (auto _ : state) {
        for (int i = 0; i < b.getHeight(); ++i) {
            auto* row = reinterpret_cast<std::uint32_t*>(buffer + stride * i);
            std::fill(row, row + b.getWidth(), pixel);
        }
        benchmark::DoNotOptimize(buffer);
        benchmark::ClobberMemory();
    }
    report(state, Clock::now() - start);
}
BENCHMARK(BM_PlainFill)->Unit(benchmark::kMillisecond);

void BM_FlatDither(benchmark::State& state) {
    service::custBitmapContext b(gfx::Size(kWidth, kHeight));
    const double level = service::qaBaseLevel(8);  // 0.884521: a fractional level
    const auto start = Clock::now();
    for (auto _ : state) {
        b.fillDitheredLevel(level);
        benchmark::DoNotOptimize(b.getBuffer());
        benchmark::ClobberMemory();
    }
    report(state, Clock::now() - start);
}
BENCHMARK(BM_FlatDither)->Unit(benchmark::kMillisecond);

void BM_PatternDither(benchmark::State& state) {
    // The horizontal oval, the largest pattern bitmap: 141 x 70.
    service::custBitmapContext b(gfx::Size(141.42f, 70.71f));
    const double base = service::qaBaseLevel(8);
    const double pattern = service::qaPatternLevel(base);
    const auto start = Clock::now();
    for (auto _ : state) {
        b.fillDitheredOuterLevel(base, pattern, 0.85);
        benchmark::DoNotOptimize(b.getBuffer());
        benchmark::ClobberMemory();
    }
    report(state, Clock::now() - start);
}
BENCHMARK(BM_PatternDither)->Unit(benchmark::kMicrosecond);

// What one redraw of a method-1 step does: the full-screen background and two patterns, each
// filled (drawing them into the view is the compositor's cost). The bitmaps are made once: in
// the running program the allocator hands the same memory back frame after frame, while fresh
// memory here would cost a page fault per 4 KiB and measure the kernel instead of the redraw.
void BM_QARedraw(benchmark::State& state) {
    const double base = service::qaBaseLevel(8);
    const double pattern = service::qaPatternLevel(base);
    service::custBitmapContext background(gfx::Size(kWidth, kHeight));
    service::custBitmapContext disk(gfx::Size(100, 100));
    service::custBitmapContext oval(gfx::Size(70.71f, 141.42f));
    const auto start = Clock::now();
    for (auto _ : state) {
        background.fillDitheredLevel(base);
        disk.fillDitheredOuterLevel(base, pattern, 0.85);
        oval.fillDitheredOuterLevel(base, pattern, 0.85);
        benchmark::DoNotOptimize(background.getBuffer());
        benchmark::DoNotOptimize(disk.getBuffer());
        benchmark::DoNotOptimize(oval.getBuffer());
        benchmark::ClobberMemory();
    }
    report(state, Clock::now() - start);
}
BENCHMARK(BM_QARedraw)->Unit(benchmark::kMillisecond);

}  // namespace
