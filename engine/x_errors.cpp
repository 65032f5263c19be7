#include "engine/x_errors.h"

#include <chrono>
#include <cstdlib>
#include <map>
#include <tuple>
#include <utility>

#include <X11/Xlib.h>
#include <GLFW/glfw3.h>

#include <fmt/format.h>

// From glfw3native.h, which would also want the Xrandr headers.
extern "C" Window glfwGetX11Window(GLFWwindow* window);
extern "C" Display* glfwGetX11Display(void);

namespace x_errors {
namespace {

using Key = std::tuple<int, int, int, unsigned long>;  // code, request, minor request, resource

struct Seen {
    std::string line;
    unsigned long long repeats = 0;  // since the last line about it
};

struct State {
    std::function<void(const std::string&)> log;
    std::map<Key, Seen> seen;
    std::map<unsigned long, bool> watched;  // X window id -> lost
    std::chrono::steady_clock::time_point lastReport{};
    std::function<void(const std::string&)> connectionLost;
};

State& state() {
    static State s;
    return s;
}

unsigned long windowId(GLFWwindow* window) {
    return window ? static_cast<unsigned long>(glfwGetX11Window(window)) : 0;
}

int logError(Display* display, XErrorEvent* event) {
    State& s = state();
    auto watched = s.watched.find(event->resourceid);
    if (watched != s.watched.end()) {
        // Once it is gone, every request on it fails; the window says so in one line.
        if (watched->second) return 0;
        if (event->error_code == BadWindow || event->error_code == BadDrawable) watched->second = true;
    }
    const Key key{event->error_code, event->request_code, event->minor_code, event->resourceid};
    auto found = s.seen.find(key);
    if (found != s.seen.end()) {
        ++found->second.repeats;
        return 0;
    }
    char text[256] = "";
    XGetErrorText(display, event->error_code, text, sizeof text);
    std::string line = fmt::format("X error {} ({}) in request {}.{} on resource 0x{:x}", int{event->error_code},
                                   text, int{event->request_code}, int{event->minor_code}, event->resourceid);
    if (s.log) s.log(line);
    s.seen.emplace(key, Seen{std::move(line), 0});
    return 0;
}

// Xlib calls it from whichever of its calls met the broken connection. It never returns:
// Xlib would then end the process through exit(), which runs the exit handlers.
int endOnConnectionLost(Display* display) {
    const char* name = display ? DisplayString(display) : nullptr;
    if (const auto& end = state().connectionLost) end(name ? name : "");
    std::_Exit(EXIT_FAILURE);
}

}  // namespace

void onConnectionLost(std::function<void(const std::string& display)> end) {
    state().connectionLost = std::move(end);
    XSetIOErrorHandler(&endOnConnectionLost);
}

void install(std::function<void(const std::string&)> log) {
    state().log = std::move(log);
    XSetErrorHandler(&logError);
}

void reportRepeats(bool now) {
    State& s = state();
    const auto t = std::chrono::steady_clock::now();
    if (!now && t - s.lastReport < std::chrono::seconds(kRepeatReportSeconds)) return;
    s.lastReport = t;
    for (auto& [key, seen] : s.seen) {
        if (seen.repeats == 0) continue;
        if (s.log) s.log(fmt::format("{} repeated {} times", seen.line, seen.repeats));
        seen.repeats = 0;
    }
}

void watch(GLFWwindow* window) {
    if (unsigned long id = windowId(window)) state().watched[id] = false;
}

void unwatch(GLFWwindow* window) {
    state().watched.erase(windowId(window));
}

std::size_t watchedCount() {
    return state().watched.size();
}

bool lost(GLFWwindow* window) {
    auto it = state().watched.find(windowId(window));
    if (it == state().watched.end()) return false;
    if (it->second) return true;
    // GLFW selects structure events on its windows and drops this one unread; taken here,
    // it tells of the loss before a frame is drawn into a window that is gone.
    Display* display = glfwGetX11Display();
    XEvent event;
    if (display && XCheckTypedWindowEvent(display, it->first, DestroyNotify, &event)) it->second = true;
    return it->second;
}

}  // namespace x_errors
