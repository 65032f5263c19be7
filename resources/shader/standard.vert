#version 430 core
// Lit, textured objects (glTF models, the sword and shield). Explicit locations:
// vertex arrays keep them across a shader reload.
layout(location = 0) in vec3 position;
layout(location = 1) in vec3 normal;
layout(location = 2) in vec2 texcoord_0;

uniform mat4 model;
uniform mat4 view;
uniform mat4 projection;

// The fragment stage (standard.frag) is shared with the instanced variant, which
// must write these same outputs.
out vec3 worldPosition;
out vec3 worldNormal;
out vec2 uv;

void main() {
    vec4 world = model * vec4(position, 1.0);
    worldPosition = world.xyz;
    worldNormal = mat3(transpose(inverse(model))) * normal;
    uv = texcoord_0;
    gl_Position = projection * view * world;
}
