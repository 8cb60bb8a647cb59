// For tests that run the real program headless and open a screen from its main menu: a
// configuration whose first-run prompts are answered, and where a menu button is in the
// window.
#pragma once

#include <filesystem>

#include "app/shell/MainMenuLayout.h"
#include "app/shell/Tavrix_Mobile_AppAppDelegate.h"
#include "platform/base/user_defaults.h"
#include "platform/gfx/geometry.h"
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

}  // namespace shell_testing
