#pragma once
#include <memory>
#include <vector>

#include "engine/cubemap_texture.h"
#include "engine/object3d.h"

// A cube of side 2 around the camera, drawn after everything else at depth 1.0 with
// the camera's rotation only, so it never comes closer. Not culled (radius 0).
// Needs the GL context current; main thread only.
class Skybox final : public Object3D {
public:
    Skybox(std::shared_ptr<CubemapTexture> texture, std::vector<std::shared_ptr<Shader>> shaders);
    ~Skybox();
    Skybox(const Skybox&) = delete;
    Skybox& operator=(const Skybox&) = delete;

    // Draws with depth test less-or-equal and sets the depth function back to less.
    void render(Scene& scene) override;
    void draw(std::shared_ptr<Shader>) override {}

    std::shared_ptr<CubemapTexture> texture;
};

namespace skybox_detail {
// The view matrix without its translation: the upper-left 3x3 part, 1 in the last
// diagonal element, 0 elsewhere.
mat4 rotationOnly(const mat4& view);
}  // namespace skybox_detail
