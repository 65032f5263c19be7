#version 430 core
// Instanced variant of standard.vert: every copy brings its own matrices as
// per-instance inputs (divisor 1), "model" and "nModel" taking four locations each.
// The fragment stage is standard.frag's.
layout(location = 0) in vec3 position;
layout(location = 1) in vec3 normal;
layout(location = 2) in vec2 texcoord_0;
layout(location = 3) in mat4 model;   // locations 3 to 6
layout(location = 7) in mat4 nModel;  // locations 7 to 10: transpose of the inverse of model

uniform mat4 view;
uniform mat4 projection;

out vec3 worldPosition;
out vec3 worldNormal;
out vec2 uv;

void main() {
    vec4 world = model * vec4(position, 1.0);
    worldPosition = world.xyz;
    worldNormal = mat3(nModel) * normal;
    uv = texcoord_0;
    gl_Position = projection * view * world;
}
