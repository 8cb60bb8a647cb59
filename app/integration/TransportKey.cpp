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

TransportKey::Loaded refused(std::string why) {
    base::log(why);
    return {std::nullopt, std::move(why)};
}

// A key file and where it was named: by transport.keyFile, or the default file (neither
// setting set), which is made when missing and may be removed to have a new key made.
struct KeyFile {
    std::filesystem::path path;
    bool configured = false;

    // "The transport key file FILE (transport.keyFile)", or without the path where the words
    // that follow name it.
    std::string named(bool withPath = true) const {
        std::string text = "The transport key file";
        if (withPath)
            text.append(" ").append(path.string());
        if (configured)
            text.append(" (").append(base::settings::kTransportKeyFile).append(")");
        return text;
    }
    // What to do about a file that holds no key.
    std::string replaceIt() const {
        return configured ? std::string("set ") + base::settings::kTransportKeyFile +
                                " to a file that holds the key text the calling applications "
                                "share"
                          : "write the key text the calling applications share into it, or "
                            "remove it to have a new key made there";
    }
};

// Reads a key file: a regular file of this user that no one else may read or write.
// `missing` tells a file that does not exist (and gives no refusal).
TransportKey::Loaded readKeyFile(const KeyFile& file, bool& missing) {
    missing = false;
    const char* path = file.path.c_str();
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        missing = errno == ENOENT;
        if (missing)
            return {};
        return refused(file.named() + " cannot be read: " + std::strerror(errno) + ".");
    }
    struct stat info {};
    TransportKey::Loaded loaded;
    if (::fstat(fd, &info) != 0) {
        loaded = refused(file.named() + " cannot be read: " + std::strerror(errno) + ".");
    } else if (!S_ISREG(info.st_mode)) {
        loaded = refused(file.named() + " is not a regular file: " + file.replaceIt() + ".");
    } else if (info.st_uid != ::geteuid()) {
        loaded = refused(file.named() +
                         " belongs to another user: the key must be in a file of your own, "
                         "readable by you alone (chmod 600).");
    } else if ((info.st_mode & 077) != 0) {
        loaded = refused(file.named(false) +
                         " is open to other users: make it readable by you alone with chmod 600 " +
                         file.path.string() + ".");
    } else if (info.st_size > kMaxKeyFileSize) {
        loaded = refused(file.named() + " is not a key file (it is longer than " +
                         std::to_string(kMaxKeyFileSize) + " bytes): " + file.replaceIt() + ".");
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
        const std::string_view text = trimmed(content);
        if (TransportKey::isValidKeyText(text))
            loaded.key = std::string(text);
        else
            loaded = refused(file.named() +
                             " holds no key (its text is not 64 lower-case hexadecimal digits): " +
                             file.replaceIt() + ".");
    }
    ::close(fd);
    return loaded;
}

// What to do when no key file can be made.
constexpr const char* kSetAKey = " Set transport.key or transport.keyFile in tavrix.conf instead.";

// Makes a random key and stores it in `file` (mode 0600), unless another run stored one first.
TransportKey::Loaded makeKeyFile(const std::filesystem::path& file) {
    if (!base::paths::ensureDirectory(file.parent_path()))
        return refused("The folder " + file.parent_path().string() +
                       " for the transport key cannot be made." + kSetAKey);
    unsigned char random[32];
    if (!crypto::randomBytes(random, sizeof random))
        return refused(std::string("There is no random source to make a transport key with.") +
                       kSetAKey);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string key;
    for (unsigned char b : random) {
        key += kHex[b >> 4];
        key += kHex[b & 15];
    }
    const auto cannotStore = [&file](int error) {
        return refused("A transport key cannot be stored in " + file.string() + ": " +
                       std::strerror(error) + "." + kSetAKey);
    };
    std::string temporary = file.string() + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data());  // mode 0600
    if (fd < 0)
        return cannotStore(errno);
    const std::string line = key + "\n";
    bool ok = ::fchmod(fd, 0600) == 0 &&
              ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size()) &&
              ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    const int writeError = errno;
    // A link, not a rename: a key another run stored meanwhile is kept, never replaced.
    const bool linked = ok && ::link(temporary.c_str(), file.c_str()) == 0;
    const int linkError = errno;
    ::unlink(temporary.c_str());
    if (!linked) {
        if (ok && linkError == EEXIST) {
            bool missing = false;
            return readKeyFile({file, false}, missing);
        }
        return cannotStore(ok ? linkError : writeError);
    }
    base::logf(
        "made a transport key for the calling applications in %s (readable by this user "
        "only)",
        file.c_str());
    return {std::move(key), {}};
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

std::filesystem::path TransportKey::defaultFile() {
    return base::paths::configDirectory() / "transport.key";
}

TransportKey::Loaded TransportKey::load(const base::Settings& settings,
                                        const std::filesystem::path& defaultFile) {
    if (const auto key = settings.value(base::settings::kTransportKey)) {
        if (const std::string_view text = trimmed(*key); isValidKeyText(text))
            return {std::string(text), {}};
        return refused(std::string("The setting ") + base::settings::kTransportKey +
                       " is not 64 lower-case hexadecimal digits: set it in tavrix.conf to the "
                       "key text the calling applications share.");
    }
    if (const auto file = settings.value(base::settings::kTransportKeyFile)) {
        const KeyFile configured{*file, true};
        bool missing = false;
        auto loaded = readKeyFile(configured, missing);
        if (missing)
            return refused(configured.named() + " does not exist: " + configured.replaceIt() + ".");
        return loaded;
    }
    bool missing = false;
    auto loaded = readKeyFile({defaultFile, false}, missing);
    return missing ? makeKeyFile(defaultFile) : loaded;
}

}  // namespace app
