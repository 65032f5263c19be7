/*
 * Tests the engine's Window over a real GLFW window and X display. The tests cover callback tables
 * and their ids, key callbacks and the exceptions they throw, and the order in which renderFrame
 * runs frame callbacks, turns the camera, draws the scene and draws overlay widgets. Further tests
 * cover resizing, mouse look and captured cursors, gamma ramps, monitor choice, the clipboard and
 * GL debug message logging. The binary is linked so that a few GLFW and GLAD functions pass
 * through wrappers defined here, which record destroyed GLFW windows, count X-window lookups of
 * them and can make the GL loader fail. WindowTest copies the "Window" logger's output into a
 * string for the tests to search, and WindowPointerTest and WindowGammaTest give each test an X
 * server of its own, restoring DISPLAY afterwards.
 */
#include "engine/window.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <glad/gl.h>  // before GLFW, which would bring the system GL header

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include "engine/camera.h"
#include "engine/scene.h"
#include "engine/x_errors.h"
#include "tests/support/game_process.h"
#include "tests/support/gl_context.h"

// The sanitizers do not see into GLFW's memory: this binary is linked with these
// wrappers in place of the real functions (tests/CMakeLists.txt), which tell when the
// X window of a GLFW window that was destroyed is looked up, and can fail the GL loader.
namespace {
// Addresses passed to glfwDestroyWindow, kept until glfwCreateWindow returns the same address
// again.
std::set<GLFWwindow*> destroyedWindows;
// Lookups of an X window for an address in destroyedWindows; a test resets it to 0 and expects it
// to stay there.
int lookupsOfDestroyedWindows = 0;
// When true, the wrapped GLAD loader reports failure without loading anything.
bool failGlLoader = false;
}  // namespace

extern "C" {
// The linker's wrap option resolves the __real_ names to the library functions themselves.
GLFWwindow* __real_glfwCreateWindow(int width, int height, const char* title, GLFWmonitor* monitor,
                                    GLFWwindow* share);
void __real_glfwDestroyWindow(GLFWwindow* window);
unsigned long __real_glfwGetX11Window(GLFWwindow* window);
int __real_gladLoadGL(GLADloadfunc load);

GLFWwindow* __wrap_glfwCreateWindow(int width, int height, const char* title, GLFWmonitor* monitor,
                                    GLFWwindow* share) {
    GLFWwindow* made = __real_glfwCreateWindow(width, height, title, monitor, share);
    destroyedWindows.erase(made);  // the address may be reused
    return made;
}
void __wrap_glfwDestroyWindow(GLFWwindow* window) {
    __real_glfwDestroyWindow(window);
    // Recorded after the real call; a null window is not recorded.
    if (window) destroyedWindows.insert(window);
}
unsigned long __wrap_glfwGetX11Window(GLFWwindow* window) {
    // The real function is never called with a destroyed window's pointer; the lookup is counted
    // and 0 is returned instead.
    if (destroyedWindows.count(window)) {
        ++lookupsOfDestroyedWindows;
        return 0;
    }
    return __real_glfwGetX11Window(window);
}
int __wrap_gladLoadGL(GLADloadfunc load) {
    // A result of 0 makes the window's constructor see a failed load, as used in
    // StopsWatchingTheXWindowBeforeDestroyingIt.
    return failGlLoader ? 0 : __real_gladLoadGL(load);
}
}

namespace {

// Window and camera size used by most tests, with an aspect of 4:3.
constexpr int kWidth = 320, kHeight = 240;

// Records what the window asks of it, and what the GL state was while it drew.
class RecordingWidget final : public Widget {
public:
    RecordingWidget(std::vector<std::string>& events, std::string name)
        : events(events), name(std::move(name)) {}

    void draw(const mat4& projection, float gamma) override {
        events.push_back(name);
        lastProjection = projection;
        lastGamma = gamma;
        // GL state is captured while the overlay draws, so tests can check what renderFrame set
        // for overlays.
        depthTestOn = glIsEnabled(GL_DEPTH_TEST);
        cullFaceOn = glIsEnabled(GL_CULL_FACE);
        // Pixel (1, 1) shows what was drawn before the overlays, here the cleared frame.
        pixel = testing_support::readPixel(1, 1);
        // Runs after the recording, so a hook that changes the window's widgets does so in the
        // middle of a draw.
        if (onDraw) onDraw();
    }
    void resize(float w, float h) override { sizes.push_back({w, h}); }

    std::vector<std::string>& events;
    std::string name;
    std::function<void()> onDraw;
    mat4 lastProjection{};
    float lastGamma = 0;
    // Both start true, so a widget that is never drawn fails a check that expects them off.
    bool depthTestOn = true, cullFaceOn = true;
    std::array<std::uint8_t, 4> pixel{};
    std::vector<vec2> sizes;
};

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(testing_support::glfwStarted());
        // Each line is written as "[level] message", the form the tests search log() for.
        sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(lines);
        sink->set_pattern("[%l] %v");
        // The logger is fetched by name again in TearDown to remove this sink.
        logging::stdoutColor("Window")->sinks().push_back(sink);
    }
    void TearDown() override {
        auto& sinks = logging::stdoutColor("Window")->sinks();
        // Removed so the logger stops writing to lines once this fixture and its stream are gone.
        std::erase(sinks, sink);
    }

    std::unique_ptr<Window> makeWindow(int monitor = -1, bool debug = false) {
        // Monitor -1 is the default; MonitorIndexChoosesDecorationOrFallsBack shows that it opens
        // a decorated window on no monitor.
        return std::make_unique<Window>(&camera, kWidth, kHeight, "window test", monitor, 60, debug);
    }
    std::string log() const { return lines.str(); }

    // Aspect 320 / 240; Window updates camera.aspect on resize.
    Camera camera{{0, 1, 3}, {0, 1, 0}, -90, 0, 60, kWidth, kHeight, 0.01f, 1000};
    std::ostringstream lines;
    std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink;
};

// Setting the cursor warps the server-wide pointer, which tests sharing the display
// also move: pointer tests get an X server of their own.
class WindowPointerTest : public WindowTest {
protected:
    void SetUp() override {
        // The private server starts before DISPLAY is pointed at it, and the previous DISPLAY, if
        // any, is kept so it can be restored.
        server = std::make_unique<testing_support::XServer>();
        if (const char* display = std::getenv("DISPLAY")) previousDisplay = display;
        setenv("DISPLAY", server->display().c_str(), 1);
        glfwTerminate();  // an earlier test in this process may have opened the shared display
        WindowTest::SetUp();
    }
    void TearDown() override {
        WindowTest::TearDown();
        // GLFW is terminated while DISPLAY still names the private server, so a later GLFW start
        // connects to the restored display.
        glfwTerminate();
        if (previousDisplay)
            setenv("DISPLAY", previousDisplay->c_str(), 1);
        else
            unsetenv("DISPLAY");
        // The server goes last, after GLFW has closed its connection to it.
        server.reset();
    }

    std::unique_ptr<testing_support::XServer> server;
    std::optional<std::string> previousDisplay;
};

// The gamma ramp is server-wide too.
class WindowGammaTest : public WindowPointerTest {
protected:
    static std::vector<unsigned short> ramp(GLFWmonitor* monitor) {
        // Null when the monitor has no ramp, in which case the result is empty.
        const GLFWgammaramp* r = glfwGetGammaRamp(monitor);
        if (!r) return {};
        // Red, then green, then blue, each r->size entries, so two ramps compare as one vector.
        std::vector<unsigned short> all(r->red, r->red + r->size);
        all.insert(all.end(), r->green, r->green + r->size);
        all.insert(all.end(), r->blue, r->blue + r->size);
        return all;
    }
};

void expectMatrixEq(const mat4& a, const mat4& b) {
    // Compared element by element in storage order, with the index in the failure message.
    for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(a.data()[i], b.data()[i]) << "element " << i;
}

// Callbacks that change the table they are called from (a handler closing its own menu).
TEST(CallbackTable, ChangesDuringAWalkTakeEffectSafely) {
    CallbackTable<std::function<void(int)>> table;
    std::vector<std::string> calls;
    table.add(0, [&](int n) {
        calls.push_back("0:" + std::to_string(n));
        table.remove(0);  // itself
        table.remove(2);  // a later one: skipped in this walk already
        table.add(5, [&](int m) { calls.push_back("5:" + std::to_string(m)); });
    });
    table.add(1, [&](int n) {
        calls.push_back("1:" + std::to_string(n));
        if (n == 1) table.call(9);  // nested walk
    });
    table.add(2, [&](int n) { calls.push_back("2:" + std::to_string(n)); });

    // Trace: entry 0 logs "0:1", removes itself and 2, and adds 5; entry 1 logs "1:1" and walks
    // again with 9, reaching 1 and 5; back in the outer walk 2 is gone, and 5, added during it, is
    // not reached.
    table.call(1);
    // The nested walk is a new one: it sees the entry added before it began.
    EXPECT_EQ(calls, (std::vector<std::string>{"0:1", "1:1", "1:9", "5:9"}));
    EXPECT_FALSE(table.contains(0));
    EXPECT_FALSE(table.contains(2));
    calls.clear();
    // Afterwards only 1 and 5 remain, called in id order.
    table.call(2);
    EXPECT_EQ(calls, (std::vector<std::string>{"1:2", "5:2"}));
}

TEST(WindowProjection, MapsPixelCornersToClipCorners) {
    mat4 p = Window::makeProjection(400, 200);
    // Applies the x and y rows of the matrix to a point with z 0 and w 1.
    auto apply = [&](float x, float y) {
        return vec2{p.c[0].x * x + p.c[1].x * y + p.c[3].x, p.c[0].y * x + p.c[1].y * y + p.c[3].y};
    };
    // Pixel (0, 0), the top-left corner, goes to clip (-1, 1) and (400, 200) to (1, -1), so y is
    // flipped.
    EXPECT_FLOAT_EQ(apply(0, 0).x, -1);
    EXPECT_FLOAT_EQ(apply(0, 0).y, 1);
    EXPECT_FLOAT_EQ(apply(400, 200).x, 1);
    EXPECT_FLOAT_EQ(apply(400, 200).y, -1);
    // Column 2 leaves z as it is.
    EXPECT_EQ(p.c[2], (vec4{0, 0, 1, 0}));
}

TEST_F(WindowTest, CallbackIdsComeFromOneCounterAndRemovalIsPerTable) {
    auto window = makeWindow();
    std::vector<int> keys;
    // Frame and key callbacks take ids from one counter, so here they alternate 0, 1, 2, 3.
    int frame0 = window->addFrameCallback([](const Window&) {});
    int key1 = window->addKeyCallback([&](int key, int, int, int) { keys.push_back(key * 10 + 1); });
    int frame2 = window->addFrameCallback([](const Window&) {});
    int key3 = window->addKeyCallback([&](int key, int, int, int) { keys.push_back(key * 10 + 3); });
    EXPECT_EQ(frame0, 0);
    EXPECT_EQ(key1, 1);
    EXPECT_EQ(frame2, 2);
    EXPECT_EQ(key3, 3);

    // An id of the other table, an unknown id and a second removal change nothing.
    window->removeKeyCallback(frame0);
    window->removeFrameCallback(key1);
    window->removeKeyCallback(99);
    EXPECT_TRUE(window->hasFrameCallback(frame0));
    EXPECT_TRUE(window->hasKeyCallback(key1));
    window->removeKeyCallback(key1);
    window->removeKeyCallback(key1);
    EXPECT_FALSE(window->hasKeyCallback(key1));
    EXPECT_TRUE(window->hasKeyCallback(key3));

    // Ids are never reused.
    EXPECT_EQ(window->addKeyCallback([](int, int, int, int) {}), 4);

    // Only key3's callback is left among the key callbacks, so key 5 gives 5 * 10 + 3 = 53.
    Window::onKey(window->getGlfwWindow(), 5, 0, GLFW_RELEASE, 0);
    EXPECT_EQ(keys, (std::vector<int>{53}));
}

TEST_F(WindowTest, KeyCallbacksRunInIdOrderAndMayRemoveThemselves) {
    auto window = makeWindow();
    std::vector<std::string> calls;
    int first = 0;
    // first is assigned before the callback ever runs, so the lambda removes its own id.
    first = window->addKeyCallback([&](int, int, int, int) {
        calls.push_back("first");
        window->removeKeyCallback(first);
    });
    window->addKeyCallback([&](int key, int scancode, int action, int mods) {
        calls.push_back("second " + std::to_string(key) + " " + std::to_string(scancode) + " " +
                        std::to_string(action) + " " + std::to_string(mods));
    });
    // GLFW_KEY_ESCAPE is 256 and GLFW_KEY_F1 is 290; release is 0, press is 1 and shift is 1. The
    // first callback runs only for the first key, because it has removed itself.
    Window::onKey(window->getGlfwWindow(), GLFW_KEY_ESCAPE, 9, GLFW_RELEASE, GLFW_MOD_SHIFT);
    Window::onKey(window->getGlfwWindow(), GLFW_KEY_F1, 67, GLFW_PRESS, 0);
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "second 256 9 0 1", "second 290 67 1 0"}));
}

// GLFW is C: an exception must wait until polling has returned.
TEST_F(WindowTest, AKeyCallbackExceptionIsRethrownAfterPolling) {
    auto window = makeWindow();
    int id = window->addKeyCallback([](int, int, int, int) { throw std::runtime_error("boom"); });
    // onKey is called from GLFW's C code, so the callback's exception is kept rather than thrown
    // out of it.
    EXPECT_NO_THROW(Window::onKey(window->getGlfwWindow(), GLFW_KEY_A, 0, GLFW_PRESS, 0));
    EXPECT_THROW(
        {
            try {
                // The kept exception comes out of renderFrame once polling has returned.
                window->renderFrame(0.0);
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "boom");
                throw;
            }
        },
        std::runtime_error);
    // Thrown only once: the next frame has nothing pending.
    EXPECT_NO_THROW(window->renderFrame(0.0));
    // The table stays usable after the throw.
    window->removeKeyCallback(id);
    EXPECT_FALSE(window->hasKeyCallback(id));
}

TEST_F(WindowTest, RenderFrameRunsCallbacksThenOverlaysOverTheClearedFrame) {
    auto window = makeWindow();
    std::vector<std::string> events;
    window->addFrameCallback([&](const Window& w) {
        EXPECT_EQ(&w, window.get());
        events.push_back("frame 0");
    });
    window->addFrameCallback([&](const Window&) { events.push_back("frame 1"); });
    auto a = std::make_shared<RecordingWidget>(events, "A");
    auto b = std::make_shared<RecordingWidget>(events, "B");
    auto c = std::make_shared<RecordingWidget>(events, "C");
    window->addWidget(a);
    window->addWidget(b);
    // The gamma reaches the scene's shaderGamma and each overlay's draw.
    window->setScreenGamma(2.2f);
    EXPECT_FLOAT_EQ(window->getScene()->shaderGamma, 2.2f);

    // A draw that changes the overlays takes effect from the next frame on.
    a->onDraw = [&] {
        window->addWidget(c);
        window->removeWidget(b);
        a->onDraw = nullptr;
    };
    // Frame callbacks run before the overlays, each list in the order added; A's change does not
    // alter this frame's list, so B still draws.
    window->renderFrame(16.0);
    EXPECT_EQ(events, (std::vector<std::string>{"frame 0", "frame 1", "A", "B"}));
    events.clear();
    window->renderFrame(16.0);
    // From the second frame on, C has replaced B.
    EXPECT_EQ(events, (std::vector<std::string>{"frame 0", "frame 1", "A", "C"}));

    // Overlays are drawn with depth testing and face culling off.
    EXPECT_FALSE(a->depthTestOn);
    EXPECT_FALSE(a->cullFaceOn);
    EXPECT_FLOAT_EQ(a->lastGamma, 2.2f);
    // The overlay projection is the pixel projection for the window's size.
    expectMatrixEq(a->lastProjection, Window::makeProjection(kWidth, kHeight));
    // Clear grey 0.2 with an empty scene.
    EXPECT_NEAR(a->pixel[0], 51, 1);
    EXPECT_NEAR(a->pixel[1], 51, 1);
    EXPECT_NEAR(a->pixel[2], 51, 1);
}

TEST_F(WindowTest, RemovingAWidgetAddedTwiceRemovesBothEntries) {
    auto window = makeWindow();
    std::vector<std::string> events;
    auto a = std::make_shared<RecordingWidget>(events, "A");
    auto b = std::make_shared<RecordingWidget>(events, "B");
    window->addWidget(a);
    window->addWidget(b);
    // The same widget added twice is drawn twice per frame.
    window->addWidget(a);
    window->renderFrame(0.0);
    EXPECT_EQ(events, (std::vector<std::string>{"A", "B", "A"}));
    // One removeWidget drops every entry of a; the second finds none and changes nothing.
    window->removeWidget(a);
    window->removeWidget(a);
    ASSERT_EQ(window->getWidgets().size(), 1u);
    EXPECT_EQ(window->getWidgets()[0].get(), b.get());
}

TEST_F(WindowTest, ResizeReachesCameraProjectionOverlaysAndViewportButZeroSizeDoesNothing) {
    auto window = makeWindow();
    std::vector<std::string> events;
    auto widget = std::make_shared<RecordingWidget>(events, "A");
    window->addWidget(widget);
    GLint viewport[4];

    // A zero size is ignored: size, camera aspect, overlays, viewport and log all stay as before.
    window->resize(0, 0);
    EXPECT_EQ(window->getWidth(), kWidth);
    EXPECT_EQ(window->getHeight(), kHeight);
    EXPECT_FLOAT_EQ(camera.aspect, float(kWidth) / kHeight);
    EXPECT_TRUE(widget->sizes.empty());
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], kWidth);
    EXPECT_EQ(log().find("Resizing"), std::string::npos);

    // 400 x 100 gives an aspect of 4; the projection, each overlay and the viewport follow, and
    // the resize is logged at info.
    window->resize(400, 100);
    EXPECT_EQ(window->getWidth(), 400);
    EXPECT_EQ(window->getHeight(), 100);
    EXPECT_FLOAT_EQ(camera.aspect, 4.0f);
    expectMatrixEq(window->getProjection(), Window::makeProjection(400, 100));
    ASSERT_EQ(widget->sizes.size(), 1u);
    EXPECT_EQ(widget->sizes[0].x, 400);
    EXPECT_EQ(widget->sizes[0].y, 100);
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ((std::vector<GLint>(viewport, viewport + 4)), (std::vector<GLint>{0, 0, 400, 100}));
    EXPECT_NE(log().find("[info] Resizing window to 400x100"), std::string::npos);
}

TEST_F(WindowTest, FramebufferSizeEventsReachResize) {
    auto window = makeWindow();
    // The size change comes back as an event, so the test polls up to 500 times for 0.01 s each.
    glfwSetWindowSize(window->getGlfwWindow(), 300, 200);
    for (int i = 0; i < 500 && window->getWidth() != 300; ++i) glfwWaitEventsTimeout(0.01);
    EXPECT_EQ(window->getWidth(), 300);
    EXPECT_EQ(window->getHeight(), 200);
    // Aspect 300 / 200 = 1.5.
    EXPECT_FLOAT_EQ(camera.aspect, 1.5f);
}

// Moves the pointer and waits until the window has seen it.
void setCursor(Window& window, double x, double y) {
    // The new position shows only after events are polled, so the helper waits up to 500 times for
    // 0.01 s each.
    glfwSetCursorPos(window.getGlfwWindow(), x, y);
    double cx = -1, cy = -1;
    for (int i = 0; i < 500; ++i) {
        glfwGetCursorPos(window.getGlfwWindow(), &cx, &cy);
        if (cx == x && cy == y) break;
        glfwWaitEventsTimeout(0.01);
    }
    ASSERT_EQ(cx, x);
    ASSERT_EQ(cy, y);
}

TEST_F(WindowPointerTest, MouseLookTurnsByTheMovementSinceTheLastLookFrame) {
    auto window = makeWindow();
    Camera expected = camera;

    setCursor(*window, 100, 50);
    window->renderFrame(1.0);  // mouse look off: the camera stays
    EXPECT_FLOAT_EQ(camera.yaw, expected.yaw);

    // The first look frame measures from where the cursor is: no turn, wherever it stands.
    window->mouseLook = true;
    window->renderFrame(1.0);
    EXPECT_FLOAT_EQ(camera.yaw, expected.yaw);
    EXPECT_FLOAT_EQ(camera.pitch, expected.pitch);

    // From (100, 50) to (130, 40) is 30 right and 10 up, which processMouse takes as dx 30, dy -10
    // with frame time 1.
    setCursor(*window, 130, 40);
    window->renderFrame(1.0);
    expected.processMouse(1.0, 30, -10);
    EXPECT_FLOAT_EQ(camera.yaw, expected.yaw);
    EXPECT_FLOAT_EQ(camera.pitch, expected.pitch);

    // Movement while look is off is not made up for when it comes back on.
    window->mouseLook = false;
    // This move, made with look off, must not turn the camera on the next look frame.
    setCursor(*window, 200, 90);
    window->renderFrame(1.0);
    window->mouseLook = true;
    window->renderFrame(1.0);
    EXPECT_FLOAT_EQ(camera.yaw, expected.yaw);
    EXPECT_FLOAT_EQ(camera.pitch, expected.pitch);
}

// A level's loading frames have a frame time of 0: the view the load is about to set
// must not turn, and the movement they saw must not turn it on the next frame either.
TEST_F(WindowPointerTest, LoadingFramesKeepTheCameraStillAndDropTheirMovement) {
    auto window = makeWindow();
    window->mouseLook = true;
    // One look frame first, so the cursor's place is taken before the loading frames.
    window->renderFrame(1.0);
    Camera expected = camera;

    for (double x : {20.0, 150.0, 300.0}) {
        setCursor(*window, x, x / 2);
        // A frame time of 0 turns nothing, however far the cursor moved.
        window->renderFrame(0.0);
        EXPECT_FLOAT_EQ(camera.yaw, expected.yaw) << x;
        EXPECT_FLOAT_EQ(camera.pitch, expected.pitch) << x;
    }
    // The first frame after loading measures from the last loading frame's cursor, not from before
    // the loading frames.
    window->renderFrame(16.0);
    EXPECT_FLOAT_EQ(camera.yaw, expected.yaw);
    EXPECT_FLOAT_EQ(camera.pitch, expected.pitch);

    // From (300, 150) to (310, 150) is 10 right, so only yaw changes.
    setCursor(*window, 310, 150);
    window->renderFrame(16.0);
    expected.processMouse(16.0, 10, 0);
    EXPECT_FLOAT_EQ(camera.yaw, expected.yaw);
}

// Released from capture, the cursor stands in the middle of the window, not where it was
// captured (where a menu's button may have appeared since); a free cursor is not moved.
TEST_F(WindowPointerTest, ACursorReleasedFromCaptureIsCentred) {
    auto window = makeWindow();
    setCursor(*window, 300, 20);
    // The cursor was never captured, so enabling it leaves it at (300, 20).
    window->enableCursor();
    double x = 0, y = 0;
    glfwGetCursorPos(window->getGlfwWindow(), &x, &y);
    EXPECT_EQ(x, 300);
    EXPECT_EQ(y, 20);

    window->disableCursor();
    window->mouseLook = true;
    window->renderFrame(1.0);
    const Camera before = camera;
    window->enableCursor();
    glfwGetCursorPos(window->getGlfwWindow(), &x, &y);
    // Centre of the 320 x 240 window: (160, 120).
    EXPECT_EQ(x, kWidth / 2);
    EXPECT_EQ(y, kHeight / 2);
    // The jump is the window's own, not the mouse's: the camera does not turn by it.
    window->renderFrame(1.0);
    EXPECT_FLOAT_EQ(camera.yaw, before.yaw);
    EXPECT_FLOAT_EQ(camera.pitch, before.pitch);
}

// Shrinking the window confines the captured pointer to it, and X moves the pointer:
// no mouse moved, so the view must not turn, whatever size the window goes through.
TEST_F(WindowPointerTest, ResizesOfACapturedWindowDoNotTurnTheView) {
    auto window = makeWindow();
    window->disableCursor();
    window->mouseLook = true;
    for (int frame = 0; frame < 5; ++frame) window->renderFrame(16.0);
    const Camera before = camera;
    // Sizes down to 1 x 1 and a tall 2 x 300 make X move the pointer; each is followed by the
    // original size.
    for (auto [w, h] : {std::pair{1, 1}, std::pair{kWidth, kHeight}, std::pair{2, 300}, std::pair{kWidth, kHeight}}) {
        glfwSetWindowSize(window->getGlfwWindow(), w, h);
        // Frames are rendered until the new width arrives, up to 500 of them.
        for (int frame = 0; frame < 500 && window->getWidth() != w; ++frame) {
            window->renderFrame(16.0);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_EQ(window->getWidth(), w);
        // The pointer's move reaches the window some polls later on a busy machine.
        for (int frame = 0; frame < 50; ++frame) {
            window->renderFrame(16.0);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_FLOAT_EQ(camera.yaw, before.yaw) << w << "x" << h;
        EXPECT_FLOAT_EQ(camera.pitch, before.pitch) << w << "x" << h;
    }
}

// xdotool's click delivers the press and the release together, so both arrive in one poll.
TEST_F(WindowPointerTest, APressAndReleaseInOnePollAreCountedAsOnePress) {
    auto window = makeWindow();
    setCursor(*window, 100, 100);
    window->renderFrame(1.0);
    ASSERT_EQ(window->mousePressCount(GLFW_MOUSE_BUTTON_LEFT), 0u);

    // xdotool runs against this test's own X server.
    const std::string click = "DISPLAY=" + server->display() + " xdotool click 1";
    ASSERT_EQ(std::system(click.c_str()), 0);
    // Up to 200 frames, 5 ms apart, are given for the click to arrive.
    for (int i = 0; i < 200 && window->mousePressCount(GLFW_MOUSE_BUTTON_LEFT) == 0; ++i) {
        window->renderFrame(1.0);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(window->mousePressCount(GLFW_MOUSE_BUTTON_LEFT), 1u);
    EXPECT_FALSE(window->mouseButtonHeld(GLFW_MOUSE_BUTTON_LEFT)) << "released in the same poll";
    EXPECT_EQ(window->mousePressCount(GLFW_MOUSE_BUTTON_RIGHT), 0u);
    window->renderFrame(1.0);
    // A frame with no new press leaves the count at 1.
    EXPECT_EQ(window->mousePressCount(GLFW_MOUSE_BUTTON_LEFT), 1u);
    // Buttons outside GLFW's range give 0.
    EXPECT_EQ(window->mousePressCount(-1), 0u);
    EXPECT_EQ(window->mousePressCount(GLFW_MOUSE_BUTTON_LAST + 1), 0u);
}

// Records the camera's yaw and the depth state it is drawn with.
class SceneProbe final : public Object3DAbstract {
public:
    explicit SceneProbe(std::vector<std::string>& events) : events(events) {}
    void render(Scene& scene) override {
        GLint func = 0;
        glGetIntegerv(GL_DEPTH_FUNC, &func);
        // The event line records the yaw in whole degrees, whether depth testing is on, whether
        // the function is GL_LESS, and the frame time truncated.
        events.push_back("scene yaw " + std::to_string(int(scene.camera->yaw)) + " depth " +
                         std::to_string(glIsEnabled(GL_DEPTH_TEST)) + (func == GL_LESS ? " less" : " other") +
                         " frame " + std::to_string(int(scene.frameTime)));
    }
    float getRadius() override { return 1; }
    const vec3& getPosition() override { return position; }

    std::vector<std::string>& events;
    vec3 position{0, 1, 0};
};

TEST_F(WindowPointerTest, RenderFrameTurnsTheCameraAfterTheFrameCallbacksAndBeforeTheScene) {
    auto window = makeWindow();
    std::vector<std::string> events;
    setCursor(*window, 0, 0);
    window->mouseLook = true;
    window->renderFrame(16.0);  // the first look frame only takes the cursor's place
    // The camera starts at yaw -90 and is not turned by the first look frame.
    ASSERT_FLOAT_EQ(camera.yaw, -90);
    setCursor(*window, 50, 0);
    window->addFrameCallback([&](const Window& w) {
        events.push_back("frame yaw " + std::to_string(int(w.getScene()->camera->yaw)));
    });
    // Culling is off so that the probe is rendered whatever the view.
    window->getScene()->culling = false;
    window->getScene()->addObject(std::make_shared<SceneProbe>(events));
    window->addWidget(std::make_shared<RecordingWidget>(events, "overlay"));
    Camera expected = camera;
    expected.processMouse(16.0, 50, 0);
    // The turn must change the whole-degree yaw; otherwise the event strings could not tell a
    // turned camera from an unturned one.
    ASSERT_NE(int(expected.yaw), int(camera.yaw));

    window->renderFrame(16.0);
    const std::string turned = "scene yaw " + std::to_string(int(expected.yaw)) + " depth 1 less frame 16";
    // Frame callbacks still see yaw -90; the scene sees the turned camera with depth testing on
    // and GL_LESS, and then the overlay draws.
    EXPECT_EQ(events, (std::vector<std::string>{"frame yaw -90", turned, "overlay"}));
}

TEST_F(WindowTest, MonitorIndexChoosesDecorationOrFallsBack) {
    int monitors = 0;
    glfwGetMonitors(&monitors);
    struct Case {
        int index;
        bool decorated;
        bool critical;
    };
    // -1 gives a decorated window and -2 an undecorated one; an index equal to the monitor count,
    // one past the last, falls back to a decorated window with a critical line. None of these
    // windows is on a monitor.
    for (Case c : {Case{-1, true, false}, Case{-2, false, false}, Case{monitors, true, true}}) {
        SCOPED_TRACE(c.index);
        // Cleared so that each case searches only its own lines.
        lines.str("");
        auto window = makeWindow(c.index);
        EXPECT_EQ(window->getMonitor(), nullptr);
        EXPECT_EQ(glfwGetWindowAttrib(window->getGlfwWindow(), GLFW_DECORATED) == GLFW_TRUE, c.decorated);
        int w = 0, h = 0;
        glfwGetWindowSize(window->getGlfwWindow(), &w, &h);
        EXPECT_EQ(w, kWidth);
        EXPECT_EQ(h, kHeight);
        std::string critical =
            "[critical] Not enough Monitors connected to open at Monitor: " + std::to_string(c.index);
        EXPECT_EQ(log().find(critical) != std::string::npos, c.critical);
        // Every monitor and its modes are listed, also after the fallback.
        EXPECT_TRUE(testing_support::containsInOrder(
            log(), {c.critical ? critical : "Creating Window", "Monitor: ", "\tMode: "}));
    }
}

TEST_F(WindowTest, ClipboardRoundTripsUtf8AndTakesNull) {
    auto window = makeWindow();
    // A non-ASCII UTF-8 string must come back byte for byte.
    window->setClipboard("Grüße");
    ASSERT_NE(window->getClipboard(), nullptr);
    EXPECT_STREQ(window->getClipboard(), "Grüße");
    window->setClipboard(nullptr);
    const char* text = window->getClipboard();
    // After null, the clipboard may read as null or as empty.
    EXPECT_TRUE(text == nullptr || *text == '\0');
}

TEST_F(WindowTest, InvalidGammaIsRefusedAsGlfwWouldAndKeepsTheRamp) {
    // Monitor 0, so the window has a monitor whose ramp can be read.
    auto window = makeWindow(0);
    ASSERT_NE(window->getMonitor(), nullptr);
    const GLFWgammaramp* ramp = glfwGetGammaRamp(window->getMonitor());
    ASSERT_NE(ramp, nullptr);
    std::vector<unsigned short> before(ramp->red, ramp->red + ramp->size);

    struct Case {
        float gamma;
        const char* text;
    };
    // Zero, negative, NaN and infinity, each with the text its error line is expected to print.
    for (Case c : {Case{0.0f, "0.000000"}, Case{-1.0f, "-1.000000"}, Case{std::nanf(""), "nan"},
                   Case{std::numeric_limits<float>::infinity(), "inf"}}) {
        SCOPED_TRACE(c.text);
        lines.str("");
        window->setGamma(c.gamma);
        EXPECT_TRUE(testing_support::containsInOrder(
            log(),
            {"[info] Setting Gamma to ", std::string("[error] (65540): Invalid gamma value ") + c.text}))
            << log();
    }
    ramp = glfwGetGammaRamp(window->getMonitor());
    // The red ramp is unchanged after all four refusals.
    EXPECT_EQ(std::vector<unsigned short>(ramp->red, ramp->red + ramp->size), before);
}

// For an end of the process that skips glfwTerminate: a script stuck where the time
// limit cannot stop it ends the game from the watchdog's thread.
TEST_F(WindowGammaTest, RestoreDisplayPutsTheFirstRampBackFromAnotherThread) {
    auto window = makeWindow(0);
    ASSERT_NE(window->getMonitor(), nullptr);
    const auto found = ramp(window->getMonitor());
    ASSERT_FALSE(found.empty());
    // Returns false while the ramp has not been changed.
    EXPECT_FALSE(Window::restoreDisplay()) << "nothing was changed yet";

    window->setGamma(2.0f);
    // Two changes are made, so the restored ramp must be the one found before the first, not the
    // one set by 2.0.
    window->setGamma(0.5f);
    ASSERT_NE(ramp(window->getMonitor()), found) << "setGamma did not change the ramp";
    bool restored = false;
    // Run on another thread and joined, so restored is read only after the thread has finished.
    std::thread([&] { restored = Window::restoreDisplay(); }).join();
    EXPECT_TRUE(restored);
    EXPECT_EQ(ramp(window->getMonitor()), found);
}

// Both the way a window closes and the one where the GL loader fails after it was made.
TEST_F(WindowTest, StopsWatchingTheXWindowBeforeDestroyingIt) {
    for (bool loaderFails : {false, true}) {
        SCOPED_TRACE(loaderFails ? "the GL loader failed" : "closed");
        lookupsOfDestroyedWindows = 0;
        // With the loader failing, the window is made and then the constructor throws, and that
        // path must also unwatch the X window before destroying it.
        failGlLoader = loaderFails;
        std::string failure;
        try {
            // The window is destroyed at the end of the try block, before the counts are checked.
            auto window = makeWindow();
            EXPECT_EQ(x_errors::watchedCount(), 1u);
        } catch (const std::runtime_error& e) {
            failure = e.what();
        }
        // Reset right away, so later windows in this process load GL normally.
        failGlLoader = false;
        EXPECT_EQ(failure, loaderFails ? "Failed to initialize GLAD" : "");
        // No lookups means the X window was not looked up after glfwDestroyWindow, and a watched
        // count of 0 means it was unwatched.
        EXPECT_EQ(lookupsOfDestroyedWindows, 0);
        EXPECT_EQ(x_errors::watchedCount(), 0u);
    }
}

TEST_F(WindowTest, MonitorGammaOfAWindowedWindowIsRefused) {
    auto window = makeWindow();
    // A window on no monitor has no ramp to set, and the refusal is logged as an error.
    window->setGamma(1.5f);
    EXPECT_NE(log().find("[error] Can not set the monitor gamma"), std::string::npos);
}

TEST_F(WindowTest, NegativeSizeFailsLikeACreationFailure) {
    EXPECT_THROW(
        {
            try {
                // A negative width reaches GLFW: GLFW's own error is logged, then the creation
                // failure.
                Window(&camera, -5, kHeight, "bad", -1, 60, false);
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "Failed to create GLFW Window!");
                throw;
            }
        },
        std::runtime_error);
    EXPECT_TRUE(testing_support::containsInOrder(
        log(), {"[error] (65540): Invalid window size -5x240", "[error] Failed to create GLFW Window!"}));
}

TEST_F(WindowTest, DebugContextLogsDriverMessagesExceptTheIgnoredIds) {
    auto window = makeWindow(-1, true);
    ASSERT_NE(log().find("[info] OpenGL Context has DEBUG Bit set, requesting debug output"),
              std::string::npos);
    // 131185 is among the ids listed with no output in NamesSourcesTypesAndSeverities; 42 is not,
    // so only "kept" is logged.
    glDebugMessageInsert(GL_DEBUG_SOURCE_APPLICATION, GL_DEBUG_TYPE_MARKER, 131185,
                         GL_DEBUG_SEVERITY_NOTIFICATION, -1, "dropped");
    glDebugMessageInsert(GL_DEBUG_SOURCE_APPLICATION, GL_DEBUG_TYPE_MARKER, 42, GL_DEBUG_SEVERITY_LOW, -1,
                         "kept");
    EXPECT_EQ(log().find("dropped"), std::string::npos);
    // Severity low is logged at warning level.
    EXPECT_NE(log().find("[warning] OpenGL [low]: ID:42, Source:Application, Type:Marker, Message:kept"),
              std::string::npos)
        << log();
}

TEST_F(WindowTest, WithoutDebugContextNoDebugOutputIsRequested) {
    auto window = makeWindow(-1, false);
    EXPECT_EQ(log().find("DEBUG Bit"), std::string::npos);
}

TEST(WindowDebugMessage, NamesSourcesTypesAndSeverities) {
    std::ostringstream lines;
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(lines);
    sink->set_pattern("%v");
    // The logger is passed as the callback's user pointer, so the messages go to this sink and not
    // to the Window logger.
    spdlog::logger log("debug-names", sink);
    struct Case {
        GLenum source, type;
        GLuint id;
        GLenum severity;
        const char* expected;  // empty: not logged
    };
    // 0x1234 is no source, type or severity GL defines, and each such value is named Unknown; the
    // last four ids produce no line at all.
    const Case cases[] = {
        {GL_DEBUG_SOURCE_API, GL_DEBUG_TYPE_ERROR, 1, GL_DEBUG_SEVERITY_HIGH,
         "OpenGL [high]: ID:1, Source:API, Type:Error, Message:m"},
        {GL_DEBUG_SOURCE_WINDOW_SYSTEM, GL_DEBUG_TYPE_DEPRECATED_BEHAVIOR, 2, GL_DEBUG_SEVERITY_MEDIUM,
         "OpenGL [medium]: ID:2, Source:Window System, Type:Deprecated Behaviour, Message:m"},
        {GL_DEBUG_SOURCE_SHADER_COMPILER, GL_DEBUG_TYPE_UNDEFINED_BEHAVIOR, 3, GL_DEBUG_SEVERITY_NOTIFICATION,
         "OpenGL [notification]: ID:3, Source:Shader Compiler, Type:Undefined Behaviour, Message:m"},
        {GL_DEBUG_SOURCE_THIRD_PARTY, GL_DEBUG_TYPE_PORTABILITY, 4, GL_DEBUG_SEVERITY_LOW,
         "OpenGL [low]: ID:4, Source:Third Party, Type:Portability, Message:m"},
        {GL_DEBUG_SOURCE_OTHER, GL_DEBUG_TYPE_PERFORMANCE, 5, 0x1234,
         "OpenGL [Unknown]: ID:5, Source:Other, Type:Performance, Message:m"},
        {0x1234, GL_DEBUG_TYPE_PUSH_GROUP, 6, GL_DEBUG_SEVERITY_LOW,
         "OpenGL [low]: ID:6, Source:Unknown, Type:Push Group, Message:m"},
        {GL_DEBUG_SOURCE_API, GL_DEBUG_TYPE_POP_GROUP, 7, GL_DEBUG_SEVERITY_LOW,
         "OpenGL [low]: ID:7, Source:API, Type:Pop Group, Message:m"},
        {GL_DEBUG_SOURCE_API, GL_DEBUG_TYPE_OTHER, 8, GL_DEBUG_SEVERITY_LOW,
         "OpenGL [low]: ID:8, Source:API, Type:Other, Message:m"},
        {GL_DEBUG_SOURCE_API, 0x1234, 9, GL_DEBUG_SEVERITY_LOW,
         "OpenGL [low]: ID:9, Source:API, Type:Unknown, Message:m"},
        {GL_DEBUG_SOURCE_API, GL_DEBUG_TYPE_ERROR, 131169, GL_DEBUG_SEVERITY_HIGH, ""},
        {GL_DEBUG_SOURCE_API, GL_DEBUG_TYPE_ERROR, 131185, GL_DEBUG_SEVERITY_HIGH, ""},
        {GL_DEBUG_SOURCE_API, GL_DEBUG_TYPE_ERROR, 131204, GL_DEBUG_SEVERITY_HIGH, ""},
        {GL_DEBUG_SOURCE_API, GL_DEBUG_TYPE_ERROR, 131218, GL_DEBUG_SEVERITY_HIGH, ""},
    };
    for (const Case& c : cases) {
        lines.str("");
        // Length 1 matches the message "m".
        Window::onGlDebugMessage(c.source, c.type, c.id, c.severity, 1, "m", &log);
        // A case with an empty expected text expects no output at all.
        std::string expected = *c.expected ? std::string(c.expected) + "\n" : "";
        EXPECT_EQ(lines.str(), expected) << "id " << c.id;
    }
}

}  // namespace
