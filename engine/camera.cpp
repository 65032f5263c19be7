/*
 * Keeps a camera's derived state in step with its position, yaw and pitch. Every method that
 * changes the view ends in updateVectors, which rebuilds front, left, up and the view matrix.
 * setProjection, called by the constructor and resize, recomputes aspect, projection, viewport and
 * the three factors that sphereOutsideFrustum reads. worldToScreen and sphereOutsideFrustum only
 * read this state, so they are correct only after those updates have run.
 */
#include "engine/camera.h"

#include <algorithm>
#include <cmath>

#include "engine/matrix.h"

namespace {
// setPosition ignores moves below this on every axis (world units).
constexpr double kMinMove = 0.0001;
}  // namespace

Camera::Camera(vec3 position, vec3 worldUp, float yaw, float pitch, float fov, float width,
               float height, float near, float far)
    : position(position), worldUp(worldUp), yaw(yaw), pitch(pitch), fov(fov), near(near), far(far) {
    // Whole pixels, as the window reports them.
    setProjection(static_cast<float>(static_cast<int>(width)), static_cast<float>(static_cast<int>(height)));
    updateVectors();
}

void Camera::setProjection(float width, float height) {
    aspect = width / height;
    // fov is the full vertical angle in degrees; halfFov is in radians. The matrix gets the whole
    // angle back, and the frustum factors use the half.
    const float halfFov = fov * kDegToRad * 0.5f;
    projection = perspectiveMatrix(halfFov * 2.0f, aspect, near, far);
    viewport = {0, 0, width, height};
    tanHalfFov = std::tan(halfFov);
    // A sphere of radius r touches a side plane whose half-angle is a once its centre is r /
    // cos(a) off the axis. With fov 90 this factor is 1 / cos 45° ≈ 1.414; with aspect 2 the
    // horizontal half-angle is atan(2) ≈ 63.4°, so sphereFactorX ≈ 2.236.
    sphereFactorY = 1.0f / std::cos(halfFov);
    sphereFactorX = 1.0f / std::cos(std::atan(aspect * tanHalfFov));
}

void Camera::updateVectors() {
    const float yawRad = yaw * kDegToRad;
    const float pitchRad = pitch * kDegToRad;
    // Yaw 0 and pitch 0 give front (1, 0, 0); yaw 90 gives +z. The ±89 pitch limit keeps front off
    // a vertical worldUp, where the cross product below would vanish.
    front = normalize(vec3{std::cos(yawRad) * std::cos(pitchRad), std::sin(pitchRad),
                           std::sin(yawRad) * std::cos(pitchRad)});
    left = normalize(cross(worldUp, front));
    up = normalize(cross(front, left));
    view = lookAtMatrix(position, position + front, worldUp);
}

void Camera::processMouse(double /*frameTime*/, double dx, double dy) {
    // With input off, or with no movement, nothing is recomputed. At sensitivity 0.1, dx 10 turns
    // yaw by +1 degree, and a downward dy lowers pitch.
    if (!input || (dx == 0 && dy == 0)) return;
    yaw = static_cast<float>(yaw + mouseSensitivity * dx);
    pitch = static_cast<float>(pitch - mouseSensitivity * dy);
    pitch = std::clamp(pitch, -kMaxPitch, kMaxPitch);
    updateVectors();
}

void Camera::resize(int width, int height) {
    setProjection(static_cast<float>(width), static_cast<float>(height));
    updateVectors();
}

void Camera::setPosition(const vec3& p) {
    const float dx = position.x - p.x;
    const float dy = position.y - p.y;
    const float dz = position.z - p.z;
    // Each call compares against the stored position, so a point moving 0.00005 per call never
    // moves the camera.
    if (std::fabs(double{dx}) < kMinMove && std::fabs(double{dy}) < kMinMove &&
        std::fabs(double{dz}) < kMinMove)
        return;
    position = p;
    updateVectors();
}

void Camera::lookAt(const vec3& target) {
    const vec3 v = target - position;
    // A zero (or non-finite) direction has no rotation; NaN angles would stick for the run.
    const float lengthSq = dot(v, v);
    if (!(lengthSq > 0) || !std::isfinite(lengthSq)) return;

    // q1 turns +z onto the direction; q2 then turns the image of +y onto the current up, so the
    // combined rotation keeps the roll the camera had.
    const quat q1 = rotationBetweenVectors({0, 0, 1}, v);
    const vec3 u = rotateVector(q1, {0, 1, 0});
    const quat q2 = rotationBetweenVectors(u, up);
    const quat q = multiplyQuaternion(q2, q1);

    // Euler angles of q: pitch about x, yaw about y (measured from +z).
    const float py = 2.0f * (q.y * q.z + q.w * q.x);
    const float px = q.w * q.w - q.x * q.x - q.y * q.y + q.z * q.z;
    // When both terms are +0, pitch is taken from q.x and q.w as twice the half-angle instead.
    const bool bothPositiveZero = py == 0 && px == 0 && !std::signbit(py) && !std::signbit(px);
    pitch = bothPositiveZero ? kRadToDeg * 2.0f * std::atan2(q.x, q.w) : kRadToDeg * std::atan2(py, px);
    // Rounding can push the sine just past ±1, and asin would then return NaN.
    yaw = -kRadToDeg * std::asin(std::clamp(-2.0f * (q.x * q.z - q.w * q.y), -1.0f, 1.0f));

    pitch = std::clamp(pitch, -kMaxPitch, kMaxPitch);
    updateVectors();
}

vec3 Camera::worldToScreen(const vec3& p) const {
    // Clip coordinates are divided by w to give [-1, 1] on each axis, which is then mapped onto
    // the viewport. For example, x 0 on an 800-pixel viewport gives pixel 400.
    const vec4 c = multiplyMatrixVector(projection, multiplyMatrixVector(view, {p.x, p.y, p.z, 1.0f}));
    const vec3 n = c.xyz() / c.w;
    return {(n.x * 0.5f + 0.5f) * viewport.z + viewport.x, (n.y * 0.5f + 0.5f) * viewport.w + viewport.y,
            n.z * 0.5f + 0.5f};
}

int Camera::sphereOutsideFrustum(const vec3& centre, float radius) const {
    // Radar test: distances along the view axes against the frustum at that depth.
    // Strict comparisons: touching is inside, and NaN compares false (inside).
    const vec3 v = centre - position;

    const float z = dot(v, front);
    // The near and far planes are pushed out by the radius.
    if (z > far + radius || z < near - radius) return 1;

    const float x = dot(v, left);
    // The frustum's half-width at depth z is z·tan(halfFov)·aspect. With fov 90, aspect 1, z 10
    // and radius 1: limitY = 1.414 + 10 = 11.414.
    const float limitX = radius * sphereFactorX + z * tanHalfFov * aspect;
    if (x > limitX || x < -limitX) return 1;

    const float y = dot(v, up);
    const float limitY = radius * sphereFactorY + z * tanHalfFov;
    if (y > limitY || y < -limitY) return 1;

    return 0;
}
