/*
 * Turns shader files into GL objects: readText loads the source, CompileShaderFile puts the
 * preamble first and compiles, and LinkShaderProgram links. Both compile and link print the GL
 * info log through logInfo when they fail. Nothing here deletes what it created; DestroyShaders
 * does that for the names the caller passes.
 */
#include "app/viewer/Shaders.h"

#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

#include "platform/base/log.h"

namespace app {

namespace {

std::optional<std::string> readText(const std::string& path) {
    // Binary mode keeps the bytes as stored, so line endings reach the compiler unchanged.
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return std::nullopt;
    }
    std::ostringstream text;
    text << file.rdbuf();
    // Only a read error fails here; an empty file gives an empty source.
    if (file.bad()) {
        return std::nullopt;
    }
    return text.str();
}

// A GL info log, one log line per line of it.
void logInfo(const std::vector<GLchar>& info) {
    // The string stops at the log's terminating NUL, and getline splits it at each newline.
    std::istringstream lines(std::string(info.data()));
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty()) {
            base::log(line);
        }
    }
}

}  // namespace

GLint CompileShaderFile(GLuint* shader, GLenum type, const std::string& path,
                        std::string_view preamble) {
    const std::optional<std::string> source = readText(path);
    if (!source) {
        base::log(type == GL_VERTEX_SHADER ? "Failed to load vertex shader"
                                           : "Failed to load fragment shader");
        return 0;
    }
    *shader = glCreateShader(type);
    // Explicit lengths mean neither part needs a terminating NUL. An empty preamble gets ""
    // because data() of an empty view may be null.
    const GLchar* parts[] = {preamble.empty() ? "" : preamble.data(), source->data()};
    const GLint lengths[] = {static_cast<GLint>(preamble.size()),
                             static_cast<GLint>(source->size())};
    glShaderSource(*shader, 2, parts, lengths);
    glCompileShader(*shader);
    GLint status = 0;
    glGetShaderiv(*shader, GL_COMPILE_STATUS, &status);
    if (status == 0) {
        base::log("Failed to compile shader:");
        GLint length = 0;
        glGetShaderiv(*shader, GL_INFO_LOG_LENGTH, &length);
        // The reported length counts the terminating NUL, so 1 means an empty log.
        if (length > 1) {
            std::vector<GLchar> info(static_cast<std::size_t>(length));
            glGetShaderInfoLog(*shader, length, nullptr, info.data());
            logInfo(info);
        }
    }
    // A shader that failed to compile is not deleted; *shader still names it.
    return status;
}

GLint LinkShaderProgram(GLuint program) {
    glLinkProgram(program);
    GLint status = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &status);
    if (status == 0) {
        base::logf("Failed to link program %d", static_cast<int>(program));
        GLint length = 0;
        glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
        if (length > 1) {
            std::vector<GLchar> info(static_cast<std::size_t>(length));
            glGetProgramInfoLog(program, length, nullptr, info.data());
            logInfo(info);
        }
    }
    return status;
}

void DestroyShaders(GLuint vertexShader, GLuint fragmentShader, GLuint program) {
    if (vertexShader) {
        glDeleteShader(vertexShader);
    }
    if (fragmentShader) {
        glDeleteShader(fragmentShader);
    }
    if (program) {
        glDeleteProgram(program);
    }
}

}  // namespace app
