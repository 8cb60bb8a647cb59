// GL contexts: OpenGL ES 2.0, or ES 1.1 for a fallback renderer, on EGL over Mesa without a
// display server (the surfaceless platform, rendered by llvmpipe on a machine without a GPU).
// The window and the headless host use the same path: a context renders into framebuffer
// objects of its own, whose colour renderbuffer gets its storage from a gl::Layer, and a
// present reads that renderbuffer back into the layer.
//
//     auto context = gl::Context::create(gl::RenderingAPI::OpenGLES2);
//     gl::Context::setCurrentContext(context.get());
//     glGenFramebuffers(1, &fb); glGenRenderbuffers(1, &rb); ... attach rb to fb ...
//     glBindRenderbuffer(GL_RENDERBUFFER, rb);
//     context->renderbufferStorage(GL_RENDERBUFFER, layer);      // the layer's pixel size
//     ... draw ...
//     glBindRenderbuffer(GL_RENDERBUFFER, rb);
//     context->presentRenderbuffer(GL_RENDERBUFFER);             // into layer->contents()
//
// A context is current per thread, and GL calls go to the current one: code that works with
// more than one context makes its own current before its GL calls. Each operation below that
// touches GL does so itself. Main thread only.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "platform/gl/layer.h"

namespace gl {

enum class RenderingAPI {
    OpenGLES1 = 1,
    OpenGLES2 = 2,
};

class Context {
  public:
    // A new context for the API; null when EGL has no display or no such context can be
    // made (the reason is logged once per process).
    static std::unique_ptr<Context> create(RenderingAPI api);
    // Makes the context current if it is not, deletes the objects of its own, and clears the
    // current context (when it was this one) before releasing it.
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    RenderingAPI api() const { return api_; }

    // Makes the context current on this thread (null: none is current). False when EGL
    // refuses, for instance while another window-system library's GL context is current.
    static bool setCurrentContext(Context* context);
    // The context of ours that is current on this thread, or null.
    static Context* currentContext();
    // Makes this context current unless it already is; false when EGL refuses.
    bool makeCurrent();

    // Gives the renderbuffer bound to `target` (GL_RENDERBUFFER) storage of the layer's pixel
    // size in the layer's colour format (RGBA8 with alpha even for an opaque layer, whose
    // presents drop it), and ties it to the layer for presentRenderbuffer.
    // A 0 x 0 layer gives empty storage (a framebuffer with it is incomplete). False, with a
    // log line, when the context cannot be made current, no renderbuffer is bound or GL
    // refuses the size.
    bool renderbufferStorage(unsigned target, const std::shared_ptr<Layer>& drawable);
    // Reads the renderbuffer bound to `target` back into the layer its storage came from
    // (flipped, so the contents' row 0 is the top) and calls the layer's present handler.
    // The caller's framebuffer binding is kept. False when the renderbuffer has no storage
    // from a layer that still exists.
    bool presentRenderbuffer(unsigned target);

  private:
    struct Functions;
    struct Storage {
        std::weak_ptr<Layer> layer;
        int width = 0;
        int height = 0;
        bool opaque = false;  // every pixel reads back at full alpha
    };
    Context(RenderingAPI api, void* eglContext);
    // Reads the renderbuffer's pixels into the layer's contents; false when GL cannot.
    bool readBack(unsigned renderbuffer, const Storage& storage, Layer& layer);

    RenderingAPI api_;
    void* eglContext_;
    std::unique_ptr<Functions> gl_;
    std::map<unsigned, Storage> storage_;  // renderbuffer name → where its storage came from
    unsigned readFramebuffer_ = 0;         // ours, for reading renderbuffers back
    std::vector<unsigned char> readBack_;  // rows as GL returns them, bottom first
};

// The address of a GL function by name, for functions that the GL libraries do not export
// (ES 1.1's OES framebuffer functions); null when unknown.
using ProcAddress = void (*)();
ProcAddress getProcAddress(const char* name);

}  // namespace gl
