/*
 * Unit tests for the engine's Camera, each building a fresh camera and reading its public fields
 * (front, yaw, pitch, view, projection, frustum factors) straight after a call. The expected
 * values therefore rely on those fields being recomputed inside the call itself, not later. To
 * show that a call did not rebuild the view, tests first write position directly so the stored
 * view goes stale, then compare matrices exactly. Culling cases are sized against originCamera's
 * numbers, so changing its field of view, size or clip planes moves every case.
 */
#include "engine/camera.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "engine/matrix.h"

namespace {

constexpr float kEps = 1e-6f;
constexpr float kAngleEps = 0.05f;  // degrees

// Compares within a tolerance, since directions come out of trigonometry and are never exact.
void expectNear(vec3 actual, vec3 expected, float eps = kEps) {
    EXPECT_NEAR(actual.x, expected.x, eps);
    EXPECT_NEAR(actual.y, expected.y, eps);
    EXPECT_NEAR(actual.z, expected.z, eps);
}

// Exact element equality: any recomputation, even to the same values within rounding, is meant to
// fail this.
void expectSameMatrix(const mat4& a, const mat4& b) {
    for (int i = 0; i < 16; ++i) EXPECT_EQ(a.data()[i], b.data()[i]) << "element " << i;
}

// The program's camera: looking along -z from (0, 1, 3).
Camera gameCamera(float width = 1280, float height = 720) {
    return Camera({0, 1, 3}, {0, 1, 0}, -90, 0, 45, width, height, 0.01f, 1000);
}

// 800 by 400 gives aspect 2 with a 60 degree vertical field of view, near 0.1 and far 100; the
// culling tests below are worked out from these.
Camera originCamera() { return Camera({0, 0, 0}, {0, 1, 0}, -90, 0, 60, 800, 400, 0.1f, 100); }

}  // namespace

TEST(Camera, ConstructionAtYawMinus90LooksAlongNegativeZ) {
    const Camera c = gameCamera();
    expectNear(c.front, {0, 0, -1});
    expectNear(c.left, {-1, 0, 0});
    expectNear(c.up, {0, 1, 0});
    EXPECT_EQ(c.mouseSensitivity, 0.1f);
    EXPECT_TRUE(c.input);
    // The view puts the eye at the origin.
    const vec4 eye = multiplyMatrixVector(c.view, {0, 1, 3, 1});
    expectNear(eye.xyz(), {0, 0, 0}, 1e-5f);
}

TEST(Camera, ProjectionViewportAndFrustumFactors) {
    struct Case {
        float fov, width, height;
        float aspect;  // width and height truncated to whole pixels first
    };
    const Case cases[] = {{45, 1280, 720, 1280.0f / 720.0f}, {90, 800.9f, 600.7f, 800.0f / 600.0f},
                          {60, 300, 900, 300.0f / 900.0f}};
    for (const Case& k : cases) {
        const float n = 0.01f, f = 1000;
        const Camera c({0, 0, 0}, {0, 1, 0}, -90, 0, k.fov, k.width, k.height, n, f);
        // Half the vertical field of view in radians (0.017453292 is pi / 180); the expected
        // entries follow the usual OpenGL perspective matrix.
        const float half = k.fov * 0.017453292f * 0.5f;
        const float t = std::tan(half);
        EXPECT_FLOAT_EQ(c.aspect, k.aspect);
        EXPECT_FLOAT_EQ(c.projection.at(0, 0), 1 / (k.aspect * t));
        EXPECT_FLOAT_EQ(c.projection.at(1, 1), 1 / t);
        EXPECT_FLOAT_EQ(c.projection.at(2, 2), -(f + n) / (f - n));
        EXPECT_EQ(c.projection.at(2, 3), -1.0f);
        EXPECT_FLOAT_EQ(c.projection.at(3, 2), -(2 * f * n) / (f - n));
        EXPECT_EQ(c.projection.at(3, 3), 0.0f);
        EXPECT_EQ(c.viewport, (vec4{0, 0, std::floor(k.width), std::floor(k.height)}));
        EXPECT_FLOAT_EQ(c.tanHalfFov, t);
        // The side-plane factors: a sphere touches a plane of half angle a when its offset reaches
        // r / cos(a), and the horizontal half angle is atan(aspect * tan(half)).
        EXPECT_FLOAT_EQ(c.sphereFactorY, 1 / std::cos(half));
        EXPECT_FLOAT_EQ(c.sphereFactorX, 1 / std::cos(std::atan(k.aspect * t)));
    }
}

TEST(Camera, ResizeRecomputesProjectionFromTheSameFieldOfView) {
    Camera c = gameCamera();
    const float yScale = c.projection.at(1, 1);
    c.resize(500, 1000);
    EXPECT_FLOAT_EQ(c.aspect, 0.5f);
    EXPECT_EQ(c.viewport, (vec4{0, 0, 500, 1000}));
    // The vertical scale depends only on the field of view, so it survives the resize; the
    // horizontal scale is yScale / aspect, here twice yScale at aspect 0.5.
    EXPECT_FLOAT_EQ(c.projection.at(1, 1), yScale);
    EXPECT_FLOAT_EQ(c.projection.at(0, 0), yScale / 0.5f);
    EXPECT_FLOAT_EQ(c.sphereFactorX, 1 / std::cos(std::atan(0.5f * c.tanHalfFov)));
}

TEST(Camera, MouseTurnsAndClampsPitch) {
    struct Case {
        double dx, dy;
        float yaw, pitch;
    };
    // Expected angles are the delta times the default sensitivity 0.1, with no factor from the
    // first argument: dx 10 gives yaw -90 + 1, dy -50 gives pitch +5, and dx 3600 gives -90 + 360
    // = 270.
    const Case cases[] = {
        {10, 0, -89, 0},         // right turns right
        {-10, 0, -91, 0},        //
        {0, -50, -90, 5},        // up raises the view
        {0, 10000, -90, -89},    // clamped, not -1000
        {0, -10000, -90, 89},    //
        {3600, 0, 270, 0},       // yaw is not wrapped
    };
    for (const Case& k : cases) {
        Camera c = gameCamera();
        c.processMouse(16, k.dx, k.dy);
        EXPECT_NEAR(c.yaw, k.yaw, 1e-4f) << k.dx << "," << k.dy;
        EXPECT_NEAR(c.pitch, k.pitch, 1e-4f) << k.dx << "," << k.dy;
    }
    Camera c = gameCamera();
    c.processMouse(16, 100, 0);
    EXPECT_GT(c.front.x, 0.0f);  // facing -z, turning right looks toward +x
    c.mouseSensitivity = 0.5f;
    // Pitch is still 0 after the sideways turn, so -20 at sensitivity 0.5 lands on exactly 10.
    c.processMouse(16, 0, -20);
    EXPECT_NEAR(c.pitch, 10.0f, 1e-4f);
}

TEST(Camera, MouseIgnoredWhenStillOrInputOff) {
    Camera c = gameCamera();
    // Moving the eye directly leaves a stale view: a recomputation would show.
    c.position = {5, 5, 5};
    const mat4 stale = c.view;
    c.processMouse(16, 0, 0);
    expectSameMatrix(c.view, stale);
    EXPECT_EQ(c.yaw, -90.0f);

    c.input = false;
    c.processMouse(16, 40, -30);
    expectSameMatrix(c.view, stale);
    EXPECT_EQ(c.yaw, -90.0f);
    EXPECT_EQ(c.pitch, 0.0f);
}

// Each axis here moves 0.00005, under the threshold, so neither position nor view changes; the
// next move of 0.0002 in z is taken and shifts the view's translation column.
TEST(Camera, SetPositionSkipsMovesBelowATenThousandth) {
    Camera c = gameCamera();
    const mat4 before = c.view;
    c.setPosition({0.00005f, 1.00005f, 3.00005f});
    EXPECT_EQ(c.position, (vec3{0, 1, 3}));
    expectSameMatrix(c.view, before);

    c.setPosition({0, 1, 3.0002f});
    EXPECT_EQ(c.position, (vec3{0, 1, 3.0002f}));
    EXPECT_NE(c.view.c[3].z, before.c[3].z);
}

TEST(Camera, SphereOutsideFrustum) {
    // Camera at the origin looking along -z; aspect 2, so the frustum is wider than tall.
    const Camera c = originCamera();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        vec3 centre;
        float radius;
        int outside;
    };
    // With far at 100: a unit sphere at -100.5 still crosses the far plane, one at -101.5 does
    // not, and radius 2 at -102 just reaches it. Horizontally tan of the half angle is 2 * tan 30
    // = 1.155, so the edge at depth 10 is about 11.5: x 9 is inside, -13 outside; vertically it is
    // about 5.8, so y 7 is outside. NaN inputs are never culled.
    const Case cases[] = {
        {"ahead", {0, 0, -10}, 1, 0},
        {"2 behind", {0, 0, 2}, 1, 1},
        {"around the eye", {0, 0, 0.5f}, 1, 0},
        {"half beyond far", {0, 0, -100.5f}, 1, 0},
        {"1.5 beyond far", {0, 0, -101.5f}, 1, 1},
        {"touching far", {0, 0, -102}, 2, 0},
        {"wide in x", {9, 0, -10}, 0.1f, 0},  // inside only with the aspect
        {"too wide in x", {-13, 0, -10}, 0.1f, 1},
        {"that high", {0, 7, -10}, 0.1f, 1},
        {"that low", {0, -7, -10}, 0.1f, 1},
        {"NaN centre", {nan, 0, 0}, 1, 0},
        {"NaN radius", {0, 0, 50}, nan, 0},
    };
    for (const Case& k : cases) EXPECT_EQ(c.sphereOutsideFrustum(k.centre, k.radius), k.outside) << k.what;
}

TEST(Camera, SphereTouchingTheSidePlanesIsInside) {
    // Geometry in double: a sphere at depth z is tangent to a side plane of half angle a
    // when its offset is z tan(a) + r / cos(a).
    const Camera c = originCamera();
    // Worked numbers: halfY 30 degrees, halfX = atan(1.155) = 49.1 degrees, edgeX = 11.547 + 2 /
    // 0.655 = 14.60, edgeY = 5.774 + 2 / 0.866 = 8.08; 0.999 and 1.001 of each bracket the tangent
    // point.
    const double z = 10, r = 2;
    const double halfY = 60 * M_PI / 360, halfX = std::atan(2 * std::tan(halfY));
    const double edgeX = z * std::tan(halfX) + r / std::cos(halfX);
    const double edgeY = z * std::tan(halfY) + r / std::cos(halfY);
    for (double s : {-1.0, 1.0}) {
        const auto atX = [&](double f) { return vec3{float(s * edgeX * f), 0, -float(z)}; };
        const auto atY = [&](double f) { return vec3{0, float(s * edgeY * f), -float(z)}; };
        EXPECT_EQ(c.sphereOutsideFrustum(atX(0.999), float(r)), 0);
        EXPECT_EQ(c.sphereOutsideFrustum(atX(1.001), float(r)), 1);
        EXPECT_EQ(c.sphereOutsideFrustum(atY(0.999), float(r)), 0);
        EXPECT_EQ(c.sphereOutsideFrustum(atY(1.001), float(r)), 1);
    }
    // Near plane: a sphere just reaching it is inside, one short of it outside.
    EXPECT_EQ(c.sphereOutsideFrustum({0, 0, 0.7f}, 0.85f), 0);
    EXPECT_EQ(c.sphereOutsideFrustum({0, 0, 0.7f}, 0.75f), 1);
}

TEST(Camera, LookAtTakesTheEulerAnglesOfTheRotation) {
    struct Case {
        vec3 target;
        float yaw, pitch;
        vec3 front;
    };
    // Each expected front is (cos yaw cos pitch, sin pitch, sin yaw cos pitch) of the expected
    // angles, not the direction of the target: aiming at +z gives yaw 0 and a front along +x.
    const Case cases[] = {
        {{0, 0, 1}, 0, 0, {1, 0, 0}},
        {{1, 0, 0}, -90, 0, {0, 0, -1}},
        {{-1, 0, 0}, 90, 0, {0, 0, 1}},
        // Opposite to +z: the half-turn about -y gives pitch -180, clamped to -89.
        {{0, 0, -1}, 0, -89, {std::cos(89 * 0.017453292f), -std::sin(89 * 0.017453292f), 0}},
    };
    for (const Case& k : cases) {
        Camera c = originCamera();
        c.lookAt(k.target);
        EXPECT_NEAR(c.yaw, k.yaw, kAngleEps) << k.target.x << "," << k.target.y << "," << k.target.z;
        EXPECT_NEAR(c.pitch, k.pitch, kAngleEps) << k.target.x << "," << k.target.y << "," << k.target.z;
        expectNear(c.front, k.front, 1e-3f);
    }
}

TEST(Camera, LookAtItsOwnPositionLeavesTheCameraUnchanged) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // gameCamera sits at (0, 1, 3), so the first target has no direction; the mouse turn first
    // moves the angles away from their defaults so an unwanted reset would show.
    for (vec3 target : {vec3{0, 1, 3}, vec3{nan, 0, 0}}) {
        Camera c = gameCamera();
        c.processMouse(0, 30, 20);
        const Camera before = c;
        c.lookAt(target);
        EXPECT_EQ(c.yaw, before.yaw);
        EXPECT_EQ(c.pitch, before.pitch);
        EXPECT_EQ(c.front, before.front);
        expectSameMatrix(c.view, before.view);
    }
}

TEST(Camera, WorldToScreen) {
    Camera c = gameCamera(1280, 720);
    // On the axis, 10 ahead of the eye at (0, 1, 3), so it projects to the middle of the 1280 by
    // 720 viewport.
    const vec3 centre = c.worldToScreen({0, 1, -7});
    EXPECT_NEAR(centre.x, 640.0f, 1e-3f);
    EXPECT_NEAR(centre.y, 360.0f, 1e-3f);
    EXPECT_GT(centre.z, 0.0f);
    EXPECT_LT(centre.z, 1.0f);
    // Window y counts from the bottom: a point above the axis is above the centre.
    EXPECT_GT(c.worldToScreen({0, 2, -7}).y, 360.0f);
    EXPECT_GT(c.worldToScreen({1, 1, -7}).x, 640.0f);
    // Depth 0 at the near plane, 1 at the far plane.
    EXPECT_NEAR(c.worldToScreen({0, 1, 3 - 0.01f}).z, 0.0f, 1e-3f);
    EXPECT_NEAR(c.worldToScreen({0, 1, 3 - 1000}).z, 1.0f, 1e-5f);
}
