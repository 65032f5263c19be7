// Window sizes beyond what GL and X can hold, and X protocol errors: refused or logged,
// never the end of the process.
#include "engine/window.h"

#include <memory>
#include <string>

#include <glad/gl.h>  // before GLFW, which would bring the system GL header

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include "engine/camera.h"
#include "engine/x_errors.h"
#include "tests/support/gl_context.h"
#include "tests/support/log_capture.h"

// Xlib names its window type Window, like our class.
#define Window XWindow
#include <X11/Xlib.h>
#undef Window

// From GLFW's native header, which would also want the XRandR headers.
extern "C" Display* glfwGetX11Display(void);
extern "C" XWindow glfwGetX11Window(GLFWwindow* window);

namespace {

int occurrences(const std::string& text, const std::string& part) {
    int n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

class WindowLimitsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(testing_support::glfwStarted()); }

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

// A fault that repeats on every frame gives one line, and its count comes later.
TEST_F(WindowLimitsTest, ARepeatedXErrorIsLoggedOnceWithItsCount) {
    testing_support::LogCapture log{"Window"};
    ::Window window(&camera, 320, 240, "x errors", -1, 60, false);
    Display* display = glfwGetX11Display();
    ASSERT_NE(display, nullptr);
    for (int i = 0; i < 50; ++i) XDestroyWindow(display, 0x7ffffff1);
    XSync(display, 0);
    XDestroyWindow(display, 0x7ffffff2);  // another resource is another error
    XSync(display, 0);
    EXPECT_EQ(occurrences(log.text(), "on resource 0x7ffffff1"), 1) << log.text();
    EXPECT_EQ(occurrences(log.text(), "on resource 0x7ffffff2"), 1) << log.text();
    x_errors::reportRepeats(true);
    EXPECT_TRUE(log.contains("X error 3 (BadWindow (invalid Window parameter)) in request 4.0 on resource "
                             "0x7ffffff1 repeated 49 times"))
        << log.text();
    EXPECT_FALSE(log.contains("0x7ffffff2 repeated")) << log.text();
    // Counted again from there: nothing new, nothing told.
    x_errors::reportRepeats(true);
    EXPECT_EQ(occurrences(log.text(), "repeated"), 1) << log.text();
}

// A script's `xdotool windowclose` destroys the window from another connection: the
// window then closes as if asked, and its requests failing on every frame add no lines.
TEST_F(WindowLimitsTest, AWindowDestroyedByAnotherClientCloses) {
    testing_support::LogCapture log{"Window"};
    auto window = std::make_unique<::Window>(&camera, 320, 240, "destroyed", -1, 60, false);
    Display* other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    XDestroyWindow(other, glfwGetX11Window(window->getGlfwWindow()));
    XSync(other, 0);
    XCloseDisplay(other);
    for (int frame = 0; frame < 200 && window->isOpen(); ++frame) window->renderFrame(16);
    EXPECT_FALSE(window->isOpen());
    EXPECT_TRUE(log.contains("Window|info|The window was destroyed from outside; closing")) << log.text();
    const int lines = occurrences(log.text(), "\n");
    for (int frame = 0; frame < 50; ++frame) window->renderFrame(16);
    EXPECT_EQ(occurrences(log.text(), "\n"), lines) << log.text();
    window.reset();  // and it goes without ending the process
}

}  // namespace
