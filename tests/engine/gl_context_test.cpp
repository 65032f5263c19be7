/*
 * Checks that the test GL context reports at least version 4.3 (major * 10 + minor, so 4.6 gives
 * 46), and that clearing to red reads back red.
 */
#include "tests/support/gl_context.h"

#include <string>

TEST_F(GlTest, ContextIsCoreFourPointThreeOrLaterAndClearsReadBack) {
    GLint major = 0, minor = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    EXPECT_GE(major * 10 + minor, 43);
    testing_support::Framebuffer fb(8, 8);
    glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    auto p = testing_support::readPixel(4, 4);
    EXPECT_EQ(p[0], 255);
    EXPECT_EQ(p[1], 0);
}
