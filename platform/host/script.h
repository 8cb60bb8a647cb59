// Event scripts for headless runs: one command a line, blank lines and lines starting with
// '#' ignored. Coordinates are window points; times are seconds of the manual clock.
//
//     tap X Y [COUNT]            a tap (COUNT 2: the second tap of a double tap)
//     down X Y | move X Y | up X Y   one finger, step by step
//     drag X1 Y1 X2 Y2 [STEPS]   down, STEPS moves one frame apart (default 10), up
//     pinch X Y FROM TO [STEPS]  two fingers on a line through X Y go from FROM to TO points
//                                apart in STEPS frames (default 10): a pinch or a spread
//     wheel X Y DX DY            a mouse wheel over X Y moves the content there by DX DY points
//     wait SECONDS               time passes: timers fire, animations run
//     rotate                     portrait and landscape swap
//     size W H                   the window takes that size in points
//     alert INDEX | alert TITLE  taps that button of the alert in front
//     type TEXT                  types the text (the rest of the line) into the focused field
//     key NAME                   presses backspace, delete, left, right, up, down, home,
//                                end, pageup, pagedown, space, enter, escape, ctrl+a (select
//                                all), ctrl+c (copy), ctrl+v or shift+insert (paste), or
//                                ctrl+q (the run ends there, as closing the window ends it)
//     snapshot FILE              writes the current frame as a PNG file
//     clipboard FILE             writes the text on the clipboard (what ctrl+c copied) to FILE
//     openurl URL                another application opens this URL of ours
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/host/headless.h"

namespace host {

struct ScriptCommand {
    enum class Kind {
        Tap,
        Down,
        Move,
        Up,
        Drag,
        Pinch,
        Wheel,
        Wait,
        Rotate,
        Size,
        Alert,
        Type,
        Key,
        Snapshot,
        Clipboard,
        OpenURL
    };
    Kind kind = Kind::Wait;
    std::vector<double> numbers;
    // The alert's button title, the text typed, the key, the snapshot's or the clipboard's
    // file, or the URL.
    std::string text;
    int line = 0;
};

// Reads a script; on a line it cannot read, returns false with "line N: why" in `error`.
bool parseScript(const std::string& text, std::vector<ScriptCommand>& commands, std::string& error);

// Plays the commands on the host. Stops at the first one that fails (no alert to answer, a
// snapshot that cannot be written) and says why in `error`. `key ctrl+q` ends the play after
// it, and `stop`, when given, is asked before each command: true ends the play there (the
// program was asked to end); neither is a failure.
bool runScript(Headless& host, const std::vector<ScriptCommand>& commands, std::string& error,
               const std::function<bool()>& stop = {});

}  // namespace host
