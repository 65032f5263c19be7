#pragma once
#include <string_view>

#include "ui/nuklear_context.h"

// The few immediate-mode calls the menus make, on ImGui but behaving as the menus
// were designed: windows at a fixed rectangle, rows of equal cells that wrap into
// new rows, labels that show any text, buttons that fire on press and sliders
// that clamp their value and move in whole steps. Call them only from inside a
// context's frame (a widget's render, or after NuklearContext::beginFrame).
namespace gui {

// Window flags, with nuklear's values.
enum WindowFlag : int {
    kBorder = 1,
    kMovable = 2,
    kScalable = 4,
    kClosable = 8,
    kMinimizable = 16,
    kNoScrollbar = 32,
    kTitle = 64,
    // Stays behind the other windows and never takes focus, even when clicked.
    kBackground = 256,
};

enum class Align {
    Left,         // left, vertically centred
    Centered,     // centred both ways
    TopCentered,  // centred horizontally at the top of the cell
};

struct Rect {
    float x = 0, y = 0, w = 0, h = 0;
};

// The font later windows and widgets use, until it is set again.
void setFont(NuklearContext& context, ImFont* font);

// Starts a window at the rectangle (pixels, y down) every frame. False when the
// window shows nothing this frame; end must be called either way. A window begun
// a second time in one frame is skipped (it keeps its first contents).
bool begin(NuklearContext& context, const char* name, Rect bounds, int flags);
void end(NuklearContext& context);

// A row of `columns` equal cells `height` pixels high; widgets beyond the last
// cell start a new row of the same kind. A row left without widgets is a spacer.
void layoutRowDynamic(NuklearContext& context, float height, int columns);

void label(NuklearContext& context, std::string_view text, Align align);
// True on the frame the left button is pressed over it.
bool buttonLabel(NuklearContext& context, std::string_view text);
// Clamps *value to [min, max] on every call; dragging the knob moves it in whole
// steps. True when the value changed.
bool sliderFloat(NuklearContext& context, float min, float* value, float max, float step);

// Cell `index` of a row of equal cells: width = (row width - (columns - 1) * spacing) / columns.
Rect rowCell(float x0, float rowWidth, float spacing, int columns, int index, float y, float height);
// The value after dragging the knob to mouseX on a track starting at trackX.
float sliderDrag(float value, float min, float max, float step, float mouseX, float trackX, float trackWidth);

}  // namespace gui
