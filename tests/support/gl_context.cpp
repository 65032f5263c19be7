/*
 * Keeps one hidden GL 4.3 core window for the whole test process and gives its context to GL
 * tests. sharedGlWindow makes the window on first call through makeSharedWindow, then keeps either
 * the window or the reason it failed, so a failure is found once and thrown again with the same
 * text afterwards. glfwStarted catches GLFW's own error text during glfwInit. GlTest's SetUp gets
 * the context and drains stale errors; TearDown checks that the test left none, but only when
 * glContextReady shows the GL entry points were loaded.
 */
#include "tests/support/gl_context.h"

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace testing_support {

namespace {

// Filled by the error callback in glfwStarted and cleared before each glfwInit, so it holds only
// that attempt's message.
std::string glfwFailure;

GLFWwindow* makeSharedWindow(int width, int height) {
    // Checked first so that a missing display gives a readable reason rather than GLFW's.
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) throw std::runtime_error("glfwInit failed (is DISPLAY set?)");
    if (const auto started = glfwStarted(); !started) throw std::runtime_error(started.message());
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 4);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    GLFWwindow* made = glfwCreateWindow(width, height, "test", nullptr, nullptr);
    if (!made) throw std::runtime_error("glfwCreateWindow failed");
    glfwMakeContextCurrent(made);
    // The GL function pointers can only be loaded once the context is current; on failure the
    // window is destroyed before throwing.
    if (!gladLoadGL(reinterpret_cast<GLADloadfunc>(glfwGetProcAddress))) {
        glfwDestroyWindow(made);
        throw std::runtime_error("gladLoadGL failed");
    }
    // Byte alignment lets rows of any width be packed without padding: a 3-pixel RGB row is 9
    // bytes, not 12.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    return made;
}

GLFWwindow* window = nullptr;
std::string failure;  // why the window could not be made; every later test is told the same

}  // namespace

::testing::AssertionResult glfwStarted() {
    glfwFailure.clear();
    // The previous callback is put back right after glfwInit, so the capture covers only this
    // call.
    const GLFWerrorfun previous = glfwSetErrorCallback([](int, const char* description) { glfwFailure = description; });
    const bool started = glfwInit();
    glfwSetErrorCallback(previous);
    if (started) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "glfwInit failed: " << glfwFailure;
}

GLFWwindow* sharedGlWindow(int width, int height) {
    // An empty failure means no attempt has failed yet; once it is set, no new attempt is made.
    if (!window && failure.empty()) {
        try {
            window = makeSharedWindow(width, height);
        } catch (const std::exception& e) {
            failure = e.what();
        }
    }
    if (!window) throw std::runtime_error(failure);
    // Made current again on every call, so the caller always gets this context current.
    glfwMakeContextCurrent(window);
    return window;
}

bool glContextReady() {
    return window != nullptr;
}

std::vector<std::uint8_t> readPixels(int x, int y, int width, int height) {
    // Four bytes per pixel: a 2 x 3 region takes 24 bytes.
    std::vector<std::uint8_t> pixels(static_cast<size_t>(width) * height * 4);
    // Set again because a test may have changed the pack alignment since creation.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

std::array<std::uint8_t, 4> readPixel(int x, int y) {
    auto p = readPixels(x, y, 1, 1);
    return {p[0], p[1], p[2], p[3]};
}

Framebuffer::Framebuffer(int width, int height) : width_(width), height_(height) {
    glGenFramebuffers(1, &fbo_);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    glGenRenderbuffers(1, &colour_);
    glBindRenderbuffer(GL_RENDERBUFFER, colour_);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour_);
    glGenRenderbuffers(1, &depth_);
    glBindRenderbuffer(GL_RENDERBUFFER, depth_);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth_);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        throw std::runtime_error("test framebuffer incomplete");
    // bind also sets the viewport to this framebuffer's size.
    bind();
}

Framebuffer::~Framebuffer() {
    // Unbinds first so that later drawing goes to the default framebuffer.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteRenderbuffers(1, &colour_);
    glDeleteRenderbuffers(1, &depth_);
    glDeleteFramebuffers(1, &fbo_);
}

void Framebuffer::bind() const {
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    glViewport(0, 0, width_, height_);
}

}  // namespace testing_support

void GlTest::SetUp() {
    testing_support::sharedGlWindow();
    // glGetError returns one flag per call, so it is called until none are left; TearDown then
    // sees only errors that the test made.
    while (glGetError() != GL_NO_ERROR) {
    }
}

void GlTest::TearDown() {
    // Without a context (no display) the GL entry points were never loaded.
    if (!testing_support::glContextReady()) return;
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << "GL error left by the test";
}
