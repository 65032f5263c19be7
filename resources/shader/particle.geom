#version 430 core
// Each living particle becomes a camera-facing quad.
layout(points) in;
layout(triangle_strip, max_vertices = 4) out;

uniform mat4 projection;
// Sprite width and height in hundredths of a world unit.
uniform vec2 particle_size;

in float vAge[];
in float vLife[];

out vec2 uv;
out float fade;

void main() {
    float age = vAge[0];
    float life = vLife[0];
    // Not born yet, or past its life while respawning is off.
    if (age < 0.0 || life <= 0.0 || age >= life) return;
    // Fades in over the first tenth of its life and out over the rest.
    float t = age / life;
    fade = min(t * 10.0, 1.0) * (1.0 - t);

    vec4 centre = gl_in[0].gl_Position;
    vec2 half_size = particle_size * 0.005;
    const vec2 corners[4] = vec2[](vec2(-1, -1), vec2(1, -1), vec2(-1, 1), vec2(1, 1));
    for (int i = 0; i < 4; ++i) {
        uv = corners[i] * 0.5 + 0.5;
        gl_Position = projection * (centre + vec4(corners[i] * half_size, 0.0, 0.0));
        EmitVertex();
    }
    EndPrimitive();
}
