#pragma once
#include <array>
#include <memory>

#include <glad/gl.h>

#include "engine/math.h"
#include "engine/widget.h"

class Shader;
class Texture;

// Six vertices of (x, y, u, v) for the rectangle (x, y) to (x + width, y + height)
// in window pixels (y down), as two triangles; v = 0 is the image's top row.
std::array<float, 24> imageVertices(float x, float y, float width, float height);

// A textured rectangle drawn over the scene with the shader "hud" (the launch
// screen's backdrop). Main thread, GL context current.
class Image : public Widget {
public:
    // x, y: top-left corner; width, height: size; all in pixels.
    Image(float x, float y, float width, float height, std::shared_ptr<Texture> texture);
    virtual ~Image();
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    void draw(const mat4& projection, float screenGamma) override;
    // Keeps the corner and takes the new size.
    void resize(float width, float height) override;

    GLuint getVertexBuffer() const { return vertexBuffer; }
    const std::array<float, 24>& getVertices() const { return vertices; }

private:
    void upload();

    GLuint vertexArray = 0;
    GLuint vertexBuffer = 0;
    std::shared_ptr<Texture> texture;
    std::array<float, 24> vertices{};
    std::shared_ptr<Shader> shader;
    float x, y;
};
