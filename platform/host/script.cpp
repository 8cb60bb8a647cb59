/*
 * Reads an event script into commands and plays them on a headless host. parseScript goes line by
 * line: six commands (openurl, type, key, alert, snapshot, clipboard) take the rest of the line as
 * text, and the others take numbers checked against the syntax table for their count and range.
 * Parsing stops at the first bad line. runScript switches on each command's kind and calls the
 * matching host method; it indexes `numbers` and looks up key names without checking them, so it
 * relies on the commands having come from parseScript. Optional numbers get their defaults (tap
 * count 1, steps 10) only at play time.
 */
#include "platform/host/script.h"

#include <cmath>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string_view>

#include "platform/base/message_words.h"
#include "platform/system/clipboard.h"
#include "platform/system/incoming_url.h"

namespace host {

namespace {

// The bounds of what a script may ask: beyond them a number is refused as unreadable, so no
// cast overflows and no wait moves the clock where a frame no longer moves it.
constexpr double kMaximumPoint = 100000;
constexpr double kMaximumSteps = 10000;
constexpr double kMaximumTapCount = 100;
constexpr double kMaximumAlertIndex = 100;
constexpr double kMaximumWait = 3600;

using Kind = ScriptCommand::Kind;

// What a number of a command may be: a range, whole or not, and what to say otherwise.
struct Range {
    // Both bounds are inclusive; `whole` also refuses fractions, and `why` becomes the error after
    // "line N: ".
    double lowest, highest;
    bool whole;
    const char* why;
};

// Points may be negative or fractional, so "tap -5.5 10" is accepted.
const Range kPoint{-kMaximumPoint, kMaximumPoint, false, "points must lie within 100000 of 0"};
const Range kDistance{0, kMaximumPoint, false, "a finger distance must be from 0 to 100000 points"};
const Range kSteps{1, kMaximumSteps, true, "steps must be a whole number from 1 to 10000"};
const Range kTapCount{1, kMaximumTapCount, true,
                      "a tap count must be a whole number from 1 to 100"};
const Range kWait{0, kMaximumWait, false, "wait needs a time from 0 to 3600 seconds"};
const Range kScreen{1, 8192, false, "size must be between 1 and 8192 points"};

// minNumbers is how many are required, and ranges.size() is the most allowed; the numbers in
// between are optional trailing ones, so drag takes 4 or 5.
struct Syntax {
    Kind kind;
    std::size_t minNumbers;
    std::vector<Range> ranges;  // one per number the command may take
};

// Built once, on first use. The text-taking commands are handled before this table is searched and
// are not in it; rotate's empty ranges means it takes no numbers at all.
const std::map<std::string, Syntax>& syntax() {
    static const std::map<std::string, Syntax> table = {
        {"tap", {Kind::Tap, 2, {kPoint, kPoint, kTapCount}}},
        {"down", {Kind::Down, 2, {kPoint, kPoint}}},
        {"move", {Kind::Move, 2, {kPoint, kPoint}}},
        {"up", {Kind::Up, 2, {kPoint, kPoint}}},
        {"drag", {Kind::Drag, 4, {kPoint, kPoint, kPoint, kPoint, kSteps}}},
        {"pinch", {Kind::Pinch, 4, {kPoint, kPoint, kDistance, kDistance, kSteps}}},
        {"wheel", {Kind::Wheel, 4, {kPoint, kPoint, kPoint, kPoint}}},
        {"wait", {Kind::Wait, 1, {kWait}}},
        {"rotate", {Kind::Rotate, 0, {}}},
        {"size", {Kind::Size, 2, {kScreen, kScreen}}},
    };
    return table;
}

// With `whole` set, 3.0 passes and 2.5 fails. NaN fails every comparison, though readNumber
// already refuses non-finite values.
bool within(double value, const Range& range) {
    return value >= range.lowest && value <= range.highest &&
           (!range.whole || value == std::floor(value));
}

// Names must match exactly in lower case, so "Ctrl+A" is not found. parseScript's error message
// lists these names by hand, so a new entry belongs there too.
std::optional<ui::Key> keyNamed(const std::string& name) {
    static const std::map<std::string, ui::Key> keys = {
        {"backspace", ui::Key::Backspace},
        {"delete", ui::Key::Delete},
        {"left", ui::Key::Left},
        {"right", ui::Key::Right},
        {"up", ui::Key::Up},
        {"down", ui::Key::Down},
        {"home", ui::Key::Home},
        {"end", ui::Key::End},
        {"pageup", ui::Key::PageUp},
        {"pagedown", ui::Key::PageDown},
        {"space", ui::Key::Space},
        {"enter", ui::Key::Enter},
        {"escape", ui::Key::Escape},
        {"ctrl+a", ui::Key::SelectAll},
        {"ctrl+c", ui::Key::Copy},
        {"ctrl+v", ui::Key::Paste},
        {"shift+insert", ui::Key::Paste},
        {"ctrl+q", ui::Key::Quit},
    };
    auto it = keys.find(name);
    return it == keys.end() ? std::nullopt : std::optional<ui::Key>(it->second);
}

// The whole word must be a number. For "12px" the read stops at 'p', eof is not reached, and it
// fails; for "12" the read hits the end and succeeds.
bool readNumber(const std::string& word, double& value) {
    std::istringstream in(word);
    in >> value;
    return in && in.eof() && std::isfinite(value);
}

// The line after the command word, trimmed at both ends; a trailing \r from a CRLF file is dropped
// too. Inner spaces stay, so "type hello world" gives "hello world".
std::string rest(std::istringstream& in) {
    std::string text;
    std::getline(in, text);
    const auto first = text.find_first_not_of(" \t");
    const auto last = text.find_last_not_of(" \t\r");
    return first == std::string::npos ? "" : text.substr(first, last - first + 1);
}

}  // namespace

// Commands from the lines before a failure stay appended to `commands`. `number` counts every
// line, blank and '#' lines included, so errors point at the file's own lines.
bool parseScript(const std::string& text, std::vector<ScriptCommand>& commands,
                 std::string& error) {
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        ++number;
        std::istringstream in(line);
        std::string word;
        // word is never empty once >> succeeds. "#x" and "# x" are both skipped, but a '#' after a
        // command word is read as an argument.
        if (!(in >> word) || word[0] == '#') {
            continue;
        }
        auto fail = [&](const std::string& why) {
            error = "line " + std::to_string(number) + ": " + why;
            return false;
        };
        ScriptCommand command;
        command.line = number;
        if (word == "openurl") {
            command.kind = Kind::OpenURL;
            command.text = rest(in);
            if (command.text.empty()) {
                return fail("openurl needs a URL");
            }
            commands.push_back(std::move(command));
            continue;
        }
        if (word == "type") {
            command.kind = Kind::Type;
            command.text = rest(in);
            if (command.text.empty()) {
                return fail("type needs a text");
            }
            commands.push_back(std::move(command));
            continue;
        }
        if (word == "key") {
            command.kind = Kind::Key;
            command.text = rest(in);
            if (!keyNamed(command.text)) {
                return fail(
                    "key needs one of backspace, delete, left, right, up, down, home, end, "
                    "pageup, pagedown, space, enter, escape, ctrl+a, ctrl+c, ctrl+v, "
                    "shift+insert, ctrl+q");
            }
            commands.push_back(std::move(command));
            continue;
        }
        // "alert 2" stores index 2 and clears the text, while "alert OK" keeps the title. Any text
        // that reads as a number becomes an index, so "alert 1.5" fails instead of naming a
        // button.
        if (word == "alert" || word == "snapshot" || word == "clipboard") {
            command.kind = word == "alert"      ? Kind::Alert
                           : word == "snapshot" ? Kind::Snapshot
                                                : Kind::Clipboard;
            command.text = rest(in);
            if (command.text.empty()) {
                return fail(word + " needs " + (word == "alert" ? "a button" : "a file"));
            }
            double index = 0;
            if (command.kind == Kind::Alert && readNumber(command.text, index)) {
                if (!within(index, {0, kMaximumAlertIndex, true, ""})) {
                    return fail("an alert button index must be a whole number from 0 to 100");
                }
                command.numbers.push_back(index);
                command.text.clear();
            }
            commands.push_back(std::move(command));
            continue;
        }
        auto it = syntax().find(word);
        if (it == syntax().end()) {
            return fail("unknown command " + base::quoted(word));
        }
        command.kind = it->second.kind;
        // All the remaining words must be numbers; the count is checked only after all have been
        // read.
        while (in >> word) {
            double value = 0;
            if (!readNumber(word, value)) {
                return fail(base::quoted(word) + " is not a number");
            }
            command.numbers.push_back(value);
        }
        const Syntax& rule = it->second;
        // "drag 0 0 10" fails with 3 values, fewer than 4, and "tap 1 2 3 4" fails with 4, more
        // than 3.
        if (command.numbers.size() < rule.minNumbers ||
            command.numbers.size() > rule.ranges.size()) {
            return fail("wrong number of values for " + it->first);
        }
        // Range i applies to the i-th number, so pinch's third and fourth values are distances and
        // may not be negative.
        for (std::size_t i = 0; i < command.numbers.size(); ++i) {
            if (!within(command.numbers[i], rule.ranges[i])) {
                return fail(rule.ranges[i].why);
            }
        }
        commands.push_back(std::move(command));
    }
    return true;
}

bool runScript(Headless& host, const std::vector<ScriptCommand>& commands, std::string& error,
               const std::function<bool()>& stop) {
    for (const auto& c : commands) {
        // Ctrl+Q ends the run as closing the window does, and so does a stop.
        if (host.quitRequested() || (stop && stop()))
            return true;
        const auto& n = c.numbers;
        // point(i) pairs numbers i and i+1 as x and y. Drag's second point is point(2).
        auto point = [&](std::size_t i) {
            return gfx::Point{static_cast<float>(n[i]), static_cast<float>(n[i + 1])};
        };
        auto fail = [&](const std::string& why) {
            error = "line " + std::to_string(c.line) + ": " + why;
            return false;
        };
        switch (c.kind) {
            case Kind::Tap:
                // Parsing bounds every number here to at most 100000, well within int and float.
                host.tap(point(0), n.size() > 2 ? static_cast<int>(n[2]) : 1);
                break;
            case Kind::Down:
                host.touchDown(point(0));
                break;
            case Kind::Move:
                host.touchMove(point(0));
                break;
            case Kind::Up:
                host.touchUp(point(0));
                break;
            case Kind::Drag:
                host.drag(point(0), point(2), n.size() > 4 ? static_cast<int>(n[4]) : 10);
                break;
            case Kind::Pinch:
                host.pinch(point(0), static_cast<float>(n[2]), static_cast<float>(n[3]),
                           n.size() > 4 ? static_cast<int>(n[4]) : 10);
                break;
            case Kind::Wheel:
                host.wheel(point(0), {static_cast<float>(n[2]), static_cast<float>(n[3])});
                break;
            case Kind::Wait:
                host.advance(n[0]);
                break;
            case Kind::Rotate:
                host.rotate();
                break;
            case Kind::Size:
                host.setScreenSize({static_cast<float>(n[0]), static_cast<float>(n[1])});
                break;
            case Kind::Alert: {
                const bool answered =
                    n.empty() ? host.answerAlert(c.text) : host.answerAlert(static_cast<int>(n[0]));
                if (!answered) {
                    return fail("no alert with that button");
                }
                break;
            }
            case Kind::Type:
                if (!host.typeText(c.text)) {
                    return fail("no text field has the focus");
                }
                break;
            case Kind::Key:
                // The dereference depends on parseScript having refused unknown key names.
                if (!host.pressKey(*keyNamed(c.text))) {
                    return fail("nothing took the key " + c.text);
                }
                break;
            case Kind::Snapshot:
                if (!host.saveSnapshot(c.text)) {
                    return fail("cannot write " + base::quoted(c.text));
                }
                break;
            case Kind::Clipboard: {
                // The file is truncated before the clipboard is read. The check after close covers
                // both a failed open and a failed write.
                std::ofstream out(c.text, std::ios::binary | std::ios::trunc);
                out << sys::Clipboard::text(sys::Pasteboard::Clipboard);
                out.close();
                if (!out) {
                    return fail("cannot write " + base::quoted(c.text));
                }
                break;
            }
            case Kind::OpenURL:
                sys::IncomingURLs::deliver(c.text);
                // Runs what delivering the URL queued, so its effects are in place before the next
                // command.
                host.runPending();
                break;
        }
    }
    // Also reached when a quit or a stop ended the play early, which is not a failure.
    return true;
}

}  // namespace host
