#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "luabind/ref.h"

// One step of a descriptor's texture overrides: replace the model's texture at slot,
// or append when slot is kAppend.
struct TextureOverride {
    static constexpr std::size_t kAppend = static_cast<std::size_t>(-1);
    std::size_t slot = kAppend;
    std::string name;

    bool operator==(const TextureOverride&) const = default;
};

// The warning for a texture appended beyond the model's list, led by the item the load
// is building, as the load's other messages are: "objects[3]: Texture will be appended ...".
std::string textureAppendWarning();

// The steps for a model with textureCount textures. A table of raw length 0 changes
// nothing; otherwise its 0-based indices, read as unsigned 32-bit (so a negative one
// comes last), are visited in ascending order: one below the current count replaces,
// any other appends. A key that is not an integer throws luabind::TypeError.
std::vector<TextureOverride> planTextureOverrides(const luabind::Table& overrides, std::size_t textureCount);
