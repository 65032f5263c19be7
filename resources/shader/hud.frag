#version 430 core
in vec2 texCoords;

out vec4 fragColor;

// The image or atlas on texture unit 0.
layout(binding = 0) uniform sampler2D Texture;
// Multiplies the alpha; callers that never set it draw fully visible.
uniform float visibility = 1.0;
// Optional: the window's shader gamma; 1.0 leaves the colour as given.
uniform float screenGamma = 1.0;

void main() {
    vec4 colour = texture(Texture, texCoords);
    // A gamma of 0 or less (or NaN) from a slider would divide by zero: treat it as 1.
    float gamma = screenGamma > 0.0 ? screenGamma : 1.0;
    fragColor = vec4(pow(colour.rgb, vec3(1.0 / gamma)), colour.a * visibility);
}
