/*
 * Opens the file without blocking, checks its type and size with fstat on the same descriptor, and
 * reads at most the size fstat reported. Every failure sets `why` and returns false.
 */
#include "platform/base/small_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace base {

bool readSmallFile(const std::filesystem::path& file, std::size_t maxBytes, std::string& text,
                   std::string& why, bool* missing) {
    // Reset first, so every failure path leaves `missing` and `text` defined.
    if (missing)
        *missing = false;
    text.clear();
    // Non-blocking: a pipe put in the file's place must not hold the program.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        if (missing)
            *missing = errno == ENOENT;
        why = std::strerror(errno);
        return false;
    }
    // fstat on the open descriptor, not the path, so the checks apply to the very file being read.
    struct stat info {};
    bool ok = false;
    if (::fstat(fd, &info) != 0) {
        why = std::strerror(errno);
    } else if (!S_ISREG(info.st_mode)) {
        why = "not a regular file";
    } else if (static_cast<std::uintmax_t>(info.st_size) > maxBytes) {
        why = "larger than " + std::to_string(maxBytes) + " bytes";
    } else {
        text.resize(static_cast<size_t>(info.st_size));
        size_t done = 0;
        ok = true;
        while (done < text.size()) {
            const ssize_t n = ::read(fd, text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                why = std::strerror(errno);
                ok = false;
                break;
            }
            if (n == 0)
                break;  // shrank while being read: what was there
            done += static_cast<size_t>(n);
        }
        // If the file shrank while being read, only the bytes read are kept and the call still
        // succeeds.
        text.resize(done);
    }
    ::close(fd);
    return ok;
}

}  // namespace base
