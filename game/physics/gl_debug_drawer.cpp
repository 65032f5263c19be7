#include "game/physics/gl_debug_drawer.h"

namespace {

std::array<float, 3> toFloats(const btVector3& v) { return {v.x(), v.y(), v.z()}; }

}  // namespace

GLDebugDrawer::GLDebugDrawer() : Logger("Bullet") {
    lines.reserve(kReservedLines);
    colours.reserve(2 * kReservedLines);
}

GLDebugDrawer::~GLDebugDrawer() = default;

void GLDebugDrawer::drawLine(const btVector3& from, const btVector3& to, const btVector3& colour) {
    lines.push_back({toFloats(from), toFloats(to)});
    const Colour c = toFloats(colour);
    colours.push_back(c);
    colours.push_back(c);
}

void GLDebugDrawer::reportErrorWarning(const char* text) { logger->error("{}", text); }

void GLDebugDrawer::setDebugMode(int mode) {
    logger->info("Setting Debug Mode to {}", mode);
    debugMode = mode;
}
