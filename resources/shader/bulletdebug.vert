#version 430 core
// Physics debug lines in world coordinates; both vertices of a line carry its colour.
layout(location = 0) in vec3 position;
layout(location = 1) in vec3 colour;

uniform mat4 view;
uniform mat4 projection;
uniform mat4 model = mat4(1.0);

out vec3 lineColour;

void main() {
    lineColour = colour;
    gl_Position = projection * view * model * vec4(position, 1.0);
}
