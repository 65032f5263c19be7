#version 430 core
in vec3 lineColour;

uniform float screenGamma = 1.0;

out vec4 fragColour;

void main() {
    // A gamma of 0 or less (or NaN) from a slider would divide by zero: treat it as 1.
    float gamma = screenGamma > 0.0 ? screenGamma : 1.0;
    fragColour = vec4(pow(lineColour, vec3(1.0 / gamma)), 1.0);
}
