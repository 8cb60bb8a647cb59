// Pictures of the bundle by base name and type ("CR-CheatX1z1", "jpg"), found wherever they
// sit below the bundle's root; at screen scale 2 a "<name>@2x.<type>" is preferred.
#pragma once

#include <string>

#include "platform/ui/image.h"

namespace app {

// Null when the bundle has no such picture or it cannot be read.
ui::ImagePtr bundlePicture(const std::string& name, const char* type);

}  // namespace app
