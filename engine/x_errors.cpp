#include "engine/x_errors.h"

#include <X11/Xlib.h>

#include <fmt/format.h>

namespace x_errors {
namespace {

std::function<void(const std::string&)>& sink() {
    static std::function<void(const std::string&)> log;
    return log;
}

int logError(Display* display, XErrorEvent* event) {
    char text[256] = "";
    XGetErrorText(display, event->error_code, text, sizeof text);
    if (sink())
        sink()(fmt::format("X error {} ({}) in request {}.{} on resource 0x{:x}", int{event->error_code}, text,
                           int{event->request_code}, int{event->minor_code}, event->resourceid));
    return 0;
}

}  // namespace

void install(std::function<void(const std::string&)> log) {
    sink() = std::move(log);
    XSetErrorHandler(&logError);
}

}  // namespace x_errors
