/*
 * Keeps one process-wide record of both pasteboards, plus the installed sink and source, in a
 * static created on first use. setText stores the text before handing it to the sink, so text()
 * returns it even when the desktop refused it. pastedText asks the source first and only falls
 * back to the stored text. clear empties the stored texts but keeps the sink and source installed.
 */
#include "platform/system/clipboard.h"

#include <utility>

namespace sys {
namespace {

struct Pasteboards {
    std::string clipboard;
    std::string primarySelection;
    Clipboard::Sink sink;
    Clipboard::Source source;

    std::string& operator[](Pasteboard pasteboard) {
        return pasteboard == Pasteboard::Clipboard ? clipboard : primarySelection;
    }
};

Pasteboards& pasteboards() {
    static Pasteboards boards;
    return boards;
}

}  // namespace

Clipboard::Refusal Clipboard::setText(Pasteboard pasteboard, std::string text) {
    Pasteboards& boards = pasteboards();
    boards[pasteboard] = std::move(text);
    if (!boards.sink)
        return std::nullopt;
    // The sink gets the stored string, since `text` was moved from above.
    return boards.sink(pasteboard, boards[pasteboard]);
}

std::string Clipboard::text(Pasteboard pasteboard) {
    return pasteboards()[pasteboard];
}

std::optional<std::string> Clipboard::pastedText(Pasteboard pasteboard) {
    Pasteboards& boards = pasteboards();
    if (boards.source)
        return boards.source(pasteboard);
    // An empty stored text reads as nothing, so a paste cannot tell text never put from an empty
    // text put.
    if (boards[pasteboard].empty())
        return std::nullopt;
    return boards[pasteboard];
}

void Clipboard::clear() {
    pasteboards().clipboard.clear();
    pasteboards().primarySelection.clear();
}

Clipboard::Sink Clipboard::setSink(Sink sink) {
    return std::exchange(pasteboards().sink, std::move(sink));
}

Clipboard::Source Clipboard::setSource(Source source) {
    return std::exchange(pasteboards().source, std::move(source));
}

}  // namespace sys
