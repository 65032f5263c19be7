/*
 * Starts the game under its own Xvfb server for end-to-end tests, drives it with xdotool, and
 * watches it through its output files, its X windows and screenshots of the root window. XServer
 * finds a free display number, starts Xvfb there with fork and execve, and waits until the
 * server's lock file names it and a connection succeeds. GameProcess builds a temporary tree with
 * symlinked resources and an optional config.lua, then starts the game in its run directory with
 * stdout and stderr sent to files. Each wait polls its condition under a Budget, which reads the
 * process's processor time from /proc through a ProcessWatch. A wait ends on success, when the
 * process ends, when both wall and processor time pass the budget, or when the process looks hung;
 * a hang marks the watch, so later budgets on it stop at once.
 */
#include "tests/support/game_process.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stb_image_write.h>

// The parent's environment, which ExecArgs copies into each child's envp.
extern char** environ;

namespace testing_support {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr auto kPollInterval = 20ms;

// A file that is missing or unreadable gives an empty string, so waits on output files keep
// polling until the file exists.
std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// argv and envp for execve, built before fork so the child only calls async-signal-safe functions.
struct ExecArgs {
    // argv and envp point into the strings held in args and env, so those vectors must not change
    // after construction.
    std::vector<std::string> args, env;
    std::vector<char*> argv, envp;

    // An inherited variable is dropped when any override has the same name (the text before '='),
    // and then the overrides are appended; with DISPLAY=:1 inherited and the override
    // DISPLAY=:412, only DISPLAY=:412 reaches the child.
    ExecArgs(std::vector<std::string> a, const std::vector<std::string>& overrides) : args(std::move(a)) {
        for (char** e = environ; *e; ++e) {
            std::string entry = *e;
            std::string name = entry.substr(0, entry.find('='));
            bool replaced = false;
            for (auto& o : overrides)
                if (o.substr(0, o.find('=')) == name) replaced = true;
            if (!replaced) env.push_back(entry);
        }
        env.insert(env.end(), overrides.begin(), overrides.end());
        for (auto& s : args) argv.push_back(s.data());
        // execve needs both arrays ended by a null pointer.
        argv.push_back(nullptr);
        for (auto& s : env) envp.push_back(s.data());
        envp.push_back(nullptr);
    }
};

// Starts argv[0] (a path) with the given working directory and output files; -1 on failure.
pid_t spawn(ExecArgs& exec, const char* cwd, const char* outFile, const char* errFile,
            GameProcess::Output output = GameProcess::Output::File) {
    // Taken before fork so that the child can tell whether the parent has already died before
    // prctl took effect.
    pid_t parent = getpid();
    // The parent returns at once with the child's pid, or -1 if fork failed.
    pid_t pid = fork();
    if (pid != 0) return pid;
    // A test killed by its time-out takes its X server and game with it.
    if (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || getppid() != parent) _exit(127);
    // A null cwd leaves the child in the parent's working directory.
    if (cwd && chdir(cwd) != 0) _exit(127);
    int in = open("/dev/null", O_RDONLY);
    // Null file names send the stream to /dev/null; named files are truncated, so each start
    // begins with empty output.
    int out = open(outFile ? outFile : "/dev/null", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The same file for both: one description, so neither overwrites the other.
    const bool shared = outFile && errFile && std::strcmp(outFile, errFile) == 0;
    int err = shared ? dup(out) : open(errFile ? errFile : "/dev/null", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0) _exit(127);
    // stdin reads /dev/null, so the child never waits on the terminal for input.
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    // Closed: writes to stdout fail, while stderr still goes to its file.
    if (output == GameProcess::Output::Closed) close(1);
    int ends[2];
    // BrokenPipe: stdout becomes a pipe whose read end is already closed, so the child's first
    // write to it hits a broken pipe.
    if (output == GameProcess::Output::BrokenPipe) {
        if (pipe(ends) != 0) _exit(127);
        dup2(ends[1], 1);
        close(ends[0]);
        close(ends[1]);
    }
    execve(exec.argv[0], exec.argv.data(), exec.envp.data());
    _exit(127);
}

// Polls with WNOHANG until the child ends or the timeout passes; a zero timeout checks once. It
// returns the exit status, 128 plus the signal number for a killed child (SIGKILL, 9, gives 137),
// -1 for other outcomes, or nullopt while the child still runs. The first result reaps the child,
// so callers keep it: a later waitPid on that pid returns -1.
std::optional<int> waitPid(pid_t pid, std::chrono::steady_clock::duration timeout) {
    auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            if (WIFEXITED(status)) return WEXITSTATUS(status);
            if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
            return -1;
        }
        // An interrupted waitpid is retried on the next poll.
        if (r < 0 && errno != EINTR) return -1;
        if (std::chrono::steady_clock::now() >= end) return std::nullopt;
        std::this_thread::sleep_for(kPollInterval);
    }
}

// Gives the process 10 s to end after the signal, then sends SIGKILL and waits another 10 s. A pid
// of 0 or less is skipped, because kill would then signal a process group or every process.
void killAndReap(pid_t pid, int signal) {
    if (pid <= 0) return;
    kill(pid, signal);
    if (!waitPid(pid, 10s)) {
        kill(pid, SIGKILL);
        waitPid(pid, 10s);
    }
}

// Closes the X connection on every way out.
struct XConnection {
    // Null when the display cannot be opened; users check it before use.
    Display* display;
    explicit XConnection(const std::string& name) : display(XOpenDisplay(name.c_str())) {}
    ~XConnection() {
        if (display) XCloseDisplay(display);
    }
};

// Prefers _NET_WM_NAME read as UTF8_STRING, taking up to 1024 32-bit units; otherwise it falls
// back to WM_NAME through XFetchName. The result is empty when neither is set.
std::string windowTitle(Display* display, Window window) {
    Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    std::string title;
    if (XGetWindowProperty(display, window, netName, 0, 1024, False, utf8, &type, &format, &count, &after,
                           &data) == Success &&
        data) {
        title.assign(reinterpret_cast<char*>(data), count);
        XFree(data);
        return title;
    }
    char* name = nullptr;
    if (XFetchName(display, window, &name) && name) {
        title = name;
        XFree(name);
    }
    return title;
}

// Only the direct children of the root window are compared, and the first one whose title matches
// exactly wins; 0 means none matched or the tree query failed.
Window findWindow(Display* display, const std::string& title) {
    Window root = DefaultRootWindow(display), parent, *children = nullptr;
    unsigned int count = 0;
    Window found = 0;
    if (!XQueryTree(display, root, &root, &parent, &children, &count)) return 0;
    for (unsigned int i = 0; i < count && !found; ++i)
        if (windowTitle(display, children[i]) == title) found = children[i];
    if (children) XFree(children);
    return found;
}

// The pid an X server writes into its lock file; -1 when there is none.
pid_t lockOwner(const std::string& lock) {
    std::ifstream in(lock);
    long pid = -1;
    // >> skips leading whitespace; a missing file or a non-numeric first word gives -1.
    if (!(in >> pid)) return -1;
    return static_cast<pid_t>(pid);
}

// A server killed outright (by a test, or here when it would not end) leaves its lock
// file and socket behind; they are removed when the lock still names it.
void removeLeftovers(const std::string& display, pid_t pid) {
    if (display.empty() || pid <= 0) return;
    // For ":412", n is "412", and the paths become /tmp/.X412-lock and /tmp/.X11-unix/X412.
    const std::string n = display.substr(1);
    // Files that now belong to another server that took the number are left alone.
    if (lockOwner("/tmp/.X" + n + "-lock") != pid) return;
    std::error_code ignored;
    fs::remove("/tmp/.X11-unix/X" + n, ignored);
    fs::remove("/tmp/.X" + n + "-lock", ignored);
}

// Counts trailing zero bits: a mask of 0xff0000 gives 16, so shifting a masked pixel right by it
// yields the channel value. A mask of 0 gives 0.
int shift(unsigned long mask) {
    int s = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++s;
    }
    return s;
}

// The process's stat line: its state, then after ten more fields utime and stime in clock ticks.
struct ProcessStat {
    char state = '?';
    ProcessWatch::Clock::duration time{};
};

// Returns nullopt when the process is gone or the line is short. After the last ')' come the state
// (field 3), then fields 4 to 13, which are skipped, then utime and stime. Their sum in ticks is
// divided by _SC_CLK_TCK; for example, 250 ticks at 100 per second gives 2.5 s.
std::optional<ProcessStat> readStat(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line)) return std::nullopt;
    // The name in parentheses may hold spaces and parentheses of its own.
    const auto close = line.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream fields(line.substr(close + 1));
    ProcessStat stat;
    std::string skipped;
    fields >> stat.state;
    for (int field = 4; field <= 13; ++field) fields >> skipped;
    unsigned long long user = 0, system = 0;
    if (!(fields >> user >> system)) return std::nullopt;
    // Read once for the whole run, since the tick rate does not change.
    static const long ticksPerSecond = sysconf(_SC_CLK_TCK);
    stat.time = std::chrono::duration_cast<ProcessWatch::Clock::duration>(std::chrono::duration<double>(
        static_cast<double>(user + system) / static_cast<double>(ticksPerSecond)));
    return stat;
}

double seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

std::string fixed(double value) {
    std::ostringstream text;
    text.setf(std::ios::fixed);
    text.precision(1);
    text << value;
    return text.str();
}

}  // namespace

// Starts watching a new pid from zero processor time, with the idle time counted from now. It
// clears hung, so a hang seen for an earlier process does not stop waits on this one.
void ProcessWatch::watch(pid_t pid) {
    pid_ = pid;
    last_ = {};
    grew_ = Clock::now();
    state_ = '?';
    hung = false;
}

// Updates the state letter and, when the process has used more processor time than before, the
// time and the moment of growth. It returns the largest total seen; on a failed read it returns
// nullopt and keeps the earlier values.
std::optional<ProcessWatch::Clock::duration> ProcessWatch::look() {
    if (pid_ <= 0) return std::nullopt;
    const auto stat = readStat(pid_);
    if (!stat) return std::nullopt;
    state_ = stat->state;
    if (stat->time > last_) {
        last_ = stat->time;
        grew_ = Clock::now();
    }
    return last_;
}

Budget::Budget(ProcessWatch& watch, std::function<bool()> running, std::chrono::milliseconds amount,
               std::string what, bool report)
    : watch_(watch), running_(std::move(running)), amount_(amount), what_(std::move(what)), report_(report) {
    // used_ counts only the processor time spent during this wait; when the stat cannot be read,
    // it counts from zero.
    startTime_ = watch_.look().value_or(Clock::duration{});
}

// A final state, once reached, is returned unchanged. The checks run in order: a hang from an
// earlier wait, the process's end, the budget spent, and then the two hang tests.
Budget::State Budget::check() {
    if (state_ != State::Left) return state_;
    if (watch_.hung) {
        why_ = "it hung in an earlier wait";
        return state_ = State::Hung;
    }
    if (!running_()) return state_ = State::Ended;
    // If the stat cannot be read, used_ keeps its last value.
    if (const auto time = watch_.look()) used_ = *time - startTime_;
    const auto wall = Clock::now() - start_;
    // Both clocks must pass the amount. With a 30 s budget, 40 s of wall time but only 12 s of
    // processor time on a loaded machine stays Left.
    if (wall >= amount_ && used_ >= amount_) return state_ = State::Spent;
    const char state = watch_.state();
    const std::string who = "process " + std::to_string(watch_.pid()) + ", " +
                            (state == 'T'   ? "stopped"
                             : state == 'D' ? "in uninterruptible sleep"
                             : state == 'S' ? "sleeping"
                             : state == 'R' ? "running"
                                            : std::string("state ") + state);
    // A hang is either no growth in processor time for kStall, or a wall time beyond
    // kBackstopFactor times the amount plus kStall, whatever the processor time; otherwise the
    // wait goes on.
    if (watch_.idle() >= kStall)
        why_ = "it hangs: no processor time for " + fixed(seconds(watch_.idle())) + " s (" + who + ")";
    else if (wall >= kBackstopFactor * amount_ + kStall)
        why_ = "it hangs: the wait has gone on for " + fixed(seconds(wall)) + " s with " +
               fixed(seconds(used_)) + " s of processor time, far beyond its budget (" + who + ")";
    else
        return State::Left;
    // Every later Budget on this watch now returns Hung at its first check.
    watch_.hung = true;
    // Budgets made with report off leave the failure to their caller, through account() or an
    // exception.
    if (report_) ADD_FAILURE() << "waiting for " << what_ << ": " << why_;
    return state_ = State::Hung;
}

double Budget::wallSeconds() const {
    return seconds(Clock::now() - start_);
}

double Budget::processorSeconds() const {
    return seconds(used_);
}

// Builds a message such as "Xvfb 412: not within the budget of 30.0 s (after 31.2 s, 30.0 s of
// processor time)".
std::string Budget::account() const {
    std::string text = what_ + ": ";
    switch (state_) {
        case State::Left:
            text += "still waiting";
            break;
        case State::Spent:
            text += "not within the budget of " + fixed(seconds(amount_)) + " s";
            break;
        case State::Ended:
            text += "the process ended";
            break;
        case State::Hung:
            text += why_;
            break;
    }
    return text + " (after " + fixed(wallSeconds()) + " s, " + fixed(processorSeconds()) +
           " s of processor time)";
}

XServer::XServer(int width, int height) {
    // Numbers far above the ones people pick by hand; random start so parallel tests rarely collide.
    std::random_device seed;
    int first = 400 + static_cast<int>(seed() % 500);
    std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    // Tries up to 100 numbers in 400 to 899, wrapping round. With first = 880, attempt 30 gives
    // 400 + (480 + 30) % 500 = 410.
    for (int attempt = 0; attempt < 100 && pid_ < 0; ++attempt) {
        int n = 400 + (first - 400 + attempt) % 500;
        std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
        std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
        // A lock or socket means the number is taken, or was left behind by a server that was
        // killed.
        if (fs::exists(lock) || fs::exists(socket)) continue;
        // -nolisten tcp limits the server to its local socket; -noreset stops it resetting when
        // its last client disconnects.
        ExecArgs exec({"/usr/bin/Xvfb", ":" + std::to_string(n), "-screen", "0", screen, "-nolisten", "tcp",
                       "-noreset"},
                      {});
        pid_t pid = spawn(exec, nullptr, nullptr, nullptr);
        // If fork fails, no further numbers are tried.
        if (pid < 0) break;
        // Another server that took the number first makes this one exit at once.
        ProcessWatch watch;
        watch.watch(pid);
        Budget budget(
            watch, [&] { return !waitPid(pid, 0s); }, 30s, "Xvfb " + std::to_string(n), false);
        bool up = false;
        while (budget.left()) {
            // The lock names the server that owns the number: a probe alone could reach
            // another test's server that took it a moment earlier.
            if (fs::exists(socket) && lockOwner(lock) == pid) {
                XConnection probe(":" + std::to_string(n));
                if (probe.display) {
                    up = true;
                    break;
                }
            }
            std::this_thread::sleep_for(kPollInterval);
        }
        if (up) {
            pid_ = pid;
            display_ = ":" + std::to_string(n);
        } else {
            // The failed server is stopped, and its lock and socket are removed only if the lock
            // still names it.
            killAndReap(pid, SIGTERM);
            removeLeftovers(":" + std::to_string(n), pid);
        }
    }
    if (pid_ < 0) throw std::runtime_error("could not start a private Xvfb");
}

XServer::~XServer() {
    // killAndReap skips a pid that was never set.
    killAndReap(pid_, SIGTERM);
    removeLeftovers(display_, pid_);
}

std::array<std::uint8_t, 3> Screenshot::at(int x, int y) const {
    // The coordinates must lie inside the image. With width 640, (10, 2) reads bytes from (2 * 640
    // + 10) * 3 = 3870.
    size_t i = (static_cast<size_t>(y) * width + x) * 3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
}

bool Screenshot::writePng(const fs::path& file) const {
    // Rows are packed with a stride of width * 3 bytes; the result is false when stb cannot write
    // the file.
    return stbi_write_png(file.c_str(), width, height, 3, rgb.data(), width * 3) != 0;
}

// mkdtemp makes a unique root; run/ becomes the game's working directory. Each resource entry is
// symlinked, but level/ is rebuilt as a real directory of per-file links, so files added there
// stay in the temporary tree. TOLLVANE_SOURCE_DIR in the environment overrides the built-in source
// path.
GameProcess::GameProcess(std::optional<std::string> config) {
    fs::path base = fs::temp_directory_path() / "tollvane-e2e-XXXXXX";
    std::string pattern = base.string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
    fs::create_directories(root_ / "run");

    fs::path source = fs::path(TOLLVANE_SOURCE_DIR) / "resources";
    if (const char* dir = std::getenv("TOLLVANE_SOURCE_DIR")) source = fs::path(dir) / "resources";
    fs::create_directories(root_ / "resources");
    for (const auto& entry : fs::directory_iterator(source)) {
        fs::path target = root_ / "resources" / entry.path().filename();
        if (entry.path().filename() == "level" && entry.is_directory()) {
            fs::create_directories(target);
            for (const auto& file : fs::directory_iterator(entry.path()))
                fs::create_symlink(file.path(), target / file.path().filename());
        } else {
            fs::create_symlink(entry.path(), target);
        }
    }
    // The config is written as config.lua in the root, beside run/.
    if (config) writeFile("config.lua", *config);
}

// The game is killed only while it is still unreaped, since a reaped pid may belong to another
// process. remove_all deletes the links, not their targets.
GameProcess::~GameProcess() {
    if (x_) XCloseDisplay(x_);
    if (pid_ > 0 && !exitCode_) killAndReap(pid_, SIGKILL);
    std::error_code ignored;
    fs::remove_all(root_, ignored);
}

// Removing the entry first means a symlink into the repository is replaced by a new regular file
// instead of being written through.
void GameProcess::writeFile(const fs::path& relative, const std::string& text) {
    fs::path file = root_ / relative;
    fs::create_directories(file.parent_path());
    fs::remove(file);  // may be a link into the repository
    std::ofstream(file, std::ios::binary) << text;
}

// Software GL and a null audio driver let the game run on Xvfb. An extraEnv entry replaces a base
// entry of the same name ("LP_NUM_THREADS=4" drops "LP_NUM_THREADS=2"), and ExecArgs then replaces
// the inherited ones.
void GameProcess::start(const std::vector<std::string>& extraEnv, Output output) {
    std::vector<std::string> env = {"DISPLAY=" + display(), "LIBGL_ALWAYS_SOFTWARE=1", "ALSOFT_DRIVERS=null",
                                    "ALSOFT_LOGLEVEL=0", "LP_NUM_THREADS=2"};
    for (const auto& entry : extraEnv) {
        std::string name = entry.substr(0, entry.find('='));
        std::erase_if(env, [&](const std::string& e) { return e.substr(0, e.find('=')) == name; });
        env.push_back(entry);
    }
    ExecArgs exec({TOLLVANE_GAME_EXE}, env);
    std::string cwd = (root_ / "run").string(), out = (root_ / "stdout.txt").string(),
                err = (root_ / "stderr.txt").string();
    pid_ = spawn(exec, cwd.c_str(), out.c_str(), err.c_str(), output);
    if (pid_ < 0) throw std::runtime_error("fork failed");
    // Resetting the watch clears any hang seen for an earlier run.
    watch_.watch(pid_);
}

Budget GameProcess::budget(std::chrono::milliseconds amount, const std::string& what) {
    return Budget(
        watch_, [this] { return running(); }, amount, what);
}

// done() is checked before the budget, so a condition met at the last moment still counts. On
// failure, the budget's account and any exit code are printed to stderr, and the result is false.
bool GameProcess::waitUntil(const std::function<bool()>& done, std::chrono::milliseconds amount,
                            const std::string& what, std::chrono::milliseconds poll) {
    Budget wait = budget(amount, what);
    for (;;) {
        if (done()) return true;
        const Budget::State state = wait.check();
        if (state == Budget::State::Left) {
            std::this_thread::sleep_for(poll);
            continue;
        }
        // What the game did just before it ended counts.
        if (state == Budget::State::Ended && done()) return true;
        std::cerr << "[wait] " << wait.account();
        if (state == Budget::State::Ended && exitCode_) std::cerr << "; the game's exit code: " << *exitCode_;
        std::cerr << "\n";
        return false;
    }
}

std::chrono::duration<double> GameProcess::processorTime() {
    // Once the game is reaped its number may be another process's.
    if (running()) watch_.look();
    return watch_.total();
}

// The first waitPid that returns a value reaps the game and is kept in exitCode_, so the pid is
// never waited on again. Before start, the game counts as not running.
bool GameProcess::running() {
    if (pid_ <= 0 || exitCode_) return false;
    exitCode_ = waitPid(pid_, 0s);
    return !exitCode_;
}

// The whole file is read again at every poll.
bool GameProcess::waitForText(const fs::path& file, const std::string& text, std::chrono::seconds timeout) {
    return waitUntil([&] { return readFile(file).find(text) != std::string::npos; }, timeout,
                     "\"" + text + "\" in " + file.filename().string());
}

bool GameProcess::waitForOutput(const std::string& text, std::chrono::seconds timeout) {
    return waitForText(root_ / "stdout.txt", text, timeout);
}

bool GameProcess::waitForError(const std::string& text, std::chrono::seconds timeout) {
    return waitForText(root_ / "stderr.txt", text, timeout);
}

int GameProcess::countInOutput(const std::string& text) const {
    const std::string out = output();
    int n = 0;
    // The search resumes one character after each match, so overlapping matches count: "aa" in
    // "aaa" counts 2.
    for (auto at = out.find(text); at != std::string::npos; at = out.find(text, at + 1)) ++n;
    return n;
}

bool GameProcess::waitForOutputCount(const std::string& text, int n, std::chrono::seconds timeout) {
    return waitUntil([&] { return countInOutput(text) >= n; }, timeout,
                     "\"" + text + "\" " + std::to_string(n) + " times in stdout.txt");
}

// The count covers the whole run, so n includes loads that happened before this call.
bool GameProcess::waitForLoads(int n, std::chrono::seconds timeout) {
    return waitForOutputCount("Level loaded in", n, timeout);
}

std::string GameProcess::output() const {
    return readFile(root_ / "stdout.txt");
}
std::string GameProcess::errors() const {
    return readFile(root_ / "stderr.txt");
}

// Returns nullopt when the game has not started or is still running at the timeout.
std::optional<int> GameProcess::waitForExit(std::chrono::seconds timeout) {
    if (pid_ > 0) waitUntil([this] { return !running(); }, timeout, "the game to end");
    return exitCode_;
}

// Runs one tool to completion with stdout and stderr in tool.txt, which is truncated each time. An
// exit code of 0 returns; any other code, or a wait that did not finish, throws with the tool's
// output.
void GameProcess::runTool(const std::vector<std::string>& argv) {
    // Far beyond what an input tool takes on a loaded machine; one that gets no processor
    // time for the budget's stall time hangs.
    constexpr auto kToolTimeout = 30s;
    ExecArgs exec(argv, {"DISPLAY=" + display()});
    const std::string log = (root_ / "tool.txt").string();
    pid_t pid = spawn(exec, nullptr, log.c_str(), log.c_str());
    if (pid < 0) throw std::runtime_error("could not start " + argv[0]);
    std::string command;
    for (const auto& arg : argv) command += (command.empty() ? "" : " ") + arg;
    ProcessWatch watch;
    watch.watch(pid);
    std::optional<int> code;
    Budget budget(
        watch, [&] { return !(code = waitPid(pid, 0s)); }, kToolTimeout, command, false);
    while (budget.left()) std::this_thread::sleep_for(5ms);
    // A nullopt code does not equal 0, so a tool that is still running goes on to be killed.
    if (code == 0) return;
    if (!code) killAndReap(pid, SIGKILL);
    const std::string what = code ? "exited with " + std::to_string(*code) : budget.account();
    throw std::runtime_error(command + ": " + what + "; its output: \"" + readFile(log) + "\"");
}

void GameProcess::key(const std::string& keysym, std::chrono::milliseconds hold) {
    // A press and release delivered together can fall between two polls of the game.
    runTool({"/usr/bin/xdotool", "keydown", keysym});
    std::this_thread::sleep_for(hold);
    runTool({"/usr/bin/xdotool", "keyup", keysym});
}

void GameProcess::moveMouse(int x, int y) {
    runTool({"/usr/bin/xdotool", "mousemove", std::to_string(x), std::to_string(y)});
}

void GameProcess::click(int button, std::chrono::milliseconds hold) {
    runTool({"/usr/bin/xdotool", "mousedown", std::to_string(button)});
    std::this_thread::sleep_for(hold);
    runTool({"/usr/bin/xdotool", "mouseup", std::to_string(button)});
}

void GameProcess::xdotool(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"/usr/bin/xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    runTool(argv);
}

// Opened on first use and cached until destruction; if opening fails, it is tried again on the
// next call.
_XDisplay* GameProcess::x() {
    if (!x_) x_ = XOpenDisplay(display().c_str());
    return x_;
}

// Returns 0 when there is no connection or no top-level window has exactly this title in time.
unsigned long GameProcess::waitForWindow(const std::string& title, std::chrono::seconds timeout) {
    Display* connection = x();
    if (!connection) return 0;
    Window found = 0;
    waitUntil([&] { return (found = findWindow(connection, title)) != 0; }, timeout,
              "the window \"" + title + "\"");
    return found;
}

// Sends WM_DELETE_WINDOW as a WM_PROTOCOLS client message, as a window manager's close button
// does, over its own connection. XSync flushes it before return. A true result means the event was
// sent, not that the game closed.
bool GameProcess::closeWindow(const std::string& title) {
    Window target = waitForWindow(title, 10s);
    XConnection x(display());
    if (!target || !x.display) return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = target;
    event.xclient.message_type = XInternAtom(x.display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(x.display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    bool sent = XSendEvent(x.display, target, False, NoEventMask, &event) != 0;
    XSync(x.display, False);
    return sent;
}

std::optional<std::array<int, 2>> GameProcess::pointer() {
    Display* connection = x();
    if (!connection) return std::nullopt;
    Window root, child;
    int rootX, rootY, winX, winY;
    unsigned int mask;
    if (!XQueryPointer(connection, DefaultRootWindow(connection), &root, &child, &rootX, &rootY, &winX, &winY, &mask))
        return std::nullopt;
    // The position is in root-window coordinates.
    return std::array<int, 2>{rootX, rootY};
}

// For a 641 x 481 window at the origin, the middle is (320, 240).
std::optional<std::array<int, 2>> GameProcess::windowMiddle(const std::string& title) {
    Display* connection = x();
    if (!connection) return std::nullopt;
    const Window window = findWindow(connection, title);
    XWindowAttributes attributes;
    if (!window || !XGetWindowAttributes(connection, window, &attributes)) return std::nullopt;
    int middleX, middleY;
    Window child;
    // Integer halves, as the game's toolkit takes them.
    XTranslateCoordinates(connection, window, DefaultRootWindow(connection), attributes.width / 2,
                          attributes.height / 2, &middleX, &middleY, &child);
    return std::array<int, 2>{middleX, middleY};
}

// Captures the whole root window; width 0 means no connection or a failed XGetImage.
Screenshot GameProcess::screenshot() {
    Display* connection = x();
    Screenshot shot;
    if (!connection) return shot;
    Window root = DefaultRootWindow(connection);
    XWindowAttributes attributes;
    XGetWindowAttributes(connection, root, &attributes);
    XImage* image = XGetImage(connection, root, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    if (!image) return shot;
    shot.width = attributes.width;
    shot.height = attributes.height;
    shot.rgb.resize(static_cast<size_t>(shot.width) * shot.height * 3);
    int rs = shift(image->red_mask), gs = shift(image->green_mask), bs = shift(image->blue_mask);
    // The usual 24-bit screen: read its words directly, many times faster than XGetPixel.
    const bool direct = image->bits_per_pixel == 32 && image->byte_order == LSBFirst;
    for (int y = 0; y < shot.height && direct; ++y) {
        const auto* row = reinterpret_cast<const std::uint8_t*>(image->data) + static_cast<size_t>(y) * image->bytes_per_line;
        std::uint8_t* out = &shot.rgb[static_cast<size_t>(y) * shot.width * 3];
        for (int x0 = 0; x0 < shot.width; ++x0, row += 4, out += 3) {
            const unsigned long p = row[0] | row[1] << 8 | row[2] << 16 | static_cast<unsigned long>(row[3]) << 24;
            out[0] = static_cast<std::uint8_t>((p & image->red_mask) >> rs);
            out[1] = static_cast<std::uint8_t>((p & image->green_mask) >> gs);
            out[2] = static_cast<std::uint8_t>((p & image->blue_mask) >> bs);
        }
    }
    // Other pixel formats go through XGetPixel; this loop runs only when the direct path did not.
    for (int y = 0; y < shot.height && !direct; ++y)
        for (int x0 = 0; x0 < shot.width; ++x0) {
            unsigned long p = XGetPixel(image, x0, y);
            std::uint8_t* out = &shot.rgb[(static_cast<size_t>(y) * shot.width + x0) * 3];
            out[0] = static_cast<std::uint8_t>((p & image->red_mask) >> rs);
            out[1] = static_cast<std::uint8_t>((p & image->green_mask) >> gs);
            out[2] = static_cast<std::uint8_t>((p & image->blue_mask) >> bs);
        }
    XDestroyImage(image);
    return shot;
}

// Takes a screenshot, moves the pointer, and waits for the area round it to change, as a hover
// highlight does. If the pointer is already there, no change can be expected, so it moves and
// returns false; it also returns false when the first screenshot fails.
bool pointAt(GameProcess& game, int x, int y, std::chrono::seconds timeout) {
    if (game.pointer() == std::array<int, 2>{x, y}) {
        game.moveMouse(x, y);
        return false;
    }
    const Screenshot before = game.screenshot();
    game.moveMouse(x, y);
    if (before.width == 0) return false;
    // The button's background round the pointer, away from the edges of a small one.
    constexpr int kHalfWidth = 24, kHalfHeight = 4, kStep = 2, kChanged = 20, kDifference = 12;
    const auto hovered = [&](const Screenshot& now) {
        int changed = 0;
        for (int py = std::max(y - kHalfHeight, 0); py <= std::min(y + kHalfHeight, now.height - 1);
             py += kStep)
            for (int px = std::max(x - kHalfWidth, 0); px <= std::min(x + kHalfWidth, now.width - 1);
                 px += kStep) {
                const auto a = before.at(px, py), b = now.at(px, py);
                for (int c = 0; c < 3; ++c)
                    if (std::abs(a[c] - b[c]) > kDifference) {
                        ++changed;
                        break;
                    }
            }
        return changed >= kChanged;
    };
    return waitForScreen(game, hovered, timeout);
}

// Each part is searched from the end of the previous match, so matches cannot overlap; an empty
// list is true.
bool containsInOrder(const std::string& text, const std::vector<std::string>& parts) {
    size_t at = 0;
    for (const auto& part : parts) {
        size_t found = text.find(part, at);
        if (found == std::string::npos) return false;
        at = found + part.size();
    }
    return true;
}

// An override "table.key" sets that entry, and an empty value removes it. Values are inserted
// verbatim as Lua, so strings need their own quotes, as levelFile shows. std::map writes the
// tables in name order: camera, debug, game_menu, window.
std::string gameConfig(const std::map<std::string, std::string>& overrides) {
    std::map<std::string, std::map<std::string, std::string>> tables = {
        {"window",
         {{"width", "640"},
          {"height", "480"},
          {"refreshRate", "60"},
          {"fullscreen", "-1"},
          {"vsync", "true"},
          {"useShaderGamma", "true"},
          {"gamma", "1.0"}}},
        {"camera", {{"fov", "60"}}},
        {"debug",
         {{"opengl", "false"},
          {"bullet", "false"},
          {"loadIntoLevel", "false"},
          {"levelFile", "\"tutorial.lua\""}}},
        {"game_menu", {{"background_music", "\"menu_theme.ogg\""}}},
    };
    for (const auto& [path, value] : overrides) {
        auto dot = path.find('.');
        auto& table = tables[path.substr(0, dot)];
        if (value.empty())
            table.erase(path.substr(dot + 1));
        else
            table[path.substr(dot + 1)] = value;
    }
    std::string text;
    for (const auto& [name, keys] : tables) {
        text += name + " = {\n";
        for (const auto& [key, value] : keys) text += "  " + key + " = " + value + ",\n";
        text += "}\n";
    }
    return text;
}

std::string screenSizedConfig(std::map<std::string, std::string> overrides) {
    // try_emplace keeps a width or height the caller gave; otherwise the size is 1280 x 720.
    overrides.try_emplace("window.width", "1280");
    overrides.try_emplace("window.height", "720");
    return gameConfig(overrides);
}

bool waitForScreen(GameProcess& game, const std::function<bool(const Screenshot&)>& condition,
                   std::chrono::milliseconds timeout) {
    // Takes a screenshot every 100 ms; a failed screenshot counts as not yet.
    return game.waitUntil(
        [&] {
            const Screenshot shot = game.screenshot();
            return shot.width > 0 && condition(shot);
        },
        timeout, "a screen", 100ms);
}

}  // namespace testing_support
