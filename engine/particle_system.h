#pragma once
#include <memory>
#include <vector>

#include <glad/gl.h>

#include "engine/abstract_particle_system.h"
#include "engine/object3d.h"
#include "engine/particle.h"

class Shader;
class Texture;

namespace particle_detail {
// Appends n particles of the default generator: the same n records on every call.
void generateDefault(std::vector<Particle>& out, unsigned int n);
// What a dispatch and a draw may cover: the count, never beyond the records in the
// buffer; a negative count covers nothing.
GLsizei coveredCount(int count, std::size_t records);
}  // namespace particle_detail

// Particles in one GPU buffer: the compute shader "particlesystem-compute" advances
// it as shader storage, and the same buffer is drawn as points (attribute 0: the
// position vec4 at byte 0; attribute 1: the life float at byte 44). The CPU list is
// sent only when particles are generated. Needs the GL context; main thread only.
class ParticleSystem : public virtual AbstractParticleSystem, public Object3D {
public:
    // count is what the dispatch and draw cover; a negative count is taken as 0.
    ParticleSystem(vec3 position, float radius, std::vector<std::shared_ptr<Shader>> shaders,
                   std::shared_ptr<Texture> texture, int count);
    virtual ~ParticleSystem();
    ParticleSystem(const ParticleSystem&) = delete;
    ParticleSystem& operator=(const ParticleSystem&) = delete;

    // Appends count particles of the default generator and uploads the whole list.
    // A count above INT_MAX can only be a negative int converted on the way in,
    // and appends nothing.
    void generateParticles(unsigned int count) override;
    // Sends the whole CPU list to the particle buffer, replacing what it held.
    void uploadParticles();
    void setSize(vec2 size);
    // Records in the GPU buffer since the last upload.
    std::size_t uploadedCount() const { return uploaded; }

    // Runs the compute step over the particles with the scene's frame time.
    void update(Scene& scene) override;
    // Draws the particles as points with blending and without depth writes; leaves
    // face culling off.
    void draw(std::shared_ptr<Shader> shader) override;

    std::shared_ptr<Shader> computeShader;
    GLuint particleBuffer = 0;
    std::shared_ptr<Texture> texture;
    // What the dispatch and the draw cover, clamped to the records in the buffer;
    // negative covers nothing.
    int count = 0;
    std::vector<Particle> particles;
    // "particle_size": sprite width and height in hundredths of a world unit.
    vec2 particleSize{7, 7};

private:
    std::size_t uploaded = 0;
};
