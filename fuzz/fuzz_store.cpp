// fuzz-deps: service_store
// A history store file as found on disk: opening it and fetching every entity never crashes,
// whatever the file holds.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/store/context.h"
#include "service/store/CalibrationEvent.h"
#include "service/store/HistoryModel.h"
#include "service/store/QATestEvent.h"

namespace {

// A scratch directory for the whole run, removed when the fuzzer exits.
std::filesystem::path workDirectory() {
    // Kept for the whole run: the exit handler still needs it after static destructors.
    static const std::filesystem::path* dir = [] {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "tavrix-fuzz-store-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            abort();
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(workDirectory(), ec);
        });
        return new std::filesystem::path(pattern);
    }();
    return *dir;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("TAVRIX_LOG", "quiet", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto dir = workDirectory();
    std::error_code ec;
    for (auto& e : std::filesystem::directory_iterator(dir, ec))
        std::filesystem::remove(e.path(), ec);
    const auto file = dir / "dataStore.sqlite";
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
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
