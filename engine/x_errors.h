#pragma once
#include <cstddef>
#include <functional>
#include <string>

struct GLFWwindow;

// X protocol errors as text instead of the end of the process, which is what Xlib's
// default handler does. Kept apart from the window: Xlib's names clash with ours.
namespace x_errors {

// Replaces the process's X error handler; an error becomes one line for `log`:
// "X error 11 (BadAlloc (insufficient resources for operation)) in request 1.0 on
// resource 0x400001". The same error again (code, request and resource) is only counted,
// and reportRepeats tells the count.
void install(std::function<void(const std::string&)> log);

// Xlib ends the process itself (exit(1), with its "X connection to :N broken" line) when
// the connection to the X server breaks, and the exit handlers then run with everything
// still open. Installs `end` in its place, called with the display's name; it must end
// the process. Should it return, the process ends at once with code 1.
// Process-wide, and may come before any display is opened.
void onConnectionLost(std::function<void(const std::string& display)> end);

// Logs how often each error was repeated since its last line, for those repeated since.
// Between calls with `now` false at least kRepeatReportSeconds pass; the others return
// at once.
inline constexpr int kRepeatReportSeconds = 10;
void reportRepeats(bool now = false);

// Watches a window of ours: once X says it is gone (its destroy event, or an error that
// names it: BadWindow or BadDrawable, as after another client destroyed it), lost() is
// true for it.
// Both read the GLFW window: unwatch before destroying it.
void watch(GLFWwindow* window);
void unwatch(GLFWwindow* window);
bool lost(GLFWwindow* window);
// How many windows are watched.
std::size_t watchedCount();

}  // namespace x_errors
