#pragma once
#include <array>
#include <vector>

#include <btBulletDynamicsCommon.h>

#include "engine/logger.h"
#include "engine/object3d.h"

// Collects the lines Bullet draws for its debug view and draws them through the
// scene in world coordinates with the shader "bulletdebug". The shader and the GL
// objects are made on the first render, so a world (which always makes a drawer)
// needs no GL context.
class GLDebugDrawer : public btIDebugDraw, public Logger, public Object3D {
public:
    // Bullet draws about this many lines in a typical frame; more are kept too.
    static constexpr std::size_t kReservedLines = 10000;

    struct Line {
        std::array<float, 3> from;
        std::array<float, 3> to;
    };
    using Colour = std::array<float, 3>;

    GLDebugDrawer();
    ~GLDebugDrawer() override;

    void drawLine(const btVector3& from, const btVector3& to, const btVector3& colour) override;
    void drawContactPoint(const btVector3&, const btVector3&, btScalar, int, const btVector3&) override {}
    // Bullet's problem reports go to the log at the error level.
    void reportErrorWarning(const char* text) override;
    void draw3dText(const btVector3&, const char*) override {}
    void setDebugMode(int mode) override;
    int getDebugMode() const override { return debugMode; }

    // Fetches the shader on first use, then draws as every Object3D does.
    void render(Scene& scene) override;
    // Draws the lines collected since the last draw, then forgets them.
    void draw(std::shared_ptr<Shader> shader) override;

    int debugMode = 0;
    GLuint colourBuffer = 0;  // per-vertex colours; the line points go to Object3D::vbo
    // In the order Bullet drew them; emptied by each draw.
    std::vector<Line> lines;
    // One per vertex (two per line), so the colour attribute lines up with the points.
    std::vector<Colour> colours;
};
