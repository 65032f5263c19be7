/*
 * Tests the menu GUI context and the helpers it is built on: scissor boxes, row cells and slider
 * steps as pure functions, the font file checks, and then a live context made on the fixture's
 * window. Widgets are added to the context's list, and each call to the fixture's frame helper
 * gives them one pass of input and drawing. TestWidget stands in for a menu window and counts its
 * renders and button presses, so the tests can see what a pass reached. Several tests draw into an
 * offscreen framebuffer and read single pixels back to check colour, scissor and gamma.
 */
#include "ui/nuklear_context.h"

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

#include <GLFW/glfw3.h>

#include "tests/support/fifo.h"
#include "tests/support/gl_context.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/ui_fixture.h"
#include "ui/gui.h"

namespace {

using testing_support::readPixel;
using ui_testing::kHeight;
using ui_testing::UiTest;

// A menu window of its own: a rectangle, one row, a label or a button.
class TestWidget final : public NuklearWidget {
public:
    // The context is held by reference, so a TestWidget must not outlive the context it was made
    // for.
    explicit TestWidget(NuklearContext& context, std::string name = "Test")
        : context(context), name(std::move(name)) {}

    // Counts the call before anything else, so tests see a render even when begin returns false.
    // The onRender hook runs before the window opens, which lets a test change the context in the
    // middle of a frame.
    void render() override {
        ++renders;
        if (onRender) onRender();
        if (gui::begin(context, name.c_str(), bounds, flags)) {
            gui::layoutRowDynamic(context, rowHeight, 1);
            if (withButton) {
                // The button has an empty label; presses counts the frames in which buttonLabel
                // returned true.
                if (gui::buttonLabel(context, "")) ++presses;
            } else {
                gui::label(context, "Hello", gui::Align::Left);
            }
        }
        // end is called whatever begin returned, so every begin is paired with an end.
        gui::end(context);
    }
    // Only records the size it was given, so a test can tell which widgets a resize reached.
    void resize(float w, float h) override { lastSize = {w, h}; }
    void show() override {}
    void hide() override {}

    NuklearContext& context;
    std::string name;
    // The window covers x 100 to 300 and y 100 to 200, so (150, 115) falls on its first row and
    // (150, 250) lies below it.
    gui::Rect bounds{100, 100, 200, 100};
    int flags = 0;
    float rowHeight = 30;
    bool withButton = false;
    int renders = 0, presses = 0;
    std::function<void()> onRender;
    vec2 lastSize{};
};

// Vertices ImGui produced for the last built frame.
int vertexCount(NuklearContext& context) {
    // Returns -1 when there is no valid draw data, which keeps a frame that was never built apart
    // from an empty frame, which gives 0.
    ImGuiContextScope scope(context.ctx);
    const ImDrawData* data = ImGui::GetDrawData();
    return data && data->Valid ? data->TotalVtxCount : -1;
}

// The pixel at window coordinates (y down) of the back buffer.
std::array<std::uint8_t, 4> pixelAt(int x, int y) {
    // Flips window y (top down) to the framebuffer's bottom-up rows: y 0 reads row kHeight - 1.
    return readPixel(x, kHeight - 1 - y);
}

// A clip rectangle is given as corners measured from the top. The box is measured from the bottom:
// clip y 20 to 70 in a 720-high target gives y 720 - 70 = 650 and height 50.
TEST(Scissor, FollowsTheClipRectangleWithYFromTheBottom) {
    struct Case {
        ImVec4 clip;  // x1, y1, x2, y2
        ScissorBox box;
    };
    const Case cases[] = {
        {{10, 20, 110, 70}, {10, 650, 100, 50}},
        {{0, 0, 1280, 720}, {0, 0, 1280, 720}},
        {{10.7f, 20.6f, 110.2f, 70.9f}, {10, 650, 99, 50}},  // truncated, not rounded
    };
    // In the third case the width 110.2 - 10.7 = 99.5 comes out as 99.
    for (const Case& c : cases) {
        const ScissorBox box = scissorFor(c.clip, 720);
        EXPECT_EQ(box.x, c.box.x);
        EXPECT_EQ(box.y, c.box.y);
        EXPECT_EQ(box.width, c.box.width);
        EXPECT_EQ(box.height, c.box.height);
    }
}

// rowCell is given a start x of 10, a width of 200, spacing 4 and 2 columns. Each cell is (200 -
// 4) / 2 = 98 wide, and the second starts at 10 + 98 + 4 = 112.
TEST(Layout, RowCellsShareTheWidthLessTheSpacing) {
    const gui::Rect first = gui::rowCell(10, 200, 4, 2, 0, 30, 25);
    const gui::Rect second = gui::rowCell(10, 200, 4, 2, 1, 30, 25);
    EXPECT_FLOAT_EQ(first.x, 10);
    EXPECT_FLOAT_EQ(first.w, 98);
    EXPECT_FLOAT_EQ(second.x, 112);
    EXPECT_FLOAT_EQ(second.w, 98);
    EXPECT_FLOAT_EQ(second.y, 30);
    EXPECT_FLOAT_EQ(second.h, 25);
}

// sliderDrag takes the value, the range and step, the mouse x, and the track's ends. Moving from
// 1.0 to x 135 is 35 px, which is 3.5 steps; only 3 are taken, giving 1.3.
TEST(Slider, ClampsAndMovesInWholeSteps) {
    // Track 0..500 for 0..5 in steps of 0.1: 10 pixels per step; the knob of 1.0 is at 100.
    struct Case {
        float value, mouseX, expected;
    };
    const Case cases[] = {
        {1.0f, 100, 1.0f},          {1.0f, 109, 1.0f},   // less than a step away: no move
        {1.0f, 110, 1.1f},          {1.0f, 135, 1.3f},   // whole steps only
        {1.0f, 50, 0.5f},           {1.0f, -300, 0.0f},  // clamped at the minimum
        {1.0f, 900, 5.0f},          {7.0f, 500, 5.0f},   // a value out of range is clamped first
        {1.23f, 143, 1.23f + 0.2f},                      // steps are taken from the value, not a grid
    };
    // The tolerance absorbs float error from adding steps, for example 1.23 + 0.2.
    for (const Case& c : cases)
        EXPECT_NEAR(gui::sliderDrag(c.value, 0, 5, 0.1f, c.mouseX, 0, 500), c.expected, 1e-5)
            << c.value << " dragged to " << c.mouseX;
}

// Each test gets a fresh context on the fixture's window.
class NuklearContextTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        context = std::make_unique<NuklearContext>(window.get());
    }
    void TearDown() override {
        // Releases the context before the base fixture's teardown runs.
        context.reset();
        UiTest::TearDown();
    }
    std::unique_ptr<NuklearContext> context;
};

using FontFiles = UiTest;

// Fonts are opened at ../resources/fonts relative to the working directory, so messageFor moves
// into root/run to make that path lead into the temporary tree.
TEST_F(FontFiles, BadFilesAreNamedInTheError) {
    testing_support::TempDir root("ui-fonts");
    std::filesystem::create_directories(root.path() / "run");
    std::filesystem::create_directories(root.path() / "resources/fonts");
    const auto cwd = std::filesystem::current_path();
    const auto messageFor = [&] {
        std::filesystem::current_path(root.path() / "run");
        std::string message;
        try {
            // Fonts are loaded by the constructor; if it succeeds, the message stays empty.
            NuklearContext context(window.get());
        } catch (const std::runtime_error& e) {
            message = e.what();
        }
        // Restores the working directory after a thrown error as well, since the catch has already
        // handled it.
        std::filesystem::current_path(cwd);
        return message;
    };
    // With no file there at all, the error names the path that could not be read.
    EXPECT_EQ(messageFor(), "Cannot read font file ../resources/fonts/Lato-Regular.ttf");
    root.write("resources/fonts/Lato-Regular.ttf", "not a font at all");
    EXPECT_EQ(messageFor(), "Font file ../resources/fonts/Lato-Regular.ttf is not a TrueType font");
    // A real font cut short: refused before the atlas builder asserts on it.
    std::ifstream lato(cwd / "../resources/fonts/Lato-Regular.ttf", std::ios::binary);
    // Reads the real font from the directory the test started in.
    const std::string bytes((std::istreambuf_iterator<char>(lato)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 1000u);
    // Half of the file keeps its header, but its tables now point past the end.
    root.write("resources/fonts/Lato-Regular.ttf", bytes.substr(0, bytes.size() / 2));
    const std::string cut = messageFor();
    // An rfind at position 0 checks the message's prefix.
    EXPECT_EQ(cut.rfind("Unable to load font file: ../resources/fonts/Lato-Regular.ttf: the ", 0), 0u) << cut;
    EXPECT_NE(cut.find("reaches past the end of the file"), std::string::npos) << cut;

    // What a path may name besides a file is refused before a byte is read.
    const auto font = root.path() / "resources/fonts/Lato-Regular.ttf";
    std::filesystem::remove(font);
    {
        // The message names what kind of entry stands at the path, here and for the directory
        // below.
        testing_support::Fifo fifo(font);
        EXPECT_EQ(messageFor(),
                  "Cannot read font file ../resources/fonts/Lato-Regular.ttf: not a regular file (a FIFO)");
    }
    std::filesystem::remove(font);
    std::filesystem::create_directory(font);
    EXPECT_EQ(messageFor(),
              "Cannot read font file ../resources/fonts/Lato-Regular.ttf: not a regular file (a directory)");
    std::filesystem::remove(font);

    // A glyph whose stored box is inverted (x from 2048 to 256), beside a good title font
    // and the shaders: the atlas builder gave it a negative size and crashed packing it.
    std::filesystem::create_directory_symlink(std::filesystem::canonical(cwd / "../resources/shader"),
                                              root.path() / "resources/shader");
    // The title font is a good copy, so the error comes from Lato alone.
    std::filesystem::copy_file(cwd / "../resources/fonts/Metamorphous-Regular.ttf",
                               root.path() / "resources/fonts/Metamorphous-Regular.ttf");
    std::filesystem::copy_file(TOLLVANE_SOURCE_DIR "/tests/fuzz/corpus/font/huge-missing-glyph.ttf",
                               root.path() / "resources/fonts/Lato-Regular.ttf",
                               std::filesystem::copy_options::overwrite_existing);
    // The message gives the glyph's index and both spans of its box.
    EXPECT_EQ(messageFor(), "Unable to load font file: ../resources/fonts/Lato-Regular.ttf: glyph 3 has an "
                            "inverted box (x 2048 to 256, y 1024 to 1024)");
}

// Damaged fonts the atlas builder (stb_truetype) read out of bounds, asserted on or
// crashed with, found by the GUI font fuzz target; the shipped fonts pass.
TEST(GuiFontCheck, RefusesWhatTheAtlasBuilderWouldReadOutOfBounds) {
    // Each file in the corpus must be refused by checkGuiFont with a runtime_error. The message
    // must be the given display name, behind the common prefix, followed by the fault.
    struct Case {
        const char* file;
        const char* fault;
    };
    const Case cases[] = {
        {"font/huge-missing-glyph.ttf", "glyph 3 has an inverted box (x 2048 to 256, y 1024 to 1024)"},
        {"gui_font/outline-past-glyph.ttf", "glyph 3: its contours reach past its bytes"},
        {"gui_font/table-named-twice.ttf", "the table directory names the maxp table twice"},
        {"gui_font/cmap-too-short.ttf", "the cmap table (60 bytes) is too short for its 8960 encodings"},
        {"gui_font/cmap-subtable-past-table.ttf",
         "the character map of encoding 0 (0, 12) starts past the end of the cmap table"},
        {"gui_font/cmap-unknown-format.ttf",
         "the character map of encoding 0 (3, 1) has format 13878, which the GUI cannot read"},
        {"gui_font/cmap-segments-do-not-fit.ttf",
         "the character map of encoding 0 (3, 1) (format 4) has 255 bytes of segments, which do not fit"},
        {"gui_font/cmap-search-past-segments.ttf",
         "the character map of encoding 0 (3, 1) (format 4) has search values that lead past its segments"},
        {"gui_font/cmap-glyph-ids-past-map.ttf",
         "the character map of encoding 0 (3, 1) (format 4): segment 1 reads glyphs past the end of the map"},
        {"gui_font/cmap-glyph-past-glyphs.ttf", "character U+0020 maps to glyph 15495, past the font's 0 glyphs"},
        {"gui_font/ascender-below-descender.ttf", "its ascender (-545) is not above its descender (198)"},
        {"gui_font/hmtx-too-short.ttf", "the hmtx table (16 bytes) is too short for 512 metrics of 0 glyphs"},
        {"gui_font/cff-outlines.ttf", "the font has CFF outlines; the menus read only TrueType (glyf) outlines"},
    };
    // If the file cannot be opened, the EXPECT reports it and the returned vector is empty.
    const auto read = [](const std::string& path) {
        std::ifstream file(path, std::ios::binary);
        EXPECT_TRUE(file) << path;
        return std::vector<unsigned char>((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    };
    for (const Case& c : cases) {
        const std::string path = std::string(TOLLVANE_SOURCE_DIR "/tests/fuzz/corpus/") + c.file;
        std::string message;
        try {
            // checkGuiFont works on bytes already read. If it accepts them, the message stays
            // empty and the comparison fails.
            checkGuiFont(read(path), "f.ttf");
        } catch (const std::runtime_error& e) {
            message = e.what();
        }
        EXPECT_EQ(message, std::string("Unable to load font file: f.ttf: ") + c.fault) << c.file;
    }
    for (const char* shipped : {"Lato-Regular.ttf", "Metamorphous-Regular.ttf"})
        EXPECT_NO_THROW(checkGuiFont(read(std::string("../resources/fonts/") + shipped), shipped));

    // An ascender one unit above the descender scales by 26 pixels a unit: the glyphs'
    // boxes would be tens of thousands of pixels wide.
    std::vector<unsigned char> font = read("../resources/fonts/Lato-Regular.ttf");
    // Reads an unsigned big-endian integer that is bytes long, the byte order TrueType uses.
    const auto be = [&](std::size_t at, int bytes) {
        std::size_t v = 0;
        for (int i = 0; i < bytes; ++i) v = v << 8 | font[at + i];
        return v;
    };
    // The table count is at offset 4. From offset 12 on, each directory record is 16 bytes, with
    // its tag first and its table offset at byte 8.
    for (std::size_t record = 12; record < 12 + 16 * be(4, 2); record += 16) {
        if (std::string(font.begin() + record, font.begin() + record + 4) != "hhea") continue;
        const std::size_t hhea = be(record + 8, 4);
        // In hhea the ascender is at +4 and the descender at +6, each 2 bytes, so the font becomes
        // one unit tall.
        font[hhea + 4] = 0, font[hhea + 5] = 1;  // ascender 1
        font[hhea + 6] = 0, font[hhea + 7] = 0;  // descender 0
    }
    try {
        checkGuiFont(font, "f.ttf");
        // Reached only if nothing was thrown.
        ADD_FAILURE() << "a font scaled to glyphs of tens of thousands of pixels was taken";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("pixels in the menus, more than 512"), std::string::npos) << e.what();
    }
}

// The shader must expose all three vertex attributes; a location of -1 would mean one is missing.
TEST_F(NuklearContextTest, UsesTheNuklearFontsAndVertexLayout) {
    ASSERT_EQ(context->fonts.size(), 2u);
    EXPECT_FLOAT_EQ(context->fonts[0]->FontSize, 13);
    EXPECT_FLOAT_EQ(context->fonts[1]->FontSize, 26);
    EXPECT_TRUE(context->visible);
    EXPECT_FALSE(context->mouseInputDisabled);
    EXPECT_NE(context->fontTexture, 0u);
    EXPECT_GE(context->shader->getAttribLocation("Position"), 0);
    EXPECT_GE(context->shader->getAttribLocation("TexCoord"), 0);
    EXPECT_GE(context->shader->getAttribLocation("Color"), 0);
}

// The sample holds x, y, then the left, middle and right buttons. 99.9 and 10.2 are truncated to
// 99 and 10.
TEST_F(NuklearContextTest, FeedsTheTruncatedCursorAndButtons) {
    context->feedInput({99.9, 10.2, true, false, true});
    EXPECT_EQ(ui_testing::mousePosition(*context).x, 99);
    EXPECT_EQ(ui_testing::mousePosition(*context).y, 10);
    EXPECT_TRUE(ui_testing::mouseDown(*context, ImGuiMouseButton_Left));
    EXPECT_FALSE(ui_testing::mouseDown(*context, ImGuiMouseButton_Middle));
    EXPECT_TRUE(ui_testing::mouseDown(*context, ImGuiMouseButton_Right));

    // Disabled: the step still opens a new frame, but the mouse stays as last fed.
    auto widget = std::make_shared<TestWidget>(*context);
    context->addWidget(widget);
    // With input disabled the widgets still render, but the fed position 5, 5 and the released
    // button never arrive.
    context->mouseInputDisabled = true;
    frame(*context, {5, 5, false, false, false});
    frame(*context, {5, 5, false, false, false});
    EXPECT_EQ(widget->renders, 2);
    EXPECT_EQ(ui_testing::mousePosition(*context).x, 99);
    EXPECT_TRUE(ui_testing::mouseDown(*context, ImGuiMouseButton_Left));
}

// 10, 10 was fed while the context was visible, and it is still there after a hidden frame that
// carried 50, 60 with the button down.
TEST_F(NuklearContextTest, HiddenContextRendersNothingAndTakesNoInput) {
    auto widget = std::make_shared<TestWidget>(*context);
    context->addWidget(widget);
    context->feedInput({10, 10});
    context->visible = false;
    frame(*context, {50, 60, true});
    EXPECT_EQ(widget->renders, 0);
    EXPECT_EQ(ui_testing::mousePosition(*context).x, 10);
    EXPECT_FALSE(ui_testing::mouseDown(*context, ImGuiMouseButton_Left));

    // A frame opened while hidden (as the launch screen opens its own) is dropped.
    ASSERT_TRUE(context->beginFrame());
    context->draw(window->getProjection(), 1.0f);
    EXPECT_FALSE(context->frameOpen());

    context->visible = true;
    frame(*context);
    EXPECT_EQ(widget->renders, 1);
    // Once visible again, a normal pass renders and leaves no GL error behind.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// A vertex count of 0 rather than -1 shows that a frame was built. The pass also leaves the
// scissor test and blending off for the drawing that follows it.
TEST_F(NuklearContextTest, EmptyListStillRunsTheGlPassCleanly) {
    frame(*context);
    EXPECT_EQ(vertexCount(*context), 0);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
}

TEST_F(NuklearContextTest, WidgetClosingTheMenuDoesNotStopLaterWidgetsThisFrame) {
    auto closer = std::make_shared<TestWidget>(*context, "Closer");
    auto later = std::make_shared<TestWidget>(*context, "Later");
    // Clearing the list during a render does not cut short the frame being built: later still
    // renders once. Only the next frame sees the empty list.
    closer->onRender = [&] {
        context->clearWidgets();
        context->visible = false;
    };
    context->addWidget(closer);
    context->addWidget(later);
    frame(*context);
    EXPECT_EQ(closer->renders, 1);
    EXPECT_EQ(later->renders, 1);
    EXPECT_TRUE(context->widgets.empty());
    frame(*context);
    EXPECT_EQ(later->renders, 1);
}

// Renders are 1 from the first frame plus 2 from the second. The vertex count after two renders of
// one widget equals the count after one.
TEST_F(NuklearContextTest, WidgetAddedTwiceRendersTwiceWithoutDoublingItsWindow) {
    auto widget = std::make_shared<TestWidget>(*context);
    context->addWidget(widget);
    frame(*context);
    const int once = vertexCount(*context);
    ASSERT_GT(once, 0);

    context->addWidget(widget);
    frame(*context);
    EXPECT_EQ(widget->renders, 3);
    EXPECT_EQ(vertexCount(*context), once);
}

// A draw with no new input step reuses the frame already built, so render is not called again.
TEST_F(NuklearContextTest, SecondDrawInOnePassRedrawsWithoutRebuilding) {
    auto widget = std::make_shared<TestWidget>(*context);
    context->addWidget(widget);
    frame(*context);
    context->draw(window->getProjection(), 1.0f);
    EXPECT_EQ(widget->renders, 1);
    EXPECT_GT(vertexCount(*context), 0);
}

// The window is hovered only from its second frame, so the press comes in the third. The press
// fires on the frame the button goes down; the frames where it is held or released add nothing.
TEST_F(NuklearContextTest, PressAndReleaseOverAButtonFiresOnce) {
    auto widget = std::make_shared<TestWidget>(*context);
    widget->withButton = true;
    context->addWidget(widget);
    const MouseSample up{150, 115, false}, down{150, 115, true};
    frame(*context, up);  // the window appears and is hovered from the next frame on
    frame(*context, up);
    frame(*context, down);
    EXPECT_EQ(widget->presses, 1) << "fires on the press";
    frame(*context, down);
    frame(*context, up);
    frame(*context, up);
    EXPECT_EQ(widget->presses, 1);

    // A press outside the button does nothing.
    frame(*context, {150, 180, false});
    // y 180 is inside the window but below the 30-pixel button row.
    frame(*context, {150, 180, true});
    frame(*context, {150, 180, false});
    EXPECT_EQ(widget->presses, 1);
}

// A window that opens while a button is held (a sword swing at a level's end) and is drawn
// before its input step takes the mouse (a text box has it off meanwhile): the held button
// reaches it only once the window is hovered, and is still no press. Released and pressed
// again, it is.
TEST_F(NuklearContextTest, ButtonHeldWhenTheWindowOpensIsNoPressUntilReleased) {
    // Drives the real pointer with xdotool. It polls GLFW for up to 500 × 10 ms until the left
    // button reaches the given state, and reports whether it did.
    GLFWwindow* glfw = window->getGlfwWindow();
    const auto waitForButton = [&](int state) {
        for (int i = 0; i < 500 && glfwGetMouseButton(glfw, GLFW_MOUSE_BUTTON_LEFT) != state; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            glfwPollEvents();
        }
        return glfwGetMouseButton(glfw, GLFW_MOUSE_BUTTON_LEFT) == state;
    };
    const auto pass = [&] {
        // handleInput reads GLFW's own mouse state rather than a MouseSample.
        context->handleInput();
        context->draw(window->getProjection(), 1.0f);
    };
    frame(*context, {150, 115, false});
    // Puts the pointer over where the button will appear before pressing.
    glfwSetCursorPos(glfw, 150, 115);
    ASSERT_EQ(std::system("xdotool mousedown 1"), 0);
    ASSERT_TRUE(waitForButton(GLFW_PRESS));

    auto widget = std::make_shared<TestWidget>(*context);
    widget->withButton = true;
    context->addWidget(widget);
    context->mouseInputDisabled = true;
    // The first pass draws the new window without taking the mouse, like a text box that is open
    // over it.
    pass();
    context->mouseInputDisabled = false;
    pass();
    pass();
    // Any press counted here came from the button that was already held.
    const int whileHeld = widget->presses;

    ASSERT_EQ(std::system("xdotool mouseup 1"), 0);
    ASSERT_TRUE(waitForButton(GLFW_RELEASE));
    // Release, press and release each get their own pass, so the context sees every change.
    pass();
    ASSERT_EQ(std::system("xdotool mousedown 1"), 0);
    ASSERT_TRUE(waitForButton(GLFW_PRESS));
    pass();
    ASSERT_EQ(std::system("xdotool mouseup 1"), 0);
    ASSERT_TRUE(waitForButton(GLFW_RELEASE));
    pass();
    EXPECT_EQ(whileHeld, 0) << "the held button pressed the new window's button";
    EXPECT_EQ(widget->presses, 1) << "a new press after the release";
}

TEST_F(NuklearContextTest, ButtonShowsItsStyleColourOnlyInsideTheScissor) {
    // A button row taller than its window: the part below the window is cut by the scissor.
    auto widget = std::make_shared<TestWidget>(*context);
    widget->withButton = true;
    // A 300-pixel row runs far past the window's bottom at y 200.
    widget->rowHeight = 300;
    context->addWidget(widget);
    // Offscreen: the default framebuffer of a window on a shared display may be covered.
    testing_support::Framebuffer target(ui_testing::kWidth, ui_testing::kHeight);
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    // The mouse at 1000, 600 stays off the window, so the button shows its plain colour, not its
    // hover colour.
    frame(*context, {1000, 600});

    const auto inside = pixelAt(150, 150);
    EXPECT_NEAR(inside[0], 66, 1);
    EXPECT_NEAR(inside[1], 66, 1);
    EXPECT_NEAR(inside[2], 66, 1);
    const auto below = pixelAt(150, 250);
    EXPECT_EQ(below[0], 0);
    // Below the window the scissor leaves the blue clear colour untouched; the same holds beside
    // the window at x 50.
    EXPECT_EQ(below[1], 0);
    EXPECT_EQ(below[2], 255);
    const auto beside = pixelAt(50, 150);
    EXPECT_EQ(beside[2], 255);
}

TEST_F(NuklearContextTest, ShaderGammaBrightensTheColours) {
    auto widget = std::make_shared<TestWidget>(*context);
    widget->withButton = true;
    context->addWidget(widget);
    // Offscreen: the default framebuffer of a window on a shared display may be covered.
    testing_support::Framebuffer target(ui_testing::kWidth, ui_testing::kHeight);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    // Input is fed away from the button, then draw builds and renders the frame with gamma 2.2.
    context->feedInput({1000, 600});
    context->draw(window->getProjection(), 2.2f);
    // 66 / 255 raised to 1 / 2.2.
    EXPECT_NEAR(pixelAt(150, 115)[0], 139, 2);
}

TEST_F(NuklearContextTest, ResizeReachesOnlyTheActiveList) {
    auto active = std::make_shared<TestWidget>(*context, "A");
    auto inactive = std::make_shared<TestWidget>(*context, "B");
    context->addWidget(active);
    // Only widgets in the context's list get resize; inactive keeps a zero size.
    context->resize(800, 600);
    EXPECT_FLOAT_EQ(active->lastSize.x, 800);
    EXPECT_FLOAT_EQ(active->lastSize.y, 600);
    EXPECT_FLOAT_EQ(inactive->lastSize.x, 0);
}

TEST_F(NuklearContextTest, TwoContextsKeepTheirOwnStateAndLeaveNoneCurrent) {
    // Each context makes its ImGui context current only while it works, so none is current after
    // construction or after frames. Each one keeps its own mouse and draw data.
    ASSERT_EQ(ImGui::GetCurrentContext(), nullptr);
    NuklearContext other(window.get());
    EXPECT_EQ(ImGui::GetCurrentContext(), nullptr);
    auto first = std::make_shared<TestWidget>(*context);
    auto second = std::make_shared<TestWidget>(other);
    context->addWidget(first);
    other.addWidget(second);
    frame(*context, {10, 10});
    frame(other, {20, 30});
    EXPECT_EQ(ImGui::GetCurrentContext(), nullptr);
    EXPECT_EQ(ui_testing::mousePosition(*context).x, 10);
    EXPECT_EQ(ui_testing::mousePosition(other).x, 20);
    EXPECT_EQ(first->renders, 1);
    EXPECT_EQ(second->renders, 1);
    EXPECT_GT(vertexCount(*context), 0);
    EXPECT_GT(vertexCount(other), 0);
}

TEST_F(NuklearContextTest, ClipboardHooksReachTheWindow) {
    // The hooks ignore their user-data argument, so nullptr is enough. The copy lands in the
    // window's clipboard.
    nuklearClipboardCopy(nullptr, "copied text");
    ASSERT_NE(window->getClipboard(), nullptr);
    EXPECT_STREQ(window->getClipboard(), "copied text");
    EXPECT_STREQ(nuklearClipboardPaste(nullptr), "copied text");
    // A context that goes unbinds the hooks it served.
    context.reset();
    // Once the context is gone, paste returns nullptr.
    EXPECT_EQ(nuklearClipboardPaste(nullptr), nullptr);
}

}  // namespace
