#version 430 core
// Outline pass (inverted hull): the model is drawn again, pushed out along its
// normals, with front faces culled, so only a rim around the lit model shows.
layout(location = 0) in vec3 position;
layout(location = 1) in vec3 normal;

uniform mat4 model;
uniform mat4 nModel;
uniform mat4 view;
uniform mat4 projection;
uniform float outlineWidth = 0.02;  // world units

void main() {
    vec3 worldNormal = normalize(mat3(nModel) * normal);
    vec4 world = model * vec4(position, 1.0) + vec4(worldNormal * outlineWidth, 0.0);
    gl_Position = projection * view * world;
}
