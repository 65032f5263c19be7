#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include <glad/gl.h>
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

namespace testing_support {

// glfwInit, failing with GLFW's own reason (such as "X11: Failed to open display :90").
::testing::AssertionResult glfwStarted();

// One hidden 4.3 core window per test process, made current on first use.
// Requires DISPLAY (scripts/test runs everything under a private Xvfb); without one, or
// when the window cannot be made, it throws, and again with the same text on every call.
GLFWwindow* sharedGlWindow(int width = 256, int height = 256);
// Whether the shared window exists, so GL may be called.
bool glContextReady();

// RGBA8 pixels of the bound read framebuffer, row 0 at the bottom (GL order).
std::vector<std::uint8_t> readPixels(int x, int y, int width, int height);
std::array<std::uint8_t, 4> readPixel(int x, int y);

// An offscreen RGBA8 framebuffer with depth, bound while it lives.
class Framebuffer {
public:
    Framebuffer(int width, int height);
    ~Framebuffer();
    Framebuffer(const Framebuffer&) = delete;
    Framebuffer& operator=(const Framebuffer&) = delete;
    void bind() const;
    int width() const { return width_; }
    int height() const { return height_; }

private:
    int width_, height_;
    GLuint fbo_ = 0, colour_ = 0, depth_ = 0;
};

}  // namespace testing_support

// Base fixture for tests that need a current GL context. Without one, SetUp throws and
// the test fails with the reason as its one message.
class GlTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};
