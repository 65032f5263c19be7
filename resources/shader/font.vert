#version 430 core
// Text labels: one quad per byte, in window pixels with the origin at the top left.
layout(location = 0) in vec4 vertex;  // x, y position; z, w atlas coordinates

uniform mat4 projection;

out vec2 texCoords;

void main() {
    gl_Position = projection * vec4(vertex.xy, 0.0, 1.0);
    texCoords = vertex.zw;
}
