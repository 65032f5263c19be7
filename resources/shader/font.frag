#version 430 core
in vec2 texCoords;

out vec4 fragColor;

// Glyph coverage in the red channel, on texture unit 0.
layout(binding = 0) uniform sampler2D text;
uniform vec3 textColor;
// Optional: the window's shader gamma; 1.0 leaves the colour as given.
uniform float screenGamma = 1.0;

void main() {
    float coverage = texture(text, texCoords).r;
    // A gamma of 0 or less (or NaN) from a slider would divide by zero: treat it as 1.
    float gamma = screenGamma > 0.0 ? screenGamma : 1.0;
    fragColor = vec4(pow(textColor, vec3(1.0 / gamma)), coverage);
}
