#version 430 core
// Particles arrive as points straight from the compute step's buffer (stride 48).
layout(location = 0) in vec4 position;  // xyz local position, w age in ms
layout(location = 1) in float life;     // ms

uniform mat4 model;
uniform mat4 view;

out float vAge;
out float vLife;

void main() {
    vAge = position.w;
    vLife = life;
    // View space: the geometry stage spreads the sprite facing the camera.
    gl_Position = view * model * vec4(position.xyz, 1.0);
}
