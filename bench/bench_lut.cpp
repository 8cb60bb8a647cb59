// bench-deps: service_lut
// One full LUT calculation from eight calibration matches (four smoothing passes and 256
// lookups on the 161-pair table), against the 256 lookups alone on the identity table.
#include <benchmark/benchmark.h>

#include <vector>

#include "service/lut/LutData.h"

namespace {

const std::vector<service::LutData::Point> kPoints = {
    {0, 0}, {3.125, 53}, {6.25, 72}, {12.5, 98}, {25, 134}, {50, 182}, {75, 221}, {100, 255}};

void CalculateDicom(benchmark::State& state) {
    service::LutData lut;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            lut.calculateDicom(kPoints, service::kCalibrationLmin, service::kCalibrationLmax));
        benchmark::ClobberMemory();
    }
    state.SetLabel("time per LUT");
}
BENCHMARK(CalculateDicom)->Unit(benchmark::kMicrosecond);

void LookupsOnTheFinalTable(benchmark::State& state) {
    service::LutData lut;
    lut.calculateDicom(kPoints, service::kCalibrationLmin, service::kCalibrationLmax);
    const service::XYArray& table = lut.m_VideoLut();
    for (auto _ : state) {
        double sum = 0;
        for (int i = 0; i < 256; ++i)
            sum += table.getYWithX(i + 0.5);
        benchmark::DoNotOptimize(sum);
    }
    state.SetLabel("256 lookups on 256 pairs");
}
BENCHMARK(LookupsOnTheFinalTable)->Unit(benchmark::kMicrosecond);

}  // namespace
