#pragma once
#include <functional>
#include <string>

// X protocol errors as text instead of the end of the process, which is what Xlib's
// default handler does. Kept apart from the window: Xlib's names clash with ours.
namespace x_errors {

// Replaces the process's X error handler; every error becomes one line for `log`:
// "X error 11 (BadAlloc (insufficient resources for operation)) in request 1.0 on
// resource 0x400001".
void install(std::function<void(const std::string&)> log);

}  // namespace x_errors
