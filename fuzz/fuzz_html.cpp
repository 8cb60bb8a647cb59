// The help viewer's reading and layout of HTML: any bytes give a document that lays out,
// hit-tests, selects, copies and draws without a crash or a hang.
// fuzz-max-len: 65536
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "platform/gfx/context.h"
#include "platform/ui/html_layout.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 64 * 1024)
        return 0;
    std::string_view html(reinterpret_cast<const char*>(data), size);
    // Images resolve inside a folder that holds none, so nothing outside is read.
    ui::html::Layout layout(ui::html::parseDocument(html), "/nonexistent-fuzz-folder");
    layout.setWidth(size % 2 ? 120 : 540);
    for (const auto& area : layout.linkAreas())
        (void)layout.linkAt({area.rect.midX(), area.rect.midY()});
    for (const auto& frame : layout.blockFrames()) {
        (void)layout.text(layout.wordAt({frame.midX(), frame.midY()}));
        (void)layout.text({layout.positionAt(frame.origin), layout.positionAt({frame.maxX(), 0})});
    }
    const ui::html::Layout::Range whole = layout.wholePage();
    (void)layout.text(whole);
    gfx::Image image(64, 64);
    gfx::Context context(image);
    layout.draw(context, {}, whole);
    return 0;
}
