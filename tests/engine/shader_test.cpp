/*
 * Shader is exercised against a live GL context. The cases cover construction from source strings
 * or from files, the logging of compile and link failures, geometry and compute variants,
 * recompiling from files, and the attribute and uniform helpers. LogCapture gathers lines as
 * "channel|level|text", so the tests search for exact headers. Render-program failures go to the
 * "Shader" channel and compute failures to "console". Files are written to a TempDir, where they
 * can be edited or deleted between calls. This shows what recompile keeps, replaces or refuses
 * when a file changes, breaks or disappears.
 */
#include "engine/shader.h"

#include <filesystem>
#include <functional>

#include "tests/support/gl_context.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

using testing_support::LogCapture;
using testing_support::TempDir;

namespace {

// Declares normal at location 1 and uses it, so it is not optimised out and the attribute tests
// can rely on that location.
const char* kVertex = R"(#version 430 core
layout(location = 0) in vec3 position;
layout(location = 1) in vec3 normal;
uniform mat4 model;
out vec3 n;
void main() { n = normal; gl_Position = model * vec4(position, 1.0); })";

const char* kFragment = R"(#version 430 core
in vec3 n;
out vec4 colour;
uniform vec3 tint;
void main() { colour = vec4(tint * n, 1.0); })";

// Same stage with one more uniform declared before the old one, so "tint" moves.
const char* kFragmentMoved = R"(#version 430 core
in vec3 n;
out vec4 colour;
uniform vec3 extraFirst;
uniform vec3 tint;
void main() { colour = vec4(extraFirst + tint * n, 1.0); })";

// Uses an undeclared identifier, so compilation fails the same way on any driver, and the driver
// log can be expected to name it.
const char* kBrokenFragment = R"(#version 430 core
out vec4 colour;
void main() { colour = undeclaredThing; })";

// Passes n on as gn, so it links only with kGeometryFragment, which reads gn.
const char* kGeometry = R"(#version 430 core
layout(triangles) in;
layout(triangle_strip, max_vertices = 3) out;
in vec3 n[];
out vec3 gn;
void main() {
    for (int i = 0; i < 3; ++i) { gn = n[i]; gl_Position = gl_in[i].gl_Position; EmitVertex(); }
    EndPrimitive();
})";

const char* kGeometryFragment = R"(#version 430 core
in vec3 gn;
out vec4 colour;
void main() { colour = vec4(gn, 1.0); })";

const char* kCompute = R"(#version 430 core
layout(local_size_x = 1) in;
layout(std430, binding = 0) buffer Data { float values[]; };
uniform float factor;
void main() { values[gl_GlobalInvocationID.x] *= factor; })";

GLint attachedShaders(GLuint program) {
    GLint count = 0;
    glGetProgramiv(program, GL_ATTACHED_SHADERS, &count);
    return count;
}

// Returns GL_TRUE or GL_FALSE for the program's last link.
GLint linkStatus(GLuint program) {
    GLint status = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &status);
    return status;
}

// Shader tests need a current GL context.
class ShaderTest : public GlTest {};

}  // namespace

// A compile failure does not throw. The constructor logs the fragment header and the driver log,
// attempts the link anyway and keeps a program with a nonzero id.
TEST_F(ShaderTest, BrokenFragmentShaderIsLoggedWithTheDriverLogAndStillMakesAProgram) {
    LogCapture log({"Shader"});
    std::unique_ptr<Shader> shader;
    ASSERT_NO_THROW(shader = std::make_unique<Shader>(kVertex, kBrokenFragment, "broken"));
    const std::string text = log.text();
    const std::string header = "Shader|error|Fragment Shader compilation failed:\n";
    auto at = text.find(header);
    ASSERT_NE(at, std::string::npos) << text;
    // The driver's log follows, naming what is wrong.
    EXPECT_NE(text.find("undeclaredThing", at), std::string::npos) << text;
    EXPECT_NE(text.find("Shader linking failed:\n"), std::string::npos) << text;
    // The vertex stage compiled, so no vertex header may appear.
    EXPECT_EQ(text.find("Vertex Shader compilation failed"), std::string::npos) << text;
    EXPECT_NE(shader->getProgram(), 0u);
    EXPECT_EQ(linkStatus(shader->getProgram()), GL_FALSE);
}

// A program read from files names them before the driver's log, also when F11 rebuilds it.
TEST_F(ShaderTest, CompileAndLinkErrorsOfFilesNameTheFiles) {
    TempDir dir("shader");
    const std::string vert = dir.write("s.vert", kVertex);
    const std::string frag = dir.write("broken.frag", kBrokenFragment);
    const std::string comp = dir.write("broken.comp", "#version 430 core\nlayout(local_size_x = 1) in;\nvoid main() { nope(); }");
    LogCapture log({"Shader", "console"});
    // Each failure of a file-built program is logged with the path of the failing file before its
    // header, and link failures with both paths joined by ", ". The searches that start after
    // "Recompiling Shader" show that recompile logs them again.
    auto shader = Shader::fromFiles(vert, frag, "broken");
    auto compute = Shader::computeFromFile(comp, "brokenCompute");
    shader->recompile();
    const std::string compileLine = "Shader|error|" + frag + ": Fragment Shader compilation failed:\n";
    const std::string linkLine = "Shader|error|" + vert + ", " + frag + ": Shader linking failed:\n";
    const std::string text = log.text();
    EXPECT_NE(text.find(compileLine), std::string::npos) << text;
    EXPECT_NE(text.find(compileLine, text.find("Recompiling Shader")), std::string::npos) << text;
    EXPECT_NE(text.find(linkLine, text.find("Recompiling Shader")), std::string::npos) << text;
    // Compute failures go to the console channel, prefixed with the .comp path.
    EXPECT_NE(text.find("console|error|" + comp + ": Compute Shader compilation failed:\n"), std::string::npos) << text;
    EXPECT_NE(text.find("console|error|" + comp + ": Compute Shader linking failed:\n"), std::string::npos) << text;
}

TEST_F(ShaderTest, GoodSourcesLogNothingAndComputeProgramsLogOnConsole) {
    LogCapture log({"Shader", "console"});
    // Valid sources produce no log line on either channel.
    Shader render(kVertex, kFragment, "good");
    Shader compute(kCompute, "compute");
    EXPECT_EQ(log.text(), "");
    EXPECT_EQ(linkStatus(render.getProgram()), GL_TRUE);
    EXPECT_EQ(linkStatus(compute.getProgram()), GL_TRUE);
    EXPECT_EQ(render.getName(), "good");

    // A compute shader built from a string has no path, so its headers carry no prefix.
    Shader brokenCompute("#version 430 core\nlayout(local_size_x = 1) in;\nvoid main() { nope(); }", "bad");
    EXPECT_TRUE(log.contains("console|error|Compute Shader compilation failed:\n")) << log.text();
    EXPECT_TRUE(log.contains("console|error|Compute Shader linking failed:\n")) << log.text();
}

TEST_F(ShaderTest, GeometryStageIsBuiltOnlyFromANonEmptyGeometryFile) {
    TempDir dir("shader");
    const std::string vert = dir.write("s.vert", kVertex);
    const std::string frag = dir.write("s.frag", kFragment);
    const std::string gfrag = dir.write("g.frag", kGeometryFragment);
    const std::string geom = dir.write("g.geom", kGeometry);
    const std::string empty = dir.write("empty.geom", "");

    EXPECT_EQ(attachedShaders(Shader::fromFiles(vert, frag, "two")->getProgram()), 2);
    // An empty geometry file is treated as no geometry stage: the program still has only 2 stages.
    EXPECT_EQ(attachedShaders(Shader::fromFiles(vert, frag, empty, "emptyGeom")->getProgram()), 2);
    auto withGeometry = Shader::fromFiles(vert, gfrag, geom, "three");
    EXPECT_EQ(attachedShaders(withGeometry->getProgram()), 3);
    EXPECT_EQ(linkStatus(withGeometry->getProgram()), GL_TRUE);
}

TEST_F(ShaderTest, MissingShaderFileRaisesAfterNamingBothPaths) {
    TempDir dir("shader");
    const std::string vert = dir.write("s.vert", kVertex);
    const std::string frag = dir.file("missing.frag");
    LogCapture log({"console"});
    EXPECT_THROW(Shader::fromFiles(vert, frag, "missing"), std::ios_base::failure);
    // Both requested paths are logged on the console before the exception propagates.
    EXPECT_TRUE(log.contains("console|error|Unable to load shader files: " + vert + ", " + frag + " (, )\n"))
        << log.text();
    EXPECT_TRUE(log.contains("console|error|Error: Unable to read shader file " + frag + ": No such file or directory"))
        << log.text();

    EXPECT_THROW(Shader::computeFromFile(dir.file("missing.comp"), "c"), std::ios_base::failure);
    EXPECT_TRUE(log.contains(dir.file("missing.comp"))) << log.text();
}

// What reaches the last line (main's, or a script error): the file and the reason.
TEST_F(ShaderTest, ShaderFileFailuresNameTheFileAndTheReason) {
    TempDir dir("shader");
    const std::string vert = dir.write("s.vert", kVertex);
    const std::string frag = dir.write("s.frag", kFragment);
    struct Case {
        const char* what;
        std::function<void()> load;
        std::string expected;
    };
    // Each case must throw std::ios_base::failure whose message starts with the file that failed
    // and the system's reason.
    const Case cases[] = {
        {"missing fragment", [&] { Shader::fromFiles(vert, dir.file("gone.frag"), "a"); },
         "Unable to read shader file " + dir.file("gone.frag") + ": No such file or directory"},
        {"missing geometry", [&] { Shader::fromFiles(vert, frag, dir.file("gone.geom"), "b"); },
         "Unable to read shader file " + dir.file("gone.geom") + ": No such file or directory"},
        {"missing compute", [&] { Shader::computeFromFile(dir.file("gone.comp"), "d"); },
         "Unable to read shader file " + dir.file("gone.comp") + ": No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log({"console"});
        try {
            c.load();
            ADD_FAILURE() << "no exception";
        } catch (const std::ios_base::failure& e) {
            // rfind starting at position 0 can match only at the start, so this is a prefix test.
            EXPECT_EQ(std::string(e.what()).rfind(c.expected, 0), 0u) << e.what();
        }
    }
}

TEST_F(ShaderTest, RecompileRebuildsFromFilesAndLooksEveryLocationUpAgain) {
    TempDir dir("shader");
    const std::string vert = dir.write("s.vert", kVertex);
    const std::string frag = dir.write("s.frag", kFragment);
    auto shader = Shader::fromFiles(vert, frag, "reload");
    const GLuint first = shader->getProgram();
    const GLint tint = shader->getUniformLocation("tint");
    ASSERT_GE(tint, 0);
    EXPECT_EQ(shader->getUniformLocation("extraFirst"), -1);
    EXPECT_EQ(shader->getAttribLocation("normal"), 1);

    // Rewriting the file before recompile lets the rebuild pick up an edit made on disk.
    dir.write("s.frag", kFragmentMoved);
    LogCapture log({"Shader"});
    shader->recompile();
    EXPECT_TRUE(log.contains("Shader|info|Recompiling Shader (" + vert + ", " + frag + ", )")) << log.text();
    EXPECT_NE(shader->getProgram(), first);
    // The old program was deleted rather than left behind.
    EXPECT_EQ(glIsProgram(first), GL_FALSE);
    EXPECT_EQ(linkStatus(shader->getProgram()), GL_TRUE);
    // The edited file moved "tint" and added a uniform before it: both are the new
    // program's, and a value set through the name lands in that uniform.
    const GLint movedTint = glGetUniformLocation(shader->getProgram(), "tint");
    ASSERT_NE(movedTint, tint) << "the edit is meant to move the uniform";
    // The cached location is looked up again after the rebuild instead of returning the old one.
    EXPECT_EQ(shader->getUniformLocation("tint"), movedTint);
    const GLint extra = shader->getUniformLocation("extraFirst");
    EXPECT_GE(extra, 0);
    EXPECT_EQ(extra, glGetUniformLocation(shader->getProgram(), "extraFirst"));
    EXPECT_EQ(shader->getAttribLocation("normal"), 1);
    shader->use();
    shader->setUniform(shader->getUniformLocation("extraFirst"), vec3{0.25f, 0.5f, 0.75f});
    shader->setUniform(shader->getUniformLocation("tint"), vec3{1, 2, 3});
    GLfloat readBack[3] = {};
    glGetUniformfv(shader->getProgram(), movedTint, readBack);
    EXPECT_EQ((std::vector<float>(readBack, readBack + 3)), (std::vector<float>{1, 2, 3}));
    glGetUniformfv(shader->getProgram(), extra, readBack);
    EXPECT_EQ((std::vector<float>(readBack, readBack + 3)), (std::vector<float>{0.25f, 0.5f, 0.75f}));
    glUseProgram(0);

    // A rebuild that fails to compile still replaces the program.
    dir.write("s.frag", kBrokenFragment);
    const GLuint second = shader->getProgram();
    shader->recompile();
    EXPECT_NE(shader->getProgram(), second);
    EXPECT_EQ(linkStatus(shader->getProgram()), GL_FALSE);
    EXPECT_TRUE(log.contains("Fragment Shader compilation failed:")) << log.text();

    // A file gone missing keeps the program in place.
    std::filesystem::remove(frag);
    const GLuint third = shader->getProgram();
    // A failed read throws before anything is replaced, so the last program stays current and
    // valid.
    EXPECT_THROW(shader->recompile(), std::ios_base::failure);
    EXPECT_EQ(shader->getProgram(), third);
    EXPECT_EQ(glIsProgram(third), GL_TRUE);
}

TEST_F(ShaderTest, RecompileOfComputeAndOfSourceBuiltShaders) {
    TempDir dir("shader");
    const std::string comp = dir.write("c.comp", kCompute);
    LogCapture log({"Shader", "console"});
    auto compute = Shader::computeFromFile(comp, "c");
    EXPECT_TRUE(compute->isCompute());
    const GLuint first = compute->getProgram();
    compute->recompile();
    // A compute rebuild logs its path on the console and produces a new, linked program.
    EXPECT_TRUE(log.contains("console|info|Recompiling Compute Shader " + comp)) << log.text();
    EXPECT_NE(compute->getProgram(), first);
    EXPECT_EQ(linkStatus(compute->getProgram()), GL_TRUE);

    Shader fromSource(kVertex, kFragment, "inline");
    const GLuint program = fromSource.getProgram();
    // A source-built shader has no files to reread, so recompile only logs an error and keeps its
    // program.
    fromSource.recompile();
    EXPECT_TRUE(log.contains("Shader|error|Unable to recompile Shader which is not loaded from a File!"))
        << log.text();
    EXPECT_EQ(fromSource.getProgram(), program);
}

TEST_F(ShaderTest, VertexAttributeOperationsSkipMissingNamesAndSpanLocations) {
    Shader shader(kVertex, kFragment, "attribs");
    GLuint vao = 0, vbo = 0;
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    glGenBuffers(1, &vbo);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glBufferData(GL_ARRAY_BUFFER, 64, nullptr, GL_STATIC_DRAW);

    auto attrib = [](GLuint location, GLenum what) {
        GLint value = -1;
        glGetVertexAttribiv(location, what, &value);
        return value;
    };
    // Interleaved position and normal: 24-byte vertices (6 floats), with normal starting at byte
    // 12.
    shader.setVertexAttribPointer("normal", 3, GL_FLOAT, GL_FALSE, 24, 12);
    EXPECT_EQ(attrib(1, GL_VERTEX_ATTRIB_ARRAY_ENABLED), GL_TRUE);
    EXPECT_EQ(attrib(1, GL_VERTEX_ATTRIB_ARRAY_SIZE), 3);
    EXPECT_EQ(attrib(1, GL_VERTEX_ATTRIB_ARRAY_STRIDE), 24);
    GLvoid* offset = nullptr;
    glGetVertexAttribPointerv(1, GL_VERTEX_ATTRIB_ARRAY_POINTER, &offset);
    EXPECT_EQ(reinterpret_cast<std::size_t>(offset), 12u);

    // Names the program lacks change nothing (no error either).
    shader.setVertexAttribPointer("texcoord_0", 2, GL_FLOAT, GL_FALSE, 8, 0);
    shader.setAttribDivisor("texcoord_0", 1);
    // texcoord_0 does not exist in this program, so locations 2 to 7 stay disabled.
    for (GLuint location = 2; location < 8; ++location)
        EXPECT_EQ(attrib(location, GL_VERTEX_ATTRIB_ARRAY_ENABLED), GL_FALSE) << location;

    // From location 3, four locations get divisor 1, covering 3 through 6. A count of 0 starting
    // at 7 changes nothing, so location 7 keeps divisor 0.
    shader.setAttribDivisor(3, 4, 1);
    shader.setAttribDivisor(7, 0, 5);
    for (GLuint location = 3; location < 7; ++location)
        EXPECT_EQ(attrib(location, GL_VERTEX_ATTRIB_ARRAY_DIVISOR), 1) << location;
    EXPECT_EQ(attrib(7, GL_VERTEX_ATTRIB_ARRAY_DIVISOR), 0);
    shader.setAttribDivisor("normal", 2);
    EXPECT_EQ(attrib(1, GL_VERTEX_ATTRIB_ARRAY_DIVISOR), 2);

    glBindVertexArray(0);
    glDeleteBuffers(1, &vbo);
    glDeleteVertexArrays(1, &vao);
}

TEST_F(ShaderTest, UniformSettersReachTheProgramInUse) {
    Shader shader(kVertex, kFragment, "uniforms");
    shader.use();
    mat4 m{};
    // The values 1 to 16 are read back in the same order, so any transpose or reordering would
    // show up.
    for (int i = 0; i < 16; ++i) m.data()[i] = static_cast<float>(i + 1);
    shader.setUniform(shader.getUniformLocation("model"), m);
    shader.setUniform(shader.getUniformLocation("tint"), vec3{0.25f, 0.5f, 0.75f});
    shader.setUniform(shader.getUniformLocation("absent"), 3.0f);  // -1: ignored by GL

    float readBack[16] = {};
    glGetUniformfv(shader.getProgram(), shader.getUniformLocation("model"), readBack);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(readBack[i], m.data()[i]) << i;
    glGetUniformfv(shader.getProgram(), shader.getUniformLocation("tint"), readBack);
    EXPECT_EQ(readBack[0], 0.25f);
    EXPECT_EQ(readBack[2], 0.75f);
    glUseProgram(0);
}
