// The desktop's two places for copied text: the clipboard, which Ctrl+C fills and Ctrl+V
// pastes, and the primary selection, the text last selected, which a middle click pastes where
// the desktop has one (X11, most Wayland desktops). The process keeps what was last put on
// each, so that a headless run and a test read it back; the window host also hands each text
// on to the desktop through the sink it installs, and reads the desktop's text for a paste
// through the source it installs. Main thread only.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace sys {

enum class Pasteboard { Clipboard, PrimarySelection };

class Clipboard {
  public:
    // Why the desktop did not take a text put on a pasteboard; nothing when it took it.
    using Refusal = std::optional<std::string>;

    // Puts `text` on the pasteboard and hands it to the sink, when one is installed; what the
    // sink answered (without a sink: taken).
    static Refusal setText(Pasteboard pasteboard, std::string text);
    // What was last put on the pasteboard in this process; empty before anything was.
    static std::string text(Pasteboard pasteboard);
    // What a paste takes from the pasteboard: with a source installed, the desktop's text, or
    // nothing when the desktop gives none (it refused, or holds no text); without one, what
    // was last put on it in this process, or nothing while that is empty.
    static std::optional<std::string> pastedText(Pasteboard pasteboard);
    // Empties both pasteboards of the process (the desktop's are left as they are).
    static void clear();

    // Where each text put on a pasteboard goes besides the process: the desktop's clipboard
    // in the window. Replaces the sink (an empty one: the process only) and returns the
    // previous one.
    using Sink = std::function<Refusal(Pasteboard pasteboard, const std::string& text)>;
    static Sink setSink(Sink sink);
    // Where a paste reads the pasteboard: the desktop's in the window. Replaces the source (an
    // empty one: the process's own texts) and returns the previous one.
    using Source = std::function<std::optional<std::string>(Pasteboard pasteboard)>;
    static Source setSource(Source source);
};

}  // namespace sys
