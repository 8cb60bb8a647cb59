// The frame a window manager puts around the window, as an X window manager tells it: the
// property _NET_FRAME_EXTENTS on the window (EWMH 1.5, "_NET_FRAME_EXTENTS"), which one that
// lists it in _NET_SUPPORTED sets once it frames the window, and before, for a window not yet
// shown, when asked with _NET_REQUEST_FRAME_EXTENTS. Elsewhere (no window manager, one that
// tells no frame, a Wayland display) no frame is told, and the caller assumes one.
#pragma once

#include <optional>

#include "platform/host/window_size.h"

struct SDL_Window;

namespace host {

// Learns the frame of `window`, created hidden, in the display's units: asks the window
// manager for it while the window stays hidden where the manager answers that (again each
// quarter second without an answer: a manager still starting drops what it is sent), and shows
// the window and waits for its frame where it tells the frame only then. Returns once the frame is
// told and SDL knows it too (so that SDL_SetWindowPosition places the content, not the frame),
// or after `patience` seconds with what is told by then; none, at once, where no frame will be
// told. The window is shown when it returns with the window manager telling frames only of
// windows it shows, hidden otherwise.
std::optional<Decorations> learnFrame(SDL_Window* window, double patience);

// The frame the window manager tells at this moment; none where it tells none.
std::optional<Decorations> toldFrame(SDL_Window* window);

}  // namespace host
