/*
 * Keeps one process-wide table of FreeType faces, each opened once and cached under an alias. init
 * must run first: it starts the library and stores the root, and load fails until it has. load
 * reads the whole .ttf through font_file, refuses any file whose bounds check fails, and only then
 * hands the bytes to FreeType. Each Font shares ownership of the library, so shutdown's reset
 * frees it only once no font remains.
 */
#include "engine/font_manager.h"

#include <stdexcept>
#include <vector>

#include "engine/font_file.h"
#include "files/regular_file.h"

namespace {

FreetypeLibrary freetypeLibrary;
std::string fontRoot;
std::map<std::string, std::shared_ptr<Font>> fontCache;

// Made before main switches logging to asynchronous mode, so it writes synchronously.
const std::shared_ptr<spdlog::logger> fontManagerLogger = logging::stdoutColor("Font Manager");

// Logs and flushes before throwing, so the reason is written even if the exception ends the run.
[[noreturn]] void fail(const std::string& message) {
    fontManagerLogger->error("{}", message);
    fontManagerLogger->flush();
    throw std::runtime_error(message);
}

}  // namespace

void FontManager::init(const std::string& root) {
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library)) fail("Unable to initialize the Freetype library!");
    freetypeLibrary = FreetypeLibrary(library, &FT_Done_FreeType);
    fontRoot = root;
}

std::shared_ptr<Font> FontManager::load(const std::string& file, const std::string& alias, int pixelSize) {
    // The cache is consulted before any check, so a cached alias returns even after a bad size or
    // file.
    if (auto found = fontCache.find(alias); found != fontCache.end()) return found->second;
    const std::string path = fontRoot + file;
    // Empty before init and again after shutdown.
    if (!freetypeLibrary) fail("Unable to load font file: " + path + ".ttf (the font manager is not initialised)");
    if (pixelSize <= 0) fail("Unable to load font file: " + path + ".ttf at pixel size " + std::to_string(pixelSize));
    // Read once, through the checked read; a damaged file is refused as a whole, before
    // any glyph is made from it.
    std::vector<unsigned char> bytes;
    std::string reason;
    if (!font_file::read(path + ".ttf", bytes, reason)) {
        // A missing file gets the short message, without the reader's reason.
        if (files::missing(reason)) fail("Unable to load font file: " + path + ".ttf");
        fail("Unable to load font file: " + path + ".ttf: " + reason);
    }
    if (std::string fault = font_file::fault(bytes); !fault.empty())
        fail("Unable to load font file: " + path + ".ttf: " + fault);
    FT_Face face = nullptr;
    // FreeType reads a memory face in place, so the bytes are moved into the Font to outlive the
    // face; moving a vector keeps its buffer.
    if (FT_New_Memory_Face(freetypeLibrary.get(), bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &face))
        fail("Unable to load font file: " + path + ".ttf");
    auto font = std::make_shared<Font>(face, pixelSize, freetypeLibrary, std::move(bytes));
    fontCache.emplace(alias, font);
    return font;
}

std::shared_ptr<Font> FontManager::get(const std::string& alias) {
    auto found = fontCache.find(alias);
    return found != fontCache.end() ? found->second : nullptr;
}

void FontManager::loadGameFonts() {
    load("Lato-Regular", "Lato-12", 12);
    load("Lato-Regular", "Lato-24", 24);
    load("Lato-Regular", "Lato-64", 64);
    load("Metamorphous-Regular", "Metamorphous-64", 64);
    load("Metamorphous-Regular", "Metamorphous-72", 72);
    preloadGlyphs(kPreloadedCharacters);
}

void FontManager::preloadGlyphs(std::string_view characters) {
    for (auto& [alias, font] : fontCache) font->loadGlyphs(characters);
}

void FontManager::shutdown() {
    fontCache.clear();
    freetypeLibrary.reset();
}
