#include "platform/gl/context.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/base/log.h"

namespace gl {

namespace {

// The names of ES 1.1's OES framebuffer extension have the same values as ES 2.0's core ones.
static_assert(GL_RENDERBUFFER == 0x8D41 && GL_FRAMEBUFFER == 0x8D40 &&
              GL_RENDERBUFFER_BINDING == 0x8CA7 && GL_FRAMEBUFFER_BINDING == 0x8CA6 &&
              GL_COLOR_ATTACHMENT0 == 0x8CE0 && GL_FRAMEBUFFER_COMPLETE == 0x8CD5);

bool hasExtension(const char* list, std::string_view name) {
    if (!list) {
        return false;
    }
    std::string_view all(list);
    for (std::size_t at = 0; (at = all.find(name, at)) != std::string_view::npos; at += 1) {
        const bool starts = at == 0 || all[at - 1] == ' ';
        const std::size_t end = at + name.size();
        if (starts && (end == all.size() || all[end] == ' ')) {
            return true;
        }
    }
    return false;
}

// The process's one EGL display on Mesa's surfaceless platform, made on first use; no
// display when EGL or the platform is missing (logged once).
EGLDisplay display() {
    static const EGLDisplay shared = [] {
        const char* clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
        auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
            eglGetProcAddress("eglGetPlatformDisplayEXT"));
        if (!getPlatformDisplay ||
            !hasExtension(clientExtensions, "EGL_MESA_platform_surfaceless")) {
            base::log("gl: EGL has no surfaceless platform");
            return EGL_NO_DISPLAY;
        }
        EGLDisplay d =
            getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        EGLint major = 0, minor = 0;
        if (d == EGL_NO_DISPLAY || !eglInitialize(d, &major, &minor)) {
            base::logf("gl: cannot start EGL (error 0x%x)", static_cast<unsigned>(eglGetError()));
            return EGL_NO_DISPLAY;
        }
        return d;
    }();
    return shared;
}

thread_local Context* currentOfThread = nullptr;

// On x86-64 the row conversion below is built for AVX2 and SSSE3 as well, picked at load
// time, where byte shuffles do several pixels an instruction.
#if defined(__x86_64__)
#define ROW_CLONES __attribute__((target_clones("avx2", "ssse3", "default")))
#else
#define ROW_CLONES
#endif

// One row of R, G, B, A bytes into 0xAARRGGBB words at full alpha, whatever alpha GL wrote.
ROW_CLONES void opaqueRow(const std::uint8_t* from, std::uint32_t* to, int width) {
    for (int x = 0; x < width; ++x) {
        std::uint32_t v = 0;
        std::memcpy(&v, from + static_cast<std::size_t>(x) * 4, 4);
        if constexpr (std::endian::native == std::endian::little) {
            // The bytes read as 0xAABBGGRR.
            to[x] = 0xFF000000u | ((v & 0xFFu) << 16) | (v & 0xFF00u) | ((v >> 16) & 0xFFu);
        } else {
            // ... and as 0xRRGGBBAA.
            to[x] = 0xFF000000u | (v >> 8);
        }
    }
}

#undef ROW_CLONES

}  // namespace

// The GL functions a context itself calls, looked up for its API: ES 1.1 has the framebuffer
// functions only as the OES extension.
struct Context::Functions {
    void(GL_APIENTRY* getIntegerv)(GLenum, GLint*) = nullptr;
    const GLubyte*(GL_APIENTRY* getString)(GLenum) = nullptr;
    GLenum(GL_APIENTRY* getError)() = nullptr;
    void(GL_APIENTRY* pixelStorei)(GLenum, GLint) = nullptr;
    void(GL_APIENTRY* readPixels)(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*) = nullptr;
    void(GL_APIENTRY* genFramebuffers)(GLsizei, GLuint*) = nullptr;
    void(GL_APIENTRY* deleteFramebuffers)(GLsizei, const GLuint*) = nullptr;
    void(GL_APIENTRY* bindFramebuffer)(GLenum, GLuint) = nullptr;
    void(GL_APIENTRY* framebufferRenderbuffer)(GLenum, GLenum, GLenum, GLuint) = nullptr;
    GLenum(GL_APIENTRY* checkFramebufferStatus)(GLenum) = nullptr;
    void(GL_APIENTRY* renderbufferStorage)(GLenum, GLenum, GLsizei, GLsizei) = nullptr;

    // False when one of them is missing.
    bool load(RenderingAPI api) {
        const std::string_view suffix = api == RenderingAPI::OpenGLES1 ? "OES" : "";
        bool all = true;
        auto get = [&all](auto& slot, std::string name) {
            slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(
                eglGetProcAddress(name.c_str()));
            all = all && slot != nullptr;
        };
        get(getIntegerv, "glGetIntegerv");
        get(getString, "glGetString");
        get(getError, "glGetError");
        get(pixelStorei, "glPixelStorei");
        get(readPixels, "glReadPixels");
        get(genFramebuffers, std::string("glGenFramebuffers").append(suffix));
        get(deleteFramebuffers, std::string("glDeleteFramebuffers").append(suffix));
        get(bindFramebuffer, std::string("glBindFramebuffer").append(suffix));
        get(framebufferRenderbuffer, std::string("glFramebufferRenderbuffer").append(suffix));
        get(checkFramebufferStatus, std::string("glCheckFramebufferStatus").append(suffix));
        get(renderbufferStorage, std::string("glRenderbufferStorage").append(suffix));
        return all;
    }

    void drainErrors() const {
        for (int i = 0; i < 16 && getError() != GL_NO_ERROR; ++i) {
        }
    }
};

std::unique_ptr<Context> Context::create(RenderingAPI api) {
    EGLDisplay d = display();
    if (d == EGL_NO_DISPLAY) {
        return nullptr;
    }
    const EGLint version = api == RenderingAPI::OpenGLES1 ? 1 : 2;
    static std::once_flag reported[2];
    auto fail = [&](const char* what) {
        const EGLint error = eglGetError();
        std::call_once(reported[version - 1], [&] {
            base::logf("gl: no OpenGL ES %d context: %s (EGL error 0x%x)", version, what,
                       static_cast<unsigned>(error));
        });
        return nullptr;
    };
    if (!eglBindAPI(EGL_OPENGL_ES_API)) {
        return fail("no OpenGL ES in EGL");
    }
    EGLConfig config = EGL_NO_CONFIG_KHR;
    if (!hasExtension(eglQueryString(d, EGL_EXTENSIONS), "EGL_KHR_no_config_context")) {
        const EGLint attributes[] = {
            EGL_RENDERABLE_TYPE,
            version == 1 ? EGL_OPENGL_ES_BIT : EGL_OPENGL_ES2_BIT,
            EGL_SURFACE_TYPE,
            0,
            EGL_NONE,
        };
        EGLint found = 0;
        if (!eglChooseConfig(d, attributes, &config, 1, &found) || found < 1) {
            return fail("no configuration");
        }
    }
    const EGLint contextAttributes[] = {EGL_CONTEXT_CLIENT_VERSION, version, EGL_NONE};
    EGLContext egl = eglCreateContext(d, config, EGL_NO_CONTEXT, contextAttributes);
    if (egl == EGL_NO_CONTEXT) {
        return fail("refused");
    }
    std::unique_ptr<Context> context(new Context(api, egl));
    if (!context->gl_->load(api)) {
        return fail("its framebuffer functions are missing");
    }
    return context;
}

Context::Context(RenderingAPI api, void* eglContext)
    : api_(api), eglContext_(eglContext), gl_(std::make_unique<Functions>()) {}

Context::~Context() {
    Context* previous = currentContext();
    if (readFramebuffer_ != 0 && makeCurrent()) {
        gl_->deleteFramebuffers(1, &readFramebuffer_);
    }
    if (eglGetCurrentContext() == eglContext_) {
        setCurrentContext(previous != this ? previous : nullptr);
    }
    eglDestroyContext(display(), eglContext_);
}

bool Context::setCurrentContext(Context* context) {
    EGLDisplay d = display();
    if (d == EGL_NO_DISPLAY) {
        return context == nullptr;
    }
    EGLContext egl = context ? context->eglContext_ : EGL_NO_CONTEXT;
    if (!eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, egl)) {
        base::logf("gl: cannot make the context current (EGL error 0x%x)",
                   static_cast<unsigned>(eglGetError()));
        return false;
    }
    currentOfThread = context;
    return true;
}

Context* Context::currentContext() {
    if (currentOfThread && eglGetCurrentContext() == currentOfThread->eglContext_) {
        return currentOfThread;
    }
    return nullptr;
}

bool Context::makeCurrent() {
    return currentContext() == this || setCurrentContext(this);
}

bool Context::renderbufferStorage(unsigned target, const std::shared_ptr<Layer>& drawable) {
    if (!drawable || !makeCurrent()) {
        return false;
    }
    gl_->drainErrors();
    GLint bound = 0;
    gl_->getIntegerv(GL_RENDERBUFFER_BINDING, &bound);
    if (bound == 0) {
        base::log("gl: no renderbuffer is bound for the layer's storage");
        return false;
    }
    const auto name = static_cast<unsigned>(bound);
    const int w = drawable->pixelWidth(), h = drawable->pixelHeight();
    // 8-bit storage keeps alpha even for an opaque layer, whose alpha the read-back drops:
    // llvmpipe draws into it faster than into storage without alpha and reads its R, G, B,
    // A bytes back with a plain copy, where storage without alpha takes a conversion pass.
    const bool opaque = drawable->isOpaque();
    const GLenum format = drawable->drawableProperties().colorFormat == ColorFormat::RGB565
                              ? GL_RGB565
                              : GL_RGBA8_OES;
    gl_->renderbufferStorage(target, format, w, h);
    if (const GLenum error = gl_->getError(); error != GL_NO_ERROR) {
        base::logf("gl: no renderbuffer storage of %d x %d pixels (GL error 0x%x)", w, h, error);
        storage_.erase(name);
        return false;
    }
    storage_[name] = {drawable, w, h, opaque || format == GL_RGB565};
    return true;
}

bool Context::readBack(unsigned renderbuffer, const Storage& storage, Layer& layer) {
    const int w = storage.width, h = storage.height;
    GLint previousFramebuffer = 0, previousAlignment = 4;
    gl_->getIntegerv(GL_FRAMEBUFFER_BINDING, &previousFramebuffer);
    gl_->getIntegerv(GL_PACK_ALIGNMENT, &previousAlignment);
    if (readFramebuffer_ == 0) {
        gl_->genFramebuffers(1, &readFramebuffer_);
    }
    gl_->bindFramebuffer(GL_FRAMEBUFFER, readFramebuffer_);
    // Attached at every read: the renderer may have made a new renderbuffer under the old
    // name. It stays attached, which keeps a deleted one only until the next read.
    gl_->framebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                                 renderbuffer);
    const GLenum status = gl_->checkFramebufferStatus(GL_FRAMEBUFFER);
    if (status == GL_FRAMEBUFFER_COMPLETE) {
        readBack_.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
        gl_->pixelStorei(GL_PACK_ALIGNMENT, 4);
        // R, G, B, A bytes: the storage's own order, so GL copies the rows as they stand.
        gl_->readPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, readBack_.data());
        gl_->pixelStorei(GL_PACK_ALIGNMENT, previousAlignment);
    }
    gl_->bindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previousFramebuffer));
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        base::logf("gl: cannot read the renderbuffer back (framebuffer status 0x%x)", status);
        return false;
    }

    gfx::Image& contents = layer.contents_;
    if (contents.isNull() || contents.pixelWidth() != w || contents.pixelHeight() != h) {
        contents = gfx::Image(w, h, 1);
        if (contents.isNull()) {
            return false;
        }
    }
    // GL's rows run bottom up; the contents' rows run top down. Each row is turned into
    // premultiplied 0xAARRGGBB words in the one pass that flips it.
    std::uint8_t* out = contents.mutableData();
    const std::size_t rowBytes = static_cast<std::size_t>(w) * 4;
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* from =
            readBack_.data() + static_cast<std::size_t>(h - 1 - y) * rowBytes;
        auto* to = reinterpret_cast<std::uint32_t*>(out + static_cast<std::ptrdiff_t>(y) *
                                                              contents.stride());
        if (storage.opaque) {
            opaqueRow(from, to, w);
            continue;
        }
        for (int x = 0; x < w; ++x, from += 4) {
            std::uint32_t r = from[0], g = from[1], b = from[2], a = from[3];
            if (a < 255) {
                r = (r * a + 127) / 255;
                g = (g * a + 127) / 255;
                b = (b * a + 127) / 255;
            }
            to[x] = (a << 24) | (r << 16) | (g << 8) | b;
        }
    }
    return true;
}

bool Context::presentRenderbuffer(unsigned target) {
    (void)target;  // the one renderbuffer target
    if (!makeCurrent()) {
        return false;
    }
    GLint bound = 0;
    gl_->getIntegerv(GL_RENDERBUFFER_BINDING, &bound);
    auto it = storage_.find(static_cast<unsigned>(bound));
    if (it == storage_.end()) {
        return false;
    }
    std::shared_ptr<Layer> layer = it->second.layer.lock();
    if (!layer) {
        storage_.erase(it);
        return false;
    }
    const int w = it->second.width, h = it->second.height;
    if (w == 0 || h == 0) {
        layer->contents_ = gfx::Image();
    } else if (!readBack(static_cast<unsigned>(bound), it->second, *layer)) {
        return false;
    }
    if (layer->presentHandler_) {
        layer->presentHandler_();
    }
    return true;
}

ProcAddress getProcAddress(const char* name) {
    return name ? reinterpret_cast<ProcAddress>(eglGetProcAddress(name)) : nullptr;
}

}  // namespace gl
