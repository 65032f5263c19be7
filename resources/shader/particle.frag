#version 430 core
in vec2 uv;
in float fade;

out vec4 fragColour;

uniform sampler2D texture_0;  // the sprite, unit 0; its alpha shapes the particle
uniform float screenGamma = 1.0;

// Display encoding of linear colour, as the standard shader does.
const float kDisplayGamma = 2.2;

void main() {
    vec4 sprite = texture(texture_0, uv);
    float gamma = screenGamma > 0.0 ? screenGamma : 1.0;
    fragColour = vec4(pow(sprite.rgb, vec3(1.0 / (kDisplayGamma * gamma))), sprite.a * fade);
}
