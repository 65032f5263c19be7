#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <glad/gl.h>

#include "engine/font.h"
#include "engine/math.h"
#include "engine/widget.h"

class Shader;

// One vertex of the shader "font": window pixels (y down) and atlas coordinates.
struct TextVertex {
    float x, y, u, v;
};

// Two triangles per byte: top-left, bottom-left, bottom-right and
// top-left, bottom-right, top-right.
struct TextQuad {
    TextVertex vertices[6];
};
static_assert(sizeof(TextVertex) == 16 && sizeof(TextQuad) == 96);

struct TextLayout {
    std::vector<TextQuad> quads;
    float width = 0;  // sum of the scaled whole-pixel advances
};

// Lays one line out from pen x on baseline y (window pixels, y down): one quad per
// byte, every glyph metric times scale. glyphOf may grow the font's atlas.
void layoutText(std::string_view text, float x, float y, float scale,
                const std::function<Glyph(std::uint32_t)>& glyphOf, TextLayout& out);

// One line of text in one colour, drawn over the scene with the shader "font".
// Laid out again when its text or position changes, and when its font's atlas was
// rebuilt since its last layout. Main thread, GL context current.
class Label : public Widget {
public:
    Label(std::string text, std::shared_ptr<Font> font, float x, float y, float scale, vec3 colour);
    virtual ~Label();
    Label(const Label&) = delete;
    Label& operator=(const Label&) = delete;

    void draw(const mat4& projection, float screenGamma) override;
    // Places the label again by its placement, when it has one.
    void resize(float width, float height) override;

    // Where the label stands in a window of the given size, given its own width. Kept for
    // resizes: a label placed relative to the window stays where it was meant to be.
    using Placement = std::function<vec2(float windowWidth, float windowHeight, float labelWidth)>;
    void setPlacement(Placement newPlacement) { placement = std::move(newPlacement); }

    // Both lay out only on a real change (byte for byte, exact position).
    void setText(const std::string& newText);
    void setPosition(float newX, float newY);
    float getWidth() const { return layout.width; }

    const std::string& getText() const { return text; }
    float getX() const { return x; }
    float getY() const { return y; }
    const std::vector<TextQuad>& getQuads() const { return layout.quads; }
    GLuint getVertexBuffer() const { return vertexBuffer; }

private:
    // Layout and upload into the vertex buffer (left bound to GL_ARRAY_BUFFER).
    void rebuild();

    GLuint vertexArray = 0;
    GLuint vertexBuffer = 0;
    vec3 colour;
    std::string text;
    float x, y;
    float scale;
    std::shared_ptr<Font> font;
    std::shared_ptr<Shader> shader;
    TextLayout layout;
    Placement placement;
    unsigned layoutGeneration = 0;  // the font's atlas generation the quads were made from
};
