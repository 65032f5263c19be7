/*
 * Keeps a copy of one monitor's gamma ramp, read through GLFW, and can later write it back over a
 * fresh X connection opened by display name. keepOriginal fills the single process-wide Kept
 * record under its mutex, once. restoreOriginal reads that record under the same mutex and tries
 * XRandR on the kept CRTC first, then the VidMode extension on the kept screen. Each extension's
 * library is loaded with dlopen and its functions are found by name. Both writers refuse a ramp
 * whose length differs from what the server reports.
 */
#include "engine/x_gamma.h"

#include <dlfcn.h>

#include <mutex>
#include <string>
#include <vector>

#include <X11/Xlib.h>
#include <GLFW/glfw3.h>

// From glfw3native.h, which would also want the Xrandr headers.
extern "C" Display* glfwGetX11Display(void);
// Gives the monitor's CRTC, kept for the XRandR path.
extern "C" XID glfwGetX11Adapter(GLFWmonitor* monitor);

namespace x_gamma {
namespace {

// Declared here as XRandR and XF86VidMode declare them: their headers are not part of
// the build, and their libraries are opened when needed, as GLFW opens them.
struct CrtcGamma {
    // The field order must match the library's own struct, since XRRAllocGamma fills it and
    // XRRSetCrtcGamma reads it by layout.
    int size;
    unsigned short* red;
    unsigned short* green;
    unsigned short* blue;
};
using RRQueryExtension = Bool (*)(Display*, int*, int*);
using RRGetCrtcGammaSize = int (*)(Display*, XID);
using RRAllocGamma = CrtcGamma* (*)(int);
using RRSetCrtcGamma = void (*)(Display*, XID, CrtcGamma*);
using RRFreeGamma = void (*)(CrtcGamma*);
using VidModeQueryExtension = Bool (*)(Display*, int*, int*);
using VidModeGetGammaRampSize = Bool (*)(Display*, int, int*);
using VidModeSetGammaRamp = Bool (*)(Display*, int, int, unsigned short*, unsigned short*, unsigned short*);

// kept is set only after every other field is filled. display holds the name of GLFW's connection,
// so restoreOriginal can open its own connection to the same server.
struct Kept {
    std::mutex mutex;
    bool kept = false;
    std::string display;
    int screen = 0;
    XID crtc = 0;
    std::vector<unsigned short> red, green, blue;
};

// A function-local static is built on first use, so no order of static initialisation matters.
Kept& kept() {
    static Kept k;
    return k;
}

template <class Fn>
Fn symbol(void* library, const char* name) {
    // A missing library gives null for every symbol, and each caller tests every pointer before
    // use.
    return library ? reinterpret_cast<Fn>(dlsym(library, name)) : nullptr;
}

bool setThroughRandr(Display* display, const Kept& k) {
    // With no CRTC there is nothing for XRandR to address, and the caller falls back to VidMode.
    if (!k.crtc) return false;
    void* library = dlopen("libXrandr.so.2", RTLD_LAZY | RTLD_LOCAL);
    auto query = symbol<RRQueryExtension>(library, "XRRQueryExtension");
    auto size = symbol<RRGetCrtcGammaSize>(library, "XRRGetCrtcGammaSize");
    auto alloc = symbol<RRAllocGamma>(library, "XRRAllocGamma");
    auto set = symbol<RRSetCrtcGamma>(library, "XRRSetCrtcGamma");
    auto release = symbol<RRFreeGamma>(library, "XRRFreeGamma");
    int event = 0, error = 0;
    if (!query || !size || !alloc || !set || !release || !query(display, &event, &error)) return false;
    const int count = static_cast<int>(k.red.size());
    // The lengths must match exactly: a ramp kept with 256 entries is not written to a CRTC that
    // reports 1024.
    if (size(display, k.crtc) != count) return false;
    CrtcGamma* gamma = alloc(count);
    if (!gamma) return false;
    for (int i = 0; i < count; ++i) {
        gamma->red[i] = k.red[static_cast<std::size_t>(i)];
        gamma->green[i] = k.green[static_cast<std::size_t>(i)];
        gamma->blue[i] = k.blue[static_cast<std::size_t>(i)];
    }
    set(display, k.crtc, gamma);
    // set only queues the request; the XSync in restoreOriginal sends it and waits for the server.
    release(gamma);
    return true;
}

bool setThroughVidMode(Display* display, Kept& k) {
    void* library = dlopen("libXxf86vm.so.1", RTLD_LAZY | RTLD_LOCAL);
    auto query = symbol<VidModeQueryExtension>(library, "XF86VidModeQueryExtension");
    auto size = symbol<VidModeGetGammaRampSize>(library, "XF86VidModeGetGammaRampSize");
    auto set = symbol<VidModeSetGammaRamp>(library, "XF86VidModeSetGammaRamp");
    int event = 0, error = 0, count = 0;
    if (!query || !size || !set || !query(display, &event, &error)) return false;
    // VidMode addresses a screen rather than a CRTC, so the default screen recorded by
    // keepOriginal is used.
    if (!size(display, k.screen, &count) || count != static_cast<int>(k.red.size())) return false;
    return set(display, k.screen, count, k.red.data(), k.green.data(), k.blue.data());
}

}  // namespace

void keepOriginal(GLFWmonitor* monitor) {
    Kept& k = kept();
    std::lock_guard lock(k.mutex);
    Display* display = glfwGetX11Display();
    // Only the first successful call keeps a ramp; later calls return here, even for another
    // monitor.
    if (k.kept || !monitor || !display) return;
    const GLFWgammaramp* ramp = glfwGetGammaRamp(monitor);
    // A null or empty ramp leaves nothing kept, so a later call may still keep one.
    if (!ramp || ramp->size == 0) return;
    k.display = DisplayString(display);
    k.screen = DefaultScreen(display);
    k.crtc = glfwGetX11Adapter(monitor);
    k.red.assign(ramp->red, ramp->red + ramp->size);
    k.green.assign(ramp->green, ramp->green + ramp->size);
    k.blue.assign(ramp->blue, ramp->blue + ramp->size);
    k.kept = true;
}

bool restoreOriginal() {
    Kept& k = kept();
    std::lock_guard lock(k.mutex);
    if (!k.kept) return false;
    // A connection of its own, so GLFW's display, which the main thread may be using, is not
    // touched.
    Display* display = XOpenDisplay(k.display.c_str());
    if (!display) return false;
    // || short-circuits, so VidMode is tried only when the XRandR path returns false.
    const bool set = setThroughRandr(display, k) || setThroughVidMode(display, k);
    // Waits until the server has handled the gamma request before the connection closes.
    XSync(display, False);
    XCloseDisplay(display);
    return set;
}

}  // namespace x_gamma
