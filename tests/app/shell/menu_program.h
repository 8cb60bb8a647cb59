// For tests that run the real program headless and open a screen from its main menu: a
// configuration whose first-run prompts are answered, where a menu button is in the window,
// scripts that name their snapshots' folder, and where two snapshots differ.
#pragma once

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>

#include "app/shell/MainMenuLayout.h"
#include "app/shell/Tavrix_Mobile_AppAppDelegate.h"
#include "platform/base/user_defaults.h"
#include "platform/gfx/geometry.h"
#include "platform/gfx/image.h"
#include "platform/ui/application.h"
#include "platform/ui/navigation_bar.h"
#include "service/defaults/DefaultsKeys.h"

namespace shell_testing {

// Writes the user defaults of `configDirectory` (the program's TAVRIX_CONFIG_DIR) as a user
// leaves them after the first start: the terms accepted and a device name stored.
inline void answerFirstRunPrompts(const std::filesystem::path& configDirectory) {
    std::filesystem::create_directories(configDirectory);
    base::UserDefaults defaults(configDirectory / "defaults.plist");
    defaults.setBool(service::defaults::kAccepted, true);
    defaults.setString(service::defaults::kDeviceName, "Reading room");
}

// The middle of a main-menu button, in the points of a window of `window` points.
inline gfx::Point menuButtonInWindow(app::MenuButtonId id, gfx::Size window = {1024, 768}) {
    const float top = ui::Application::kStatusBarHeight + ui::NavigationBar::kHeight;
    const gfx::Rect r = app::mainMenuLayout({window.width, window.height - top}).button(id);
    return {r.midX(), top + r.midY()};
}

// Where two frames of the same size differ in the rows from `top` to `bottom` (pixels; -1: the
// last): the smallest rectangle of pixels holding every difference.
inline std::optional<gfx::Rect> differenceIn(const gfx::Image& a, const gfx::Image& b, int top = 0,
                                             int bottom = -1) {
    if (bottom < 0)
        bottom = a.pixelHeight();
    int left = 1 << 30, right = -1, up = 1 << 30, down = -1;
    for (int y = top; y < bottom; ++y) {
        for (int x = 0; x < a.pixelWidth(); ++x) {
            const gfx::Pixel p = a.pixel(x, y), q = b.pixel(x, y);
            if (p.r != q.r || p.g != q.g || p.b != q.b || p.a != q.a) {
                left = std::min(left, x);
                right = std::max(right, x);
                up = std::min(up, y);
                down = std::max(down, y);
            }
        }
    }
    if (right < 0)
        return std::nullopt;
    return gfx::Rect(left, up, right - left + 1, down - up + 1);
}

// A script's text with each "@" replaced by `folder`, where its snapshots go.
inline std::string replaced(std::string text, const std::string& folder) {
    for (std::size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at))
        text.replace(at, 1, folder), at += folder.size();
    return text;
}

}  // namespace shell_testing
