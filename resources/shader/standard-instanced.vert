#version 430 core
// Instanced variant of standard.vert: every copy brings its own matrices as
// per-instance inputs (divisor 1), "model" and "nModel" taking four locations each.
// The fragment stage is standard.frag's.
layout(location = 0) in vec3 position;
layout(location = 1) in vec3 normal;
layout(location = 2) in vec2 texcoord_0;
layout(location = 3) in mat4 model;   // locations 3 to 6
layout(location = 7) in mat4 nModel;  // locations 7 to 10: transpose of the inverse of model

uniform mat4 view;
uniform mat4 projection;

out vec3 worldPosition;
out vec3 worldNormal;
out vec2 uv;

// The first VERTEX_LIGHTS lights are read here, once per vertex, and handed on flat:
// llvmpipe reads a storage buffer lane by lane in a fragment shader, which cost more
// than all of the lighting. The fragment stage reads any further lights itself.
#define VERTEX_LIGHTS 4

struct Light {
    vec4 position;
    vec4 ambient;
    vec4 shaderVectorA;
    vec4 shaderVectorB;
    vec4 shaderScalar;
};

layout(std430, binding = 0) readonly buffer LightBlock {
    Light lightRecords[];
};

uniform int lights;

#if VERTEX_LIGHTS > 0
flat out int vertexLightCount;
flat out vec4 lightPositionRange[VERTEX_LIGHTS];  // xyz: position, w: range
flat out vec3 lightAmbient[VERTEX_LIGHTS];
flat out vec3 lightDiffuse[VERTEX_LIGHTS];
flat out vec3 lightSpecular[VERTEX_LIGHTS];

void passLights() {
    int count = min(min(lights, int(lightRecords.length())), VERTEX_LIGHTS);
    vertexLightCount = count;
    for (int i = 0; i < VERTEX_LIGHTS; ++i) {
        Light light = i < count ? lightRecords[i] : Light(vec4(0.0), vec4(0.0), vec4(0.0), vec4(0.0), vec4(0.0));
        lightPositionRange[i] = vec4(light.position.xyz, light.shaderScalar.x);
        lightAmbient[i] = light.ambient.rgb;
        lightDiffuse[i] = light.shaderVectorA.rgb;
        lightSpecular[i] = light.shaderVectorB.rgb;
    }
}
#else
void passLights() {}
#endif

void main() {
    vec4 world = model * vec4(position, 1.0);
    worldPosition = world.xyz;
    worldNormal = mat3(nModel) * normal;
    uv = texcoord_0;
    passLights();
    gl_Position = projection * view * world;
}
