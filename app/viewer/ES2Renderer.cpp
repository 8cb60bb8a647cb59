/*
 * Renders one image through a calibration LUT with OpenGL ES 2.0. create makes the context,
 * chooses how the LUT reaches the fragment shader, builds the program and framebuffer, and seeds
 * the LUT with the identity table. resizeFromLayer then gives the framebuffer its storage and
 * size, and setImage turns a picture into texture_. Each render lays the quad over the centred
 * square and refreshes mode, split point and LUT from the current helper. A render before
 * resizeFromLayer or setImage presents an empty or black frame.
 */
#include "app/viewer/ES2Renderer.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "app/viewer/Shaders.h"
#include "platform/base/bundle.h"
#include "platform/base/log.h"
#include "platform/gfx/bitmap_context.h"

namespace app {

namespace {

// The image quad in triangle-strip order; its top edge (y = 1) carries t = 0, the image's
// first row, so the image stands upright.
constexpr GLfloat kSquareVertices[] = {-1, -1, 1, -1, -1, 1, 1, 1};
constexpr GLfloat kTextureCoordinates[] = {0, 1, 1, 1, 0, 0, 1, 0};

constexpr int kLutSize = 256;
constexpr GLint kLutTextureUnit = 1;
// Handed to the fragment shader's compile only in the texture form.
constexpr const char* kLutTextureDefinition = "#define LUT_TEXTURE 1\n";

std::array<float, kLutSize> identityLut() {
    std::array<float, kLutSize> lut{};
    for (int i = 0; i < kLutSize; ++i) {
        // Entry i is i/255, so input level 0 maps to 0.0, 128 to about 0.502 and 255 to 1.0; every
        // level comes out unchanged.
        lut[static_cast<std::size_t>(i)] = static_cast<float>(i) / 255.0f;
    }
    return lut;
}

std::string bundlePath(const char* name, const char* type) {
    auto path = base::Bundle::main().pathForResource(name, type);
    return path ? path->string() : std::string();
}

}  // namespace

std::unique_ptr<ES2Renderer> ES2Renderer::create(LutStorage storage) {
    std::unique_ptr<ES2Renderer> renderer(new ES2Renderer());
    // A failed init returns null, and the destructor then removes whatever init had already made.
    if (!renderer->init(storage)) {
        return nullptr;
    }
    return renderer;
}

bool ES2Renderer::init(LutStorage storage) {
    context_ = gl::Context::create(gl::RenderingAPI::OpenGLES2);
    if (!context_ || !context_->makeCurrent()) {
        return false;
    }
    // Automatic asks the context. For example, 224 fragment uniform vectors are fewer than the 258
    // needed, so the texture form is used, while 512 allows the uniform array.
    if (storage == LutStorage::Automatic) {
        GLint vectors = 0;
        glGetIntegerv(GL_MAX_FRAGMENT_UNIFORM_VECTORS, &vectors);
        lutStorage_ = lutFitsUniforms(vectors) ? LutStorage::Uniform : LutStorage::Texture;
    } else {
        lutStorage_ = storage;
    }
    // This must follow the storage choice, because the fragment shader is compiled differently for
    // the texture form.
    if (!loadShaders()) {
        return false;
    }
    // The colour renderbuffer has no storage until resizeFromLayer.
    glGenFramebuffers(1, &defaultFramebuffer_);
    glGenRenderbuffers(1, &colorRenderbuffer_);
    glBindFramebuffer(GL_FRAMEBUFFER, defaultFramebuffer_);
    glBindRenderbuffer(GL_RENDERBUFFER, colorRenderbuffer_);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                              colorRenderbuffer_);
    // Until a calibration helper hands over a table, the LUT changes nothing.
    const auto identity = identityLut();
    if (lutStorage_ == LutStorage::Texture) {
        glGenTextures(1, &lutTexture_);
        glActiveTexture(GL_TEXTURE0 + kLutTextureUnit);
        glBindTexture(GL_TEXTURE_2D, lutTexture_);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        // This allocates storage only, with no data. uploadLutTexture then writes the identity
        // values through glTexSubImage2D, which needs this allocation to exist first.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE, kLutSize, 1, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE,
                     nullptr);
        // Unit 0 is made active again, because setImage and render bind the image texture without
        // choosing a unit.
        glActiveTexture(GL_TEXTURE0);
        uploadLutTexture(identity.data());
    } else {
        // glUniform1fv sets the program in use, so program_ must be in use first. The values then
        // stay in the program until a helper supplies a table.
        glUseProgram(program_);
        glUniform1fv(uniforms_[UNIFORM_LUT], kLutSize, identity.data());
    }
    return true;
}

ES2Renderer::~ES2Renderer() {
    if (!context_ || !context_->makeCurrent()) {
        return;  // the context goes, and every object of it with it
    }
    if (defaultFramebuffer_) {
        glDeleteFramebuffers(1, &defaultFramebuffer_);
    }
    if (colorRenderbuffer_) {
        glDeleteRenderbuffers(1, &colorRenderbuffer_);
    }
    if (program_) {
        glDeleteProgram(program_);
    }
    if (texture_) {
        glDeleteTextures(1, &texture_);
    }
    if (lutTexture_) {
        glDeleteTextures(1, &lutTexture_);
    }
    // The context clears itself as the current one when it goes.
}

bool ES2Renderer::loadShaders() {
    GLuint vertShader = 0, fragShader = 0;
    // The program is created before the shaders, so every failure path can hand it to
    // DestroyShaders and leave program_ at 0.
    program_ = glCreateProgram();
    if (!CompileShaderFile(&vertShader, GL_VERTEX_SHADER, bundlePath("vertexshader", "vsh"))) {
        DestroyShaders(vertShader, 0, program_);
        program_ = 0;
        return false;
    }
    const char* definitions = lutStorage_ == LutStorage::Texture ? kLutTextureDefinition : "";
    if (!CompileShaderFile(&fragShader, GL_FRAGMENT_SHADER, bundlePath("fragmentshader", "fsh"),
                           definitions)) {
        DestroyShaders(vertShader, fragShader, program_);
        program_ = 0;
        return false;
    }
    glAttachShader(program_, vertShader);
    glAttachShader(program_, fragShader);
    // Attribute locations take effect only when the program is linked, so they are bound before
    // LinkShaderProgram.
    glBindAttribLocation(program_, ATTRIB_VERTEX, "position");
    glEnableVertexAttribArray(ATTRIB_VERTEX);
    glBindAttribLocation(program_, ATTRIB_TEXCOORD, "texcoord");
    glEnableVertexAttribArray(ATTRIB_TEXCOORD);
    if (!LinkShaderProgram(program_)) {
        DestroyShaders(vertShader, fragShader, program_);
        program_ = 0;
        return false;
    }
    // Locations are looked up after linking. A name the shader does not use gives -1, and GL
    // ignores uniform calls made at -1.
    uniforms_[UNIFORM_MODELVIEWPROJECTION_MATRIX] =
        glGetUniformLocation(program_, "modelViewProjectionMatrix");
    uniforms_[UNIFORM_IMAGE] = glGetUniformLocation(program_, "image");
    uniforms_[UNIFORM_MODE] = glGetUniformLocation(program_, "mode");
    uniforms_[UNIFORM_LUT] = glGetUniformLocation(program_, "lut");
    uniforms_[UNIFORM_POINT] = glGetUniformLocation(program_, "point");
    // They stay attached to the program, which keeps them as long as it needs them.
    if (vertShader) {
        glDeleteShader(vertShader);
    }
    if (fragShader) {
        glDeleteShader(fragShader);
    }
    return true;
}

bool ES2Renderer::lutFitsUniforms(int maxFragmentUniformVectors) {
    // A context reporting 257 falls one short and gets the texture form.
    return maxFragmentUniformVectors >= kLutSize + 2;
}

ImageSquare ES2Renderer::imageSquare(int width, int height) {
    if (width <= 0 || height <= 0) {
        return {};
    }
    // A 1024 x 768 buffer gives r = 1.33: the square is 768 wide at x = 128, and the projection
    // spans -1.33 to 1.33 across. The -1 to 1 quad therefore covers exactly that square.
    const auto w = static_cast<float>(width), h = static_cast<float>(height);
    const float r = w / h;
    if (r > 1) {
        return {{(w - w / r) / 2, 0, w / r, h}, -r, r, -1, 1};
    }
    // For a tall or square buffer, 768 x 1024 gives q = 1.33 and a 768 square at y = 128, while a
    // square buffer gives q = 1 and the whole buffer.
    const float q = h / w;
    return {{0, (h - h / q) / 2, w, h / q}, -1, 1, -q, q};
}

bool ES2Renderer::resizeFromLayer(const std::shared_ptr<gl::Layer>& layer) {
    if (!context_->makeCurrent()) {
        return false;
    }
    // The renderbuffer is bound before it takes storage from the layer, and the pixel size is read
    // back from it.
    glBindRenderbuffer(GL_RENDERBUFFER, colorRenderbuffer_);
    const bool stored = context_->renderbufferStorage(GL_RENDERBUFFER, layer);
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &backingWidth_);
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_HEIGHT, &backingHeight_);
    glBindFramebuffer(GL_FRAMEBUFFER, defaultFramebuffer_);
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        base::logf("Failed to make complete framebuffer object %x", status);
        return false;
    }
    return stored;
}

void ES2Renderer::setImage(const ui::ImagePtr& image) {
    if (!context_->makeCurrent()) {
        return;
    }
    // The old texture is replaced by a fresh empty name before the new picture is checked. A null
    // or empty image therefore leaves hasImage_ false, and render draws nothing. GL ignores the
    // deletion of name 0 on the first call.
    glDeleteTextures(1, &texture_);
    glGenTextures(1, &texture_);
    hasImage_ = false;
    if (!image || image->pixels().isNull()) {
        return;
    }
    int w = image->pixels().pixelWidth(), h = image->pixels().pixelHeight();
    // A picture larger than GL takes is drawn smaller, keeping its shape.
    GLint largest = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
    // For example, 4096 x 2048 with a limit of 2048 gives fit 0.5 and 2048 x 1024. The clamp keeps
    // a very thin picture at least 1 pixel: 10000 x 1 would otherwise round to a height of 0.
    if (largest > 0 && (w > largest || h > largest)) {
        const double fit =
            std::min(static_cast<double>(largest) / w, static_cast<double>(largest) / h);
        w = std::clamp(static_cast<int>(w * fit), 1, static_cast<int>(largest));
        h = std::clamp(static_cast<int>(h * fit), 1, static_cast<int>(largest));
    }
    // Bytes R, G, B and a fourth the shader does not read; row 0 is the picture's top row.
    gfx::BitmapContext bitmap(w, h, gfx::ByteOrder::RGBX);
    if (!bitmap.isValid() || !bitmap.context()) {
        return;
    }
    // Drawing into the bitmap scales the picture to w x h in the bitmap's byte layout, which
    // glTexImage2D reads as RGBA.
    bitmap.context()->drawImage(gfx::Rect{0, 0, static_cast<float>(w), static_cast<float>(h)},
                                image->pixels());
    // The texture is bound on the active unit, which the other methods leave at unit 0.
    glBindTexture(GL_TEXTURE_2D, texture_);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // Edge-clamped, so pictures of any size are sampled (ES 2.0 repeats only powers of two).
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // Rows of 4-byte pixels are always 4-aligned. The alignment is set here because
    // uploadLutTexture leaves it at 1.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, bitmap.data());
    hasImage_ = true;
}

void ES2Renderer::uploadLutTexture(const float* lut) {
    std::array<GLubyte, kLutSize> levels{};
    for (int i = 0; i < kLutSize; ++i) {
        const float v = lut[i];
        // Values are clamped to 0 to 1 and rounded: 0.5 gives 128 (127.5 rounds away from zero),
        // 1.2 gives 255, and negative or NaN values give 0.
        levels[static_cast<std::size_t>(i)] =
            v > 0 ? static_cast<GLubyte>(std::lround(std::min(v, 1.0f) * 255)) : 0;
    }
    glActiveTexture(GL_TEXTURE0 + kLutTextureUnit);
    glBindTexture(GL_TEXTURE_2D, lutTexture_);
    // Texels are single bytes, so alignment 1 assumes no row padding.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kLutSize, 1, GL_LUMINANCE, GL_UNSIGNED_BYTE,
                    levels.data());
    // Unit 0 is active again on return, which setImage and render rely on.
    glActiveTexture(GL_TEXTURE0);
}

void ES2Renderer::movePointByAddingX(float dx, float dy) {
    // The point stays within 0 to 1 on each axis: 0.9 plus 0.3 gives 1.0, and 0.1 minus 0.3 gives
    // 0.
    point_.x = std::max(std::min(point_.x + dx, 1.0f), 0.0f);
    point_.y = std::max(std::min(point_.y + dy, 1.0f), 0.0f);
}

void ES2Renderer::render() {
    if (!context_->makeCurrent()) {
        return;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, defaultFramebuffer_);
    if (backingWidth_ <= 0 || backingHeight_ <= 0) {
        // Nothing to draw into, and no square to hit: the frame is empty.
        frame_ = {};
    } else {
        glViewport(0, 0, backingWidth_, backingHeight_);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glUseProgram(program_);

        // The square is recomputed every frame from the backing size, so frame_ follows the latest
        // resize and reports where the last frame put the image.
        const ImageSquare square = imageSquare(backingWidth_, backingHeight_);
        frame_ = square.frame;
        Matrix projection, rotation, modelViewProjection;
        MatrixOrtho(square.left, square.right, square.bottom, square.top, -1, 1, projection);
        MatrixRotateZ(rotz_, rotation);
        MatrixMultiply(projection, rotation, modelViewProjection);
        glUniformMatrix4fv(uniforms_[UNIFORM_MODELVIEWPROJECTION_MATRIX], 1, GL_FALSE,
                           modelViewProjection.data());

        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, texture_);
        // The sampler reads unit 0, where texture_ was just bound.
        glUniform1i(uniforms_[UNIFORM_IMAGE], 0);
        glUniform1i(uniforms_[UNIFORM_MODE], mode_);

        // Asked anew for every frame: a new calibration replaces the service's table.
        const float* lut = nullptr;
        // When the helper has gone, lut stays null, and the table already in the program or
        // texture stays in force.
        if (auto helper = helper_.lock()) {
            lut = helper->_getLutRef();
        }
        if (lutStorage_ == LutStorage::Texture) {
            if (lut) {
                // The texture is rewritten on each frame that has a table. Without one it keeps
                // its last contents, which start as the identity.
                uploadLutTexture(lut);
            }
            glActiveTexture(GL_TEXTURE0 + kLutTextureUnit);
            glBindTexture(GL_TEXTURE_2D, lutTexture_);
            glActiveTexture(GL_TEXTURE0);
            // The sampler uniform names the LUT unit, where lutTexture_ is bound, while unit 0
            // stays active for the image.
            glUniform1i(uniforms_[UNIFORM_LUT], kLutTextureUnit);
        } else if (lut) {
            // Without a table, the uniform array keeps the last values set in this program.
            glUniform1fv(uniforms_[UNIFORM_LUT], kLutSize, lut);
        }
        glUniform2f(uniforms_[UNIFORM_POINT], point_.x, point_.y);

        // Both attribute arrays were enabled in loadShaders and read these constant tables at draw
        // time.
        glVertexAttribPointer(ATTRIB_VERTEX, 2, GL_FLOAT, GL_FALSE, 0, kSquareVertices);
        glVertexAttribPointer(ATTRIB_TEXCOORD, 2, GL_FLOAT, GL_FALSE, 0, kTextureCoordinates);
        // Without an image, the buffer is only cleared to black before it is presented.
        if (hasImage_) {
            glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        }
    }
    // The colour renderbuffer is rebound for presenting, which happens even when nothing was
    // drawn.
    glBindRenderbuffer(GL_RENDERBUFFER, colorRenderbuffer_);
    context_->presentRenderbuffer(GL_RENDERBUFFER);
}

}  // namespace app
