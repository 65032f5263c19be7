#version 430 core
// Blinn-Phong lighting from the scene's point lights. What each light field means
// is described for level authors in docs/levels.md, "Level authoring: lights".

in vec3 worldPosition;
in vec3 worldNormal;
in vec2 uv;

out vec4 fragColour;

// One 80-byte std430 record, laid out as the C++ Light (vec4 fields, so nothing
// packs into the padding).
struct Light {
    vec4 position;       // xyz: world position
    vec4 ambient;        // rgb: added everywhere, not attenuated
    vec4 shaderVectorA;  // rgb: diffuse colour
    vec4 shaderVectorB;  // rgb: specular colour
    vec4 shaderScalar;   // x: range in world units; 0 or less: no falloff
};

layout(std430, binding = 0) readonly buffer LightBlock {
    Light lightRecords[];
};

uniform int lights;  // number of records to read

// Must match the vertex stage's (see standard.vert).
#define VERTEX_LIGHTS 4
#if VERTEX_LIGHTS > 0
flat in int vertexLightCount;  // the first lights, passed on by the vertex stage
flat in vec4 lightPositionRange[VERTEX_LIGHTS];
flat in vec3 lightAmbient[VERTEX_LIGHTS];
flat in vec3 lightDiffuse[VERTEX_LIGHTS];
flat in vec3 lightSpecular[VERTEX_LIGHTS];
#endif
uniform vec3 camera_position;
uniform float screenGamma = 1.0;

struct Material {
    vec3 baseColor;
    float metallic;
    float roughness;
};
// Defaults for models that set no material: the texture as it is, not shiny.
uniform Material material = Material(vec3(1.0), 0.0, 1.0);

// Only texture_0 (base colour) is read; the others are there for models that bind more.
uniform sampler2D texture_0;
uniform sampler2D texture_1;
uniform sampler2D texture_2;
uniform sampler2D texture_3;
uniform sampler2D texture_4;
uniform sampler2D texture_5;
uniform sampler2D texture_6;
uniform sampler2D texture_7;
uniform sampler2D texture_8;
uniform sampler2D texture_9;

// Display encoding of linear colour.
const float kDisplayGamma = 2.2;

float attenuation(float distanceToLight, float range) {
    if (range <= 0.0) return 1.0;
    float t = clamp(1.0 - (distanceToLight * distanceToLight) / (range * range), 0.0, 1.0);
    return t * t;
}

// Adds one light's share, term by term in the same order for every light.
void shade(inout vec3 colour, vec3 position, float range, vec3 ambient, vec3 diffuse, vec3 specular, vec3 n,
           vec3 toEye, vec3 base, vec3 diffuseTint, vec3 specularTint, float shininess, float specularStrength) {
    colour += ambient * base;
    vec3 toLight = position - worldPosition;
    float d = length(toLight);
    vec3 l = d > 0.0 ? toLight / d : n;
    float a = attenuation(d, range);
    float lambert = max(dot(n, l), 0.0);
    colour += a * lambert * diffuse * diffuseTint;
    if (lambert > 0.0) {
        vec3 h = normalize(l + toEye);
        float highlight = pow(max(dot(n, h), 0.0), shininess) * specularStrength;
        colour += a * highlight * specular * specularTint;
    }
}

void main() {
    vec4 base = vec4(material.baseColor, 1.0) * texture(texture_0, uv);
    float metallic = clamp(material.metallic, 0.0, 1.0);
    float roughness = clamp(material.roughness, 0.0, 1.0);
    // Metals show their own colour in highlights and take less diffuse light.
    vec3 diffuseTint = base.rgb * (1.0 - 0.5 * metallic);
    vec3 specularTint = mix(vec3(1.0), base.rgb, metallic);
    float shininess = mix(128.0, 4.0, roughness);
    float specularStrength = 1.0 - 0.75 * roughness;

    vec3 n = normalize(worldNormal);
    vec3 toEye = normalize(camera_position - worldPosition);
    vec3 colour = vec3(0.0);
    int count = min(lights, int(lightRecords.length()));
    int first = 0;
#if VERTEX_LIGHTS > 0
    // Unrolled: constant indices into the flat inputs.
    for (int i = 0; i < VERTEX_LIGHTS; ++i)
        if (i < vertexLightCount)
            shade(colour, lightPositionRange[i].xyz, lightPositionRange[i].w, lightAmbient[i], lightDiffuse[i],
                  lightSpecular[i], n, toEye, base.rgb, diffuseTint, specularTint, shininess, specularStrength);
    first = vertexLightCount;
#endif
    for (int i = first; i < count; ++i) {
        Light light = lightRecords[i];
        shade(colour, light.position.xyz, light.shaderScalar.x, light.ambient.rgb, light.shaderVectorA.rgb,
              light.shaderVectorB.rgb, n, toEye, base.rgb, diffuseTint, specularTint, shininess, specularStrength);
    }

    // screenGamma 1 is neutral; above 1 brightens, below darkens.
    float gamma = screenGamma > 0.0 ? screenGamma : 1.0;
    fragColour = vec4(pow(max(colour, vec3(0.0)), vec3(1.0 / (kDisplayGamma * gamma))), base.a);
}
