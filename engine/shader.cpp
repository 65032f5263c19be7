#include "engine/shader.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

namespace {

// Throws std::ios_base::failure naming the file and the reason when it cannot be
// opened, read or closed.
std::string readWholeFile(const std::string& path) {
    std::ifstream file;
    file.exceptions(std::ifstream::failbit | std::ifstream::badbit);
    try {
        errno = 0;
        file.open(path, std::ios::in | std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        file.close();
        return text.str();
    } catch (const std::ios_base::failure& e) {
        const std::string reason = errno != 0 ? std::strerror(errno) : e.what();
        throw std::ios_base::failure("Unable to read shader file " + path + ": " + reason, e.code());
    }
}

}  // namespace

Shader::Shader(std::string vertexSource, std::string fragmentSource, std::string geometrySource, std::string name)
    : Logger("Shader"), name(std::move(name)) {
    program = compile(vertexSource, fragmentSource, geometrySource);
}

Shader::Shader(std::string vertexSource, std::string fragmentSource, std::string name)
    : Shader(std::move(vertexSource), std::move(fragmentSource), std::string(), std::move(name)) {}

Shader::Shader(std::string computeSource, std::string name) : Logger("console"), name(std::move(name)) {
    program = compileCompute(computeSource);
}

Shader::~Shader() {
    if (program != 0) glDeleteProgram(program);
}

std::shared_ptr<Shader> Shader::fromFiles(const std::string& vertexPath, const std::string& fragmentPath,
                                          const std::string& geometryPath, const std::string& name) {
    ShaderSource source = loadSources(vertexPath, fragmentPath, geometryPath);
    auto shader = std::make_shared<Shader>(std::move(source.vertex), std::move(source.fragment),
                                           std::move(source.geometry), name);
    shader->loadedFromFile = true;
    shader->vertexPath = vertexPath;
    shader->fragmentPath = fragmentPath;
    shader->geometryPath = geometryPath;
    return shader;
}

std::shared_ptr<Shader> Shader::fromFiles(const std::string& vertexPath, const std::string& fragmentPath,
                                          const std::string& name) {
    return fromFiles(vertexPath, fragmentPath, std::string(), name);
}

std::shared_ptr<Shader> Shader::computeFromFile(const std::string& computePath, const std::string& name) {
    ShaderSource source = loadComputeSource(computePath);
    auto shader = std::make_shared<Shader>(std::move(source.compute), name);
    shader->loadedFromFile = true;
    shader->computePath = computePath;
    return shader;
}

ShaderSource Shader::loadSources(const std::string& vertexPath, const std::string& fragmentPath,
                                 const std::string& geometryPath) {
    Logger console("console");
    try {
        ShaderSource source;
        source.vertex = readWholeFile(vertexPath);
        source.fragment = readWholeFile(fragmentPath);
        if (!geometryPath.empty()) source.geometry = readWholeFile(geometryPath);
        return source;
    } catch (const std::ios_base::failure& e) {
        console.logger->error("Unable to load shader files: {}, {} (, {})", vertexPath, fragmentPath, geometryPath);
        console.logger->error("Error: {}", e.what());
        console.logger->flush();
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
    auto compileStage = [this](GLenum type, const std::string& text, const std::string& messageFormat) {
        GLuint stage = glCreateShader(type);
        const char* source = text.c_str();
        glShaderSource(stage, 1, &source, nullptr);
        glCompileShader(stage);
        checkCompileErrors(stage, messageFormat);
        return stage;
    };
    GLuint vertexShader = compileStage(GL_VERTEX_SHADER, vertex, "Vertex Shader compilation failed:\n{}");
    GLuint fragmentShader = compileStage(GL_FRAGMENT_SHADER, fragment, "Fragment Shader compilation failed:\n{}");
    GLuint geometryShader = 0;
    if (!geometry.empty())
        geometryShader = compileStage(GL_GEOMETRY_SHADER, geometry, "Geometry Shader compilation failed:\n{}");

    GLuint linked = glCreateProgram();
    glAttachShader(linked, vertexShader);
    glAttachShader(linked, fragmentShader);
    if (geometryShader != 0) glAttachShader(linked, geometryShader);
    glLinkProgram(linked);
    checkLinkErrors(linked, "Shader linking failed:\n{}");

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
    checkCompileErrors(computeShader, "Compute Shader compilation failed:\n{}");

    GLuint linked = glCreateProgram();
    glAttachShader(linked, computeShader);
    glLinkProgram(linked);
    checkLinkErrors(linked, "Compute Shader linking failed:\n{}");
    glDeleteShader(computeShader);
    return linked;
}

void Shader::checkCompileErrors(GLuint shader, const std::string& messageFormat) {
    GLint status = GL_FALSE;
    GLint length = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
    if (status == GL_TRUE) return;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    // The reported length counts the terminating zero.
    std::vector<char> log(static_cast<std::size_t>(length > 0 ? length : 1), '\0');
    if (length > 0) glGetShaderInfoLog(shader, length, nullptr, log.data());
    logger->error(fmt::runtime(messageFormat), std::string(log.data()));
}

void Shader::checkLinkErrors(GLuint linked, const std::string& messageFormat) {
    GLint status = GL_FALSE;
    GLint length = 0;
    glGetProgramiv(linked, GL_LINK_STATUS, &status);
    if (status == GL_TRUE) return;
    glGetProgramiv(linked, GL_INFO_LOG_LENGTH, &length);
    std::vector<char> log(static_cast<std::size_t>(length > 0 ? length : 1), '\0');
    if (length > 0) glGetProgramInfoLog(linked, length, nullptr, log.data());
    logger->error(fmt::runtime(messageFormat), std::string(log.data()));
}

void Shader::use() { glUseProgram(program); }

GLint Shader::getUniformLocation(std::string_view uniformName) {
    auto found = uniformLocations.find(uniformName);
    if (found != uniformLocations.end()) return found->second;
    std::string key(uniformName);  // GL wants a terminated string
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
    for (GLuint i = 0; i < count; ++i) glVertexAttribDivisor(firstLocation + i, divisor);
}

void Shader::recompile() {
    if (!loadedFromFile) {
        logger->error("Unable to recompile Shader which is not loaded from a File!");
        return;
    }
    GLuint rebuilt = 0;
    if (!computePath.empty()) {
        logger->info("Recompiling Compute Shader {}", computePath);
        ShaderSource source = loadComputeSource(computePath);
        rebuilt = compileCompute(source.compute);
    } else {
        logger->info("Recompiling Shader ({}, {}, {})", vertexPath, fragmentPath, geometryPath);
        ShaderSource source = loadSources(vertexPath, fragmentPath, geometryPath);
        rebuilt = compile(source.vertex, source.fragment, source.geometry);
    }
    glDeleteProgram(program);
    program = rebuilt;
    // The new program places its uniforms and inputs where it likes.
    uniformLocations.clear();
    attribLocations.clear();
}
