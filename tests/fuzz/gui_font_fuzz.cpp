// A font file through the checks the menus make before their font atlas reads it, then,
// once accepted, through the atlas's build at both of the menus' sizes, which rasterises
// every glyph of its ranges on the CPU (the upload is one glTexImage2D of the result).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include <imgui.h>

#include "tests/fuzz/fuzz_support.h"
#include "ui/nuklear_context.h"

namespace {

volatile unsigned sink;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::quietLogs();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<unsigned char> bytes(data, data + size);
    try {
        checkGuiFont(bytes, "font.ttf");
    } catch (const std::runtime_error&) {
        return 0;
    }
    // As the menus use it: the same file as text and as title font.
    const std::vector<std::vector<unsigned char>> fonts{bytes, bytes};
    ImFontAtlas atlas;
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    buildGuiFontAtlas(atlas, fonts, pixels, width, height);
    if (pixels) {
        if (width <= 0 || height <= 0) std::abort();
        sink = sink + pixels[0] + pixels[static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4 - 1];
    }
    return 0;
}
