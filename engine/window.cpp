/*
 * Runs the game's GLFW window: the constructor picks a monitor, creates the window with an OpenGL
 * 4.3 core context, points GLFW's callbacks at this object through the user pointer and loads GL
 * through glad. Each renderFrame clears, runs the frame callbacks, turns the camera by cursor
 * movement, renders the scene and then the overlays, swaps and polls events. The static GLFW
 * callbacks never let an exception leave; they keep the first one in callbackError, and
 * renderFrame rethrows it after polling. x_errors turns X errors into log lines and reports a
 * window destroyed from outside, which noticeLoss checks before drawing and after polling.
 */
#include "engine/window.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <utility>

#include <glad/gl.h>  // before GLFW, which would bring the system GL header

#include <GLFW/glfw3.h>

#include "engine/camera.h"
#include "engine/scene.h"
#include "engine/x_errors.h"
#include "engine/x_gamma.h"

namespace {

// Used for red, green and blue alike when each frame is cleared.
constexpr float kClearGrey = 0.2f;

// Reported as GLFW reports its own invalid values, for the inputs its asserts would abort on.
void reportInvalidValue(const char* format, auto... values) {
    // snprintf cuts longer messages at 127 characters and always ends the text with a terminating
    // zero.
    char text[128];
    std::snprintf(text, sizeof text, format, values...);
    Window::onGlfwError(GLFW_INVALID_VALUE, text);
}

// This and the next two helpers turn GL debug enums into words for the log line; values outside
// their cases read as "Unknown".
const char* debugSourceName(GLenum source) {
    switch (source) {
        case GL_DEBUG_SOURCE_API:
            return "API";
        case GL_DEBUG_SOURCE_WINDOW_SYSTEM:
            return "Window System";
        case GL_DEBUG_SOURCE_SHADER_COMPILER:
            return "Shader Compiler";
        case GL_DEBUG_SOURCE_THIRD_PARTY:
            return "Third Party";
        case GL_DEBUG_SOURCE_APPLICATION:
            return "Application";
        case GL_DEBUG_SOURCE_OTHER:
            return "Other";
        default:
            return "Unknown";
    }
}

const char* debugTypeName(GLenum type) {
    switch (type) {
        case GL_DEBUG_TYPE_ERROR:
            return "Error";
        case GL_DEBUG_TYPE_DEPRECATED_BEHAVIOR:
            return "Deprecated Behaviour";
        case GL_DEBUG_TYPE_UNDEFINED_BEHAVIOR:
            return "Undefined Behaviour";
        case GL_DEBUG_TYPE_PORTABILITY:
            return "Portability";
        case GL_DEBUG_TYPE_PERFORMANCE:
            return "Performance";
        case GL_DEBUG_TYPE_OTHER:
            return "Other";
        case GL_DEBUG_TYPE_MARKER:
            return "Marker";
        case GL_DEBUG_TYPE_PUSH_GROUP:
            return "Push Group";
        case GL_DEBUG_TYPE_POP_GROUP:
            return "Pop Group";
        default:
            return "Unknown";
    }
}

const char* debugSeverityName(GLenum severity) {
    switch (severity) {
        case GL_DEBUG_SEVERITY_HIGH:
            return "high";
        case GL_DEBUG_SEVERITY_MEDIUM:
            return "medium";
        case GL_DEBUG_SEVERITY_LOW:
            return "low";
        case GL_DEBUG_SEVERITY_NOTIFICATION:
            return "notification";
        default:
            return "Unknown";
    }
}

// Null until the constructor sets the user pointer; each callback returns early then.
Window* owner(GLFWwindow* window) {
    return static_cast<Window*>(glfwGetWindowUserPointer(window));
}

// Has the GL calling convention GL needs and forwards to the static member; userParam is the
// logger passed to glDebugMessageCallback.
void GLAPIENTRY debugMessage(GLenum source, GLenum type, GLuint id, GLenum severity, GLsizei length,
                             const GLchar* message, const void* userParam) {
    Window::onGlDebugMessage(source, type, id, severity, length, message, userParam);
}

}  // namespace

Window::Window(Camera* camera, int width, int height, const std::string& title, int monitorIndex,
               int refreshRate, bool debugContext)
    : logger("Window"), width(width), height(height) {
    scene = std::make_shared<Scene>(camera);
    logger.logger->info("Creating Window: {} ({}x{})", title, width, height);

    // A function-local static, so only the first Window ever constructed installs the GLFW error
    // callback, which is process-wide.
    static bool errorCallbackInstalled = false;
    if (!errorCallbackInstalled) {
        glfwSetErrorCallback(&Window::onGlfwError);
        errorCallbackInstalled = true;
    }

    // Hints apply only to windows created after them, so all of them precede glfwCreateWindow.
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 4);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_DEBUG_CONTEXT, debugContext ? GLFW_TRUE : GLFW_FALSE);

    int monitorCount = 0;
    GLFWmonitor** monitors = glfwGetMonitors(&monitorCount);
    // Past the last monitor falls back to a decorated window: with two monitors (0 and 1), index 2
    // becomes -1; with no monitors, index 0 does too.
    if (monitorIndex >= monitorCount) {
        logger.logger->critical("Not enough Monitors connected to open at Monitor: {}", monitorIndex);
        monitorIndex = -1;
    }
    monitor = monitorIndex >= 0 ? monitors[monitorIndex] : nullptr;
    for (int m = 0; m < monitorCount; ++m) {
        logger.logger->info("Monitor: {}", glfwGetMonitorName(monitors[m]));
        int modeCount = 0;
        const GLFWvidmode* modes = glfwGetVideoModes(monitors[m], &modeCount);
        for (int i = 0; i < modeCount; ++i)
            logger.logger->info("\tMode: {}x{} @ {}Hz, ({},{},{})", modes[i].width, modes[i].height,
                                modes[i].refreshRate, modes[i].redBits, modes[i].greenBits,
                                modes[i].blueBits);
    }

    glfwWindowHint(GLFW_DOUBLEBUFFER, GLFW_TRUE);
    glfwWindowHint(GLFW_REFRESH_RATE, refreshRate);
    // Only -1 gets decorations: -2 gives an undecorated window, 0 a full-screen one without them.
    glfwWindowHint(GLFW_DECORATED, monitorIndex == -1 ? GLFW_TRUE : GLFW_FALSE);

    // Installed before creation so X errors raised while creating the window are logged rather
    // than ending the process.
    installXErrorHandler();
    // NOTE: GLFW asserts (aborts) on a negative size; refuse it as it refuses a zero size.
    // Sizes beyond kMaxSize crash inside creation or end the process through X.
    if (width < 0 || height < 0 || width > kMaxSize || height > kMaxSize)
        reportInvalidValue("Invalid window size %ix%i", width, height);
    else
        window = glfwCreateWindow(width, height, title.c_str(), monitor, nullptr);
    installXErrorHandler();
    // Null either because the size was refused or because creation failed; glfwTerminate then
    // shuts GLFW down for the whole process before throwing.
    if (!window) {
        glfwTerminate();
        logger.logger->error("Failed to create GLFW Window!");
        throw std::runtime_error("Failed to create GLFW Window!");
    }

    // Registers the new X window id so lost() can later find its DestroyNotify event.
    x_errors::watch(window);
    glfwMakeContextCurrent(window);
    // Set before any callback is installed, so owner() finds this object in every event.
    glfwSetWindowUserPointer(window, this);
    glfwSetFramebufferSizeCallback(window, &Window::onFramebufferSize);
    glfwSetKeyCallback(window, &Window::onKey);
    glfwSetMouseButtonCallback(window, &Window::onMouseButton);
    // A key pressed and released between two polls still reads as pressed once, so a
    // quick tap of Space jumps on slow frames too.
    glfwSetInputMode(window, GLFW_STICKY_KEYS, GLFW_TRUE);

    // Needs the context made current above; on failure the window is unwatched before it is
    // destroyed, since unwatch reads the GLFW window.
    if (!gladLoadGL(reinterpret_cast<GLADloadfunc>(glfwGetProcAddress))) {
        x_errors::unwatch(window);
        glfwDestroyWindow(window);
        window = nullptr;
        throw std::runtime_error("Failed to initialize GLAD");
    }

    // initLightBuffer makes GL calls, so it has to follow the loader.
    projection = makeProjection(width, height);
    scene->initLightBuffer();

    GLint flags = 0;
    glGetIntegerv(GL_CONTEXT_FLAGS, &flags);
    // Only a context created with the debug flag gets output; synchronous mode runs the callback
    // inside the GL call that caused the message, and the control call enables every message.
    if (flags & GL_CONTEXT_FLAG_DEBUG_BIT) {
        logger.logger->info("OpenGL Context has DEBUG Bit set, requesting debug output");
        glEnable(GL_DEBUG_OUTPUT);
        glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
        glDebugMessageCallback(&debugMessage, logger.logger.get());
        glDebugMessageControl(GL_DONT_CARE, GL_DONT_CARE, GL_DONT_CARE, 0, nullptr, GL_TRUE);
    }
}

Window::~Window() {
    // Everything holding GL names goes while the context is still current.
    if (window) glfwMakeContextCurrent(window);
    // drawing is normally empty between frames; it is cleared too so no widget outlives the
    // context.
    drawing.clear();
    widgets.clear();
    scene.reset();
    keyCallbacks.clear();
    frameCallbacks.clear();
    if (window) {
        // Finding the X window reads the GLFW window, which is freed once destroyed.
        x_errors::unwatch(window);
        glfwDestroyWindow(window);
    }
    // true reports pending repeat counts now, without waiting for the report interval.
    x_errors::reportRepeats(true);
}

// For an 800x600 window, pixel (0, 0) maps to clip (-1, 1) and pixel (800, 600) to (1, -1); z
// passes through unchanged.
mat4 Window::makeProjection(int width, int height) {
    mat4 m{};
    m.c[0] = {2.0f / static_cast<float>(width), 0, 0, 0};
    m.c[1] = {0, -2.0f / static_cast<float>(height), 0, 0};
    m.c[2] = {0, 0, 1, 0};
    m.c[3] = {-1, 1, 0, 1};
    return m;
}

void Window::renderFrame(const double& frameTime) {
    // Drawing into a window that is gone corrupts the software renderer's memory.
    if (noticeLoss()) return;
    // Counts only frames actually drawn; a lost window leaves the count as it was.
    ++frameCount;
    glClearColor(kClearGrey, kClearGrey, kClearGrey, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    frameCallbacks.call(*this);

    turnCameraByMouse(frameTime);

    // Depth testing is on for the scene only; overlays are drawn with it off, in the order they
    // were added, each over the last.
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    scene->render(frameTime);

    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    // A draw may add or remove overlays; that takes effect from the next frame on.
    drawing.assign(widgets.begin(), widgets.end());
    for (const auto& widget : drawing) widget->draw(projection, screenGamma);
    drawing.clear();

    glfwSwapBuffers(window);
    glfwPollEvents();
    // Polling may have delivered the destroy event; noticing it here stops the next frame before
    // anything is drawn.
    noticeLoss();
    x_errors::reportRepeats();
    // exchange empties the slot, so each stored exception is rethrown once.
    if (callbackError) std::rethrow_exception(std::exchange(callbackError, nullptr));
}

bool Window::isOpen() const {
    return !noticeLoss() && !glfwWindowShouldClose(window);
}

// The flag is mutable because the const isOpen calls this; once set, X is not asked again.
bool Window::noticeLoss() const {
    if (closedByLoss) return true;
    if (!x_errors::lost(window)) return false;
    closedByLoss = true;
    logger.logger->info("The window was destroyed from outside; closing");
    glfwSetWindowShouldClose(window, GLFW_TRUE);
    return true;
}

void Window::close() {
    glfwSetWindowShouldClose(window, GLFW_TRUE);
}

void Window::addWidget(const std::shared_ptr<Widget>& widget) {
    widgets.push_back(widget);
}

void Window::removeWidget(const std::shared_ptr<Widget>& widget) {
    // Compares raw pointers, so every entry of the same widget goes.
    std::erase_if(widgets, [&](const std::shared_ptr<Widget>& w) { return w.get() == widget.get(); });
}

int Window::addKeyCallback(KeyCallback callback) {
    int id = nextCallbackId++;
    keyCallbacks.add(id, std::move(callback));
    return id;
}

void Window::removeKeyCallback(int id) {
    keyCallbacks.remove(id);
}

int Window::addFrameCallback(FrameCallback callback) {
    int id = nextCallbackId++;
    frameCallbacks.add(id, std::move(callback));
    return id;
}

void Window::removeFrameCallback(int id) {
    frameCallbacks.remove(id);
}

void Window::turnCameraByMouse(double frameTime) {
    // Dropping the baseline here stops a jump when mouse look is switched back on after the cursor
    // moved.
    if (!mouseLook) {
        lookBaseline = false;
        return;
    }
    double x = 0, y = 0;
    glfwGetCursorPos(window, &x, &y);
    // Movement is dropped until both the frame count and the time have run out: after settleLook
    // at t = 10.00 s, frames keep being skipped until three have passed and t reaches 10.05 s. The
    // position is still stored, so the first counted delta starts from where the pointer settled.
    if (lookSettleFrames > 0 || glfwGetTime() < lookSettleUntil) {
        if (lookSettleFrames > 0) --lookSettleFrames;
        lookBaseline = false;
    }
    // The first frame has nothing to measure from; a loading frame keeps the view the
    // level is about to set.
    if (lookBaseline && frameTime > 0) scene->camera->processMouse(frameTime, x - lastX, y - lastY);
    lastX = x;
    lastY = y;
    lookBaseline = true;
}

void Window::settleLook() {
    lookBaseline = false;
    lookSettleFrames = kLookSettleFrames;
    lookSettleUntil = glfwGetTime() + kLookSettleSeconds;
}

void Window::disableCursor() {
    // Returning early keeps repeated calls from restarting the settle period.
    if (glfwGetInputMode(window, GLFW_CURSOR) == GLFW_CURSOR_DISABLED) return;
    glfwSetInputMode(window, GLFW_CURSOR, GLFW_CURSOR_DISABLED);
    settleLook();
}

void Window::enableCursor() {
    // Read before the mode changes, since afterwards it always reads normal.
    const bool wasCaptured = glfwGetInputMode(window, GLFW_CURSOR) == GLFW_CURSOR_DISABLED;
    glfwSetInputMode(window, GLFW_CURSOR, GLFW_CURSOR_NORMAL);
    if (!wasCaptured) return;
    // GLFW would put it back where it was captured, where a menu's button may now be.
    glfwSetCursorPos(window, width * 0.5, height * 0.5);
    settleLook();
}

bool Window::mouseButtonHeld(int button) const {
    return glfwGetMouseButton(window, button) == GLFW_PRESS;
}

unsigned Window::mousePressCount(int button) const {
    // Buttons outside the counted range read 0 presses.
    if (button < 0 || button >= kCountedButtons) return 0;
    return pressCounts[static_cast<std::size_t>(button)];
}

void Window::focus() {
    glfwFocusWindow(window);
}

void Window::setVSync(bool enabled) {
    logger.logger->info("{} Vsync", enabled ? "Enabling" : "Disabling");
    // The swap interval applies to the context current on this thread.
    glfwSwapInterval(enabled ? 1 : 0);
}

void Window::setGamma(float gamma) {
    logger.logger->info("Setting Gamma to {}", gamma);
    // NOTE: glfwSetGamma asserts (aborts) on these values instead of reporting them.
    if (std::isnan(gamma) || gamma <= 0.0f || gamma > FLT_MAX) {
        // gamma > FLT_MAX is how positive infinity is caught; NaN is tested on its own because
        // every comparison with it is false.
        reportInvalidValue("Invalid gamma value %f", static_cast<double>(gamma));
        return;
    }
    // monitor is null for any window that was not opened full screen.
    if (!monitor) {
        logger.logger->error("Can not set the monitor gamma of a window that is not full screen");
        return;
    }
    // Recorded before the first change, so restoreDisplay can put back the ramp found before any
    // setGamma.
    x_gamma::keepOriginal(monitor);
    glfwSetGamma(monitor, gamma);
}

bool Window::restoreDisplay() {
    return x_gamma::restoreOriginal();
}

void Window::setScreenGamma(float gamma) {
    screenGamma = gamma;
    // Kept in two places: the overlays get screenGamma in draw, and the scene's shaders read
    // shaderGamma.
    scene->shaderGamma = gamma;
}

const char* Window::getClipboard() const {
    return glfwGetClipboardString(window);
}

// NOTE: GLFW asserts (aborts) on a null string.
void Window::setClipboard(const char* text) {
    // A null text clears the clipboard to an empty string.
    glfwSetClipboardString(window, text ? text : "");
}

void Window::resize(int w, int h) {
    // Also keeps makeProjection from dividing by zero when the window is minimised.
    if (w <= 0 || h <= 0) return;
    width = w;
    height = h;
    logger.logger->info("Resizing window to {}x{}", w, h);
    // A captured pointer is confined to the window: X moves it into the new size, and
    // GLFW takes that for mouse movement.
    settleLook();
    scene->camera->resize(w, h);
    projection = makeProjection(w, h);
    for (const auto& widget : widgets) widget->resize(static_cast<float>(w), static_cast<float>(h));
    // Applies to the current context, which is this window's.
    glViewport(0, 0, w, h);
}

void Window::onGlfwError(int code, const char* description) {
    // The logger is found by name, so errors raised before or after a Window exists are logged
    // whenever a "Window" logger is registered, and dropped otherwise.
    if (auto log = spdlog::get("Window")) log->error("({}): {}", code, description);
}

void Window::installXErrorHandler() {
    x_errors::install([](const std::string& text) {
        if (auto log = spdlog::get("Window")) log->error("{}", text);
    });
}

void Window::onFramebufferSize(GLFWwindow* window, int width, int height) {
    Window* w = owner(window);
    if (!w) return;
    try {
        w->resize(width, height);
    } catch (...) {
        // Only the first exception of a poll is kept; later ones are dropped.
        if (!w->callbackError) w->callbackError = std::current_exception();
    }
}

void Window::onKey(GLFWwindow* window, int key, int scancode, int action, int mods) {
    Window* w = owner(window);
    if (!w) return;
    try {
        w->keyCallbacks.call(key, scancode, action, mods);
    } catch (...) {
        if (!w->callbackError) w->callbackError = std::current_exception();
    }
}

void Window::onMouseButton(GLFWwindow* window, int button, int action, int /*mods*/) {
    Window* w = owner(window);
    // Only presses count; releases and buttons at 8 or above are ignored.
    if (!w || action != GLFW_PRESS || button < 0 || button >= kCountedButtons) return;
    ++w->pressCounts[static_cast<std::size_t>(button)];
}

void Window::onGlDebugMessage(unsigned int source, unsigned int type, unsigned int id, unsigned int severity,
                              int length, const char* message, const void* userParam) {
    // Buffer placement and usage hints that drivers repeat for every buffer.
    if (id == 131169 || id == 131185 || id == 131204 || id == 131218) return;
    // GL passes the pointer given to glDebugMessageCallback back as const void*, so the cast
    // restores the logger.
    auto* log = static_cast<spdlog::logger*>(const_cast<void*>(userParam));
    if (!log || !message) return;
    std::string_view text =
        length >= 0 ? std::string_view(message, static_cast<size_t>(length)) : std::string_view(message);
    log->warn("OpenGL [{}]: ID:{}, Source:{}, Type:{}, Message:{}", debugSeverityName(severity), id,
              debugSourceName(source), debugTypeName(type), text);
}
