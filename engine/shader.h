#pragma once
#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include <glad/gl.h>

#include "engine/logger.h"
#include "engine/math.h"

// The GLSL texts of one program; empty where nothing was read.
struct ShaderSource {
    std::string vertex;
    std::string fragment;
    std::string geometry;
    std::string compute;
};

// One GL program: a render program (vertex, fragment, optional geometry) or a
// compute program. Compile and link failures are logged, never thrown: the program
// is kept and used like a good one. Unreadable files throw std::ios_base::failure.
// Needs the window's GL context current; main thread only.
class Shader : public Logger {
public:
    // Render program; an empty geometry source builds no geometry shader.
    Shader(std::string vertexSource, std::string fragmentSource, std::string geometrySource, std::string name);
    Shader(std::string vertexSource, std::string fragmentSource, std::string name);
    // Compute program.
    Shader(std::string computeSource, std::string name);
    ~Shader();
    Shader(const Shader&) = delete;
    Shader& operator=(const Shader&) = delete;

    static std::shared_ptr<Shader> fromFiles(const std::string& vertexPath, const std::string& fragmentPath,
                                             const std::string& geometryPath, const std::string& name);
    static std::shared_ptr<Shader> fromFiles(const std::string& vertexPath, const std::string& fragmentPath,
                                             const std::string& name);
    static std::shared_ptr<Shader> computeFromFile(const std::string& computePath, const std::string& name);

    // Geometry is read only when its path is not empty.
    static ShaderSource loadSources(const std::string& vertexPath, const std::string& fragmentPath,
                                    const std::string& geometryPath);
    static ShaderSource loadComputeSource(const std::string& path);

    // Each returns the new program name, whatever the checks found.
    GLuint compile(const std::string& vertex, const std::string& fragment, const std::string& geometry);
    GLuint compileCompute(const std::string& source);
    // messageFormat has one "{}" for the driver's info log; a shader read from files
    // puts the file (or files) before the message: "a.frag: Fragment Shader ...".
    void checkCompileErrors(GLuint shader, const std::string& messageFormat, const std::string& file = {});
    void checkLinkErrors(GLuint program, const std::string& messageFormat, const std::string& files = {});

    void use();
    // Cached by name, -1 included, so GL is asked once per name; a cached lookup
    // allocates nothing.
    GLint getUniformLocation(std::string_view name);
    GLint getAttribLocation(std::string_view name);
    std::string getName() const { return name; }
    GLuint getProgram() const { return program; }
    bool isCompute() const { return !computePath.empty(); }

    // Act on the program in use (call use() first); location -1 is ignored by GL.
    void setUniform(GLint location, const mat4& value);
    void setUniform(GLint location, vec2 value);
    void setUniform(GLint location, vec3 value);
    void setUniform(GLint location, vec4 value);
    void setUniform(GLint location, int value);
    void setUniform(GLint location, unsigned int value);
    void setUniform(GLint location, float value);

    // Act on the bound vertex array and array buffer; offset in bytes.
    // The named forms do nothing when the program has no such attribute.
    void setVertexAttribPointer(std::string_view attributeName, GLint size, GLenum type, GLboolean normalized,
                                GLsizei stride, std::size_t offset);
    void setVertexAttribPointer(GLuint location, GLint size, GLenum type, GLboolean normalized, GLsizei stride,
                                std::size_t offset);
    void setAttribDivisor(std::string_view attributeName, GLuint divisor);
    // For matrix attributes spanning count consecutive locations.
    void setAttribDivisor(GLuint firstLocation, GLuint count, GLuint divisor);

    // Rebuilds from the files it was made from. Cached locations are kept.
    // A read failure throws and leaves the old program in place.
    void recompile();

private:
    // From files: the paths are known before the first compile, so its messages name them.
    Shader(ShaderSource source, std::string vertexPath, std::string fragmentPath, std::string geometryPath,
           std::string computePath, std::string name);
    // The files a link error concerns, for its message; empty for a shader made from sources.
    std::string programFiles() const;

    GLuint program = 0;
    std::string name;
    std::map<std::string, GLint, std::less<>> uniformLocations;
    std::map<std::string, GLint, std::less<>> attribLocations;
    bool loadedFromFile = false;
    std::string vertexPath, fragmentPath, geometryPath, computePath;
};
