#include "app/integration/TransportKey.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/base/log.h"
#include "platform/base/paths.h"
#include "platform/crypto/aes.h"

namespace app {
namespace {

// A key file is one line; anything much longer is not one.
constexpr off_t kMaxKeyFileSize = 4096;

std::string_view trimmed(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

// Reads a key file: a regular file of this user that no one else may read or write.
// `missing` tells a file that does not exist.
std::optional<std::string> readKeyFile(const std::filesystem::path& file, bool& missing) {
    missing = false;
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        missing = errno == ENOENT;
        if (!missing)
            base::logf("transport key file %s cannot be read: %s", file.c_str(),
                       std::strerror(errno));
        return std::nullopt;
    }
    struct stat info {};
    std::optional<std::string> text;
    if (::fstat(fd, &info) != 0) {
        base::logf("transport key file %s cannot be read: %s", file.c_str(), std::strerror(errno));
    } else if (!S_ISREG(info.st_mode)) {
        base::logf("transport key file %s is not a regular file; refused", file.c_str());
    } else if (info.st_uid != ::geteuid() || (info.st_mode & 077) != 0) {
        base::logf(
            "transport key file %s must belong to this user and be readable by no one "
            "else (chmod 600); refused",
            file.c_str());
    } else if (info.st_size > kMaxKeyFileSize) {
        base::logf("transport key file %s is not a key file (too long); refused", file.c_str());
    } else {
        std::string content(static_cast<std::size_t>(info.st_size), '\0');
        std::size_t done = 0;
        while (done < content.size()) {
            const ssize_t n = ::read(fd, content.data() + done, content.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += static_cast<std::size_t>(n);
        }
        content.resize(done);
        text = std::string(trimmed(content));
    }
    ::close(fd);
    return text;
}

std::optional<std::string> checked(std::optional<std::string> key, const std::string& where) {
    if (key && !TransportKey::isValidKeyText(*key)) {
        base::logf("the transport key in %s is not 64 lower-case hexadecimal digits; refused",
                   where.c_str());
        return std::nullopt;
    }
    return key;
}

// Makes a random key and stores it in `file` (mode 0600), unless another run stored one first.
std::optional<std::string> makeKeyFile(const std::filesystem::path& file) {
    if (!base::paths::ensureDirectory(file.parent_path()))
        return std::nullopt;
    unsigned char random[32];
    if (!crypto::randomBytes(random, sizeof random)) {
        base::log("no random source for a transport key");
        return std::nullopt;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string key;
    for (unsigned char b : random) {
        key += kHex[b >> 4];
        key += kHex[b & 15];
    }
    std::string temporary = file.string() + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data());  // mode 0600
    if (fd < 0) {
        base::logf("cannot store a transport key in %s: %s", file.parent_path().c_str(),
                   std::strerror(errno));
        return std::nullopt;
    }
    const std::string line = key + "\n";
    bool ok = ::fchmod(fd, 0600) == 0 &&
              ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size()) &&
              ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    // A link, not a rename: a key another run stored meanwhile is kept, never replaced.
    const bool linked = ok && ::link(temporary.c_str(), file.c_str()) == 0;
    const int linkError = errno;
    ::unlink(temporary.c_str());
    if (!linked) {
        if (ok && linkError == EEXIST) {
            bool missing = false;
            return checked(readKeyFile(file, missing), file.string());
        }
        base::logf("cannot store a transport key in %s: %s", file.c_str(),
                   std::strerror(ok ? linkError : errno));
        return std::nullopt;
    }
    base::logf(
        "made a transport key for the calling applications in %s (readable by this user "
        "only)",
        file.c_str());
    return key;
}

}  // namespace

bool TransportKey::isValidKeyText(std::string_view text) {
    if (text.size() != 64)
        return false;
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

std::optional<std::string> TransportKey::load(const base::Settings& settings,
                                              const std::filesystem::path& defaultFile) {
    if (const auto key = settings.value(base::settings::kTransportKey))
        return checked(std::string(trimmed(*key)),
                       std::string("the setting ") + base::settings::kTransportKey);
    if (const auto file = settings.value(base::settings::kTransportKeyFile)) {
        bool missing = false;
        auto key = readKeyFile(*file, missing);
        if (missing)
            base::logf("transport key file %s (%s) does not exist", file->c_str(),
                       base::settings::kTransportKeyFile);
        return checked(std::move(key), *file);
    }
    bool missing = false;
    auto key = readKeyFile(defaultFile, missing);
    if (missing)
        return makeKeyFile(defaultFile);
    return checked(std::move(key), defaultFile.string());
}

std::optional<std::string> TransportKey::standard() {
    return load(base::Settings::standard(), base::paths::configDirectory() / "transport.key");
}

}  // namespace app
