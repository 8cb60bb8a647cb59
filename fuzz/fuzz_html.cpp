// The help viewer's reading and layout of HTML: any bytes give a document that lays out,
// hit-tests and draws without a crash or a hang.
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
    gfx::Image image(64, 64);
    gfx::Context context(image);
    layout.draw(context);
    return 0;
}
