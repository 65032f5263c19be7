#include "ui/nuklear_context.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <stdexcept>

#include <GLFW/glfw3.h>
#include <fmt/format.h>
#include <stb_truetype.h>  // Required for: checking font files before ImGui asserts on them

#include "engine/font_file.h"
#include "files/regular_file.h"
#include "engine/shader.h"
#include "engine/shader_manager.h"
#include "engine/window.h"
#include "ui/gui.h"

std::function<const char*(void* handle)> nuklearPasteHandler;
std::function<void(void* handle, const char* text, int length)> nuklearCopyHandler;

const char* nuklearClipboardPaste(void* handle) {
    return nuklearPasteHandler ? nuklearPasteHandler(handle) : nullptr;
}

void nuklearClipboardCopy(void* handle, const char* text) {
    if (nuklearCopyHandler && text) nuklearCopyHandler(handle, text, static_cast<int>(std::strlen(text)));
}

namespace {

// The context whose hooks the handlers call, so a dying context can unbind them.
const NuklearContext* clipboardOwner = nullptr;

constexpr GLsizei kVertexStride = sizeof(ImDrawVert);
static_assert(sizeof(ImDrawVert) == 20 && offsetof(ImDrawVert, pos) == 0 && offsetof(ImDrawVert, uv) == 8 &&
              offsetof(ImDrawVert, col) == 16);
static_assert(sizeof(ImDrawIdx) == 2);

// nuklear's default window metrics (pixels).
const ImVec2 kWindowPadding{4, 4};
const ImVec2 kItemSpacing{4, 4};
// Title bar: font height plus the header's padding and label padding (4 + 4 each side).
const ImVec2 kHeaderPadding{8, 8};
constexpr float kScrollbarSize = 10;
// The most a glyph's box may measure at the menus' largest size, either way; the shipped
// fonts' glyphs measure some tens of pixels there.
constexpr int kMaxGuiGlyphPixels = 512;

std::vector<unsigned char> readFontFile(const char* path) {
    std::vector<unsigned char> data;
    std::string reason;
    if (!font_file::read(path, data, reason))
        throw std::runtime_error(std::string("Cannot read font file ") + path +
                                 (files::missing(reason) ? "" : ": " + reason));
    checkGuiFont(data, path);
    return data;
}

}  // namespace

void checkGuiFont(const std::vector<unsigned char>& data, const std::string& path) {
    const std::string notAFont = "Font file " + path + " is not a TrueType font";
    const auto refuse = [&](const std::string& fault) {
        throw std::runtime_error("Unable to load font file: " + path + ": " + fault);
    };
    // The signature alone; a collection's header is 12 bytes.
    const int offset = data.size() < 12 ? -1 : stbtt_GetFontOffsetForIndex(data.data(), 0);
    if (offset < 0) throw std::runtime_error(notAFont);
    // The atlas builder trusts every offset in the file and asserts on what it cannot read;
    // it sizes each glyph's place from its box as stored, and an inverted one gave a
    // negative size, which the rectangle packer wrote through.
    if (std::string fault = font_file::atlasFault(data); !fault.empty()) refuse(fault);
    stbtt_fontinfo info;
    if (!stbtt_InitFont(&info, data.data(), offset)) throw std::runtime_error(notAFont);
    // The builder takes each character of its ranges in turn.
    const auto eachCharacter = [](auto&& visit) {
        for (const ImWchar* range = ImFontAtlas().GetGlyphRangesDefault(); range[0] != 0; range += 2)
            for (int c = range[0]; c <= range[1]; ++c) visit(c);
    };
    // It reads the metrics of whatever glyph the map names, past the glyph count and the
    // hmtx table too.
    eachCharacter([&](int c) {
        if (const int glyph = stbtt_FindGlyphIndex(&info, c); glyph >= info.numGlyphs)
            refuse(fmt::format("character U+{:04X} maps to glyph {}, past the font's {} glyphs", c, glyph,
                               info.numGlyphs));
    });
    // It scales by the pixel height over ascender less descender: none, or a negative
    // one, turns every glyph's box inside out; and it packs each glyph's box.
    int ascender = 0, descender = 0, gap = 0;
    stbtt_GetFontVMetrics(&info, &ascender, &descender, &gap);
    if (ascender <= descender)
        refuse(fmt::format("its ascender ({}) is not above its descender ({})", ascender, descender));
    const float scale = stbtt_ScaleForPixelHeight(&info, std::max(NuklearContext::kTextFontPixels,
                                                                  NuklearContext::kTitleFontPixels));
    eachCharacter([&](int c) {
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        stbtt_GetCodepointBitmapBox(&info, c, scale, scale, &x0, &y0, &x1, &y1);
        if (x1 - x0 > kMaxGuiGlyphPixels || y1 - y0 > kMaxGuiGlyphPixels)
            refuse(fmt::format("character U+{:04X} would be {} x {} pixels in the menus, more than {}", c, x1 - x0,
                               y1 - y0, kMaxGuiGlyphPixels));
    });
}

std::vector<ImFont*> buildGuiFontAtlas(ImFontAtlas& atlas, const std::vector<std::vector<unsigned char>>& data,
                                       unsigned char*& pixels, int& width, int& height) {
    const float sizes[] = {NuklearContext::kTextFontPixels, NuklearContext::kTitleFontPixels};
    std::vector<ImFont*> fonts;
    for (std::size_t i = 0; i < data.size() && i < std::size(sizes); ++i) {
        ImFontConfig config;
        config.FontDataOwnedByAtlas = false;
        // ImGui takes the bytes as writable but only reads them.
        fonts.push_back(atlas.AddFontFromMemoryTTF(const_cast<unsigned char*>(data[i].data()),
                                                   static_cast<int>(data[i].size()), sizes[i], &config));
    }
    atlas.GetTexDataAsRGBA32(&pixels, &width, &height);
    return fonts;
}

GuiStyle GuiStyle::defaults() {
    GuiStyle s;
    s.text = IM_COL32(245, 245, 245, 255);
    s.buttonNormal = IM_COL32(66, 66, 66, 255);
    s.buttonHover = IM_COL32(40, 40, 40, 255);
    s.buttonActive = IM_COL32(35, 35, 35, 255);
    s.buttonBorderColor = IM_COL32(65, 65, 65, 255);
    s.buttonBorderWidth = 0;
    s.buttonRounding = 0;
    s.buttonTextNormal = IM_COL32(245, 245, 245, 255);
    s.buttonTextHover = IM_COL32(245, 245, 245, 255);
    s.buttonTextActive = IM_COL32(175, 175, 175, 255);
    s.windowFixedBackground = IM_COL32(15, 15, 15, 215);
    s.windowBorderColor = IM_COL32(65, 65, 65, 255);
    s.windowBorderWidth = 0;
    s.headerBackground = IM_COL32(40, 40, 40, 255);
    s.headerText = IM_COL32(175, 175, 175, 255);
    s.sliderBar = IM_COL32(38, 38, 38, 255);
    s.sliderBarFilled = IM_COL32(100, 100, 100, 255);
    s.sliderCursorNormal = IM_COL32(100, 100, 100, 255);
    s.sliderCursorHover = IM_COL32(120, 120, 120, 255);
    s.sliderCursorActive = IM_COL32(150, 150, 150, 255);
    s.scrollbar = IM_COL32(40, 40, 40, 255);
    s.scrollbarCursor = IM_COL32(100, 100, 100, 255);
    s.scrollbarCursorHover = IM_COL32(120, 120, 120, 255);
    s.scrollbarCursorActive = IM_COL32(150, 150, 150, 255);
    return s;
}

ScissorBox scissorFor(const ImVec4& clipRect, int windowHeight) {
    const float w = clipRect.z - clipRect.x;
    const float h = clipRect.w - clipRect.y;
    return {static_cast<int>(clipRect.x), windowHeight - static_cast<int>(clipRect.y + h),
            static_cast<int>(w), static_cast<int>(h)};
}

void packDrawLists(const ImDrawData& data, std::size_t vertexBytes, std::size_t indexBytes,
                   std::vector<DrawListSlot>& slots) {
    slots.clear();
    std::size_t vertices = 0, indices = 0;
    for (int i = 0; i < data.CmdListsCount; ++i) {
        const ImDrawList* list = data.CmdLists[i];
        const std::size_t v = static_cast<std::size_t>(list->VtxBuffer.Size);
        const std::size_t n = static_cast<std::size_t>(list->IdxBuffer.Size);
        if ((vertices + v) * sizeof(ImDrawVert) > vertexBytes ||
            (indices + n) * sizeof(ImDrawIdx) > indexBytes)
            break;
        slots.push_back({list, vertices, indices});
        vertices += v;
        indices += n;
    }
}

NuklearContext::NuklearContext(Window* window) : window(window) {
    takeUnseenPresses();
    // Fonts are read first: a bad file then throws before anything needs freeing.
    fontData_.push_back(readFontFile(kTextFontFile));
    fontData_.push_back(readFontFile(kTitleFontFile));
    shader = ShaderManager::getShader("nuklear");

    ImGuiContext* previous = ImGui::GetCurrentContext();
    // CreateContext makes the first context current; keep the caller's.
    ctx = ImGui::CreateContext();
    ImGui::SetCurrentContext(previous);
    ImGuiContextScope scope(ctx);
    ImGuiIO& io = ImGui::GetIO();
    // The game writes no files.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.BackendRendererName = "tollvane-gl";
    io.BackendPlatformName = "tollvane-glfw";
    io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    // The cursor mode belongs to the menu manager.
    io.ConfigFlags |= ImGuiConfigFlags_NoMouseCursorChange;
    io.MouseDrawCursor = false;
    io.DisplaySize = ImVec2(static_cast<float>(window->getWidth()), static_cast<float>(window->getHeight()));

    nuklearPasteHandler = [this](void* handle) { return clipboardPaste(handle); };
    nuklearCopyHandler = [this](void* handle, const char* text, int length) {
        clipboardCopy(handle, text, length);
    };
    clipboardOwner = this;
    io.GetClipboardTextFn = &nuklearClipboardPaste;
    io.SetClipboardTextFn = &nuklearClipboardCopy;
    io.ClipboardUserData = nullptr;

    glGenBuffers(1, &vertexBuffer);
    glGenBuffers(1, &elementBuffer);
    glGenVertexArrays(1, &vertexArray);
    glBindVertexArray(vertexArray);
    glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, elementBuffer);
    shader->setVertexAttribPointer("Position", 2, GL_FLOAT, GL_FALSE, kVertexStride,
                                   offsetof(ImDrawVert, pos));
    shader->setVertexAttribPointer("TexCoord", 2, GL_FLOAT, GL_FALSE, kVertexStride,
                                   offsetof(ImDrawVert, uv));
    shader->setVertexAttribPointer("Color", 4, GL_UNSIGNED_BYTE, GL_TRUE, kVertexStride,
                                   offsetof(ImDrawVert, col));
    glBindTexture(GL_TEXTURE_2D, 0);
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);

    loadFonts();
    currentFont = fonts[0];
    resetStyle();
}

void NuklearContext::loadFonts() {
    ImGuiIO& io = ImGui::GetIO();
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    fonts = buildGuiFontAtlas(*io.Fonts, fontData_, pixels, width, height);

    glGenTextures(1, &fontTexture);
    glBindTexture(GL_TEXTURE_2D, fontTexture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    glBindTexture(GL_TEXTURE_2D, 0);
    io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(fontTexture)));
}

NuklearContext::~NuklearContext() {
    if (clipboardOwner == this) {
        nuklearPasteHandler = nullptr;
        nuklearCopyHandler = nullptr;
        clipboardOwner = nullptr;
    }
    {
        ImGuiContextScope scope(ctx);
        if (frameOpen_) ImGui::EndFrame();
    }
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGui::DestroyContext(ctx);
    ImGui::SetCurrentContext(previous == ctx ? nullptr : previous);
    glDeleteTextures(1, &fontTexture);
    glDeleteVertexArrays(1, &vertexArray);
    glDeleteBuffers(1, &vertexBuffer);
    glDeleteBuffers(1, &elementBuffer);
}

void NuklearContext::resetStyle() {
    style = GuiStyle::defaults();
    ImGuiContextScope scope(ctx);
    ImGuiStyle& s = ImGui::GetStyle();
    s.WindowPadding = kWindowPadding;
    s.ItemSpacing = kItemSpacing;
    s.ItemInnerSpacing = kItemSpacing;
    s.FramePadding = kHeaderPadding;
    s.WindowRounding = 0;
    s.ChildRounding = 0;
    s.FrameRounding = 0;
    s.PopupRounding = 0;
    s.ScrollbarRounding = 0;
    s.GrabRounding = 0;
    s.WindowBorderSize = 0;
    s.FrameBorderSize = 0;
    s.ScrollbarSize = kScrollbarSize;
    s.WindowMinSize = ImVec2(1, 1);
    s.WindowTitleAlign = ImVec2(0, 0.5f);
    s.AntiAliasedLines = true;
    s.AntiAliasedFill = true;
    s.CircleTessellationMaxError = 0.3f;
    ImVec4* c = s.Colors;
    c[ImGuiCol_Text] = ImGui::ColorConvertU32ToFloat4(style.text);
    c[ImGuiCol_WindowBg] = ImGui::ColorConvertU32ToFloat4(style.windowFixedBackground);
    c[ImGuiCol_Border] = ImGui::ColorConvertU32ToFloat4(style.windowBorderColor);
    c[ImGuiCol_TitleBg] = ImGui::ColorConvertU32ToFloat4(style.headerBackground);
    c[ImGuiCol_TitleBgActive] = c[ImGuiCol_TitleBg];
    c[ImGuiCol_TitleBgCollapsed] = c[ImGuiCol_TitleBg];
    c[ImGuiCol_ScrollbarBg] = ImGui::ColorConvertU32ToFloat4(style.scrollbar);
    c[ImGuiCol_ScrollbarGrab] = ImGui::ColorConvertU32ToFloat4(style.scrollbarCursor);
    c[ImGuiCol_ScrollbarGrabHovered] = ImGui::ColorConvertU32ToFloat4(style.scrollbarCursorHover);
    c[ImGuiCol_ScrollbarGrabActive] = ImGui::ColorConvertU32ToFloat4(style.scrollbarCursorActive);
}

void NuklearContext::addWidget(const std::shared_ptr<NuklearWidget>& widget) {
    widgets.push_back(widget);
    ignoreHeldButtons();
}

void NuklearContext::clearWidgets() {
    widgets.clear();
}

void NuklearContext::resize(float width, float height) {
    // Copied: a widget may not change the list, but stay safe if one does.
    const auto active = widgets;
    for (const auto& widget : active) widget->resize(width, height);
}

void NuklearContext::handleInput() {
    if (!visible) return;
    MouseSample sample;
    if (!mouseInputDisabled) {
        glfwGetCursorPos(window->getGlfwWindow(), &sample.x, &sample.y);
        sample.left = buttonDown(0);
        sample.middle = buttonDown(1);
        sample.right = buttonDown(2);
    } else {
        takeUnseenPresses();  // clicks on a box that takes no input are not kept for later
    }
    feedInput(sample);
}

bool NuklearContext::buttonDown(std::size_t b) {
    // A quick click (press and release in one poll) is down for this one input step.
    const unsigned presses = window->mousePressCount(kGlfwButtons[b]);
    const bool unseen = presses != pressesSeen_[b];
    pressesSeen_[b] = presses;
    return unseen || window->mouseButtonHeld(kGlfwButtons[b]);
}

void NuklearContext::takeUnseenPresses() {
    if (!window) return;
    for (std::size_t b = 0; b < kGlfwButtons.size(); ++b) pressesSeen_[b] = window->mousePressCount(kGlfwButtons[b]);
}

void NuklearContext::ignoreHeldButtons() {
    if (!window) return;
    takeUnseenPresses();
    for (std::size_t b = 0; b < kGlfwButtons.size(); ++b) heldAtOpen_[b] = window->mouseButtonHeld(kGlfwButtons[b]);
}

void NuklearContext::feedInput(const MouseSample& sample) {
    if (!visible) return;
    // An input step opens the next frame even when the mouse is not fed: ImGui
    // sees clicks as changes of the button state, so nothing is repeated.
    inputSinceBuild_ = true;
    if (mouseInputDisabled) return;
    const std::array<bool, 3> down{sample.left, sample.middle, sample.right};
    for (std::size_t b = 0; b < down.size(); ++b)
        if (!down[b]) heldAtOpen_[b] = false;
    ImGuiContextScope scope(ctx);
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2(static_cast<float>(static_cast<int>(sample.x)),
                         static_cast<float>(static_cast<int>(sample.y)));
    io.MouseDown[ImGuiMouseButton_Left] = down[0] && !heldAtOpen_[0];
    io.MouseDown[ImGuiMouseButton_Middle] = down[1] && !heldAtOpen_[1];
    io.MouseDown[ImGuiMouseButton_Right] = down[2] && !heldAtOpen_[2];
}

bool NuklearContext::beginFrame() {
    if (frameOpen_) return true;
    if (!inputSinceBuild_) return false;
    ImGuiContextScope scope(ctx);
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(static_cast<float>(std::max(window->getWidth(), 1)),
                            static_cast<float>(std::max(window->getHeight(), 1)));
    // Loading frames have a frame time of 0, and ImGui needs time to pass.
    const double now =
        std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    const double delta = lastFrameSeconds_ < 0 ? 1.0 / 60.0 : now - lastFrameSeconds_;
    io.DeltaTime = static_cast<float>(std::max(delta, 1e-4));
    lastFrameSeconds_ = now;
    ImGui::NewFrame();
    frameOpen_ = true;
    inputSinceBuild_ = false;
    begunThisFrame.clear();
    beginStack.clear();
    layout = Layout{};
    return true;
}

void NuklearContext::endFrameDiscarding() {
    if (!frameOpen_) return;
    ImGui::EndFrame();
    frameOpen_ = false;
    // What was built is dropped, so there is nothing to redraw.
    built_ = false;
}

void NuklearContext::draw(const mat4& projection, float gamma) {
    ImGuiContextScope scope(ctx);
    if (!visible) {
        endFrameDiscarding();
        inputSinceBuild_ = true;
        return;
    }
    if (beginFrame()) {
        // Widgets that a render removes from the list (a menu button closing the
        // menu) are still rendered this frame; the snapshot keeps them alive.
        rendering_ = widgets;
        for (const auto& widget : rendering_) widget->render();
        rendering_.clear();
        // A window left open by a render would abort ImGui at the end of the frame.
        while (!beginStack.empty()) gui::end(*this);
        ImGui::Render();
        frameOpen_ = false;
        built_ = true;
    }
    if (!built_) return;
    renderDrawData(*ImGui::GetDrawData(), projection, gamma);
}

void NuklearContext::renderDrawData(const ImDrawData& data, const mat4& projection, float gamma) {
    // Wire-frame drawing (F3) is for the scene: in lines the menus would all but vanish,
    // and a finished level would show no way on.
    GLint polygonMode[2] = {GL_FILL, GL_FILL};
    glGetIntegerv(GL_POLYGON_MODE, polygonMode);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_SCISSOR_TEST);
    glEnable(GL_BLEND);
    glBlendEquation(GL_FUNC_ADD);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glActiveTexture(GL_TEXTURE0);

    shader->use();
    shader->setUniform(shader->getUniformLocation("ProjMtx"), projection);
    shader->setUniform(shader->getUniformLocation("Texture"), 0);
    const GLint gammaLocation = shader->getUniformLocation("screenGamma");
    if (gammaLocation >= 0) shader->setUniform(gammaLocation, gamma);

    glBindVertexArray(vertexArray);
    glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, elementBuffer);
    // Orphaned every frame and written only through the mappings.
    glBufferData(GL_ARRAY_BUFFER, kVertexBufferBytes, nullptr, GL_STREAM_DRAW);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, kElementBufferBytes, nullptr, GL_STREAM_DRAW);
    auto* vertices = static_cast<unsigned char*>(glMapBuffer(GL_ARRAY_BUFFER, GL_WRITE_ONLY));
    auto* indices = static_cast<unsigned char*>(glMapBuffer(GL_ELEMENT_ARRAY_BUFFER, GL_WRITE_ONLY));

    slots_.clear();
    if (vertices && indices) {
        packDrawLists(data, kVertexBufferBytes, kElementBufferBytes, slots_);
        for (const DrawListSlot& slot : slots_) {
            std::memcpy(vertices + slot.firstVertex * sizeof(ImDrawVert), slot.list->VtxBuffer.Data,
                        slot.list->VtxBuffer.Size * sizeof(ImDrawVert));
            std::memcpy(indices + slot.firstIndex * sizeof(ImDrawIdx), slot.list->IdxBuffer.Data,
                        slot.list->IdxBuffer.Size * sizeof(ImDrawIdx));
        }
    }
    if (vertices) glUnmapBuffer(GL_ARRAY_BUFFER);
    if (indices) glUnmapBuffer(GL_ELEMENT_ARRAY_BUFFER);

    const int height = window->getHeight();
    for (const DrawListSlot& slot : slots_) {
        for (const ImDrawCmd& cmd : slot.list->CmdBuffer) {
            if (cmd.ElemCount == 0 || cmd.UserCallback) continue;
            const ScissorBox box = scissorFor(cmd.ClipRect, height);
            if (box.width <= 0 || box.height <= 0) continue;
            glBindTexture(GL_TEXTURE_2D,
                          static_cast<GLuint>(reinterpret_cast<std::uintptr_t>(cmd.TextureId)));
            glScissor(box.x, box.y, box.width, box.height);
            const std::size_t offset = (slot.firstIndex + cmd.IdxOffset) * sizeof(ImDrawIdx);
            glDrawElementsBaseVertex(GL_TRIANGLES, static_cast<GLsizei>(cmd.ElemCount), GL_UNSIGNED_SHORT,
                                     reinterpret_cast<const void*>(offset),
                                     static_cast<GLint>(slot.firstVertex + cmd.VtxOffset));
        }
    }

    // The vertex array first, so unbinding the element buffer does not detach it.
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glDisable(GL_BLEND);
    glDisable(GL_SCISSOR_TEST);
    glPolygonMode(GL_FRONT_AND_BACK, static_cast<GLenum>(polygonMode[0]));
    glUseProgram(0);
}

void NuklearContext::clipboardCopy(void* /*handle*/, const char* text, int length) {
    if (length <= 0 || !text) return;
    const std::string copy(text, static_cast<std::size_t>(length));
    window->setClipboard(copy.c_str());
}

const char* NuklearContext::clipboardPaste(void* /*handle*/) {
    return window->getClipboard();
}
