// Reading a small file of the user's (a settings file, the user defaults, a script): only a
// regular file of a bounded size is read, and a pipe, a device or a folder in its place is
// refused at once instead of holding the program or filling its memory.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace base {

// Reads the whole file into `text` when it is a regular file of at most `maxBytes` bytes.
// False otherwise, with the reason in words in `why` ("not a regular file", "larger than
// 1048576 bytes", or the system's reason); `missing` (when given) tells a file that does not
// exist, which callers usually take as no error.
bool readSmallFile(const std::filesystem::path& file, std::size_t maxBytes, std::string& text,
                   std::string& why, bool* missing = nullptr);

}  // namespace base
