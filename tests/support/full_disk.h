// A small tmpfs of the test's own, filled to its last byte on demand: a real full disk, for
// tests of what the program does when it meets one. Only root may mount one; elsewhere
// mount() gives null, and the test says so (the store's seam, store::setDiskFull, stands in
// for the store).
//
//     auto disk = support::FullDisk::mount(dir / "full");   // null unless root
//     disk->fill();      // no write may make a file longer now (ENOSPC)
//     disk->makeRoom();  // room again
#pragma once

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

namespace support {

class FullDisk {
  public:
    // A tmpfs of `size` mounted on `dir` (made when missing); null where none can be mounted.
    static std::unique_ptr<FullDisk> mount(const std::filesystem::path& dir,
                                           const char* size = "1m") {
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        const std::string options = std::string("size=") + size;
        if (getuid() != 0 || ::mount("tavrix-test", dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                                     options.c_str()) != 0)
            return nullptr;
        return std::unique_ptr<FullDisk>(new FullDisk(dir));
    }
    ~FullDisk() {
        makeRoom();
        umount2(dir_.c_str(), MNT_DETACH);
    }
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

    const std::filesystem::path& dir() const { return dir_; }
    // Writes the ballast until the disk refuses: pages while they come, then single bytes
    // into the last one. True when the disk said it is full.
    bool fill() {
        const int fd = ::open(ballast().c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (fd < 0)
            return false;
        const std::string page(4096, 'x');
        while (::write(fd, page.data(), page.size()) == static_cast<ssize_t>(page.size())) {
        }
        while (::write(fd, "x", 1) == 1) {
        }
        const bool full = errno == ENOSPC;
        ::close(fd);
        return full;
    }
    void makeRoom() {
        std::error_code ec;
        std::filesystem::remove(ballast(), ec);
    }
    // What fill() put on the disk.
    std::filesystem::path ballast() const { return dir_ / "ballast"; }

  private:
    explicit FullDisk(std::filesystem::path dir) : dir_(std::move(dir)) {}

    std::filesystem::path dir_;
};

}  // namespace support
