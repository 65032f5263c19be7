#include "ui/level_select_menu.h"

#include <optional>

#include "app/globals.h"
#include "engine/window.h"
#include "game/level.h"
#include "luabind/type_error.h"
#include "ui/gui.h"
#include "ui/menu_manager.h"

namespace {

constexpr float kButtonRow = 25;  // pixels

}  // namespace

std::map<std::string, luabind::Ref> levelEntries(const luabind::State& index) {
    const luabind::Ref levels = index["levels"].get<luabind::Ref>();
    if (levels.type() != LUA_TTABLE)
        throw luabind::TypeError("type mismatch at levels: expected table, got " +
                                 index["levels"].typeName());
    return levels.toMap<std::string, luabind::Ref>();
}

std::string levelFile(const luabind::Ref& entry) {
    if (entry.type() != LUA_TTABLE)
        throw luabind::TypeError(std::string("type mismatch at a level entry: expected table, got ") +
                                 lua_typename(entry.origin(), entry.type()));
    return entry["file"].get<std::string>();
}

LevelSelectMenu::LevelSelectMenu(std::shared_ptr<NuklearContext> context, std::string indexFile)
    : context(std::move(context)), indexFile(std::move(indexFile)) {
    lua.dofile(this->indexFile);
    resize(static_cast<float>(this->context->window->getWidth()),
           static_cast<float>(this->context->window->getHeight()));
}

void LevelSelectMenu::resize(float w, float h) {
    x = static_cast<int>(w * 0.5f - static_cast<float>(width) * 0.5f);
    y = static_cast<int>(h * 0.5f - static_cast<float>(height) * 0.5f);
}

void LevelSelectMenu::render() {
    NuklearContext& c = *context;
    std::optional<std::string> chosen;
    gui::setFont(c, c.fonts[1]);
    if (gui::begin(c, "Select a Level:", {float(x), float(y), float(width), float(height)},
                   gui::kBorder | gui::kTitle)) {
        gui::setFont(c, c.fonts[0]);
        // A broken index shows no buttons and says why, naming the file; the game goes on.
        try {
            for (const auto& [text, entry] : levelEntries(lua)) {
                gui::layoutRowDynamic(c, kButtonRow, 1);
                if (gui::buttonLabel(c, text)) {
                    playButtonClick();
                    chosen = levelFile(entry);
                }
            }
        } catch (const luabind::TypeError& e) {
            chosen.reset();
            lua.reportError(indexFile + ": " + e.what());
        }
    }
    gui::end(c);
    if (chosen) start(*chosen);
}

void LevelSelectMenu::start(const std::string& file) {
    closeMenu(true);
    setUiLevel(nullptr);
    // The old level goes first: its pause menu and Escape handler leave with it.
    currentLevel.reset();
    currentLevel = std::make_shared<Level>(kLevelDirectory + file);
    appState = AppState::StartLevel;
}
