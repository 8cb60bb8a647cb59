/*
 * Resolves the documents, configuration and bundle directories, each in the same order: a run-time
 * override, then the program's own environment variable, then a default under the XDG directories
 * or beside the sources or the installed binary. The overrides share one mutex-guarded struct
 * reached through member pointers, so a single getter helper and a single setter helper serve all
 * three. It also creates directories and renames files aside without replacing another file.
 */
#include "platform/base/paths.h"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>
#include <system_error>

#include "platform/base/clock.h"
#include "platform/base/log.h"

namespace base::paths {
namespace {

struct Overrides {
    std::mutex mutex;
    std::filesystem::path documents;
    std::filesystem::path config;
    std::filesystem::path bundle;
};

Overrides& overrides() {
    // A function-local static, built on first use, so a setter called early in startup does not
    // depend on the order in which other statics are constructed.
    static Overrides o;
    return o;
}

std::filesystem::path fromEnvironment(const char* name) {
    const char* v = std::getenv(name);
    if (v && *v)
        return v;
    return {};
}

// $XDG_<kind>_HOME/tavrix, or $HOME/<fallback>/tavrix when the variable is unset or relative
// (the base-directory rules ignore relative values).
std::filesystem::path xdgDirectory(const char* variable, const char* fallback) {
    std::filesystem::path xdg = fromEnvironment(variable);
    if (!xdg.empty() && xdg.is_absolute())
        return xdg / "tavrix";
    std::filesystem::path home = fromEnvironment("HOME");
    // With no HOME either, the configuration default becomes /tmp/.config followed by the
    // program's subdirectory.
    if (home.empty())
        home = "/tmp";
    return home / fallback / "tavrix";
}

std::filesystem::path overridden(std::filesystem::path Overrides::*member) {
    Overrides& o = overrides();
    std::lock_guard lock(o.mutex);
    return o.*member;
}

void setOverride(std::filesystem::path Overrides::*member, const std::filesystem::path& path) {
    Overrides& o = overrides();
    std::lock_guard lock(o.mutex);
    o.*member = path;
}

// resources/ of the source tree this file was built from.
std::filesystem::path sourceResources() {
    // __FILE__ is this source's path at build time; the three parent_path steps drop the file
    // name, then base/, then platform/, reaching the tree root.
    return std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "resources";
}

// share/tavrix beside the installed program's bin/.
std::filesystem::path installedResources() {
    std::error_code ec;
    // /proc/self/exe links to the running binary; when it cannot be read, the bundle path comes
    // back empty.
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return {};
    return exe.parent_path().parent_path() / "share" / "tavrix";
}

}  // namespace

std::filesystem::path documentsDirectory() {
    if (auto p = overridden(&Overrides::documents); !p.empty())
        return p;
    if (auto p = fromEnvironment("TAVRIX_DATA_DIR"); !p.empty())
        return p;
    return xdgDirectory("XDG_DATA_HOME", ".local/share");
}

std::filesystem::path configDirectory() {
    if (auto p = overridden(&Overrides::config); !p.empty())
        return p;
    if (auto p = fromEnvironment("TAVRIX_CONFIG_DIR"); !p.empty())
        return p;
    return xdgDirectory("XDG_CONFIG_HOME", ".config");
}

std::filesystem::path bundleDirectory() {
    if (auto p = overridden(&Overrides::bundle); !p.empty())
        return p;
    if (auto p = fromEnvironment("TAVRIX_BUNDLE_DIR"); !p.empty())
        return p;
    std::error_code ec;
    // A missing source tree only sets ec, so the check fails quietly and the installed location is
    // used instead.
    if (auto p = sourceResources(); std::filesystem::is_directory(p, ec))
        return p;
    return installedResources();
}

void setDocumentsDirectory(const std::filesystem::path& path) {
    setOverride(&Overrides::documents, path);
}
void setConfigDirectory(const std::filesystem::path& path) {
    setOverride(&Overrides::config, path);
}
void setBundleDirectory(const std::filesystem::path& path) {
    setOverride(&Overrides::bundle, path);
}

bool ensureDirectory(const std::filesystem::path& path) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec))
        return true;
    std::filesystem::create_directories(path, ec);
    if (ec) {
        logf("cannot create the directory %s: %s", path.c_str(), ec.message().c_str());
        return false;
    }
    return true;
}

std::optional<std::filesystem::path> moveAside(const std::filesystem::path& file,
                                               std::string_view what, std::error_code& error) {
    const auto now = static_cast<std::time_t>(Clock::wallNow());
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    // A fixed-width local-time stamp, so the copies of one file sort by the time they were moved
    // aside.
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    const std::string stem = file.stem().string() + "-" + std::string(what) + "-" + stamp;
    const std::string extension = file.extension().string();
    // Tries the bare name, then -2 up to -999; if all 999 names are taken, it gives up with
    // file_exists.
    for (int n = 1; n < 1000; ++n) {
        std::string name = stem;
        if (n > 1) {
            name += '-';
            name += std::to_string(n);
        }
        name += extension;
        const std::filesystem::path aside = file.parent_path() / name;
        // The name is taken only if it is free at the moment of the move.
        if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) {
            error.clear();
            return aside;
        }
        if (errno == EEXIST)
            continue;
        // EINVAL or ENOSYS means the flag is not supported here; any other failure, such as a
        // missing source file, is returned as it is.
        if (errno != EINVAL && errno != ENOSYS) {
            error.assign(errno, std::generic_category());
            return std::nullopt;
        }
        // A file system that cannot refuse to replace: a name that is not there now.
        std::error_code ec;
        // symlink_status is used so that a dangling link also counts as taken; unlike renameat2,
        // the check and the rename here are separate steps.
        if (std::filesystem::symlink_status(aside, ec).type() !=
            std::filesystem::file_type::not_found)
            continue;
        std::filesystem::rename(file, aside, error);
        return error ? std::nullopt : std::optional(aside);
    }
    error = std::make_error_code(std::errc::file_exists);
    return std::nullopt;
}

}  // namespace base::paths
