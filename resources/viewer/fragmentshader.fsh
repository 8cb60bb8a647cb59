// The image through the display LUT. Each pixel's grey level (its luma; the sample images
// are grey, so red = green = blue) is rounded to the nearest of the 256 input levels, and in
// the calibrated part replaced by the LUT's output for it:
//   mode 0  every pixel through the LUT
//   mode 1  every pixel as it is
//   mode 2  left of the split point's x through the LUT, from it on as it is
// The LUT is 256 floats, or, where the context has too few uniform vectors for that, the same
// values in a 256 x 1 texture (the renderer then defines LUT_TEXTURE before this text).
#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
#else
precision mediump float;
#endif

uniform sampler2D image;
uniform int mode;
uniform vec2 point;

#ifdef LUT_TEXTURE
uniform sampler2D lut;
float throughLut(float level)
{
    return texture2D(lut, vec2((level + 0.5) / 256.0, 0.5)).r;
}
#else
uniform float lut[256];
float throughLut(float level)
{
    return lut[int(level)];
}
#endif

varying vec2 imageCoord;

void main()
{
    vec3 colour = texture2D(image, imageCoord).rgb;
    float shown = dot(colour, vec3(0.299, 0.587, 0.114));
    if (mode == 0 || (mode == 2 && imageCoord.x < point.x)) {
        shown = throughLut(clamp(floor(shown * 255.0 + 0.5), 0.0, 255.0));
    }
    gl_FragColor = vec4(shown, shown, shown, 1.0);
}
