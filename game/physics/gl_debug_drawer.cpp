/*
 * Gathers Bullet's debug lines between frames and draws them as one GL_LINES batch: drawLine
 * appends two points and one colour per point, render fetches the shader once, and draw uploads
 * both arrays, draws them and empties them for the next frame.
 */
#include "game/physics/gl_debug_drawer.h"

#include "engine/shader_manager.h"

namespace {

std::array<float, 3> toFloats(const btVector3& v) { return {v.x(), v.y(), v.z()}; }

}  // namespace

GLDebugDrawer::GLDebugDrawer() : Logger("Bullet"), Object3D(vec3{0, 0, 0}, 0.0f, {}) {
    // Room for kReservedLines lines is taken up front, so the drawLine calls of a typical frame do
    // not reallocate.
    lines.reserve(kReservedLines);
    colours.reserve(2 * kReservedLines);
}

GLDebugDrawer::~GLDebugDrawer() {
    // Made on the first draw, with a context current; never made without one.
    if (vao != 0) {
        glDeleteVertexArrays(1, &vao);
        glDeleteBuffers(1, &vbo);
        glDeleteBuffers(1, &colourBuffer);
    }
}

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

void GLDebugDrawer::render(Scene& scene) {
    if (shaders.empty()) shaders.push_back(ShaderManager::getShader("bulletdebug", false));
    Object3D::render(scene);
}

void GLDebugDrawer::draw(std::shared_ptr<Shader>) {
    glDisable(GL_CULL_FACE);
    if (vao == 0) {
        glGenVertexArrays(1, &vao);
        glGenBuffers(1, &vbo);
        glGenBuffers(1, &colourBuffer);
    }
    glBindVertexArray(vao);
    // Both buffers are specified anew every frame, sized to this frame's lines.
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    // Each Line is two points of three floats, so the position attribute reads three floats per
    // vertex straight through the array; 100 lines upload 2400 bytes and draw 200 vertices.
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(lines.size() * sizeof(Line)), lines.data(),
                 GL_STREAM_DRAW);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 3 * sizeof(float), nullptr);
    glEnableVertexAttribArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, colourBuffer);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(colours.size() * sizeof(Colour)), colours.data(),
                 GL_STREAM_DRAW);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 3 * sizeof(float), nullptr);
    glEnableVertexAttribArray(1);
    glDrawArrays(GL_LINES, 0, static_cast<GLsizei>(2 * lines.size()));
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    // Emptied after every draw, so a frame in which Bullet draws nothing shows no lines; clear
    // keeps the capacity for the next frame.
    lines.clear();
    colours.clear();
}
