#pragma once
#include "engine/math.h"

// Matrix, vector and quaternion operations of the engine. Matrices are column-major
// and multiply column vectors (M * v); angles are radians; quaternions are (x, y, z, w).

// Degrees to radians and back, in single precision as the game keeps its angles.
inline constexpr float kDegToRad = 0.017453292f;
inline constexpr float kRadToDeg = 57.29578f;

// s on the diagonal, 0 elsewhere; diagonalMatrix(1) is the identity.
mat4 diagonalMatrix(float s);
// a * b
mat4 multiplyMatrix(const mat4& a, const mat4& b);
// m * v
vec4 multiplyMatrixVector(const mat4& m, const vec4& v);
// m * T(t): moves along m's own axes; only the fourth column changes.
mat4 translateMatrix(const mat4& m, const vec3& t);
// m * R, R the right-handed rotation by angle (radians) about the normalised axis.
mat4 rotateMatrix(const mat4& m, float angle, const vec3& axis);
// Right-handed view matrix looking from eye toward centre.
mat4 lookAtMatrix(const vec3& eye, const vec3& centre, const vec3& up);
// OpenGL perspective projection; fovy in radians; clip depth -1 at near, 1 at far.
mat4 perspectiveMatrix(float fovy, float aspect, float near, float far);
// General inverse by cofactor expansion: the adjugate divided by the determinant.
// NOTE: no test for a zero determinant; a singular matrix gives inf/NaN elements.
mat4 inverseMatrix(const mat4& m);
mat4 transposeMatrix(const mat4& m);

// The shortest rotation turning the direction of start onto that of destination.
quat rotationBetweenVectors(const vec3& start, const vec3& destination);
// Hamilton product a * b: b is applied first.
quat multiplyQuaternion(const quat& a, const quat& b);
// v rotated by the unit quaternion q.
vec3 rotateVector(const quat& q, const vec3& v);
// Rotation matrix of the unit quaternion q.
mat4 quaternionMatrix(const quat& q);
