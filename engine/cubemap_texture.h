#pragma once
#include <array>
#include <string>

#include "engine/texture.h"

// Face file suffixes in upload order: +X, -X, +Y, -Y, +Z, -Z.
inline const std::array<std::string, 6> cubemapFaceNames = {"Right",  "Left", "Top",
                                                            "Bottom", "Back", "Front"};

// A GL cube map from six image files pathPrefix + "_" + face + extension, uploaded
// as 8-bit RGB without mipmaps. width and height are not used. Needs the GL
// context current; main thread only.
class CubemapTexture : public Texture {
public:
    // Throws std::runtime_error "Failed to load texture! (face file)" on the first face
    // that cannot be read, followed by the reason unless the file does not exist (after
    // logging the same); no texture object remains.
    CubemapTexture(const std::string& pathPrefix, const std::string& extension);

    // unit is the full enumerator, GL_TEXTURE0 + n.
    void bind(GLenum unit) override;
};
