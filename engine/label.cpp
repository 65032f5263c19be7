/*
 * Turns a string into textured quads in a vertex buffer and draws them. layoutText depends only on
 * its inputs and a glyph lookup; Label calls it only through rebuild, which lays out into a
 * scratch layout, commits it and uploads it. setText and setPosition put their field back when
 * rebuild throws, so the stored text, position and uploaded quads agree. draw lays out again when
 * the font's atlas generation has moved since the last layout.
 */
#include "engine/label.h"

#include <cmath>
#include <stdexcept>
#include <utility>

#include "engine/shader.h"
#include "engine/shader_manager.h"

void layoutText(std::string_view text, float x, float y, float scale,
                const std::function<Glyph(std::uint32_t)>& glyphOf, TextLayout& out) {
    out.quads.clear();
    // Whole pixels: a centred text's half-pixel start would sample each glyph's neighbours.
    x = std::round(x);
    y = std::round(y);
    float pen = x;
    for (char byte : text) {
        const Glyph g = glyphOf(characterCode(byte));
        const float left = pen + static_cast<float>(g.bearingX) * scale;
        const float right = left + static_cast<float>(g.width) * scale;
        // With y down, top is y - bearingY * scale and bottom hangs below the baseline by the
        // descent: rows 10, bearingY 8, scale 2 and y 100 give bottom 104 and top 84.
        const float bottom = y + static_cast<float>(g.rows - g.bearingY) * scale;
        const float top = bottom - static_cast<float>(g.rows) * scale;
        // u selects the glyph's slice of the atlas, while v always runs from 0 at the quad's top
        // to texHeight at its bottom.
        const float u0 = g.texOffset;
        const float u1 = g.texOffset + g.texWidth;
        const float v1 = g.texHeight;
        out.quads.push_back({{{left, top, u0, 0},
                              {left, bottom, u0, v1},
                              {right, bottom, u1, v1},
                              {left, top, u0, 0},
                              {right, bottom, u1, v1},
                              {right, top, u1, 0}}});
        // Whole pixels: the arithmetic shift floors the 26.6 advance.
        pen += static_cast<float>(g.advance >> 6) * scale;
    }
    // Measured from the rounded x, so it is the sum of scaled advances: an advance of 640 (10
    // pixels) at scale 2 adds 20 per byte.
    out.width = pen - x;
}

Label::Label(std::string text, std::shared_ptr<Font> font, float x, float y, float scale, vec3 colour)
    : colour(colour), text(std::move(text)), x(x), y(y), scale(scale), font(std::move(font)) {
    // Checked before any GL object exists, so this throw has nothing to free.
    if (!this->font) throw std::invalid_argument("Label \"" + this->text + "\" has no font (alias never loaded?)");
    glGenVertexArrays(1, &vertexArray);
    glGenBuffers(1, &vertexBuffer);
    glBindVertexArray(vertexArray);
    // A constructor that throws never reaches the destructor, so both GL names are deleted here
    // before rethrowing.
    try {
        rebuild();
    } catch (...) {
        glBindVertexArray(0);
        glDeleteVertexArrays(1, &vertexArray);
        glDeleteBuffers(1, &vertexBuffer);
        throw;
    }
    // rebuild left this buffer bound; with the vertex array bound, the pointer below ties
    // attribute 0 to it as four floats at a stride of 16 bytes.
    glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer);
    glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, sizeof(TextVertex), nullptr);
    glEnableVertexAttribArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindVertexArray(0);
    shader = ShaderManager::getShader("font");
}

Label::~Label() {
    glDeleteVertexArrays(1, &vertexArray);
    glDeleteBuffers(1, &vertexBuffer);
}

void Label::rebuild() {
    const auto glyphOf = [this](std::uint32_t code) { return font->getGlyph(code); };
    // A glyph new to the font rebuilds its atlas mid-layout and moves the coordinates
    // of the glyphs laid out before it: lay out again until the atlas holds still.
    // A layout that throws leaves the last good one in place.
    TextLayout next;
    unsigned generation;
    do {
        generation = font->getAtlasGeneration();
        layoutText(text, x, y, scale, glyphOf, next);
    } while (generation != font->getAtlasGeneration());
    layout = std::move(next);
    // The generation read before the last layout, equal to the one after it, so draw's comparison
    // tells whether the quads still match the atlas.
    layoutGeneration = generation;

    glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer);
    // An empty text uploads a zero-size store from nullptr, since data() of an empty vector need
    // not point anywhere.
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(layout.quads.size() * sizeof(TextQuad)),
                 layout.quads.empty() ? nullptr : layout.quads.data(), GL_DYNAMIC_DRAW);
}

void Label::setText(const std::string& newText) {
    if (newText == text) return;
    // Kept only once laid out, so that a failed layout is tried again by the next call.
    std::string previous = std::exchange(text, newText);
    try {
        rebuild();
    } catch (...) {
        text = std::move(previous);
        throw;
    }
    // rebuild leaves the buffer bound; unbinding keeps later buffer calls from landing in it.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void Label::resize(float width, float height) {
    // The placement is given the current layout width, so it can centre or right-align;
    // setPosition then lays out only if the position really moved.
    if (!placement) return;
    const vec2 at = placement(width, height, layout.width);
    setPosition(at.x, at.y);
}

void Label::setPosition(float newX, float newY) {
    // Exact float comparison: any change, however small, lays out again.
    if (newX == x && newY == y) return;
    const float previousX = std::exchange(x, newX);
    const float previousY = std::exchange(y, newY);
    try {
        rebuild();
    } catch (...) {
        x = previousX;
        y = previousY;
        throw;
    }
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void Label::draw(const mat4& projection, float screenGamma) {
    // Any glyph lookup since the last layout may have rebuilt the atlas and moved the coordinates
    // these quads use.
    if (layoutGeneration != font->getAtlasGeneration()) {
        rebuild();
        glBindBuffer(GL_ARRAY_BUFFER, 0);
    }
    shader->use();
    shader->setUniform(shader->getUniformLocation("textColor"), colour);
    shader->setUniform(shader->getUniformLocation("projection"), projection);
    // A font shader without a screenGamma uniform reports -1 and is given none.
    if (GLint gamma = shader->getUniformLocation("screenGamma"); gamma != -1) shader->setUniform(gamma, screenGamma);

    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glBlendEquation(GL_FUNC_ADD);
    glBindVertexArray(vertexArray);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, font->getAtlasTexture());
    // Six vertices per quad, as TextQuad holds them.
    glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(layout.quads.size() * 6));
    glBindTexture(GL_TEXTURE_2D, 0);
    glBindVertexArray(0);
    // Blending is left off afterwards, whatever its state before the call.
    glDisable(GL_BLEND);
}
