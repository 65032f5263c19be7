#pragma once
#include <map>
#include <memory>
#include <string>

#include "engine/shader.h"

// Process-wide shader cache keyed by bare name (no extension). Files are read from
// shaderRoot + name + ".vert"/".frag"/".geom"/".comp" on first request.
class ShaderManager {
public:
    // Joined to names by plain concatenation, so it ends with a slash.
    static void setShaderRoot(const std::string& path);
    // The first request for a name decides whether it has a geometry shader.
    // A read failure throws std::ios_base::failure and caches nothing.
    static std::shared_ptr<Shader> getShader(const std::string& name, bool withGeometry = false);
    static std::shared_ptr<Shader> getComputeShader(const std::string& name);
    // Recompiles in name order; stops at (and rethrows) the first read failure.
    static void reloadAll();
    static void clear();

private:
    static inline std::string shaderRoot;
    static inline std::map<std::string, std::shared_ptr<Shader>> shaderCache;
};
