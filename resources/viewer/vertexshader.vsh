// The image quad: placed by the projection, its texture coordinates passed on.
attribute vec4 position;
attribute vec2 texcoord;

uniform mat4 modelViewProjectionMatrix;

varying vec2 imageCoord;

void main()
{
    gl_Position = modelViewProjectionMatrix * position;
    imageCoord = texcoord;
}
