// The whole life of the process: start-up from ../config.lua, the main loop over
// appState, and shutdown. main never returns; every way out ends the process itself.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include <glad/gl.h>  // before GLFW, which would bring the system GL header

#include <GLFW/glfw3.h>
#include <spdlog/spdlog.h>

#include "engine/camera.h"
#include "engine/config.h"
#include "engine/font_manager.h"
#include "engine/gltf_loader.h"
#include "engine/label.h"
#include "engine/logger.h"
#include "engine/marble.h"
#include "engine/scene.h"
#include "engine/shader_manager.h"
#include "engine/texture_manager.h"
#include "engine/window.h"
#include "engine/x_errors.h"
#include "game/level.h"
#include "luabind/state.h"
#include "sound/irrklang.h"
#include "state/process_state.h"
#include "ui/debug_text_hud.h"
#include "ui/launch_screen.h"
#include "ui/menu_manager.h"

namespace {

constexpr const char* kConfigFile = "../config.lua";
constexpr const char* kTitle = "Tollvane";
constexpr const char* kMarbleTexture = "__gen_marble";
constexpr const char* kStartText = "Generating resources ...";
constexpr vec3 kStartTextColour{0.9f, 0.9f, 0.9f};
constexpr float kStartTextRise = 32.0f;  // pixels above the window's middle

// Camera at start-up: degrees and world units.
constexpr vec3 kCameraPosition{0, 1, 3};
constexpr vec3 kWorldUp{0, 1, 0};
constexpr float kCameraYaw = -90.0f;
constexpr float kCameraPitch = 0.0f;
constexpr float kNearPlane = 0.01f;
constexpr float kFarPlane = 1000.0f;

constexpr double kNanosPerMilli = 1'000'000.0;

constexpr const char* kLevelDirectory = "../resources/level/";

// The X server went away under the game: a failure, as Xlib's own end of the process had it.
constexpr int kLostDisplayExitCode = 1;

// Everything main keeps for the whole run.
struct Game {
    std::shared_ptr<spdlog::logger> console;
    std::unique_ptr<luabind::State> configState;
    Config config;
    std::unique_ptr<Camera> camera;
    std::unique_ptr<Window> window;
    irrklang::ISound* music = nullptr;
    std::shared_ptr<LaunchScreen> launchScreen;
    std::int64_t lastFrame = 0;  // steady clock, ns
    double frameTime = 0;        // ms
};

std::int64_t nowNanos() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Time since the last call in ms.
double tick(Game& game) {
    std::int64_t t = nowNanos();
    double ms = static_cast<double>(t - game.lastFrame) / kNanosPerMilli;
    game.lastFrame = t;
    return ms;
}

// Async loggers still hold queued lines; shutdown writes them out. A failure skips the
// static destructors: the caches may still hold GL names whose context is gone.
[[noreturn]] void endProcess(int code) {
    logging::shutdown();
    std::fflush(nullptr);
    if (code != 0) std::_Exit(code);
    std::exit(0);
}

// The one game of the process, for the ways out that do not pass through main.
Game* runningGame = nullptr;

// The sound device is closed on every way out, before the libraries' own clean-up at exit
// finds it open (OpenAL then complains, and its clean-up can abort on the state its
// mixing thread left).
void closeSound(Game& game) {
    if (game.music) game.music->drop();
    game.music = nullptr;
    if (soundEngine) soundEngine->drop();
    soundEngine = nullptr;
}

// exit() from elsewhere (the configuration's os.exit, a library): the exit handlers run
// before the libraries' destructors.
void closeSoundAtExit() {
    if (runningGame) closeSound(*runningGame);
}

// Nothing that needs the display can be taken down once it is gone: the sound goes, the
// log is written out, and the process ends without the exit handlers.
[[noreturn]] void endOnLostDisplay(const std::string& display) {
    if (runningGame) {
        closeSound(*runningGame);
        if (runningGame->console)
            runningGame->console->critical("Lost the connection to the X display {}; the game ends", display);
    }
    endProcess(kLostDisplayExitCode);
}

// exit() from inside a library runs the exit handlers with a level still loaded;
// destroying it then would reach the menus, which are gone by then. The process is
// ending: the level is left to it, still reachable, so a leak check does not report it.
std::shared_ptr<Level>* levelLeftAtExit = nullptr;

void leaveLevelAtExit() {
    if (currentLevel) levelLeftAtExit = new std::shared_ptr<Level>(std::move(currentLevel));
}

void startLogging(Game& game) {
    logging::enableAsync();
    game.console = logging::stdoutColor("console");
}

void startGlfw(Game& game) {
    if (!glfwInit()) {
        const char* reason = nullptr;
        glfwGetError(&reason);
        if (reason)
            game.console->error("Failed to initialize GLFW! {}", reason);
        else
            game.console->error("Failed to initialize GLFW!");
        endProcess(1);
    }
}

void startSound(Game& game) {
    soundEngine = irrklang::createIrrKlangDevice(irrklang::ESOD_AUTO_DETECT, irrklang::ESEO_DEFAULT_OPTIONS,
                                                 nullptr, irrklang::IRR_KLANG_VERSION);
    if (!soundEngine) {
        game.console->error("Unable to initialize irrKlang!");
        endProcess(1);
    }
    std::atexit(closeSoundAtExit);
}

// A load or run error goes to standard error; start-up goes on with the globals that exist.
void loadConfig(Game& game) {
    game.console->info("Loading {}", kConfigFile);
    game.configState = std::make_unique<luabind::State>();
    game.configState->dofile(kConfigFile);
}

void readDebugSwitches(Game& game) {
    game.config.readDebug(*game.configState, kConfigFile);
    bulletDebugEnabled = game.config.bulletDebug;
    if (game.config.openGlDebug) game.console->info("Enabling OpenGL debugging");
    if (bulletDebugEnabled) game.console->info("Enabling Bullet DebugContext");
    game.console->info("Shader root is ../resources/shader");
}

void setResourceRoots() {
    ShaderManager::setShaderRoot("../resources/shader/");
    TextureManager::setTextureRoot("../resources/texture/");
    FontManager::init("../resources/fonts/");
    GltfLoader::setBasePath("../resources/");
}

void makeCamera(Game& game) {
    Config& config = game.config;
    config.readCamera(*game.configState, kConfigFile);
    game.camera = std::make_unique<Camera>(kCameraPosition, kWorldUp, kCameraYaw, kCameraPitch, config.fov,
                                           config.viewWidth, config.viewHeight, kNearPlane, kFarPlane);
}

void makeWindow(Game& game) {
    Config& config = game.config;
    config.readWindow(*game.configState, kConfigFile);
    game.window = std::make_unique<Window>(game.camera.get(), config.width, config.height, kTitle, config.monitor,
                                           config.refreshRate, config.openGlDebug);
}

void applyVSyncAndGamma(Game& game) {
    Window& window = *game.window;
    game.config.readVSync(*game.configState, kConfigFile);
    window.setVSync(game.config.vsync);

    game.config.readGamma(*game.configState, kConfigFile);
    const float gamma = game.config.gamma;
    if (game.config.useShaderGamma) {
        window.setScreenGamma(gamma);
    } else if (window.getMonitor()) {
        window.setGamma(gamma);
    } else if (gamma != 1.0f) {  // NaN too
        game.console->critical("Can not set gamma value in windowed mode!");
        game.console->info("Function setScreenGamma will be used!");
        window.setScreenGamma(gamma);
    }
}

// The marble is made on a worker thread while frames keep the window responsive.
void generateMarble(Game& game) {
    Window& window = *game.window;
    auto label = std::make_shared<Label>(kStartText, FontManager::get("Metamorphous-72"), 0.0f, 0.0f, 1.0f,
                                         kStartTextColour);
    label->setPosition(static_cast<float>(window.getWidth()) / 2 - label->getWidth() / 2,
                       static_cast<float>(window.getHeight()) / 2 - kStartTextRise);
    window.addWidget(label);

    std::future<std::vector<std::uint8_t>> task = std::async(std::launch::async, marbleTextureTask);
    while (task.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        game.frameTime = tick(game);
        window.renderFrame(game.frameTime);
    }
    std::vector<std::uint8_t> pixels = task.get();
    TextureManager::putTexture(kMarbleTexture, pixels, kMarbleSize, kMarbleSize, false);
    window.focus();
    window.removeWidget(label);
}

void startMusic(Game& game) {
    game.config.readMusic(*game.configState, kConfigFile);
    std::string path = "../resources/audio/" + game.config.backgroundMusic;
    game.music = soundEngine->play2D(path.c_str(), true, true, true, irrklang::ESM_AUTO_DETECT, false);
}

void chooseFirstState(Game& game) {
    game.config.readFirstLevel(*game.configState, kConfigFile);
    if (game.config.loadIntoLevel) {
        const std::string& levelFile = game.config.levelFile;
        game.console->info("Loading directly into Level: {}", levelFile);
        game.window->disableCursor();
        currentLevel = std::make_shared<Level>(kLevelDirectory + levelFile);
        appState = AppState::StartLevel;
    } else {
        game.launchScreen->show();
    }
}

void startUp(Game& game) {
    startLogging(game);
    startGlfw(game);
    startSound(game);
    loadConfig(game);
    readDebugSwitches(game);
    setResourceRoots();
    game.lastFrame = nowNanos();
    makeCamera(game);
    makeWindow(game);
    FontManager::loadGameFonts();
    applyVSyncAndGamma(game);
    bulletDebugEnabled = game.config.bulletDebug;
    initUi(game.window.get());
    // Registered after the menus exist, so it runs before they are destroyed.
    std::atexit(leaveLevelAtExit);
    generateMarble(game);
    startMusic(game);
    game.launchScreen = std::make_shared<LaunchScreen>(game.window.get(), game.music);
    chooseFirstState(game);
    // Culling starts off; F8 switches it.
    game.window->getScene()->culling = false;
    debugTextHud->culling = false;
}

// A state set during a pass (by a menu or a key callback) is acted on at the next one.
void actOnState(Game& game) {
    switch (appState) {
        case AppState::Playing:
            if (currentLevel) currentLevel->update(game.frameTime);
            break;
        case AppState::StartLevel:
            game.launchScreen->hide();
            game.window->mouseLook = true;
            if (currentLevel) currentLevel->load(game.window.get());
            // The first update measures its frame from the end of the load.
            game.lastFrame = nowNanos();
            appState = AppState::Playing;
            break;
        case AppState::LeaveLevel:
            game.launchScreen->show();
            setUiLevel(nullptr);
            currentLevel.reset();
            appState = AppState::MainMenu;
            break;
        case AppState::RestartLevel:
            if (currentLevel) currentLevel->reload();
            game.lastFrame = nowNanos();
            game.window->disableCursor();
            appState = AppState::Playing;
            break;
        case AppState::MainMenu:
        default:
            break;
    }
}

void runLoop(Game& game) {
    // A level script's os.exit ends the loop too (requestExit).
    while (game.window->isOpen() && !requestedExitCode()) {
        game.frameTime = tick(game);
        actOnState(game);
        updateUi(game.frameTime);
        game.window->renderFrame(game.frameTime);
    }
}

[[noreturn]] void shutDown(Game& game) {
    game.window->enableCursor();
    if (currentLevel) {
        setUiLevel(nullptr);
        currentLevel.reset();
    }
    shutdownUi();
    // Its GL names go while the context is current; while shown, the window's
    // overlays hold it until the window is deleted.
    game.launchScreen.reset();
    closeSound(game);
    ShaderManager::clear();
    TextureManager::clear();
    GltfLoader::clearCache();
    FontManager::shutdown();
    // GL names are released while the context is current, then the GLFW window goes.
    game.window.reset();
    glfwTerminate();
    game.camera.reset();
    game.configState.reset();
    endProcess(requestedExitCode().value_or(0));
}

// Started with standard input, output or error closed (">&-"), the next file opened
// would take its number: the X connection would become standard output and receive the
// log. Each closed one is opened on /dev/null first.
void openClosedStandardStreams() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free number: this one, as those below it are open.
        const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) {
            dup2(opened, fd);
            close(opened);
        }
    }
}

}  // namespace

int main() {
    openClosedStandardStreams();
    // A log that cannot be written (its reader gone) loses its lines; the game goes on.
    std::signal(SIGPIPE, SIG_IGN);
    // Whole lines reach a pipe or file as they are written, not when the buffer fills.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    Game game;
    runningGame = &game;
    // Before the first connection: it can break at any call of Xlib's.
    x_errors::onConnectionLost(endOnLostDisplay);
    try {
        startUp(game);
        runLoop(game);
        shutDown(game);
    } catch (const std::exception& e) {
        logging::stdoutColor("console")->critical("{}", e.what());
    } catch (...) {
        logging::stdoutColor("console")->critical("Unknown exception");
    }
    closeSound(game);
    glfwTerminate();  // also gives a full-screen monitor its gamma ramp back
    // A level that asked to end with its own code (os.exit) and then failed keeps it.
    endProcess(requestedExitCode().value_or(1));
}
