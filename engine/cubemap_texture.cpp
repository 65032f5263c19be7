#include "engine/cubemap_texture.h"

#include <cstdio>
#include <memory>
#include <stdexcept>

#include <fmt/format.h>
#include <stb_image.h>

namespace {

struct StbiFree {
    void operator()(unsigned char* p) const { stbi_image_free(p); }
};

struct FileClose {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

CubemapTexture::CubemapTexture(const std::string& pathPrefix, const std::string& extension) {
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_CUBE_MAP, id);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    logger->debug("Loading Cubemap texture from {}", pathPrefix);

    // The base destructor deletes the texture object when this throws.
    auto fail = [&](const std::string& file, const std::string& reason) {
        glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
        if (reason.empty())
            logger->error("Failed to load texture: {}", file);
        else
            logger->error("Failed to load texture: {}: {}", file, reason);
        throw std::runtime_error("Failed to load texture!");
    };

    int size = 0;  // texels per side, the same for every face
    for (std::size_t i = 0; i < cubemapFaceNames.size(); ++i) {
        const std::string file = pathPrefix + "_" + cubemapFaceNames[i] + extension;
        std::unique_ptr<std::FILE, FileClose> in(std::fopen(file.c_str(), "rb"));
        if (!in) fail(file, "");
        int width = 0, height = 0, channels = 0;
        // The header first: the decoder allocates whatever size it claims.
        if (!stbi_info_from_file(in.get(), &width, &height, &channels))
            fail(file, fmt::format("not a readable image ({})", stbi_failure_reason()));
        if (width <= 0 || width > kMaxSize || height != width)
            fail(file, fmt::format("a cube face must be square and at most {} texels wide, not {}x{}",
                                   kMaxSize, width, height));
        if (i > 0 && width != size)
            fail(file, fmt::format("{}x{} texels, but the first face has {}x{}", width, height, size, size));
        size = width;
        // Every face as three bytes per texel: grey is widened, alpha dropped.
        std::unique_ptr<unsigned char, StbiFree> pixels(
            stbi_load_from_file(in.get(), &width, &height, &channels, 3));
        if (!pixels) fail(file, fmt::format("cannot decode the image ({})", stbi_failure_reason()));
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(static_cast<GLenum>(GL_TEXTURE_CUBE_MAP_POSITIVE_X + i), 0, GL_RGB, width, height, 0,
                     GL_RGB, GL_UNSIGNED_BYTE, pixels.get());
    }
    glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
}

void CubemapTexture::bind(GLenum unit) {
    glActiveTexture(unit);
    glBindTexture(GL_TEXTURE_CUBE_MAP, id);
}
