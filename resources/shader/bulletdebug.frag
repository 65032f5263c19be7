#version 430 core
in vec3 lineColour;

uniform float screenGamma = 1.0;

out vec4 fragColour;

void main() {
    fragColour = vec4(pow(lineColour, vec3(1.0 / screenGamma)), 1.0);
}
