#version 430 core
// Advances every particle by one frame. One work group per particle.
//   position.w: age in ms; below 0 the particle is not born yet and waits at its origin.
//   origin.w:   life in ms; at that age the particle starts again from its origin
//               (when enableRespawn is set) with the age past its life carried over.
// Velocity is in local units per ms; velocity.w stays 0.
layout(local_size_x = 1) in;

struct Particle {
    vec4 position;
    vec4 velocity;
    vec4 origin;
};

layout(std430, binding = 0) buffer ParticleBlock {
    Particle particles[];
};

uniform float deltaT;  // frame time, ms
uniform uint size;     // records to advance
uniform uint enableRespawn;

void main() {
    uint index = gl_GlobalInvocationID.x;
    if (index >= size) return;
    Particle p = particles[index];

    float age = p.position.w + deltaT;
    float life = p.origin.w;
    if (age < 0.0) {
        p.position = vec4(p.origin.xyz, age);
    } else {
        // Only the time since birth moves it: a particle born during this frame.
        float moved = min(deltaT, age);
        p.position.xyz += p.velocity.xyz * moved;
        p.position.w = age;
        if (enableRespawn != 0u && age >= life) {
            float carried = life > 0.0 ? mod(age, life) : 0.0;
            p.position = vec4(p.origin.xyz + p.velocity.xyz * carried, carried);
        }
    }
    p.velocity.w = 0.0;
    particles[index] = p;
}
