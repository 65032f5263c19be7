#include "ui/level_select_menu.h"

#include <optional>

#include <fmt/format.h>

#include "engine/window.h"
#include "game/level.h"
#include "luabind/stack.h"
#include "luabind/stack_restore.h"
#include "luabind/type_error.h"
#include "state/process_state.h"
#include "ui/gui.h"
#include "ui/menu_manager.h"

namespace {

constexpr float kButtonRow = 25;  // pixels

// A key as a message shows it, without its metamethods (__tostring, __name): the
// index's own code could raise there, outside any protected call, or never end.
std::string keyText(lua_State* L, int index) {
    if (lua_type(L, index) == LUA_TBOOLEAN) return lua_toboolean(L, index) ? "true" : "false";
    return fmt::format("{}: {}", lua_typename(L, lua_type(L, index)), fmt::ptr(lua_topointer(L, index)));
}

}  // namespace

std::map<std::string, luabind::Ref> levelEntries(const luabind::State& index, std::vector<std::string>* problems) {
    const luabind::Ref levels = index["levels"].get<luabind::Ref>();
    if (levels.type() != LUA_TTABLE)
        throw luabind::TypeError("type mismatch at levels: expected table, got " +
                                 index["levels"].typeName());
    // Key by key: one bad key costs its own button, not every button.
    std::map<std::string, luabind::Ref> entries;
    lua_State* L = index.get();
    luabind::StackRestore restore(L);
    levels.push(L);
    const int table = lua_gettop(L);
    lua_pushnil(L);
    while (lua_next(L, table) != 0) {
        std::string text;
        if (luabind::stack::toString(L, -2, text)) {
            entries.insert_or_assign(std::move(text), luabind::Ref(L, -1));
        } else if (problems) {
            problems->push_back(fmt::format("levels[{}]: expected a string or a number as the key, got {}",
                                            keyText(L, -2), lua_typename(L, lua_type(L, -2))));
        }
        lua_pop(L, 1);
    }
    return entries;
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
        // A broken index or entry shows no button and says why once, naming the file and
        // the entry; the game goes on.
        // The reads run the index's metamethods (__index) protected and under the script
        // time limit; one that raises or is stopped costs its own button, and is not read
        // again while this window lives: it would cost the time limit on every frame.
        std::map<std::string, luabind::Ref> entries;
        std::vector<std::string> problems;
        if (!indexUnreadable) {
            try {
                entries = levelEntries(lua, &problems);
            } catch (const luabind::TypeError& e) {
                reportOnce(e.what());
            } catch (const std::exception& e) {
                indexUnreadable = true;
                reportOnce(e.what());
            }
        }
        for (const std::string& problem : problems) reportOnce(problem);
        for (const auto& [text, entry] : entries) {
            if (unreadableEntries.count(text)) continue;
            std::string file;
            try {
                file = levelFile(entry);
            } catch (const luabind::TypeError& e) {
                reportOnce("level \"" + text + "\": " + e.what());
                continue;
            } catch (const std::exception& e) {
                unreadableEntries.insert(text);
                reportOnce("level \"" + text + "\": " + e.what());
                continue;
            }
            gui::layoutRowDynamic(c, kButtonRow, 1);
            if (gui::buttonLabel(c, text)) {
                playButtonClick();
                chosen = file;
            }
        }
    }
    gui::end(c);
    if (chosen) start(*chosen);
}

void LevelSelectMenu::reportOnce(const std::string& problem) {
    if (reported.insert(problem).second) lua.reportError(indexFile + ": " + problem);
}

void LevelSelectMenu::start(const std::string& file) {
    closeMenu(true);
    setUiLevel(nullptr);
    // The old level goes first: its pause menu and Escape handler leave with it.
    currentLevel.reset();
    currentLevel = std::make_shared<Level>(kLevelDirectory + file);
    appState = AppState::StartLevel;
}
