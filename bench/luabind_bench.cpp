// Our binding against the same calls written directly on the Lua C API:
//   a script calling a bound free function, a script calling a bound member function
//   on a userdata, and C++ calling a script function. Prints ours/raw for each.
// Run by hand: ./luabind_bench (from any directory).

#include <lua.hpp>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "luabind/luabind.h"

#if __has_include(<benchmark/benchmark.h>)
#include <benchmark/benchmark.h>
// LUABIND_BENCH_GOOGLE picks which main is compiled. When Google Benchmark is found, repeated and
// interleaved runs are reported through RatioReporter. Otherwise a plain steady_clock loop keeps
// the fastest of 15 trials of each case.
#define LUABIND_BENCH_GOOGLE 1
#else
#include <algorithm>
#include <chrono>
#endif

namespace {

// Each run of every case makes this many calls, and printRatio divides by it to get the time per
// call. For example, a run of 2,000,000 ns prints as 20.0 ns.
constexpr int kCallsPerRun = 100000;

struct Vec3 {
    float x, y, z;
};

// ---- raw C API versions ----

int rawAdd(lua_State* L) {
    // luaL_checknumber raises a Lua error for an argument that is not a number, so the raw version
    // does the same argument checking a binding has to do.
    lua_Number a = luaL_checknumber(L, 1);
    lua_Number b = luaL_checknumber(L, 2);
    lua_pushnumber(L, a + b);
    return 1;
}

int rawVecX(lua_State* L) {
    // luaL_checkudata raises a Lua error unless argument 1 is a userdata carrying the "RawVec3"
    // metatable registered in setUpRaw.
    auto* v = static_cast<Vec3*>(luaL_checkudata(L, 1, "RawVec3"));
    lua_pushnumber(L, v->x);
    return 1;
}

int rawNewVec(lua_State* L) {
    // The new userdata stays on the stack while the three arguments are checked. luaL_setmetatable
    // then looks up "RawVec3" in the registry, so setUpRaw must have run before any script calls
    // vec3.
    auto* v = static_cast<Vec3*>(lua_newuserdata(L, sizeof(Vec3)));
    *v = Vec3{static_cast<float>(luaL_checknumber(L, 1)), static_cast<float>(luaL_checknumber(L, 2)),
              static_cast<float>(luaL_checknumber(L, 3))};
    luaL_setmetatable(L, "RawVec3");
    return 1;
}

// Registers the same globals that setUpOurs registers: add, and vec3. The metatable's __index is a
// table that holds x, so v:x() finds rawVecX with a single table lookup.
void setUpRaw(lua_State* L) {
    lua_pushcfunction(L, rawAdd);
    lua_setglobal(L, "add");
    luaL_newmetatable(L, "RawVec3");
    lua_newtable(L);
    lua_pushcfunction(L, rawVecX);
    lua_setfield(L, -2, "x");
    // With the metatable at -2 and the methods table at -1, this pops the methods table into the
    // metatable as __index. The pop below then drops the metatable, so the stack ends where it
    // started.
    lua_setfield(L, -2, "__index");
    lua_pop(L, 1);
    lua_pushcfunction(L, rawNewVec);
    lua_setglobal(L, "vec3");
}

void setUpOurs(luabind::State& lua) {
    lua.setFunction("add", [](double a, double b) { return a + b; });
    lua.newClass<Vec3>("vec3").constructor<float, float, float>().function(
        "x", [](const Vec3& v) { return static_cast<double>(v.x); });
}

// Both states load the same script. callFree and callMember each loop n times inside Lua, so the
// time is mostly the crossing into C++. The local v is reached as an upvalue, and scripted is the
// function called from C++ in the third case.
const char* const kScript = R"(
  function callFree(n) local s = 0 for i = 1, n do s = add(s, 1.5) end return s end
  local v = vec3(1, 2, 3)
  function callMember(n) local s = 0 for i = 1, n do s = s + v:x() end return s end
  function scripted(x) return x + 1 end
)";

void loadScript(lua_State* L) {
    // When loading fails, the error message is printed and popped, so the stack stays balanced.
    if (luaL_dostring(L, kScript) != LUA_OK) {
        std::fprintf(stderr, "%s\n", lua_tostring(L, -1));
        lua_pop(L, 1);
    }
}

// Runs a script loop of kCallsPerRun calls.
void runScriptLoop(lua_State* L, const char* function) {
    lua_getglobal(L, function);
    lua_pushinteger(L, kCallsPerRun);
    // The loop's one result is popped right away; only the calls made inside the loop are being
    // measured.
    lua_call(L, 1, 1);
    lua_pop(L, 1);
}

// Holds both states with the script loaded, plus a handle to scripted in each one. The raw state
// keeps it as a registry reference and ours keeps it as a luabind::Ref.
struct Fixture {
    lua_State* raw = luaL_newstate();
    luabind::State ours;
    int rawScripted = LUA_NOREF;
    luabind::Ref oursScripted;

    Fixture() {
        luaL_openlibs(raw);
        setUpRaw(raw);
        loadScript(raw);
        lua_getglobal(raw, "scripted");
        // luaL_ref pops the function and stores it in the registry. rawCallScript then fetches it
        // with lua_rawgeti, with no global lookup on each call.
        rawScripted = luaL_ref(raw, LUA_REGISTRYINDEX);
        setUpOurs(ours);
        loadScript(ours.get());
        oursScripted = ours["scripted"].get<luabind::Ref>();
    }
    ~Fixture() { lua_close(raw); }
};

// The function-local static is built on first use, after main has started, and every case shares
// it. Both states live until the program exits.
Fixture& fixture() {
    static Fixture f;
    return f;
}

double rawCallScript(lua_State* L, int ref, double x) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
    lua_pushnumber(L, x);
    double result = 0;
    // If the call fails, the result stays 0. lua_pcall leaves exactly one value, either the result
    // or the error, so the pop is needed on both paths.
    if (lua_pcall(L, 1, 1, 0) == LUA_OK) result = lua_tonumber(L, -1);
    lua_pop(L, 1);
    return result;
}

double oursCallScript(const luabind::Ref& f, double x) {
    // value_or(0) turns an empty result into 0, the same value rawCallScript returns when its call
    // fails.
    return f.call<double>(x).value_or(0);
}

// One run of each case: kCallsPerRun calls.
void rawFree() {
    runScriptLoop(fixture().raw, "callFree");
}
void oursFree() {
    runScriptLoop(fixture().ours.get(), "callFree");
}
void rawMember() {
    runScriptLoop(fixture().raw, "callMember");
}
void oursMember() {
    runScriptLoop(fixture().ours.get(), "callMember");
}
// Storing every result into a volatile keeps the compiler from dropping calls whose results would
// otherwise go unused.
volatile double sink = 0;
void rawScript() {
    Fixture& f = fixture();
    for (int i = 0; i < kCallsPerRun; ++i) sink = rawCallScript(f.raw, f.rawScripted, i);
}
void oursScript() {
    Fixture& f = fixture();
    for (int i = 0; i < kCallsPerRun; ++i) sink = oursCallScript(f.oursScripted, i);
}

struct Pair {
    const char* name;
    void (*ours)();
    void (*raw)();
};
// Each name also builds the benchmark names "<name> / ours" and "<name> / raw", and main looks
// these up in RatioReporter::times.
const Pair kPairs[] = {
    {"script calls a bound free function", oursFree, rawFree},
    {"script calls a bound member function", oursMember, rawMember},
    {"C++ calls a script function", oursScript, rawScript},
};

// Example: if ours takes 3,000,000 ns per run and raw takes 2,000,000 ns, this prints 30.0 ns,
// 20.0 ns and ours/raw 1.500.
void printRatio(const char* name, double oursNs, double rawNs) {
    std::printf("%-40s ours %7.1f ns  raw %7.1f ns  ours/raw %.3f\n", name, oursNs / kCallsPerRun,
                rawNs / kCallsPerRun, oursNs / rawNs);
}

}  // namespace

#ifdef LUABIND_BENCH_GOOGLE

namespace {

void runCase(benchmark::State& state, void (*run)()) {
    for (auto _ : state) run();
    // Reporting each run as kCallsPerRun items lets the console show calls per second instead of
    // runs per second.
    state.SetItemsProcessed(state.iterations() * kCallsPerRun);
}

// Keeps the console output and remembers the time per run of each case.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            // Only per-iteration runs are counted here; the aggregate rows that repetitions
            // produce, such as the mean and median, are skipped.
            if (run.run_type == Run::RT_Iteration && run.iterations > 0) {
                double& best = times[run.run_name.function_name];  // ns per run; the best of repetitions
                double time = run.GetAdjustedRealTime();
                // The map's operator[] inserts 0 for a name it has not seen, so 0 means no time
                // yet and the first repetition is always taken.
                if (best == 0 || time < best) best = time;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
    // Interleave the repetitions of all cases so that a busy machine slows ours and raw alike;
    // flags given on the command line come later and win.
    std::vector<char*> args(argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    // The flag goes right after the program name. Any flags the user types come after it on the
    // command line and override it.
    args.insert(args.begin() + 1, interleave);
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    for (const Pair& pair : kPairs) {
        // Seven repetitions of each case give RatioReporter several times to choose the best from.
        // pair.ours is passed through to runCase as its function pointer.
        benchmark::RegisterBenchmark((std::string(pair.name) + " / ours").c_str(), runCase, pair.ours)
            ->Repetitions(7);
        benchmark::RegisterBenchmark((std::string(pair.name) + " / raw").c_str(), runCase, pair.raw)
            ->Repetitions(7);
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n");
    for (const Pair& pair : kPairs) {
        auto ours = reporter.times.find(std::string(pair.name) + " / ours");
        auto raw = reporter.times.find(std::string(pair.name) + " / raw");
        // A case left out by a filter has no entry, so its ratio line is not printed.
        if (ours != reporter.times.end() && raw != reporter.times.end())
            printRatio(pair.name, ours->second, raw->second);
    }
    return 0;
}

#else

int main() {
    using Clock = std::chrono::steady_clock;
    auto best = [](void (*run)()) {
        double fastest = 1e300;
        // Each trial is one run of kCallsPerRun calls. Keeping the minimum picks the trial least
        // disturbed by other load.
        for (int trial = 0; trial < 15; ++trial) {
            auto start = Clock::now();
            run();
            fastest =
                std::min(fastest, std::chrono::duration<double, std::nano>(Clock::now() - start).count());
        }
        return fastest;
    };
    // All 15 trials of ours run before the 15 trials of raw; the two are not interleaved.
    for (const Pair& pair : kPairs) printRatio(pair.name, best(pair.ours), best(pair.raw));
    return 0;
}

#endif
