#pragma once
#include "engine/math.h"

// The game's one view: a position with yaw and pitch (degrees), from which it keeps
// its direction vectors, view and projection matrices and the frustum-test factors.
class Camera {
public:
    static constexpr float kMaxPitch = 89.0f;       // degrees
    static constexpr float kDefaultSensitivity = 0.1f;  // degrees per pixel

    Camera(vec3 position, vec3 worldUp, float yaw, float pitch, float fov, float width, float height,
           float near, float far);

    // dx, dy: cursor movement in pixels, y growing downwards. frameTime (ms) is unused.
    void processMouse(double frameTime, double dx, double dy);
    void resize(int width, int height);
    // Moves only when some axis changes by 0.0001 or more.
    void setPosition(const vec3& p);
    // Sets yaw and pitch to the Euler angles of the rotation from +z toward the target;
    // the camera does not in general end up facing it. A target at the camera's own
    // position leaves the camera unchanged.
    void lookAt(const vec3& target);
    // Window x, y (from the bottom left) and depth in [0, 1]; no test for points behind.
    vec3 worldToScreen(const vec3& p) const;
    // 1 when the sphere lies wholly outside the view frustum, 0 otherwise (NaN: inside).
    int sphereOutsideFrustum(const vec3& centre, float radius) const;
    // Recomputes front, left, up and the view matrix from position, yaw and pitch.
    void updateVectors();

    vec3 position;
    vec3 front;
    vec3 up;
    vec3 left;
    vec3 worldUp;
    float yaw;    // degrees, from +x toward +z, not wrapped
    float pitch;  // degrees, within [-89, 89] by the mouse and lookAt
    float fov;    // degrees, vertical
    float near;
    float far;
    float aspect;
    mat4 view;
    mat4 projection;
    vec4 viewport;  // x, y, width, height in pixels
    float sphereFactorY;
    float sphereFactorX;
    float tanHalfFov;
    float mouseSensitivity = kDefaultSensitivity;
    bool input = true;

private:
    void setProjection(float width, float height);
};
