#version 430 core
// Flat colour of the outline pass.
uniform vec3 outlineColour = vec3(0.02, 0.02, 0.03);

out vec4 fragColour;

void main() { fragColour = vec4(outlineColour, 1.0); }
