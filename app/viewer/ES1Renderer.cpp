/*
 * Draws a turning colour square with OpenGL ES 1.1 into a framebuffer whose colour renderbuffer
 * takes its storage from the view's layer. create makes the context and looks up the OES
 * framebuffer functions, and it discards the renderer when the context or any of those functions
 * is missing. resizeFromLayer has to run before anything shows, because render draws only once the
 * backing size read there is positive. Until then render just presents the renderbuffer.
 */
#include "app/viewer/ES1Renderer.h"

#include <GLES/gl.h>
#include <GLES/glext.h>

#include <type_traits>

#include "platform/base/log.h"

namespace app {

namespace {

// The square in triangle-strip order and its colours (R, G, B, A).
constexpr GLfloat kSquareVertices[] = {-0.5f, -0.5f, 0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f};
constexpr GLubyte kSquareColors[] = {255, 255, 0, 255, 0,   255, 255, 255,
                                     0,   0,   0, 0,   255, 0,   255, 255};

}  // namespace

// ES 1.1 has framebuffer objects only as the OES extension, whose functions the ES 1.1
// library does not export: they are looked up by name.
struct ES1Renderer::Functions {
    PFNGLGENFRAMEBUFFERSOESPROC genFramebuffers = nullptr;
    PFNGLDELETEFRAMEBUFFERSOESPROC deleteFramebuffers = nullptr;
    PFNGLBINDFRAMEBUFFEROESPROC bindFramebuffer = nullptr;
    PFNGLGENRENDERBUFFERSOESPROC genRenderbuffers = nullptr;
    PFNGLDELETERENDERBUFFERSOESPROC deleteRenderbuffers = nullptr;
    PFNGLBINDRENDERBUFFEROESPROC bindRenderbuffer = nullptr;
    PFNGLFRAMEBUFFERRENDERBUFFEROESPROC framebufferRenderbuffer = nullptr;
    PFNGLGETRENDERBUFFERPARAMETERIVOESPROC getRenderbufferParameteriv = nullptr;
    PFNGLCHECKFRAMEBUFFERSTATUSOESPROC checkFramebufferStatus = nullptr;

    bool load() {
        bool all = true;
        // Every name is looked up even after one fails, because the slot is filled before all is
        // updated. load returns true only when all nine were found.
        auto get = [&all](auto& slot, const char* name) {
            // The slot's own pointer type is taken from the reference, so one lambda serves all
            // nine function types.
            slot =
                reinterpret_cast<std::remove_reference_t<decltype(slot)>>(gl::getProcAddress(name));
            all = all && slot != nullptr;
        };
        get(genFramebuffers, "glGenFramebuffersOES");
        get(deleteFramebuffers, "glDeleteFramebuffersOES");
        get(bindFramebuffer, "glBindFramebufferOES");
        get(genRenderbuffers, "glGenRenderbuffersOES");
        get(deleteRenderbuffers, "glDeleteRenderbuffersOES");
        get(bindRenderbuffer, "glBindRenderbufferOES");
        get(framebufferRenderbuffer, "glFramebufferRenderbufferOES");
        get(getRenderbufferParameteriv, "glGetRenderbufferParameterivOES");
        get(checkFramebufferStatus, "glCheckFramebufferStatusOES");
        return all;
    }
};

ES1Renderer::ES1Renderer() : oes_(std::make_unique<Functions>()) {}

std::unique_ptr<ES1Renderer> ES1Renderer::create() {
    // new is used rather than make_unique because the constructor is private.
    std::unique_ptr<ES1Renderer> renderer(new ES1Renderer());
    if (!renderer->init()) {
        return nullptr;
    }
    return renderer;
}

bool ES1Renderer::init() {
    context_ = gl::Context::create(gl::RenderingAPI::OpenGLES1);
    if (!context_ || !context_->makeCurrent()) {
        return false;
    }
    // The framebuffer calls below act on the context made current just above.
    if (!oes_->load()) {
        base::log("viewer: OpenGL ES 1.1 has no framebuffer objects");
        return false;
    }
    // The renderbuffer is attached here but gets its storage only in resizeFromLayer.
    oes_->genFramebuffers(1, &defaultFramebuffer_);
    oes_->genRenderbuffers(1, &colorRenderbuffer_);
    oes_->bindFramebuffer(GL_FRAMEBUFFER_OES, defaultFramebuffer_);
    oes_->bindRenderbuffer(GL_RENDERBUFFER_OES, colorRenderbuffer_);
    oes_->framebufferRenderbuffer(GL_FRAMEBUFFER_OES, GL_COLOR_ATTACHMENT0_OES, GL_RENDERBUFFER_OES,
                                  colorRenderbuffer_);
    return true;
}

ES1Renderer::~ES1Renderer() {
    // Deleting needs the context current. When that fails, or when init stopped before the
    // functions were found, the objects are left to go with the context.
    if (!context_ || !context_->makeCurrent() || !oes_->deleteFramebuffers) {
        return;
    }
    if (defaultFramebuffer_) {
        oes_->deleteFramebuffers(1, &defaultFramebuffer_);
    }
    if (colorRenderbuffer_) {
        oes_->deleteRenderbuffers(1, &colorRenderbuffer_);
    }
}

bool ES1Renderer::resizeFromLayer(const std::shared_ptr<gl::Layer>& layer) {
    if (!context_->makeCurrent()) {
        return false;
    }
    // The renderbuffer must be bound before it takes storage from the layer. The size is then read
    // back from it, so backingWidth_ and backingHeight_ are the pixel size the layer actually
    // gave.
    oes_->bindRenderbuffer(GL_RENDERBUFFER_OES, colorRenderbuffer_);
    const bool stored = context_->renderbufferStorage(GL_RENDERBUFFER_OES, layer);
    oes_->getRenderbufferParameteriv(GL_RENDERBUFFER_OES, GL_RENDERBUFFER_WIDTH_OES,
                                     &backingWidth_);
    oes_->getRenderbufferParameteriv(GL_RENDERBUFFER_OES, GL_RENDERBUFFER_HEIGHT_OES,
                                     &backingHeight_);
    oes_->bindFramebuffer(GL_FRAMEBUFFER_OES, defaultFramebuffer_);
    // The framebuffer must also be complete: the result is false when either the storage or the
    // completeness check failed.
    const GLenum status = oes_->checkFramebufferStatus(GL_FRAMEBUFFER_OES);
    if (status != GL_FRAMEBUFFER_COMPLETE_OES) {
        base::logf("Failed to make complete framebuffer object %x", status);
        return false;
    }
    return stored;
}

void ES1Renderer::render() {
    if (!context_->makeCurrent()) {
        return;
    }
    oes_->bindFramebuffer(GL_FRAMEBUFFER_OES, defaultFramebuffer_);
    // With no backing yet (size 0) nothing is drawn, but the renderbuffer is still presented
    // below.
    if (backingWidth_ > 0 && backingHeight_ > 0) {
        glViewport(0, 0, backingWidth_, backingHeight_);
        glMatrixMode(GL_PROJECTION);
        // glOrthof multiplies the current matrix, so the projection is reset first on every frame
        // to keep it from compounding.
        glLoadIdentity();
        glOrthof(-1.0f, 1.0f, -1.5f, 1.5f, -1.0f, 1.0f);
        // The model-view matrix is never reset: each frame turns the square further.
        glMatrixMode(GL_MODELVIEW);
        // glRotatef multiplies onto the kept matrix; after 30 frames the square has turned 90
        // degrees.
        glRotatef(3.0f, 0.0f, 0.0f, 1.0f);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        // Positions and colour bytes are read from these constant arrays when glDrawArrays runs.
        // The strip's four vertices make the square from two triangles.
        glVertexPointer(2, GL_FLOAT, 0, kSquareVertices);
        glEnableClientState(GL_VERTEX_ARRAY);
        glColorPointer(4, GL_UNSIGNED_BYTE, 0, kSquareColors);
        glEnableClientState(GL_COLOR_ARRAY);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    }
    // Presenting needs the colour renderbuffer bound, so it is rebound after drawing.
    oes_->bindRenderbuffer(GL_RENDERBUFFER_OES, colorRenderbuffer_);
    context_->presentRenderbuffer(GL_RENDERBUFFER_OES);
}

}  // namespace app
