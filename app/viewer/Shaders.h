// Shader glue for the ES 2.0 renderer: compiling a shader from a source file, linking a
// program, and deleting what a failed load made. The renderer's context must be current.
#pragma once

#include <GLES2/gl2.h>

#include <string>
#include <string_view>

namespace app {

// Reads the file at `path` (UTF-8 text) and compiles it as a new shader of `type`
// (GL_VERTEX_SHADER or GL_FRAGMENT_SHADER), with `preamble` (definitions such as
// "#define LUT_TEXTURE 1\n") before the file's text. Gives the compile status: nonzero on
// success, 0 on any failure. A file that cannot be read logs "Failed to load vertex shader"
// (or "... fragment shader") and leaves *shader untouched; otherwise *shader holds the new
// shader, and a failed compile logs "Failed to compile shader:" and the compiler's log.
GLint CompileShaderFile(GLuint* shader, GLenum type, const std::string& path,
                        std::string_view preamble = {});

// Links the program; gives the link status, nonzero on success. A failure logs
// "Failed to link program N" and the linker's log.
GLint LinkShaderProgram(GLuint program);

// Deletes each of the three that is nonzero, in that order.
void DestroyShaders(GLuint vertexShader, GLuint fragmentShader, GLuint program);

}  // namespace app
