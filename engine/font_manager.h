#pragma once
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "engine/font.h"

// Every printable ASCII character except '@' and '`', plus the UTF-8 bytes of the
// section sign, sharp s and degree sign: 99 bytes, rendered into every font at start-up.
inline constexpr std::string_view kPreloadedCharacters =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ1234567890"
    "!\"\xC2\xA7$%&/\\[]()=?;:_,.-+|<>#~'*\xC3\x9F{}^\xC2\xB0 ";
static_assert(kPreloadedCharacters.size() == 99);

// Process-wide font cache: faces opened from the font root, kept under an alias
// for the whole run. Main thread only, GL context current.
class FontManager {
public:
    // Starts FreeType and keeps the root, joined to file names by concatenation.
    static void init(const std::string& root);
    // The font under alias, opened from root + file + ".ttf" on first use; an alias
    // already present returns its font whatever file and size are given.
    static std::shared_ptr<Font> load(const std::string& file, const std::string& alias, int pixelSize);
    // The cached font, or empty for an alias never loaded.
    static std::shared_ptr<Font> get(const std::string& alias);
    // Adds the characters to every cached font, in alias order.
    static void preloadGlyphs(std::string_view characters);
    // The faces and sizes the game's texts ask for, with their glyphs ready.
    static void loadGameFonts();
    // Empties the cache and lets go of FreeType; fonts still held elsewhere keep it
    // alive until they go.
    static void shutdown();
};
