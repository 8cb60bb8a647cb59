// Where the program keeps its files: the documents directory (the history store), the
// configuration directory (user defaults, settings) and the bundle (read-only resources).
// Each can be moved by the command line (the set* functions, called before first use) or
// by an environment variable, which every test uses to stay out of the user's home:
//   TAVRIX_DATA_DIR    documents, default $XDG_DATA_HOME/tavrix (~/.local/share/tavrix)
//   TAVRIX_CONFIG_DIR  configuration, default $XDG_CONFIG_HOME/tavrix (~/.config/tavrix)
//   TAVRIX_BUNDLE_DIR  bundle, default resources/ of the source tree, else share/tavrix
//                      next to the installed program
// A command-line setting wins over the environment. Safe from any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

namespace base::paths {

std::filesystem::path documentsDirectory();
std::filesystem::path configDirectory();
std::filesystem::path bundleDirectory();

// Empty paths go back to the environment and the defaults.
void setDocumentsDirectory(const std::filesystem::path& path);
void setConfigDirectory(const std::filesystem::path& path);
void setBundleDirectory(const std::filesystem::path& path);

// Creates the directory and its parents when missing; false (and a log line) when that fails.
bool ensureDirectory(const std::filesystem::path& path);

// Moves a file aside for a person to look at, never over another file: renamed
// "<stem>-<what>-<date>-<time><extension>" beside it in local time
// ("dataStore-unreadable-20260102-101500.sqlite"), with "-2", "-3" … before the extension when
// that name is taken. The new path; nullopt with `error` set when the file could not be moved.
std::optional<std::filesystem::path> moveAside(const std::filesystem::path& file,
                                               std::string_view what, std::error_code& error);

}  // namespace base::paths
