// fuzz-deps: service
// A history store file as found on disk: opening it and fetching every entity never crashes,
// whatever the file holds.
// fuzz-max-len: 262144
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz/input_file.h"
#include "platform/store/context.h"
#include "service/store/CalibrationEvent.h"
#include "service/store/HistoryModel.h"
#include "service/store/QATestEvent.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("TAVRIX_LOG", "quiet", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto file = fuzzing::writeInputFile("dataStore.sqlite", data, size);
    auto context = store::Context::open(file, service::historySchema());
    for (auto& event : context->fetchAll<service::CalibrationEvent>("date")) {
        for (auto& p : event->calibrationPoints()) {
            (void)p->first();
            (void)p->second();
        }
    }
    for (auto& test : context->fetchAll<service::QATestEvent>("date"))
        (void)test->calibratedScore();
    return 0;
}
