// A set of six cube-map faces through the CubemapTexture a level makes of its sky: each
// decoded, held to the first face's size and uploaded. The input is the six files one
// after the other, each ended by the marker below; a face the input does not reach is
// missing. GL reads every texel of an upload, so a face with fewer pixel bytes than its
// size needs is an AddressSanitizer report here.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>

#include "engine/cubemap_texture.h"
#include "tests/fuzz/fuzz_game.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

constexpr std::string_view kFaceEnd = "--face--";

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::startWithGameWindow(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    const std::string prefix = fuzz::scratchDir() + "/sky";
    for (const std::string& face : cubemapFaceNames) {
        const std::string name = "sky_" + face + ".img";
        if (rest.empty()) {
            std::remove((fuzz::scratchDir() + "/" + name).c_str());
            continue;
        }
        const std::size_t end = rest.find(kFaceEnd);
        const std::string_view bytes = rest.substr(0, end);
        fuzz::writeScratch(name, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + kFaceEnd.size());
    }
    try {
        CubemapTexture sky(prefix, ".img");
        sky.bind(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
    } catch (const std::runtime_error&) {
        // "Failed to load texture!", after the face's name and why.
    }
    if (const GLenum error = glGetError(); error != GL_NO_ERROR) {
        std::fprintf(stderr, "the cube map left GL error 0x%x\n", error);
        std::abort();
    }
    return 0;
}
