#pragma once
#include <sys/types.h>
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

struct _XDisplay;  // Xlib's Display

namespace testing_support {

// A private Xvfb server for one test: the gamma ramp and the pointer are server-wide,
// so tests running in parallel must not share one.
class XServer {
public:
    XServer(int width = 1280, int height = 720);
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    // ":N"
    const std::string& display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

// Whether a process gets on: the processor time it has had (all its threads, user and
// system), which grows only while it is scheduled, and how long it has had none.
class ProcessWatch {
public:
    using Clock = std::chrono::steady_clock;

    void watch(pid_t pid);
    // Its processor time now; nullopt when it cannot be read (not started, or gone).
    std::optional<Clock::duration> look();
    // Wall time since its processor time last grew (since the watch began, if never).
    Clock::duration idle() const { return Clock::now() - grew_; }
    // The state /proc gives it ('R', 'S', 'T' when stopped, ...), '?' when unknown.
    char state() const { return state_; }
    // The processor time at the last look.
    Clock::duration total() const { return last_; }
    pid_t pid() const { return pid_; }

    // Set once a wait has found the process hung, so later waits give up at once.
    bool hung = false;

private:
    pid_t pid_ = -1;
    Clock::duration last_{};
    Clock::time_point grew_ = Clock::now();
    char state_ = '?';
};

// What every wait of the end-to-end tests counts, so that a slow or busy machine makes a
// test slower and never fails it: a budget is spent only once it has passed both in game
// time (the game's rules run on the wall time between frames) and in the processor time
// the process has had since the wait began. A game scheduled a fifth of the time gets its
// full budget of work done all the same.
//
// The backstop is the wall clock, for a process that hangs: one that has had no processor
// time for kStall, or a wait that has gone on kBackstopFactor times its budget (and
// kStall) on the wall clock. A hang is reported once as a test failure (when report is
// set) and every later budget on that process is spent at once.
class Budget {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds kStall{60};
    static constexpr int kBackstopFactor = 10;

    enum class State { Left, Spent, Ended, Hung };

    // running says whether the process still runs (it may reap it); what names the wait
    // in messages.
    Budget(ProcessWatch& watch, std::function<bool()> running, std::chrono::milliseconds amount,
           std::string what, bool report = true);

    State check();
    bool left() { return check() == State::Left; }

    double wallSeconds() const;
    double processorSeconds() const;
    // How the wait ended, for a message: "...: not within the budget of 60.0 s (after
    // 212.0 s, 60.0 s of processor time)".
    std::string account() const;

private:
    ProcessWatch& watch_;
    std::function<bool()> running_;
    Clock::duration amount_;
    std::string what_;
    bool report_;
    Clock::time_point start_ = Clock::now();
    Clock::duration startTime_{}, used_{};
    State state_ = State::Left;
    std::string why_;
};

// RGB pixels, row 0 at the top.
struct Screenshot {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;

    std::array<std::uint8_t, 3> at(int x, int y) const;
    bool writePng(const std::filesystem::path& file) const;
};

// Runs the real game in a temporary tree laid out like the repository:
//   root/config.lua (written by the test, or absent), root/resources/ (links into the
//   repository's resources; resources/level/ is a real directory so tests may add
//   level scripts), root/run/ (the working directory).
// Standard output and error go to root/stdout.txt and root/stderr.txt.
class GameProcess {
public:
    using Clock = std::chrono::steady_clock;
    // Every time-out below is a budget (see Budget): so much game time and so much of the
    // game's processor time.
    static constexpr std::chrono::seconds kDefaultTimeout{60};

    // No config: config.lua is not written.
    explicit GameProcess(std::optional<std::string> config);
    ~GameProcess();
    GameProcess(const GameProcess&) = delete;
    GameProcess& operator=(const GameProcess&) = delete;

    // Writes a file below the temporary root before start (e.g. "resources/level/x.lua").
    void writeFile(const std::filesystem::path& relative, const std::string& text);
    // Where the game's standard output goes: root/stdout.txt, nowhere (closed, as ">&-"
    // leaves it), or a pipe whose reading end is already closed.
    enum class Output { File, Closed, BrokenPipe };
    // extraEnv entries ("NAME=value") replace the defaults and the inherited environment.
    void start(const std::vector<std::string>& extraEnv = {}, Output output = Output::File);

    // Waits until standard output (or error) contains the text; false on time-out or
    // when the program ended without writing it.
    bool waitForOutput(const std::string& text, std::chrono::seconds timeout = kDefaultTimeout);
    bool waitForError(const std::string& text, std::chrono::seconds timeout = kDefaultTimeout);
    // How often the text occurs in standard output, and a wait until it occurs n times
    // (false on time-out or when the program ended before).
    int countInOutput(const std::string& text) const;
    bool waitForOutputCount(const std::string& text, int n, std::chrono::seconds timeout = kDefaultTimeout);
    // Until the nth level load since the start has finished ("Level loaded in").
    bool waitForLoads(int n, std::chrono::seconds timeout = std::chrono::seconds(180));
    std::string output() const;
    std::string errors() const;

    // The waits of the tests' own, on this game: a budget to loop on, and a poll until
    // done() holds (false when the budget was spent, or the game ended or hung first,
    // with a line on standard error saying which).
    Budget budget(std::chrono::milliseconds amount, const std::string& what);
    bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds amount,
                   const std::string& what, std::chrono::milliseconds poll = std::chrono::milliseconds(20));
    // The processor time the game has had since it started.
    std::chrono::duration<double> processorTime();

    // Exit code, 128 + signal number when killed by a signal, nullopt on time-out.
    std::optional<int> waitForExit(std::chrono::seconds timeout = kDefaultTimeout);
    bool running();

    // Input through xdotool; keys are X keysym names ("Escape", "F1", "w").
    void key(const std::string& keysym, std::chrono::milliseconds hold = std::chrono::milliseconds(100));
    void moveMouse(int x, int y);
    void click(int button = 1, std::chrono::milliseconds hold = std::chrono::milliseconds(100));
    // Any other xdotool command: {"keydown", "w"}, {"mousemove_relative", "--", "10", "0"}.
    // Input throws std::runtime_error when the tool fails or hangs, with what it wrote.
    void xdotool(const std::vector<std::string>& args);

    // Waits for the top-level window with this title; 0 on time-out.
    unsigned long waitForWindow(const std::string& title = "Tollvane",
                                std::chrono::seconds timeout = kDefaultTimeout);
    // Asks the window to close as a window manager's close button would (WM_DELETE_WINDOW).
    bool closeWindow(const std::string& title = "Tollvane");
    Screenshot screenshot();
    // Where the pointer is on the screen, and the middle of the window in screen pixels,
    // where the game puts the pointer back while the mouse turns the view.
    std::optional<std::array<int, 2>> pointer();
    std::optional<std::array<int, 2>> windowMiddle(const std::string& title = "Tollvane");

    const std::filesystem::path& root() const { return root_; }
    const std::string& display() const { return server_.display(); }

private:
    bool waitForText(const std::filesystem::path& file, const std::string& text,
                     std::chrono::seconds timeout);
    void runTool(const std::vector<std::string>& argv);
    // One connection to the test's X server for every look (the pointer is polled often);
    // null when the server cannot be reached.
    _XDisplay* x();

    XServer server_;
    _XDisplay* x_ = nullptr;
    std::filesystem::path root_;
    pid_t pid_ = -1;
    std::optional<int> exitCode_;
    ProcessWatch watch_;
};

// The repository's settings in a 640 x 480 window on the launch screen, with keys
// replaced, or removed by an empty value: {{"window.width", "800.5"}}.
std::string gameConfig(const std::map<std::string, std::string>& overrides = {});

// The settings of tests that look at the screen: a decorated window as large as the screen,
// with further keys replaced as gameConfig does.
std::string screenSizedConfig(std::map<std::string, std::string> overrides = {});

// Polls screenshots until the condition holds, a few times a second: each costs the game
// some of the CPU it draws with.
bool waitForScreen(GameProcess& game, const std::function<bool(const Screenshot&)>& condition,
                   std::chrono::milliseconds timeout = std::chrono::seconds(30));

// Moves the pointer onto a menu button and waits until the game has drawn it under the
// pointer (its hover colour), so that a press that follows is read there. False when
// nothing changed there within the time-out: the pointer stood there already, or the
// spot is no button.
bool pointAt(GameProcess& game, int x, int y, std::chrono::seconds timeout = std::chrono::seconds(5));

// True when every part occurs in text, each after the previous one.
bool containsInOrder(const std::string& text, const std::vector<std::string>& parts);

}  // namespace testing_support
