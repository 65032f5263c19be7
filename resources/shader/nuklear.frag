#version 430 core
in vec2 fragUv;
in vec4 fragColor;

out vec4 outColor;

// The font atlas (RGBA, white where solid shapes sample) on texture unit 0.
layout(binding = 0) uniform sampler2D Texture;
// Optional: the window's shader gamma; 1.0 leaves the colour as given.
uniform float screenGamma = 1.0;

void main() {
    vec4 colour = fragColor * texture(Texture, fragUv);
    // A gamma of 0 or less (or NaN) from a slider would divide by zero: treat it as 1.
    float gamma = screenGamma > 0.0 ? screenGamma : 1.0;
    outColor = vec4(pow(colour.rgb, vec3(1.0 / gamma)), colour.a);
}
