/*
 * Looks a picture up in the main bundle. At a screen scale of 2 or more the "@2x" resource is
 * tried first, and the plain name is used when that one is missing or unreadable.
 */
#include "app/viewer/BundlePicture.h"

#include "platform/base/bundle.h"
#include "platform/ui/application.h"

namespace app {

ui::ImagePtr bundlePicture(const std::string& name, const char* type) {
    const base::Bundle bundle = base::Bundle::main();
    if (ui::Application::shared().scale() >= 2) {
        if (const auto retina = bundle.pathForResource(name + "@2x", type)) {
            if (auto image = ui::Image::withContentsOfFile(retina->string())) {
                return image;
            }
        }
    }
    if (const auto path = bundle.pathForResource(name, type)) {
        return ui::Image::withContentsOfFile(path->string());
    }
    return nullptr;
}

}  // namespace app
