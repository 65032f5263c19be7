#pragma once
// Counts heap allocations while a census is open and tells ours from the libraries'.
// An allocation is ours when every frame of its call stack lies in the executable or
// the C and C++ runtimes; otherwise it belongs to the outermost other library on the
// stack (the one our code called into: the GL driver, Lua, Bullet, ImGui ...).
// Allocations on other threads are counted apart (llvmpipe's rasterizer threads).
//
// The hooks replace malloc, calloc and realloc (operator new goes through malloc), so
// one translation unit of the executable must say TOLLVANE_ALLOC_CENSUS_HOOKS once.
#include <dlfcn.h>
#include <execinfo.h>

#include <atomic>
#include <cstdio>
#include <cstddef>
#include <cstring>
#include <map>
#include <string>

extern "C" void* __libc_malloc(std::size_t);
extern "C" void* __libc_calloc(std::size_t, std::size_t);
extern "C" void* __libc_realloc(void*, std::size_t);

namespace alloc_census {

constexpr int kMaxFrames = 64;
constexpr int kMaxRecords = 4096;
constexpr int kMaxLibraries = 32;

struct Record {
    void* frames[kMaxFrames];
    int depth;
};

struct State {
    std::atomic<bool> open{false};
    std::atomic<int> otherThreads{0};
    std::atomic<int> recorded{0};
    int overflow = 0;
    void* owner = nullptr;  // the census thread's marker
    Record records[kMaxRecords];
};

inline State& state() {
    static State s;
    return s;
}

inline thread_local int threadMarker = 0;
inline thread_local bool inHook = false;

// Called by the hooks for every allocation; inlined, so frame 0 of a stack is the hook.
__attribute__((always_inline)) inline void note() {
    State& s = state();
    if (!s.open.load(std::memory_order_relaxed) || inHook) return;
    if (s.owner != &threadMarker) {
        s.otherThreads.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    inHook = true;
    const int i = s.recorded.load(std::memory_order_relaxed);
    if (i < kMaxRecords) {
        // Only the stack is taken here; naming its libraries waits for the census to close.
        s.records[i].depth = backtrace(s.records[i].frames, kMaxFrames);
        s.recorded.store(i + 1, std::memory_order_relaxed);
    } else {
        ++s.overflow;
    }
    inHook = false;
}

struct Counts {
    int ours = 0;
    int driver = 0;  // of byLibrary: a GL, Mesa, LLVM, X11 or xcb frame on the stack
    int otherThreads = 0;  // on any other thread while the census was open
    std::map<std::string, int> byLibrary;  // every foreign allocation of this thread
    // Innermost frame of ours below the runtime: a name, or an offset for addr2line.
    std::map<std::string, int> oursByFunction;
    int total() const {
        int n = ours + otherThreads;
        for (const auto& entry : byLibrary) n += entry.second;
        return n;
    }
};

inline bool isRuntime(const char* path) {
    static const char* const kRuntime[] = {"/libc.so", "/libstdc++.so", "/libgcc_s.so", "/libm.so", "/ld-linux",
                                           "/libpthread.so"};
    for (const char* name : kRuntime)
        if (std::strstr(path, name)) return true;
    return false;
}

inline bool isDriver(const std::string& name) {
    static const char* const kDriver[] = {"libGL", "libEGL", "libglapi", "libgallium", "_dri.so", "libLLVM",
                                          "libX", "libxcb", "libdrm", "libxshmfence", "libexpat", "libz.so"};
    for (const char* part : kDriver)
        if (name.find(part) != std::string::npos) return true;
    return false;
}

// Opens a census on the calling thread. The first backtrace loads the unwinder,
// so one is taken before counting starts.
inline void open() {
    void* warm[4];
    backtrace(warm, 4);
    State& s = state();
    s.owner = &threadMarker;
    s.recorded.store(0);
    s.otherThreads.store(0);
    s.overflow = 0;
    s.open.store(true);
}

inline Counts close() {
    State& s = state();
    s.open.store(false);
    Counts counts;
    counts.otherThreads = s.otherThreads.load();
    Dl_info self{};
    dladdr(reinterpret_cast<void*>(&open), &self);
    const int n = s.recorded.load();
    for (int r = 0; r < n; ++r) {
        const Record& record = s.records[r];
        std::string foreign;
        std::string innermostOurs;
        bool driver = false;
        // Frame 0 is the hook. Outermost last: the foreign name ends as the library nearest main.
        for (int f = 1; f < record.depth; ++f) {
            Dl_info info{};
            if (!dladdr(record.frames[f], &info) || !info.dli_fname) continue;
            if (self.dli_fname && std::strcmp(info.dli_fname, self.dli_fname) == 0) {
                if (innermostOurs.empty() && foreign.empty()) {
                    char at[32];
                    std::snprintf(at, sizeof at, "+0x%zx",
                                  static_cast<std::size_t>(static_cast<char*>(record.frames[f]) -
                                                           static_cast<char*>(info.dli_fbase)));
                    innermostOurs = info.dli_sname ? info.dli_sname : at;
                }
                continue;
            }
            if (isRuntime(info.dli_fname)) continue;
            const char* slash = std::strrchr(info.dli_fname, '/');
            foreign = slash ? slash + 1 : info.dli_fname;
            driver = driver || isDriver(foreign);
        }
        if (foreign.empty()) {
            ++counts.ours;
            ++counts.oursByFunction[innermostOurs.empty() ? "?" : innermostOurs];
        } else {
            ++counts.byLibrary[foreign];
            if (driver) ++counts.driver;
        }
    }
    counts.ours += s.overflow;  // unknown: count against us
    return counts;
}

}  // namespace alloc_census

#define TOLLVANE_ALLOC_CENSUS_HOOKS                                                          \
    extern "C" void* malloc(std::size_t n) {                                                 \
        alloc_census::note();                                                                \
        return __libc_malloc(n);                                                             \
    }                                                                                        \
    extern "C" void* calloc(std::size_t n, std::size_t size) {                               \
        alloc_census::note();                                                                \
        return __libc_calloc(n, size);                                                       \
    }                                                                                        \
    extern "C" void* realloc(void* p, std::size_t n) {                                       \
        alloc_census::note();                                                                \
        return __libc_realloc(p, n);                                                         \
    }
