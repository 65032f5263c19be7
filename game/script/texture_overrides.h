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
// The warning for a table with entries that applies none of them, as the append warning
// is led: "objects[3].textures: no index 1, so nothing is applied ...".
std::string textureUnusedWarning();

struct TexturePlan {
    std::vector<TextureOverride> steps;
    // The table has entries but a raw length of 0 ({ [0] = ... } alone), so none applies.
    bool unused = false;
};

// The steps for a model with textureCount textures. A table of raw length 0 changes
// nothing; otherwise its 0-based indices, read as unsigned 32-bit (so a negative one
// comes last), are visited in ascending order: one below the current count replaces,
// any other appends. A key that is not an integer (a string too: { ["0"] = ... } would
// change nothing) or a value that is not a file name throws level_reader::FieldError
// "textures: ..." naming it, whatever the length.
TexturePlan planTextureOverrides(const luabind::Table& overrides, std::size_t textureCount);
