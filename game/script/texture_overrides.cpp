#include "game/script/texture_overrides.h"

#include <cstdint>
#include <map>

#include "game/script/script_context.h"
#include "luabind/convert.h"

std::string textureAppendWarning() {
    std::string text = "Texture will be appended and not overridden (array to small)!";
    const std::string* item = script_context::current().item;
    return item != nullptr && !item->empty() ? *item + ": " + text : text;
}

std::vector<TextureOverride> planTextureOverrides(const luabind::Table& overrides, std::size_t textureCount) {
    std::vector<TextureOverride> steps;
    if (overrides.rawLength() == 0) return steps;
    std::map<std::uint32_t, std::string> byIndex;
    for (auto& [key, name] : overrides.toMap<lua_Integer, std::string>())
        byIndex[static_cast<std::uint32_t>(key)] = std::move(name);
    for (auto& [index, name] : byIndex) {
        if (index < textureCount) {
            steps.push_back({index, std::move(name)});
        } else {
            steps.push_back({TextureOverride::kAppend, std::move(name)});
            ++textureCount;
        }
    }
    return steps;
}
