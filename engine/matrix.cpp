/*
 * Builds and combines column-major transforms. translateMatrix and rotateMatrix return m times the
 * new transform, so the new step acts on points before m does. lookAtMatrix and perspectiveMatrix
 * build a right-handed view looking down -z and its clip-space projection. inverseMatrix inverts a
 * general 4x4 by cofactors, and the quaternion helpers find, combine and apply rotations,
 * expecting unit quaternions where they rotate.
 */
#include "engine/matrix.h"

#include <cmath>

// Off-diagonal entries keep the zero default; s = 1 gives the identity.
mat4 diagonalMatrix(float s) {
    mat4 m;
    for (int i = 0; i < 4; ++i) m.c[i][i] = s;
    return m;
}

// Column j of a * b is a applied to column j of b: a's columns weighted by that column's four
// entries.
mat4 multiplyMatrix(const mat4& a, const mat4& b) {
    mat4 r;
    for (int j = 0; j < 4; ++j)
        r.c[j] = a.c[0] * b.c[j].x + a.c[1] * b.c[j].y + a.c[2] * b.c[j].z + a.c[3] * b.c[j].w;
    return r;
}

vec4 multiplyMatrixVector(const mat4& m, const vec4& v) {
    return m.c[0] * v.x + m.c[1] * v.y + m.c[2] * v.z + m.c[3] * v.w;
}

// Only the last column changes, becoming m * (t, 1): from the identity, t = (2, 3, 4) gives a last
// column of (2, 3, 4, 1).
mat4 translateMatrix(const mat4& m, const vec3& t) {
    mat4 r = m;
    r.c[3] = m.c[0] * t.x + m.c[1] * t.y + m.c[2] * t.z + m.c[3];
    return r;
}

// Angle in radians, counter-clockwise about the axis: pi/2 about (0, 0, 1) makes r0 = (0, 1, 0),
// sending x to y. A zero axis stays zero after normalize and leaves only a scale by cos(angle).
mat4 rotateMatrix(const mat4& m, float angle, const vec3& axis) {
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    const vec3 a = normalize(axis);
    const vec3 t = a * (1.0f - c);

    // Columns of the rotation's upper 3x3 part.
    const vec3 r0{c + t.x * a.x, t.x * a.y + s * a.z, t.x * a.z - s * a.y};
    const vec3 r1{t.y * a.x - s * a.z, c + t.y * a.y, t.y * a.z + s * a.x};
    const vec3 r2{t.z * a.x + s * a.y, t.z * a.y - s * a.x, c + t.z * a.z};

    mat4 r;
    r.c[0] = m.c[0] * r0.x + m.c[1] * r0.y + m.c[2] * r0.z;
    r.c[1] = m.c[0] * r1.x + m.c[1] * r1.y + m.c[2] * r1.z;
    r.c[2] = m.c[0] * r2.x + m.c[1] * r2.y + m.c[2] * r2.z;
    // The translation column is kept, so the rotation turns about the origin of m's frame.
    r.c[3] = m.c[3];
    return r;
}

// Rows 0 to 2 of the result are s, u and -f, so the camera looks down -z; the last column is that
// rotation applied to eye, negated. If up is parallel to centre - eye, s and u are zero and those
// two rows vanish.
mat4 lookAtMatrix(const vec3& eye, const vec3& centre, const vec3& up) {
    const vec3 f = normalize(centre - eye);
    const vec3 s = normalize(cross(f, up));
    const vec3 u = cross(s, f);

    mat4 m = diagonalMatrix(1.0f);
    for (int i = 0; i < 3; ++i) {
        m.at(i, 0) = s[i];
        m.at(i, 1) = u[i];
        m.at(i, 2) = -f[i];
    }
    m.at(3, 0) = -dot(s, eye);
    m.at(3, 1) = -dot(u, eye);
    m.at(3, 2) = dot(f, eye);
    return m;
}

// fovy is the full vertical angle in radians. Depth from -near to -far maps to -1 to 1 after the
// divide by w = -z: at z = -near, ((far + near) * near - 2 * far * near) / ((far - near) * near)
// works out to -1. Entry (3, 3) keeps its zero default.
mat4 perspectiveMatrix(float fovy, float aspect, float near, float far) {
    const float t = std::tan(fovy / 2.0f);
    mat4 m;
    m.at(0, 0) = 1.0f / (aspect * t);
    m.at(1, 1) = 1.0f / t;
    m.at(2, 2) = -(far + near) / (far - near);
    m.at(2, 3) = -1.0f;
    m.at(3, 2) = -(2.0f * far * near) / (far - near);
    return m;
}

mat4 inverseMatrix(const mat4& m) {
    // a[row * 4 + col] view of the matrix, cofactors by 2x2 sub-determinants.
    float a[16];
    for (int col = 0; col < 4; ++col)
        for (int row = 0; row < 4; ++row) a[row * 4 + col] = m.at(col, row);

    // s0 to s5 are 2x2 determinants taken from rows 0 and 1, c0 to c5 from rows 2 and 3; det
    // expands over matching pairs.
    const float s0 = a[0] * a[5] - a[4] * a[1];
    const float s1 = a[0] * a[6] - a[4] * a[2];
    const float s2 = a[0] * a[7] - a[4] * a[3];
    const float s3 = a[1] * a[6] - a[5] * a[2];
    const float s4 = a[1] * a[7] - a[5] * a[3];
    const float s5 = a[2] * a[7] - a[6] * a[3];
    const float c5 = a[10] * a[15] - a[14] * a[11];
    const float c4 = a[9] * a[15] - a[13] * a[11];
    const float c3 = a[9] * a[14] - a[13] * a[10];
    const float c2 = a[8] * a[15] - a[12] * a[11];
    const float c1 = a[8] * a[14] - a[12] * a[10];
    const float c0 = a[8] * a[13] - a[12] * a[9];

    const float det = s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
    // m must be invertible: det is not tested, and a det of 0 makes the entries infinite or NaN.
    const float inv = 1.0f / det;

    float b[16];
    b[0] = (a[5] * c5 - a[6] * c4 + a[7] * c3) * inv;
    b[1] = (-a[1] * c5 + a[2] * c4 - a[3] * c3) * inv;
    b[2] = (a[13] * s5 - a[14] * s4 + a[15] * s3) * inv;
    b[3] = (-a[9] * s5 + a[10] * s4 - a[11] * s3) * inv;
    b[4] = (-a[4] * c5 + a[6] * c2 - a[7] * c1) * inv;
    b[5] = (a[0] * c5 - a[2] * c2 + a[3] * c1) * inv;
    b[6] = (-a[12] * s5 + a[14] * s2 - a[15] * s1) * inv;
    b[7] = (a[8] * s5 - a[10] * s2 + a[11] * s1) * inv;
    b[8] = (a[4] * c4 - a[5] * c2 + a[7] * c0) * inv;
    b[9] = (-a[0] * c4 + a[1] * c2 - a[3] * c0) * inv;
    b[10] = (a[12] * s4 - a[13] * s2 + a[15] * s0) * inv;
    b[11] = (-a[8] * s4 + a[9] * s2 - a[11] * s0) * inv;
    b[12] = (-a[4] * c3 + a[5] * c1 - a[6] * c0) * inv;
    b[13] = (a[0] * c3 - a[1] * c1 + a[2] * c0) * inv;
    b[14] = (-a[12] * s3 + a[13] * s1 - a[14] * s0) * inv;
    b[15] = (a[8] * s3 - a[9] * s1 + a[10] * s0) * inv;

    mat4 r;
    // b is row-major, so this copies it back transposed into columns.
    for (int col = 0; col < 4; ++col)
        for (int row = 0; row < 4; ++row) r.at(col, row) = b[row * 4 + col];
    return r;
}

mat4 transposeMatrix(const mat4& m) {
    mat4 r;
    for (int col = 0; col < 4; ++col)
        for (int row = 0; row < 4; ++row) r.at(col, row) = m.at(row, col);
    return r;
}

quat rotationBetweenVectors(const vec3& start, const vec3& destination) {
    // Half a turn, in single precision: its cosine is -4.371139e-08, not 0.
    constexpr float kHalfTurnHalfAngle = 1.5707964f;
    // Below -0.999, about 177.4 degrees apart, the general path below would divide by an m near
    // zero.
    constexpr float kOppositeCos = -0.999f;
    constexpr float kMinAxisLengthSq = 0.01f;

    const vec3 s = normalize(start);
    const vec3 d = normalize(destination);
    const float cosTheta = dot(s, d);

    if (cosTheta < kOppositeCos) {
        // Any axis perpendicular to start will do; try z first, then x.
        vec3 axis = cross(vec3{0, 0, 1}, start);
        // A start near the z axis makes the first cross product too short: start (0, 0, 1) gives
        // zero, and the cross with x then gives (0, -1, 0).
        if (dot(axis, axis) < kMinAxisLengthSq) axis = cross(vec3{1, 0, 0}, start);
        axis = normalize(axis);
        const float sinH = std::sin(kHalfTurnHalfAngle);
        // The sine of the half angle is 1, so the axis is the vector part and w is nearly 0.
        return {axis.x * sinH, axis.y * sinH, axis.z * sinH, std::cos(kHalfTurnHalfAngle)};
    }

    // m is 2 cos(theta/2), so v becomes sin(theta/2) times the unit axis and w is cos(theta/2).
    // From x to y: cosTheta 0, m = sqrt 2, result (0, 0, 0.7071, 0.7071), a quarter turn about z.
    const float m = std::sqrt((1.0f + cosTheta) * 2.0f);
    const vec3 v = cross(s, d) / m;
    return {v.x, v.y, v.z, m * 0.5f};
}

// Hamilton product: rotating by a * b applies b first, then a.
quat multiplyQuaternion(const quat& a, const quat& b) {
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
            a.w * b.y + a.y * b.w + a.z * b.x - a.x * b.z,
            a.w * b.z + a.z * b.w + a.x * b.y - a.y * b.x,
            a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

// Computes v + 2w(q x v) + 2 q x (q x v), which rotates exactly only for a unit q.
vec3 rotateVector(const quat& q, const vec3& v) {
    const vec3 qv = q.xyz();
    const vec3 uv = cross(qv, v);
    const vec3 uuv = cross(qv, uv);
    return v + uv * (2.0f * q.w) + uuv * 2.0f;
}

// The columns are the images of the x, y and z axes; the identity quaternion (0, 0, 0, 1) gives
// the identity matrix.
mat4 quaternionMatrix(const quat& q) {
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    mat4 m;
    m.c[0] = {1 - 2 * (y * y + z * z), 2 * (x * y + w * z), 2 * (x * z - w * y), 0};
    m.c[1] = {2 * (x * y - w * z), 1 - 2 * (x * x + z * z), 2 * (y * z + w * x), 0};
    m.c[2] = {2 * (x * z + w * y), 2 * (y * z - w * x), 1 - 2 * (x * x + y * y), 0};
    m.c[3] = {0, 0, 0, 1};
    return m;
}
