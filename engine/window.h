#pragma once
#include <array>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/logger.h"
#include "engine/math.h"
#include "engine/widget.h"

class Camera;
class Scene;
struct GLFWwindow;
struct GLFWmonitor;

// Callbacks kept under integer ids and called in increasing id order. A callback may
// add or remove entries while the table is being called: a removed entry is skipped
// (and freed after the walk), an added one is called from the next walk on.
template <class Fn>
class CallbackTable {
public:
    void add(int id, Fn fn) { entries_.emplace(id, std::move(fn)); }
    // An id that is not in the table is ignored.
    void remove(int id) {
        if (walking_ > 0) {
            if (entries_.count(id)) removed_.push_back(id);
        } else {
            entries_.erase(id);
        }
    }
    bool contains(int id) const;
    void clear() { entries_.clear(); }

    template <class... Args>
    void call(const Args&... args) {
        if (entries_.empty()) return;
        // A callback may start a nested walk (a frame drawn from a key handler) or throw;
        // removals are applied when the outermost walk ends either way.
        struct Walk {
            CallbackTable& table;
            explicit Walk(CallbackTable& t) : table(t) { ++table.walking_; }
            ~Walk() {
                if (--table.walking_ > 0) return;
                for (int id : table.removed_) table.entries_.erase(id);
                table.removed_.clear();
            }
        } walk(*this);
        const int last = entries_.rbegin()->first;
        for (auto it = entries_.begin(); it != entries_.end() && it->first <= last; ++it)
            if (!isRemoved(it->first)) it->second(args...);
    }

private:
    bool isRemoved(int id) const {
        for (int r : removed_)
            if (r == id) return true;
        return false;
    }

    std::map<int, Fn> entries_;
    std::vector<int> removed_;
    int walking_ = 0;  // nesting depth of call()
};

template <class Fn>
bool CallbackTable<Fn>::contains(int id) const {
    return entries_.count(id) && !isRemoved(id);
}

// The game's one GLFW window with its OpenGL 4.3 core context. It owns the scene,
// the overlay widgets drawn over it and the key and per-frame callback tables.
class Window {
public:
    // Largest width and height, in pixels: the least GL_MAX_FRAMEBUFFER_WIDTH and _HEIGHT
    // that any GL 4.3 implementation offers. Larger sizes are refused like negative ones.
    static constexpr int kMaxSize = 16384;

    using KeyCallback = std::function<void(int key, int scancode, int action, int mods)>;
    using FrameCallback = std::function<void(const Window&)>;

    // monitorIndex: -1 a decorated window, another negative value an undecorated one,
    // 0 and up full screen on that monitor (one past the last falls back to -1).
    // Throws std::runtime_error when the window or the GL loader fails.
    Window(Camera* camera, int width, int height, const std::string& title, int monitorIndex, int refreshRate,
           bool debugContext);
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // frameTime in ms. Clear, frame callbacks, mouse look, scene, overlays, swap, poll.
    // Rethrows what a key or resize callback threw during polling.
    void renderFrame(const double& frameTime);
    // False once closed, also when another client destroyed the window (which a script's
    // `xdotool windowclose` does): without it there is nothing to draw to.
    bool isOpen() const;
    void close();

    // A widget added twice is drawn twice; removing it removes every entry.
    void addWidget(const std::shared_ptr<Widget>& widget);
    void removeWidget(const std::shared_ptr<Widget>& widget);

    // Ids come from one counter shared by both tables, start at 0 and are never reused.
    int addKeyCallback(KeyCallback callback);
    void removeKeyCallback(int id);
    int addFrameCallback(FrameCallback callback);
    void removeFrameCallback(int id);

    // Hidden, unbounded cursor (its position grows without limit) / normal cursor.
    // A cursor released from capture appears in the middle of the window, away from
    // wherever it stood when it was captured.
    void disableCursor();
    void enableCursor();
    // GLFW mouse buttons (0 left, 1 right, 2 middle). A press and release that both fall
    // between two polls leave the button released: readers that compare the count of
    // presses with the one they saw last still see each such click once.
    bool mouseButtonHeld(int button) const;
    unsigned mousePressCount(int button) const;
    // Frames drawn so far: readers updated once a frame tell a gap (a load, a pause) by it.
    unsigned long long framesDrawn() const { return frameCount; }
    void focus();
    void setVSync(bool enabled);
    // The monitor's gamma ramp; only for a full-screen window. A gamma of 0 or less,
    // NaN or infinity is refused as GLFW refuses it and the previous ramp stays.
    void setGamma(float gamma);
    // Gives the monitor the gamma ramp back that setGamma first found, as glfwTerminate
    // does, for an end of the process that skips it. Safe from any thread (it uses an X
    // connection of its own), also while the main thread is stuck. False when no ramp
    // was changed or it could not be set.
    static bool restoreDisplay();
    // The gamma the overlays and the scene's shaders apply.
    void setScreenGamma(float gamma);
    // UTF-8; null when the clipboard is empty.
    const char* getClipboard() const;
    void setClipboard(const char* text);

    // From the framebuffer-size event; a 0 x 0 (minimised) size changes nothing.
    void resize(int width, int height);

    int getWidth() const { return width; }
    int getHeight() const { return height; }
    const std::shared_ptr<Scene>& getScene() const { return scene; }
    GLFWwindow* getGlfwWindow() const { return window; }
    // Null unless full screen.
    GLFWmonitor* getMonitor() const { return monitor; }
    const mat4& getProjection() const { return projection; }
    float getScreenGamma() const { return screenGamma; }
    const std::vector<std::shared_ptr<Widget>>& getWidgets() const { return widgets; }
    bool hasKeyCallback(int id) const { return keyCallbacks.contains(id); }
    bool hasFrameCallback(int id) const { return frameCallbacks.contains(id); }

    // Maps window pixels (origin top left, y down) to clip space; depth row is the identity.
    static mat4 makeProjection(int width, int height);

    static void onGlfwError(int code, const char* description);
    // Makes X protocol errors a logged line on "Window" instead of the end of the process
    // (Xlib's default). GLFW puts the default back after its own error checks, so this
    // is installed again after each GLFW call that checks.
    static void installXErrorHandler();
    static void onFramebufferSize(GLFWwindow* window, int width, int height);
    static void onKey(GLFWwindow* window, int key, int scancode, int action, int mods);
    static void onMouseButton(GLFWwindow* window, int button, int action, int mods);
    // userParam is the "Window" spdlog::logger. Four chatty driver ids are dropped.
    static void onGlDebugMessage(unsigned int source, unsigned int type, unsigned int id,
                                 unsigned int severity, int length, const char* message,
                                 const void* userParam);

    // When on, cursor movement turns the camera (the launch screen and level start switch it).
    // Its first frame measures from where the cursor is then, and frames drawn with a frame
    // time of 0 (a level's loading frames) keep the camera still and drop the movement.
    bool mouseLook = false;

private:
    void turnCameraByMouse(double frameTime);
    // Movement is dropped for a while: the window itself moved the pointer.
    void settleLook();
    // Closes the window once X has said it is gone; true from then on.
    bool noticeLoss() const;

    Logger logger;
    GLFWwindow* window = nullptr;
    GLFWmonitor* monitor = nullptr;
    int width, height;
    int nextCallbackId = 0;
    CallbackTable<KeyCallback> keyCallbacks;
    CallbackTable<FrameCallback> frameCallbacks;
    std::shared_ptr<Scene> scene;
    std::vector<std::shared_ptr<Widget>> widgets;
    // The overlays as they stood when drawing began; reused so frames do not allocate.
    std::vector<std::shared_ptr<Widget>> drawing;
    mat4 projection;
    unsigned long long frameCount = 0;
    double lastX = 0, lastY = 0;  // cursor at the last frame with mouse look on
    // False until a mouse-look frame has stored lastX, lastY since mouse look was last
    // off or the cursor mode changed (which moves the cursor without the mouse).
    bool lookBaseline = false;
    // Frames that only take the cursor's position, after the window moved the pointer
    // (a resize, a capture): X may report the move some polls after the change.
    static constexpr int kLookSettleFrames = 3;
    static constexpr double kLookSettleSeconds = 0.05;
    int lookSettleFrames = 0;
    double lookSettleUntil = 0;  // glfwGetTime()
    static constexpr int kCountedButtons = 8;
    std::array<unsigned, kCountedButtons> pressCounts{};  // from the mouse-button callback
    float screenGamma = 1.0f;
    mutable bool closedByLoss = false;
    // NOTE: exceptions must not unwind through GLFW's C frames; a callback's exception
    // is kept here and rethrown once event polling has returned.
    std::exception_ptr callbackError;
};
