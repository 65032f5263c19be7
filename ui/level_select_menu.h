#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "luabind/ref.h"
#include "luabind/state.h"
#include "ui/nuklear_context.h"
#include "ui/nuklear_widget.h"

// The buttons of a level index: the texts of the global table `levels` in byte-wise
// order, each with its entry table. Throws luabind::TypeError when `levels` is not a
// table. A key that is neither a string nor a number gets no entry; what is wrong with
// it is appended to `problems` ("levels[true]: expected a string or a number as the
// key, got boolean").
std::map<std::string, luabind::Ref> levelEntries(const luabind::State& index,
                                                 std::vector<std::string>* problems = nullptr);
// The script file of an entry (its field `file`, a string or a number).
// Throws luabind::TypeError otherwise.
std::string levelFile(const luabind::Ref& entry);

// The level selection: one button per entry of the level index; a click constructs
// that level as currentLevel and asks main to load it.
class LevelSelectMenu final : public NuklearWidget {
public:
    static constexpr std::int32_t kWidth = 250;
    static constexpr std::int32_t kHeight = 340;
    static constexpr const char* kIndexFile = "../resources/level/index.lua";
    static constexpr const char* kLevelDirectory = "../resources/level/";

    // Runs the index file; its errors go to standard error.
    explicit LevelSelectMenu(std::shared_ptr<NuklearContext> context, std::string indexFile = kIndexFile);

    void render() override;
    void resize(float width, float height) override;
    void show() override {}
    void hide() override {}

    std::shared_ptr<NuklearContext> context;
    std::int32_t height = kHeight, width = kWidth, x = 0, y = 0;

private:
    // The level chosen this frame, started once the window has ended.
    void start(const std::string& file);

    // What is wrong with the index, reported once for as long as this window lives.
    void reportOnce(const std::string& problem);

    std::string indexFile;
    luabind::State lua;
    std::set<std::string> reported;
    // Reads that raised or were stopped by the time limit, not tried again.
    bool indexUnreadable = false;
    std::set<std::string> unreadableEntries;
};
