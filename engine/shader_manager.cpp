/*
 * Looks a name up in the static cache and, on a miss, builds the shader from files under
 * shaderRoot and caches it. A throwing build caches nothing, so the next request reads the files
 * again.
 */
#include "engine/shader_manager.h"

void ShaderManager::setShaderRoot(const std::string& path) { shaderRoot = path; }

std::shared_ptr<Shader> ShaderManager::getShader(const std::string& name, bool withGeometry) {
    auto found = shaderCache.find(name);
    if (found != shaderCache.end()) return found->second;
    const std::string base = shaderRoot + name;
    auto shader = withGeometry ? Shader::fromFiles(base + ".vert", base + ".frag", base + ".geom", name)
                               : Shader::fromFiles(base + ".vert", base + ".frag", name);
    shaderCache.emplace(name, shader);
    return shader;
}

// Shares one cache with getShader, so a compute and a render shader of the same name cannot both
// be held; whichever is requested first is returned for both.
std::shared_ptr<Shader> ShaderManager::getComputeShader(const std::string& name) {
    auto found = shaderCache.find(name);
    if (found != shaderCache.end()) return found->second;
    auto shader = Shader::computeFromFile(shaderRoot + name + ".comp", name);
    shaderCache.emplace(name, shader);
    return shader;
}

void ShaderManager::reloadAll() {
    for (auto& [name, shader] : shaderCache) shader->recompile();
}

void ShaderManager::clear() { shaderCache.clear(); }
