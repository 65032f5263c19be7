#version 430 core
// Menu windows: 20-byte vertices in window pixels with the origin at the top left.
layout(location = 0) in vec2 Position;
layout(location = 1) in vec2 TexCoord;
layout(location = 2) in vec4 Color;  // RGBA8, normalised

uniform mat4 ProjMtx;

out vec2 fragUv;
out vec4 fragColor;

void main() {
    fragUv = TexCoord;
    fragColor = Color;
    gl_Position = ProjMtx * vec4(Position, 0.0, 1.0);
}
