/*
 * Plain aggregates whose members default to zero, with componentwise free operators and a few
 * vector helpers; the matrix functions build on them. Indexing and data() treat each type as a
 * float array, which the size checks below hold up.
 */
#pragma once
#include <cmath>

// Small float vector types shared by the whole game. Matrices are column-major,
// as OpenGL expects, and multiply column vectors (M * v). Quaternions are (x, y, z, w).

struct vec2 {
    float x = 0, y = 0;
};

struct vec3 {
    float x = 0, y = 0, z = 0;

    // Indexing counts on from x, so i must be 0 to 2; nothing checks it.
    float& operator[](int i) { return (&x)[i]; }
    float operator[](int i) const { return (&x)[i]; }
    const float* data() const { return &x; }
};

struct vec4 {
    float x = 0, y = 0, z = 0, w = 0;

    float& operator[](int i) { return (&x)[i]; }
    float operator[](int i) const { return (&x)[i]; }
    const float* data() const { return &x; }
    // Drops w, giving for instance the vector part of a quaternion.
    vec3 xyz() const { return {x, y, z}; }
};

using quat = vec4;

// A default mat4 is all zeros, not the identity.
struct mat4 {
    vec4 c[4];  // columns

    // Column first, then row: at(3, 0) is the x translation.
    float& at(int col, int row) { return c[col][row]; }
    float at(int col, int row) const { return c[col][row]; }
    const float* data() const { return &c[0].x; }
    float* data() { return &c[0].x; }
};

// No padding, so data() hands out 3, 4 or 16 contiguous floats.
static_assert(sizeof(vec3) == 12 && sizeof(vec4) == 16 && sizeof(mat4) == 64);

inline vec3 operator+(vec3 a, vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline vec3 operator-(vec3 a, vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline vec3 operator-(vec3 a) { return {-a.x, -a.y, -a.z}; }
inline vec3 operator*(vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline vec3 operator*(float s, vec3 a) { return a * s; }
inline vec3 operator/(vec3 a, float s) { return {a.x / s, a.y / s, a.z / s}; }
inline vec3& operator+=(vec3& a, vec3 b) { return a = a + b; }
inline vec3& operator-=(vec3& a, vec3 b) { return a = a - b; }
// Exact equality: -0 equals 0 and a NaN component never matches.
inline bool operator==(vec3 a, vec3 b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

inline vec4 operator+(vec4 a, vec4 b) { return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w}; }
inline vec4 operator-(vec4 a, vec4 b) { return {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w}; }
inline vec4 operator*(vec4 a, float s) { return {a.x * s, a.y * s, a.z * s, a.w * s}; }
inline bool operator==(vec4 a, vec4 b) { return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w; }

inline float dot(vec3 a, vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline float dot(vec4 a, vec4 b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
// Right-handed: (1, 0, 0) crossed with (0, 1, 0) gives (0, 0, 1).
inline vec3 cross(vec3 a, vec3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float length(vec3 a) { return std::sqrt(dot(a, a)); }
inline float length(vec4 a) { return std::sqrt(dot(a, a)); }
// A zero vector stays zero (no NaN).
inline vec3 normalize(vec3 a) {
    float l = length(a);
    // A NaN length fails the test too, returning a unchanged.
    return l > 0 ? a / l : a;
}
