#version 430 core
// Head-up display and full-window images: quads in window pixels, origin at the top left.
layout(location = 0) in vec4 vertex;  // x, y position; z, w texture coordinates

uniform mat4 projection;

out vec2 texCoords;

void main() {
    gl_Position = projection * vec4(vertex.xy, 0.0, 1.0);
    texCoords = vertex.zw;
}
