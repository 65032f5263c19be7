#version 430 core
in vec3 direction;

out vec4 fragColour;

uniform samplerCube skybox;  // unit 0

void main() {
    fragColour = vec4(texture(skybox, direction).rgb, 1.0);
}
