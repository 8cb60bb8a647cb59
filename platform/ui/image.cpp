/*
 * Loads pictures from files or a resource folder, caches them by name and screen scale, and builds
 * stretchable variants that draw through gfx::Context. named() finds the folder through
 * resourceDirectory(), tries an @2x file first at scale 2, and loads through withContentsOfFile(),
 * which reads the scale from the file name. The cache and the folder override are function-local
 * statics shared by every call. setResourceDirectory() empties the cache, because the cache keys
 * leave out the folder.
 */
#include "platform/ui/image.h"

#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>

#include "platform/ui/application.h"

namespace ui {

namespace {

std::string& directoryOverride() {
    static std::string directory;
    return directory;
}

// Keyed by file name plus "@1" or "@2". Only pictures that were found are stored, so a missing
// name is looked for on disk again on every call.
std::map<std::string, std::shared_ptr<const Image>>& cache() {
    static std::map<std::string, std::shared_ptr<const Image>> images;
    return images;
}

// The source tree's resources folder, found from this file's place in the tree.
std::string sourceResources() {
    // __FILE__ is the path the compiler was given. Three parents up from platform/ui/image.cpp is
    // the root of the tree, so a relative __FILE__ gives a relative folder.
    std::filesystem::path here(__FILE__);
    return (here.parent_path().parent_path().parent_path() / "resources").string();
}

}  // namespace

Image::Image(gfx::Image pixels, gfx::EdgeInsets caps, bool stretchable)
    : pixels_(std::move(pixels)), caps_(caps), stretchable_(stretchable) {}

void Image::setResourceDirectory(std::string directory) {
    directoryOverride() = std::move(directory);
    cache().clear();
}

std::string Image::resourceDirectory() {
    if (!directoryOverride().empty()) {
        return directoryOverride();
    }
    if (const char* env = std::getenv("TAVRIX_RESOURCES"); env && *env) {
        return env;
    }
    return sourceResources();
}

std::shared_ptr<const Image> Image::withContentsOfFile(const std::string& path) {
    float scale = 1;
    if (path.find("@2x.") != std::string::npos) {
        scale = 2;
    }
    auto pixels = gfx::Image::load(path, scale);
    if (!pixels) {
        return nullptr;
    }
    return std::make_shared<const Image>(std::move(*pixels));
}

std::shared_ptr<const Image> Image::named(std::string_view name) {
    // An empty name, or any name holding "..", returns null without touching the cache or the
    // disk.
    if (name.empty() || name.find("..") != std::string_view::npos) {
        return nullptr;
    }
    std::string file(name);
    if (std::filesystem::path(file).extension().empty()) {
        file += ".png";
    }
    const float scale = Application::shared().scale();
    const std::string key = file + (scale >= 2 ? "@2" : "@1");
    auto& images = cache();
    if (auto it = images.find(key); it != images.end()) {
        return it->second;
    }
    const std::filesystem::path dir(resourceDirectory());
    std::shared_ptr<const Image> image;
    if (scale >= 2) {
        std::filesystem::path p(file);
        std::string retina = p.stem().string() + "@2x" + p.extension().string();
        image = withContentsOfFile((dir / p.parent_path() / retina).string());
    }
    if (!image) {
        image = withContentsOfFile((dir / file).string());
    }
    if (image) {
        images[key] = image;
    }
    return image;
}

std::shared_ptr<const Image> Image::stretchableImage(int leftCapWidth, int topCapHeight) const {
    const gfx::Size s = size();
    gfx::EdgeInsets caps;
    if (leftCapWidth > 0) {
        caps.left = static_cast<float>(leftCapWidth);
        // With width 21 and a left cap of 10, the right cap is 21 - 10 - 1 = 10, which leaves one
        // column to stretch. A cap of 0 or less leaves both insets on that axis at 0.
        caps.right = std::max(0.0f, s.width - caps.left - 1);
    }
    if (topCapHeight > 0) {
        caps.top = static_cast<float>(topCapHeight);
        caps.bottom = std::max(0.0f, s.height - caps.top - 1);
    }
    return std::make_shared<const Image>(pixels_, caps, true);
}

std::shared_ptr<const Image> Image::resizableImage(gfx::EdgeInsets caps) const {
    return std::make_shared<const Image>(pixels_, caps, true);
}

void Image::drawInRect(gfx::Context& context, const gfx::Rect& rect) const {
    if (pixels_.isNull()) {
        return;
    }
    if (stretchable_) {
        context.drawImage(rect, pixels_, caps_);
    } else {
        context.drawImage(rect, pixels_);
    }
}

}  // namespace ui
