// Window sizes beyond what GL and X can hold, and X protocol errors: refused or logged,
// never the end of the process.
#include "engine/window.h"

#include <string>

#include <glad/gl.h>  // before GLFW, which would bring the system GL header

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include "engine/camera.h"
#include "tests/support/log_capture.h"

// Xlib names its window type Window, like our class.
#define Window XWindow
#include <X11/Xlib.h>
#undef Window

// From GLFW's native header, which would also want the XRandR headers.
extern "C" Display* glfwGetX11Display(void);

namespace {

class WindowLimitsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(glfwInit()); }

    Camera camera{{0, 1, 3}, {0, 1, 0}, -90, 0, 60, 320, 240, 0.01f, 1000};
};

TEST_F(WindowLimitsTest, SizesBeyondTheLimitAreRefusedBeforeCreation) {
    const std::pair<int, int> sizes[] = {
        {::Window::kMaxSize + 1, 240}, {320, 40000}, {40000, 40000}, {2147483647, 2147483647}};
    for (const auto& [w, h] : sizes) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        testing_support::LogCapture log{"Window"};
        try {
            ::Window window(&camera, w, h, "too large", -1, 60, false);
            ADD_FAILURE() << "created";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Failed to create GLFW Window!");
        }
        EXPECT_TRUE(log.contains("Window|error|(65540): Invalid window size " + std::to_string(w) + "x" +
                                 std::to_string(h)))
            << log.text();
    }
}

// An X error that Xlib's default handler would end the process with is one line.
TEST_F(WindowLimitsTest, XErrorsAreLoggedAndTheProcessGoesOn) {
    testing_support::LogCapture log{"Window"};
    ::Window window(&camera, 320, 240, "x errors", -1, 60, false);
    Display* display = glfwGetX11Display();
    ASSERT_NE(display, nullptr);
    XDestroyWindow(display, 0x7ffffff0);  // no such window: BadWindow
    XSync(display, 0);
    EXPECT_TRUE(log.contains("Window|error|X error 3 (BadWindow")) << log.text();
    EXPECT_TRUE(log.contains("on resource 0x7ffffff0")) << log.text();
    window.renderFrame(16);
    EXPECT_TRUE(window.isOpen());
}

}  // namespace
