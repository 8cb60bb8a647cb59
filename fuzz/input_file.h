// For fuzz targets that read a file as found on disk: the input written to a file of that name
// in a scratch directory of its own, kept for the whole run and removed when the fuzzer exits.
#pragma once

#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fuzzing {

inline std::filesystem::path workDirectory() {
    // Never destroyed: the exit handler still needs it after static destructors.
    static const std::filesystem::path* dir = [] {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "tavrix-fuzz-XXXXXX").string();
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

// Empties the scratch directory (files a previous input left beside the file, such as a
// database's journal, go too) and writes the input to `name` in it.
inline std::filesystem::path writeInputFile(const char* name, const uint8_t* data, size_t size) {
    const auto dir = workDirectory();
    std::error_code ec;
    for (auto& e : std::filesystem::directory_iterator(dir, ec))
        std::filesystem::remove(e.path(), ec);
    const auto file = dir / name;
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    return file;
}

}  // namespace fuzzing
