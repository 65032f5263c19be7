#pragma once

struct GLFWmonitor;

// The monitor's gamma ramp as it was before the game first changed it, kept so that an
// end of the process that skips glfwTerminate (which gives the ramp back) can still put
// it back. Apart from the window: Xlib's names clash with ours.
namespace x_gamma {

// Keeps the monitor's ramp as it is now, unless a ramp is kept already: the first one
// is the one the game found. Main thread, GLFW initialised.
void keepOriginal(GLFWmonitor* monitor);

// Sets the kept ramp again through a connection of its own to the X server, as GLFW
// would (XRandR, or the VidMode extension where the CRTC has no ramp). Safe from any
// thread, also while the main thread is stuck. False when nothing was kept or the ramp
// could not be set.
bool restoreOriginal();

}  // namespace x_gamma
