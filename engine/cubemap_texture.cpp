/*
 * Builds a GL cube map: it creates the texture, sets clamp-to-edge and linear filtering, then
 * decodes and uploads the six faces in cubemapFaceNames order. Each face's width is passed on to
 * the decode of the next one. Any failure goes through fail, which unbinds, logs and throws.
 */
#include "engine/cubemap_texture.h"

#include <stdexcept>

#include "files/regular_file.h"

CubemapTexture::CubemapTexture(const std::string& pathPrefix, const std::string& extension) {
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_CUBE_MAP, id);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    logger->debug("Loading Cubemap texture from {}", pathPrefix);

    // The base destructor deletes the texture object when this throws. The error names
    // the face and why, as the level's line that ends the load gives only the prefix.
    auto fail = [&](const std::string& file, const std::string& reason) {
        // Unbinding first leaves the cube-map target at 0 on every exit path.
        glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
        if (reason.empty()) {
            logger->error("Failed to load texture: {}", file);
            throw std::runtime_error("Failed to load texture! (" + file + ")");
        }
        logger->error("Failed to load texture: {}: {}", file, reason);
        throw std::runtime_error("Failed to load texture! (" + file + "): " + reason);
    };

    int size = 0;  // texels per side, the same for every face
    for (std::size_t i = 0; i < cubemapFaceNames.size(); ++i) {
        const std::string file = pathPrefix + "_" + cubemapFaceNames[i] + extension;
        texture_detail::DecodedImage face;
        std::string reason;
        if (!texture_detail::decodeCubeFace(file, size, face, reason)) {
            // A missing file is reported by its name alone; any other reason is appended to the
            // message.
            if (files::missing(reason)) reason.clear();
            fail(file, reason);
        }
        size = face.width;
        // RGB rows are 3 bytes per texel with no padding. Under the default alignment of 4, a
        // 5-texel row (15 bytes) would be read as 16.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        // GL's face targets follow POSITIVE_X in the order +X, -X, +Y, -Y, +Z, -Z, matching the
        // name list: i = 2 is +Y, "Top".
        glTexImage2D(static_cast<GLenum>(GL_TEXTURE_CUBE_MAP_POSITIVE_X + i), 0, GL_RGB, face.width, face.height,
                     0, GL_RGB, GL_UNSIGNED_BYTE, face.pixels.get());
    }
    glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
}

void CubemapTexture::bind(GLenum unit) {
    glActiveTexture(unit);
    // The texture is left bound on the given unit.
    glBindTexture(GL_TEXTURE_CUBE_MAP, id);
}
