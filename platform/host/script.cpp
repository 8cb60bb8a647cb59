#include "platform/host/script.h"

#include <cmath>
#include <map>
#include <optional>
#include <sstream>

#include "platform/system/incoming_url.h"

namespace host {

namespace {

using Kind = ScriptCommand::Kind;

struct Syntax {
    Kind kind;
    std::size_t minNumbers;
    std::size_t maxNumbers;
};

const std::map<std::string, Syntax>& syntax() {
    static const std::map<std::string, Syntax> table = {
        {"tap", {Kind::Tap, 2, 3}},   {"down", {Kind::Down, 2, 2}},
        {"move", {Kind::Move, 2, 2}}, {"up", {Kind::Up, 2, 2}},
        {"drag", {Kind::Drag, 4, 5}}, {"pinch", {Kind::Pinch, 4, 5}},
        {"wait", {Kind::Wait, 1, 1}}, {"rotate", {Kind::Rotate, 0, 0}},
        {"size", {Kind::Size, 2, 2}},
    };
    return table;
}

std::optional<ui::Key> keyNamed(const std::string& name) {
    static const std::map<std::string, ui::Key> keys = {
        {"backspace", ui::Key::Backspace}, {"delete", ui::Key::Delete}, {"left", ui::Key::Left},
        {"right", ui::Key::Right},         {"home", ui::Key::Home},     {"end", ui::Key::End},
        {"enter", ui::Key::Enter},         {"escape", ui::Key::Escape},
    };
    auto it = keys.find(name);
    return it == keys.end() ? std::nullopt : std::optional<ui::Key>(it->second);
}

bool readNumber(const std::string& word, double& value) {
    std::istringstream in(word);
    in >> value;
    return in && in.eof() && std::isfinite(value);
}

std::string rest(std::istringstream& in) {
    std::string text;
    std::getline(in, text);
    const auto first = text.find_first_not_of(" \t");
    const auto last = text.find_last_not_of(" \t\r");
    return first == std::string::npos ? "" : text.substr(first, last - first + 1);
}

}  // namespace

bool parseScript(const std::string& text, std::vector<ScriptCommand>& commands,
                 std::string& error) {
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        ++number;
        std::istringstream in(line);
        std::string word;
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
                    "key needs one of backspace, delete, left, right, home, end, enter, "
                    "escape");
            }
            commands.push_back(std::move(command));
            continue;
        }
        if (word == "alert" || word == "snapshot") {
            command.kind = word == "alert" ? Kind::Alert : Kind::Snapshot;
            command.text = rest(in);
            if (command.text.empty()) {
                return fail(word + " needs " + (word == "alert" ? "a button" : "a file"));
            }
            double index = 0;
            if (command.kind == Kind::Alert && readNumber(command.text, index)) {
                command.numbers.push_back(index);
                command.text.clear();
            }
            commands.push_back(std::move(command));
            continue;
        }
        auto it = syntax().find(word);
        if (it == syntax().end()) {
            return fail("unknown command \"" + word + "\"");
        }
        command.kind = it->second.kind;
        while (in >> word) {
            double value = 0;
            if (!readNumber(word, value)) {
                return fail("\"" + word + "\" is not a number");
            }
            command.numbers.push_back(value);
        }
        if (command.numbers.size() < it->second.minNumbers ||
            command.numbers.size() > it->second.maxNumbers) {
            return fail("wrong number of values for " + it->first);
        }
        if (command.kind == Kind::Wait && command.numbers[0] < 0) {
            return fail("wait needs a time of 0 or more");
        }
        if (command.kind == Kind::Size &&
            (command.numbers[0] < 1 || command.numbers[1] < 1 || command.numbers[0] > 8192 ||
             command.numbers[1] > 8192)) {
            return fail("size must be between 1 and 8192 points");
        }
        commands.push_back(std::move(command));
    }
    return true;
}

bool runScript(Headless& host, const std::vector<ScriptCommand>& commands, std::string& error) {
    for (const auto& c : commands) {
        const auto& n = c.numbers;
        auto point = [&](std::size_t i) {
            return gfx::Point{static_cast<float>(n[i]), static_cast<float>(n[i + 1])};
        };
        auto fail = [&](const std::string& why) {
            error = "line " + std::to_string(c.line) + ": " + why;
            return false;
        };
        switch (c.kind) {
            case Kind::Tap:
                host.tap(point(0), n.size() > 2 ? std::max(1, static_cast<int>(n[2])) : 1);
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
                host.drag(point(0), point(2),
                          n.size() > 4 ? std::clamp(static_cast<int>(n[4]), 1, 10000) : 10);
                break;
            case Kind::Pinch:
                host.pinch(point(0), static_cast<float>(n[2]), static_cast<float>(n[3]),
                           n.size() > 4 ? std::clamp(static_cast<int>(n[4]), 1, 10000) : 10);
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
                if (!host.pressKey(*keyNamed(c.text))) {
                    return fail("nothing took the key " + c.text);
                }
                break;
            case Kind::Snapshot:
                if (!host.saveSnapshot(c.text)) {
                    return fail("cannot write " + c.text);
                }
                break;
            case Kind::OpenURL:
                sys::IncomingURLs::deliver(c.text);
                host.runPending();
                break;
        }
    }
    return true;
}

}  // namespace host
