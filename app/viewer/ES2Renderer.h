// The viewer's renderer on OpenGL ES 2.0: the chosen image as a texture, drawn into the
// largest square centred in the drawable through the shader pair "vertexshader.vsh" and
// "fragmentshader.fsh" of the bundle, which get the render mode, the LUT and the split point
// for every frame. The LUT is asked of the calibration helper at every frame and never kept.
//
// The shaders' contract: attribute "position" at location 0 and "texcoord" at 1 (two floats
// a vertex each); uniforms "modelViewProjectionMatrix", "image" (texture unit 0), "mode",
// "lut" and "point". "lut" is 256 floats, entry i the output level 0 to 1 for the input
// level i; a context with too few fragment uniform vectors for that gets the same values as
// a 256 x 1 texture on unit 1 instead (the fragment shader is then compiled with LUT_TEXTURE
// defined), so the image is never shown through a truncated table.
#pragma once

#include <GLES2/gl2.h>

#include <memory>

#include "app/viewer/ESRenderer.h"
#include "app/viewer/Matrix.h"
#include "platform/gl/context.h"

namespace app {

// Where the image goes in a colour buffer of a given size, and the projection that puts the
// quad's -1 to 1 square there.
struct ImageSquare {
    gfx::Rect frame;
    float left = -1, right = 1, bottom = -1, top = 1;  // of MatrixOrtho, near -1 and far 1
};

class ES2Renderer : public ESRenderer {
  public:
    enum class LutStorage {
        Automatic,  // a uniform array where the context allows it, else a texture
        Uniform,
        Texture,
    };
    // Attribute locations the shaders are linked with.
    enum Attribute : GLuint { ATTRIB_VERTEX = 0, ATTRIB_TEXCOORD = 1 };

    // A renderer with its context, shaders and framebuffer; null when no ES 2.0 context can
    // be made current or the shaders fail to load, compile or link (logged).
    static std::unique_ptr<ES2Renderer> create(LutStorage storage = LutStorage::Automatic);
    ~ES2Renderer() override;
    ES2Renderer(const ES2Renderer&) = delete;
    ES2Renderer& operator=(const ES2Renderer&) = delete;

    gfx::Rect frame() const override { return frame_; }
    void setImage(const ui::ImagePtr& image) override;
    void movePointByAddingX(float dx, float dy) override;
    void render() override;
    bool resizeFromLayer(const std::shared_ptr<gl::Layer>& layer) override;
    void setCalibrationHelper(std::weak_ptr<service::CalibrationHelper> helper) override {
        helper_ = std::move(helper);
    }
    int mode() const override { return mode_; }
    void setMode(int mode) override { mode_ = mode; }

    // The largest square centred in a w x h colour buffer and its projection: wider than
    // high, the square is h a side and the projection spans -w/h to w/h across; otherwise
    // w a side and -h/w to h/w upwards. Either side 0 gives an empty square.
    static ImageSquare imageSquare(int width, int height);
    // Whether "lut" fits as 256 floats in a context with this many fragment uniform vectors
    // (one vector an entry, and one each for "mode" and "point").
    static bool lutFitsUniforms(int maxFragmentUniformVectors);

    gfx::Point point() const { return point_; }
    LutStorage lutStorage() const { return lutStorage_; }
    int backingWidth() const { return backingWidth_; }
    int backingHeight() const { return backingHeight_; }

  private:
    enum Uniform {
        UNIFORM_MODELVIEWPROJECTION_MATRIX,
        UNIFORM_IMAGE,
        UNIFORM_MODE,
        UNIFORM_LUT,
        UNIFORM_POINT,
        NUM_UNIFORMS
    };

    ES2Renderer() = default;
    bool init(LutStorage storage);
    bool loadShaders();
    // The same 256 values as the uniform array, into the LUT texture.
    void uploadLutTexture(const float* lut);

    std::unique_ptr<gl::Context> context_;
    GLint backingWidth_ = 0;
    GLint backingHeight_ = 0;
    GLuint defaultFramebuffer_ = 0;
    GLuint colorRenderbuffer_ = 0;
    GLuint program_ = 0;
    GLuint texture_ = 0;
    bool hasImage_ = false;  // the texture has contents: without, the square stays black
    float rotz_ = 0;         // the image's turn about the axis out of the screen; stays 0
    gfx::Point point_{0.5f, 0.5f};
    int mode_ = 0;
    gfx::Rect frame_;
    std::weak_ptr<service::CalibrationHelper> helper_;
    // Each renderer's own program, so each has its own table (the two LUT forms may place
    // the uniforms differently).
    GLint uniforms_[NUM_UNIFORMS] = {};
    LutStorage lutStorage_ = LutStorage::Uniform;
    GLuint lutTexture_ = 0;
};

}  // namespace app
