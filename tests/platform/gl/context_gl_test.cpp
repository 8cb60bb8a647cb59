// GL contexts on llvmpipe: both APIs, which one is current, renderbuffer storage from a layer,
// and presents read back upright into the layer, opaque or with their alpha.
#include "platform/gl/context.h"

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>
#include <gtest/gtest.h>

#include <memory>

#include "platform/base/log.h"

namespace gl {
namespace {

// A framebuffer with one colour renderbuffer in a current ES 2.0 context.
struct Target {
    std::unique_ptr<Context> context = Context::create(RenderingAPI::OpenGLES2);
    GLuint framebuffer = 0, renderbuffer = 0;
    std::shared_ptr<Layer> layer = std::make_shared<Layer>();

    Target(float w, float h) {
        if (!context || !context->makeCurrent()) {
            return;
        }
        glGenFramebuffers(1, &framebuffer);
        glGenRenderbuffers(1, &renderbuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                                  renderbuffer);
        layer->setBounds({w, h});
    }
    bool store() {
        context->makeCurrent();
        glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
        return context->renderbufferStorage(GL_RENDERBUFFER, layer);
    }
    // Clears the whole buffer to one colour and, when given, GL's lower half to another.
    void clear(const float (&whole)[4], const float* lowerHalf = nullptr) {
        context->makeCurrent();
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glViewport(0, 0, layer->pixelWidth(), layer->pixelHeight());
        glClearColor(whole[0], whole[1], whole[2], whole[3]);
        glClear(GL_COLOR_BUFFER_BIT);
        if (lowerHalf) {
            glEnable(GL_SCISSOR_TEST);
            glScissor(0, 0, layer->pixelWidth(), layer->pixelHeight() / 2);
            glClearColor(lowerHalf[0], lowerHalf[1], lowerHalf[2], lowerHalf[3]);
            glClear(GL_COLOR_BUFFER_BIT);
            glDisable(GL_SCISSOR_TEST);
        }
    }
    bool present() {
        context->makeCurrent();
        glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
        return context->presentRenderbuffer(GL_RENDERBUFFER);
    }
};

TEST(GLContext, BothApisAndWhichIsCurrent) {
    auto es2 = Context::create(RenderingAPI::OpenGLES2);
    auto es1 = Context::create(RenderingAPI::OpenGLES1);
    ASSERT_TRUE(es2 && es1) << "Mesa's EGL without a display must give both";
    EXPECT_EQ(es2->api(), RenderingAPI::OpenGLES2);
    EXPECT_EQ(es1->api(), RenderingAPI::OpenGLES1);

    ASSERT_TRUE(Context::setCurrentContext(es2.get()));
    EXPECT_EQ(Context::currentContext(), es2.get());
    EXPECT_NE(std::string(reinterpret_cast<const char*>(glGetString(GL_VERSION))).find("OpenGL ES"),
              std::string::npos);
    ASSERT_TRUE(es1->makeCurrent());
    EXPECT_EQ(Context::currentContext(), es1.get());
    EXPECT_NE(std::string(reinterpret_cast<const char*>(glGetString(GL_VERSION))).find("ES-CM 1.1"),
              std::string::npos);

    // A context that goes while current leaves none current; one that goes while another is
    // current leaves that one current.
    es1.reset();
    EXPECT_EQ(Context::currentContext(), nullptr);
    auto other = Context::create(RenderingAPI::OpenGLES2);
    ASSERT_TRUE(es2->makeCurrent());
    other.reset();
    EXPECT_EQ(Context::currentContext(), es2.get());
    EXPECT_TRUE(Context::setCurrentContext(nullptr));
    EXPECT_EQ(Context::currentContext(), nullptr);
    EXPECT_NE(getProcAddress("glGenFramebuffersOES"), nullptr);
}

TEST(GLContext, PresentReadsBackUprightIntoTheLayer) {
    Target t(6, 4);
    ASSERT_TRUE(t.context);
    t.layer->setOpaque(true);
    ASSERT_TRUE(t.store());
    int presents = 0;
    t.layer->setPresentHandler([&presents] { ++presents; });
    const float red[4] = {1, 0, 0, 0.5f}, blue[4] = {0, 0, 1, 1};
    t.clear(red, blue);
    ASSERT_TRUE(t.present());
    EXPECT_EQ(presents, 1);
    const gfx::Image& shown = t.layer->contents();
    ASSERT_EQ(shown.pixelWidth(), 6);
    ASSERT_EQ(shown.pixelHeight(), 4);
    EXPECT_EQ(shown.scale(), 1);
    // GL's upper half is the contents' top rows; an opaque layer ignores GL's alpha.
    EXPECT_EQ(shown.pixel(0, 0), (gfx::Pixel{255, 0, 0, 255}));
    EXPECT_EQ(shown.pixel(5, 1), (gfx::Pixel{255, 0, 0, 255}));
    EXPECT_EQ(shown.pixel(0, 2), (gfx::Pixel{0, 0, 255, 255}));
    EXPECT_EQ(shown.pixel(5, 3), (gfx::Pixel{0, 0, 255, 255}));
    // Each channel lands in its own place, and alpha 0 from GL shows at full alpha too.
    const float mixed[4] = {0.2f, 0.4f, 0.6f, 0};
    t.clear(mixed);
    ASSERT_TRUE(t.present());
    EXPECT_EQ(t.layer->contents().argb(0, 0), 0xFF336699u);
    EXPECT_EQ(t.layer->contents().argb(5, 3), 0xFF336699u);

    // Opacity counts from the next storage on; then GL's alpha is kept, premultiplied.
    t.layer->setOpaque(false);
    t.clear(red);
    ASSERT_TRUE(t.present());
    EXPECT_EQ(t.layer->contents().pixel(2, 2), (gfx::Pixel{255, 0, 0, 255}));
    ASSERT_TRUE(t.store());
    t.clear(red);
    ASSERT_TRUE(t.present());
    EXPECT_EQ(t.layer->contents().argb(2, 2), 0x80800000u);
    EXPECT_EQ(t.layer->contents().argb(3, 3), 0x80800000u);

    // The caller's framebuffer stays bound; the pack alignment is as it was.
    GLint bound = 0, alignment = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
    EXPECT_EQ(static_cast<GLuint>(bound), t.framebuffer);
    EXPECT_EQ(alignment, 4);
}

TEST(GLContext, StorageFollowsTheLayerAndZeroSizeShowsNothing) {
    Target t(8, 8);
    ASSERT_TRUE(t.context);
    ASSERT_TRUE(t.store());
    const float grey[4] = {0.5f, 0.5f, 0.5f, 1};
    t.clear(grey);
    ASSERT_TRUE(t.present());
    EXPECT_EQ(t.layer->contents().pixelWidth(), 8);

    // A new size takes effect only when the storage is made again.
    t.layer->setBounds({10.4f, 3});
    t.clear(grey);
    ASSERT_TRUE(t.present());
    EXPECT_EQ(t.layer->contents().pixelWidth(), 8);
    ASSERT_TRUE(t.store());
    t.clear(grey);
    ASSERT_TRUE(t.present());
    EXPECT_EQ(t.layer->contents().pixelWidth(), 10);
    EXPECT_EQ(t.layer->contents().pixelHeight(), 3);

    // 0 x 0: empty storage, and a present leaves no contents (and calls the handler).
    bool presented = false;
    t.layer->setPresentHandler([&presented] { presented = true; });
    t.layer->setBounds({0, 0});
    ASSERT_TRUE(t.store());
    ASSERT_TRUE(t.present());
    EXPECT_TRUE(t.layer->contents().isNull());
    EXPECT_TRUE(presented);
}

TEST(GLContext, PresentOrStorageWithoutALayerFails) {
    Target t(4, 4);
    ASSERT_TRUE(t.context);
    // No storage from a layer yet.
    EXPECT_FALSE(t.present());
    EXPECT_FALSE(t.context->renderbufferStorage(GL_RENDERBUFFER, nullptr));
    // The layer went away after the storage was made.
    ASSERT_TRUE(t.store());
    t.layer.reset();
    EXPECT_FALSE(t.present());
    // A size GL refuses is logged and leaves no storage tied to a layer.
    base::LogCapture log;
    t.layer = std::make_shared<Layer>();
    t.layer->setBounds({60000, 4});
    EXPECT_FALSE(t.store());
    EXPECT_TRUE(log.contains("no renderbuffer storage of 60000 x 4 pixels"));
    EXPECT_FALSE(t.present());
    // Nothing bound.
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    EXPECT_FALSE(t.context->renderbufferStorage(GL_RENDERBUFFER, t.layer));
}

}  // namespace
}  // namespace gl
