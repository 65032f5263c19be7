#version 430 core
layout(location = 0) in vec3 position;  // cube corner, also the sampling direction

uniform mat4 view;  // rotation only: the sky never comes closer
uniform mat4 projection;

out vec3 direction;

void main() {
    direction = position;
    // w for z: depth 1.0, behind everything drawn before (depth test less-or-equal).
    gl_Position = (projection * view * vec4(position, 1.0)).xyww;
}
