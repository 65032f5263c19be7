/*
 * Tests the column-major mat4 helpers and the quaternion helpers. Results are compared with
 * hand-worked points, directions and elements: product order, translation and rotation about the
 * matrix's own axes, look-at, perspective, inverse and transpose. The quaternion tests check
 * rotation between vectors, the half-turn fallback axis and the order of products. One general
 * matrix is used wherever an identity or a plain rotation could hide a swapped row or column.
 */
#include "engine/matrix.h"

#include <cmath>

#include <gtest/gtest.h>

namespace {

// Float tolerance for results built from trigonometry or from an inverse.
constexpr float kEps = 1e-5f;

// Compares component by component, so a failure points to the coordinate that is off.
void expectNear(vec3 actual, vec3 expected, float eps = kEps) {
    EXPECT_NEAR(actual.x, expected.x, eps);
    EXPECT_NEAR(actual.y, expected.y, eps);
    EXPECT_NEAR(actual.z, expected.z, eps);
}

void expectNear(vec4 actual, vec4 expected, float eps = kEps) {
    expectNear(actual.xyz(), expected.xyz(), eps);
    EXPECT_NEAR(actual.w, expected.w, eps);
}

// Walks at(col, row) so each failure names its column and row.
void expectNear(const mat4& actual, const mat4& expected, float eps = kEps) {
    for (int col = 0; col < 4; ++col)
        for (int row = 0; row < 4; ++row)
            EXPECT_NEAR(actual.at(col, row), expected.at(col, row), eps)
                << "column " << col << " row " << row;
}

// Sets w to 1 so that the translation column takes effect, unlike a direction with w 0.
vec3 transformPoint(const mat4& m, vec3 p) { return multiplyMatrixVector(m, {p.x, p.y, p.z, 1}).xyz(); }

// An affine matrix with rotation, non-uniform scale and translation, and a projective row.
mat4 generalMatrix() {
    // Builds the matrix in steps: translate, then rotate about a skewed axis, then stretch x, add
    // a shear term and set a projective entry. No element is left at an identity value.
    mat4 m = translateMatrix(diagonalMatrix(1), {3, -2, 5});
    m = rotateMatrix(m, 0.7f, {1, 2, 3});
    m.at(0, 0) *= 2.0f;
    m.at(1, 2) += 0.5f;
    // at(2, 3) is column 2, row 3, so the w of the output depends on z and the matrix is no longer
    // affine.
    m.at(2, 3) = 0.25f;
    return m;
}

}  // namespace

TEST(Matrix, DiagonalAndProductOrder) {
    // A tolerance of 0 holds because multiplying by ones and zeros is exact in floats.
    expectNear(multiplyMatrix(diagonalMatrix(1), generalMatrix()), generalMatrix(), 0);
    EXPECT_EQ(diagonalMatrix(3).at(2, 2), 3.0f);
    EXPECT_EQ(diagonalMatrix(3).at(2, 1), 0.0f);

    // A x B applies B first: translate after rotating a point a quarter turn about z.
    const mat4 t = translateMatrix(diagonalMatrix(1), {10, 0, 0});
    const mat4 r = rotateMatrix(diagonalMatrix(1), 1.5707964f, {0, 0, 1});
    // r turns (1,0,0) into (0,1,0), then t adds 10 to x, giving (10,1,0). In the other order, t
    // moves the point to (11,0,0) and r turns it to (0,11,0).
    expectNear(transformPoint(multiplyMatrix(t, r), {1, 0, 0}), {10, 1, 0});
    expectNear(transformPoint(multiplyMatrix(r, t), {1, 0, 0}), {0, 11, 0});
    // A direction (w 0) ignores the translation and only turns.
    expectNear(multiplyMatrixVector(multiplyMatrix(t, r), {1, 0, 0, 0}), {0, 1, 0, 0});
}

TEST(Matrix, TranslateMovesAlongTheMatrixOwnAxes) {
    // The diagonal also scales w, so the translation column takes that factor as well.
    mat4 m = diagonalMatrix(2);  // scale 2, w 2
    m = translateMatrix(m, {1, 2, 3});
    // The new column 3 is m times (1,2,3,1) = 1·c0 + 2·c1 + 3·c2 + c3 = (2,4,6,2).
    EXPECT_EQ(m.c[3].x, 2.0f);
    EXPECT_EQ(m.c[3].y, 4.0f);
    EXPECT_EQ(m.c[3].z, 6.0f);
    EXPECT_EQ(m.c[3].w, 2.0f);
    EXPECT_EQ(m.c[0].x, 2.0f);  // other columns unchanged
}

TEST(Matrix, RotateIsRightHandedAboutTheNormalisedAxisAndKeepsTranslation) {
    const mat4 base = translateMatrix(diagonalMatrix(1), {4, 5, 6});
    // Counter-clockwise looking down the axis: x turns toward y about +z.
    const mat4 m = rotateMatrix(base, 1.5707964f, {0, 0, 7});
    expectNear(multiplyMatrixVector(m, {1, 0, 0, 0}), {0, 1, 0, 0});
    expectNear(multiplyMatrixVector(m, {0, 0, 1, 0}), {0, 0, 1, 0});
    // The rotation only changes the first three columns, so the translation column of base is kept
    // exactly.
    EXPECT_EQ(m.c[3], base.c[3]);
    // About +x, y turns toward z.
    expectNear(multiplyMatrixVector(rotateMatrix(diagonalMatrix(1), 1.5707964f, {1, 0, 0}), {0, 1, 0, 0}),
               {0, 0, 1, 0});
}

TEST(Matrix, LookAtMapsEyeToOriginAndCentreOntoNegativeZ) {
    const vec3 eye{1, 2, 3}, centre{1, 2, -7};
    // The centre lies 10 units along world -z from the eye, with +y up, so view space lines up
    // with world space except for the offset.
    const mat4 v = lookAtMatrix(eye, centre, {0, 1, 0});
    expectNear(transformPoint(v, eye), {0, 0, 0});
    expectNear(transformPoint(v, centre), {0, 0, -10});
    expectNear(transformPoint(v, {2, 2, 3}), {1, 0, 0});  // world +x is to the right
    expectNear(transformPoint(v, {1, 3, 3}), {0, 1, 0});
    // The bottom row stays (0,0,0,1): a view matrix is affine.
    EXPECT_EQ(v.c[0].w, 0.0f);
    EXPECT_EQ(v.c[3].w, 1.0f);
}

TEST(Matrix, PerspectiveElements) {
    const float fovy = 1.0f, aspect = 1.5f, n = 0.5f, f = 100.0f;
    // Built from fovy in radians, aspect ratio, near plane and far plane.
    const mat4 p = perspectiveMatrix(fovy, aspect, n, f);
    const float t = std::tan(fovy / 2);
    EXPECT_FLOAT_EQ(p.at(0, 0), 1 / (aspect * t));
    EXPECT_FLOAT_EQ(p.at(1, 1), 1 / t);
    EXPECT_FLOAT_EQ(p.at(2, 2), -(f + n) / (f - n));
    // The -1 copies -z_eye into w, which gives the divide by depth.
    EXPECT_EQ(p.at(2, 3), -1.0f);
    EXPECT_FLOAT_EQ(p.at(3, 2), -(2 * f * n) / (f - n));
    EXPECT_EQ(p.at(3, 3), 0.0f);
    EXPECT_EQ(p.at(1, 0), 0.0f);
    // Clip depth -1 at the near plane, 1 at the far plane.
    const vec4 atNear = multiplyMatrixVector(p, {0, 0, -n, 1});
    const vec4 atFar = multiplyMatrixVector(p, {0, 0, -f, 1});
    EXPECT_NEAR(atNear.z / atNear.w, -1.0f, kEps);
    EXPECT_NEAR(atFar.z / atFar.w, 1.0f, kEps);
}

TEST(Matrix, InverseUndoesAGeneralMatrix) {
    const mat4 m = generalMatrix();
    expectNear(multiplyMatrix(m, inverseMatrix(m)), diagonalMatrix(1));
    expectNear(multiplyMatrix(inverseMatrix(m), m), diagonalMatrix(1));
    // 1/4 and 4 are exact in binary, so the tolerance is 0.
    expectNear(inverseMatrix(diagonalMatrix(4)), diagonalMatrix(0.25f), 0);
    expectNear(transposeMatrix(transposeMatrix(m)), m, 0);
    // Transpose swaps column and row, so at(1, 2) moves to at(2, 1).
    EXPECT_EQ(transposeMatrix(m).at(1, 2), m.at(2, 1));
}

TEST(Quaternion, RotationBetweenVectors) {
    struct Case {
        vec3 start, destination;
    };
    // Lengths other than 1 on purpose: only directions count.
    const Case cases[] = {{{0, 0, 1}, {1, 0, 0}}, {{0, 0, 2}, {0, 3, 0}}, {{1, 1, 0}, {0, 0, -1}},
                          {{1, 2, 3}, {-3, 0.5f, 2}}, {{0, 1, 0}, {0, 1, 0}}, {{2, 0, 0}, {-1, 0, 0.2f}}};
    for (const Case& c : cases) {
        const quat q = rotationBetweenVectors(c.start, c.destination);
        // Whatever the input lengths, the result must be a unit quaternion.
        EXPECT_NEAR(length(q), 1.0f, 1e-4f);
        // The wider 2e-3 tolerance allows for rounding on long inputs and nearly opposite ones.
        expectNear(rotateVector(q, normalize(c.start)), normalize(c.destination), 2e-3f);
    }
    // Parallel vectors give the identity quaternion exactly, whatever their lengths.
    EXPECT_EQ(rotationBetweenVectors({0, 1, 0}, {0, 2, 0}), (quat{0, 0, 0, 1}));
}

TEST(Quaternion, OppositeVectorsTurnHalfAboutAFallbackAxis) {
    // (0,0,1) x start vanishes for start along z, so the axis is (1,0,0) x start = (0,-1,0).
    const quat alongZ = rotationBetweenVectors({0, 0, 1}, {0, 0, -1});
    EXPECT_FLOAT_EQ(alongZ.x, 0.0f);
    EXPECT_FLOAT_EQ(alongZ.y, -1.0f);
    EXPECT_FLOAT_EQ(alongZ.z, 0.0f);
    EXPECT_FLOAT_EQ(alongZ.w, -4.371139e-08f);  // cos of half a turn's half angle in floats

    // Otherwise the axis is (0,0,1) x start: (0,0,1) x (1,0,0) = (0,1,0).
    const quat alongX = rotationBetweenVectors({1, 0, 0}, {-5, 0, 0});
    // (0,1,0,0) is a half turn about +y, which carries +x onto -x.
    expectNear(alongX, {0, 1, 0, 0});
    expectNear(rotateVector(alongX, {1, 0, 0}), {-1, 0, 0});
}

TEST(Quaternion, ProductAppliesTheRightFactorFirstAndMatchesItsMatrix) {
    // a turns x onto y; b turns y toward z.
    const quat a = rotationBetweenVectors({1, 0, 0}, {0, 1, 0});
    const quat b = rotationBetweenVectors({0, 1, 0}, {0, 0.3f, 1});
    const vec3 v{0.2f, -1, 3};
    const quat ab = multiplyQuaternion(a, b);
    // ab applied to v must equal b applied first and then a.
    expectNear(rotateVector(ab, v), rotateVector(a, rotateVector(b, v)));
    // The matrix built from the product must move a point exactly as the quaternion does.
    expectNear(transformPoint(quaternionMatrix(ab), v), rotateVector(ab, v));
}
