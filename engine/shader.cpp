/*
 * A Shader wraps one GL program, built either from source strings or from files through
 * fromFiles() and computeFromFile(). Only file-backed shaders remember their paths and can
 * recompile(). Compile and link failures are logged with the file names and are not thrown, so a
 * program name is returned either way. Read failures throw std::ios_base::failure after logging.
 * Uniform and attribute locations are looked up once and cached per name until the program is
 * rebuilt.
 */
#include "engine/shader.h"

#include <ios>
#include <vector>

#include "files/regular_file.h"

namespace {

// Throws std::ios_base::failure naming the file and the reason when it cannot be read,
// is not a regular file (a directory, a FIFO) or is larger than any shader.
std::string readWholeFile(const std::string& path) {
    std::string text, reason;
    // The size limit and the reason text come from files::readWhole.
    if (!files::readWhole(path, files::kMaxShaderBytes, text, reason))
        throw std::ios_base::failure("Unable to read shader file " + path + ": " + reason);
    return text;
}

}  // namespace

Shader::Shader(std::string vertexSource, std::string fragmentSource, std::string geometrySource, std::string name)
    : Logger("Shader"), name(std::move(name)) {
    // Built from strings, the shader is not file-backed, so recompile() refuses it and its log
    // lines name no file.
    program = compile(vertexSource, fragmentSource, geometrySource);
}

Shader::Shader(std::string vertexSource, std::string fragmentSource, std::string name)
    : Shader(std::move(vertexSource), std::move(fragmentSource), std::string(), std::move(name)) {}

// Compute shaders log through the "console" logger rather than "Shader".
Shader::Shader(std::string computeSource, std::string name) : Logger("console"), name(std::move(name)) {
    program = compileCompute(computeSource);
}

Shader::~Shader() {
    // A program of 0 was never created, so there is nothing to delete.
    if (program != 0) glDeleteProgram(program);
}

Shader::Shader(ShaderSource source, std::string vertexPath, std::string fragmentPath, std::string geometryPath,
               std::string computePath, std::string name)
    : Logger(computePath.empty() ? "Shader" : "console"),
      name(std::move(name)),
      loadedFromFile(true),
      vertexPath(std::move(vertexPath)),
      fragmentPath(std::move(fragmentPath)),
      geometryPath(std::move(geometryPath)),
      computePath(std::move(computePath)) {
    // A non-empty compute path selects the compute build, and the other sources are then ignored.
    program = this->computePath.empty() ? compile(source.vertex, source.fragment, source.geometry)
                                        : compileCompute(source.compute);
}

std::shared_ptr<Shader> Shader::fromFiles(const std::string& vertexPath, const std::string& fragmentPath,
                                          const std::string& geometryPath, const std::string& name) {
    ShaderSource source = loadSources(vertexPath, fragmentPath, geometryPath);
    // The compute path is left empty here, which selects the graphics build.
    return std::shared_ptr<Shader>(new Shader(std::move(source), vertexPath, fragmentPath, geometryPath, {}, name));
}

std::shared_ptr<Shader> Shader::fromFiles(const std::string& vertexPath, const std::string& fragmentPath,
                                          const std::string& name) {
    return fromFiles(vertexPath, fragmentPath, std::string(), name);
}

std::shared_ptr<Shader> Shader::computeFromFile(const std::string& computePath, const std::string& name) {
    ShaderSource source = loadComputeSource(computePath);
    return std::shared_ptr<Shader>(new Shader(std::move(source), {}, {}, {}, computePath, name));
}

// The compute path alone when set; otherwise the non-empty paths joined by ", ", for example
// "a.vert, b.frag" when the geometry path is empty.
std::string Shader::programFiles() const {
    if (!computePath.empty()) return computePath;
    std::string files = vertexPath;
    for (const std::string* path : {&fragmentPath, &geometryPath})
        if (!path->empty()) files += (files.empty() ? "" : ", ") + *path;
    return files;
}

ShaderSource Shader::loadSources(const std::string& vertexPath, const std::string& fragmentPath,
                                 const std::string& geometryPath) {
    Logger console("console");
    try {
        ShaderSource source;
        source.vertex = readWholeFile(vertexPath);
        source.fragment = readWholeFile(fragmentPath);
        // The geometry stage is optional; an empty path leaves its source empty, and compile()
        // then skips that stage.
        if (!geometryPath.empty()) source.geometry = readWholeFile(geometryPath);
        return source;
    } catch (const std::ios_base::failure& e) {
        console.logger->error("Unable to load shader files: {}, {} (, {})", vertexPath, fragmentPath, geometryPath);
        console.logger->error("Error: {}", e.what());
        console.logger->flush();
        // Rethrown after logging, so no partial source is ever returned.
        throw;
    }
}

ShaderSource Shader::loadComputeSource(const std::string& path) {
    Logger console("console");
    try {
        ShaderSource source;
        source.compute = readWholeFile(path);
        return source;
    } catch (const std::ios_base::failure& e) {
        console.logger->error("Unable to load compute shader file: {}", path);
        console.logger->error("Error: {}", e.what());
        console.logger->flush();
        throw;
    }
}

GLuint Shader::compile(const std::string& vertex, const std::string& fragment, const std::string& geometry) {
    auto compileStage = [this](GLenum type, const std::string& text, const std::string& messageFormat,
                               const std::string& file) {
        GLuint stage = glCreateShader(type);
        const char* source = text.c_str();
        glShaderSource(stage, 1, &source, nullptr);
        glCompileShader(stage);
        // Errors are only logged; the stage is still returned and linked.
        checkCompileErrors(stage, messageFormat, file);
        return stage;
    };
    GLuint vertexShader =
        compileStage(GL_VERTEX_SHADER, vertex, "Vertex Shader compilation failed:\n{}", vertexPath);
    GLuint fragmentShader =
        compileStage(GL_FRAGMENT_SHADER, fragment, "Fragment Shader compilation failed:\n{}", fragmentPath);
    GLuint geometryShader = 0;
    if (!geometry.empty())
        geometryShader =
            compileStage(GL_GEOMETRY_SHADER, geometry, "Geometry Shader compilation failed:\n{}", geometryPath);

    GLuint linked = glCreateProgram();
    glAttachShader(linked, vertexShader);
    glAttachShader(linked, fragmentShader);
    if (geometryShader != 0) glAttachShader(linked, geometryShader);
    glLinkProgram(linked);
    // A failed link is logged with every file of the program, and the program name is still
    // returned.
    checkLinkErrors(linked, "Shader linking failed:\n{}", programFiles());

    // The program keeps the linked code; deleting the stage objects only frees them once detached,
    // so later rebuilds create new ones.
    glDeleteShader(vertexShader);
    glDeleteShader(fragmentShader);
    if (geometryShader != 0) glDeleteShader(geometryShader);
    return linked;
}

GLuint Shader::compileCompute(const std::string& source) {
    GLuint computeShader = glCreateShader(GL_COMPUTE_SHADER);
    const char* text = source.c_str();
    glShaderSource(computeShader, 1, &text, nullptr);
    glCompileShader(computeShader);
    checkCompileErrors(computeShader, "Compute Shader compilation failed:\n{}", computePath);

    GLuint linked = glCreateProgram();
    glAttachShader(linked, computeShader);
    glLinkProgram(linked);
    checkLinkErrors(linked, "Compute Shader linking failed:\n{}", computePath);
    glDeleteShader(computeShader);
    return linked;
}

void Shader::checkCompileErrors(GLuint shader, const std::string& messageFormat, const std::string& file) {
    GLint status = GL_FALSE;
    GLint length = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
    // The log is read only on failure.
    if (status == GL_TRUE) return;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    // The reported length counts the terminating zero.
    std::vector<char> log(static_cast<std::size_t>(length > 0 ? length : 1), '\0');
    if (length > 0) glGetShaderInfoLog(shader, length, nullptr, log.data());
    // The format string holds {} where the GL log goes; fmt::runtime is needed because the format
    // is not a compile-time constant. A log of zero length leaves one zero char, so the message is
    // empty but terminated.
    logger->error("{}{}", file.empty() ? "" : file + ": ", fmt::format(fmt::runtime(messageFormat), log.data()));
}

void Shader::checkLinkErrors(GLuint linked, const std::string& messageFormat, const std::string& files) {
    GLint status = GL_FALSE;
    GLint length = 0;
    glGetProgramiv(linked, GL_LINK_STATUS, &status);
    if (status == GL_TRUE) return;
    glGetProgramiv(linked, GL_INFO_LOG_LENGTH, &length);
    std::vector<char> log(static_cast<std::size_t>(length > 0 ? length : 1), '\0');
    if (length > 0) glGetProgramInfoLog(linked, length, nullptr, log.data());
    logger->error("{}{}", files.empty() ? "" : files + ": ", fmt::format(fmt::runtime(messageFormat), log.data()));
}

void Shader::use() { glUseProgram(program); }

GLint Shader::getUniformLocation(std::string_view uniformName) {
    // Results of -1 are cached too, so a uniform the program lacks is queried from GL only once.
    auto found = uniformLocations.find(uniformName);
    if (found != uniformLocations.end()) return found->second;
    std::string key(uniformName);  // GL wants a terminated string
    // The location is valid only for the current program; recompile() empties this cache.
    GLint location = glGetUniformLocation(program, key.c_str());
    uniformLocations.emplace(std::move(key), location);
    return location;
}

GLint Shader::getAttribLocation(std::string_view attributeName) {
    auto found = attribLocations.find(attributeName);
    if (found != attribLocations.end()) return found->second;
    std::string key(attributeName);
    GLint location = glGetAttribLocation(program, key.c_str());
    attribLocations.emplace(std::move(key), location);
    return location;
}

void Shader::setUniform(GLint location, const mat4& value) { glUniformMatrix4fv(location, 1, GL_FALSE, value.data()); }
void Shader::setUniform(GLint location, vec2 value) { glUniform2fv(location, 1, &value.x); }
void Shader::setUniform(GLint location, vec3 value) { glUniform3fv(location, 1, value.data()); }
void Shader::setUniform(GLint location, vec4 value) { glUniform4fv(location, 1, value.data()); }
void Shader::setUniform(GLint location, int value) { glUniform1i(location, value); }
void Shader::setUniform(GLint location, unsigned int value) { glUniform1ui(location, value); }
void Shader::setUniform(GLint location, float value) { glUniform1f(location, value); }

void Shader::setVertexAttribPointer(std::string_view attributeName, GLint size, GLenum type, GLboolean normalized,
                                    GLsizei stride, std::size_t offset) {
    GLint location = getAttribLocation(attributeName);
    // Attributes the program lacks or optimised away are skipped without touching GL.
    if (location < 0) return;
    setVertexAttribPointer(static_cast<GLuint>(location), size, type, normalized, stride, offset);
}

void Shader::setVertexAttribPointer(GLuint location, GLint size, GLenum type, GLboolean normalized, GLsizei stride,
                                    std::size_t offset) {
    glVertexAttribPointer(location, size, type, normalized, stride, reinterpret_cast<const void*>(offset));
    glEnableVertexAttribArray(location);
}

void Shader::setAttribDivisor(std::string_view attributeName, GLuint divisor) {
    GLint location = getAttribLocation(attributeName);
    if (location < 0) return;
    glVertexAttribDivisor(static_cast<GLuint>(location), divisor);
}

void Shader::setAttribDivisor(GLuint firstLocation, GLuint count, GLuint divisor) {
    // Covers count consecutive locations from firstLocation, for example the four columns of a
    // mat4 attribute.
    for (GLuint i = 0; i < count; ++i) glVertexAttribDivisor(firstLocation + i, divisor);
}

void Shader::recompile() {
    // Only file-backed shaders have paths to reload from.
    if (!loadedFromFile) {
        logger->error("Unable to recompile Shader which is not loaded from a File!");
        return;
    }
    GLuint rebuilt = 0;
    if (!computePath.empty()) {
        logger->info("Recompiling Compute Shader {}", computePath);
        // A read failure throws here, before the old program is deleted, so the shader keeps
        // working.
        ShaderSource source = loadComputeSource(computePath);
        rebuilt = compileCompute(source.compute);
    } else {
        logger->info("Recompiling Shader ({}, {}, {})", vertexPath, fragmentPath, geometryPath);
        ShaderSource source = loadSources(vertexPath, fragmentPath, geometryPath);
        rebuilt = compile(source.vertex, source.fragment, source.geometry);
    }
    // Since compile errors are logged rather than thrown, the rebuilt program replaces the old one
    // whatever its link status.
    glDeleteProgram(program);
    program = rebuilt;
    // The new program places its uniforms and inputs where it likes.
    uniformLocations.clear();
    attribLocations.clear();
}
