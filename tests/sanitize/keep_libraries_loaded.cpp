// Linked into the tests of sanitizer builds only: libraries are never unloaded. GLFW
// unloads the GL driver at glfwTerminate; the driver's memory then outlives the globals
// that hold it, and the leak check would report it without names, as if it were ours.
// Kept loaded, it stays reachable.
extern "C" int dlclose(void*) {
    return 0;
}
