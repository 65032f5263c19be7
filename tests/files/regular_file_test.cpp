// Every reader of a file the game loads, given what a path can name besides a regular file
// (a FIFO, a device, a directory) and a file beyond the maximum of its kind: each refuses it
// before reading, naming the file and what it is, as it reports a missing file.
#include "files/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <ios>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "engine/cubemap_texture.h"
#include "engine/font_manager.h"
#include "engine/gltf_loader.h"
#include "engine/shader.h"
#include "engine/texture_manager.h"
#include "luabind/state.h"
#include "sound/sound_file.h"
#include "tests/support/fifo.h"
#include "tests/support/gl_context.h"
#include "tests/support/gltf_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::Fifo;
using testing_support::LogCapture;
using testing_support::TempDir;

// A sparse file one byte beyond the limit: nothing is written to the disk.
void makeOversized(const fs::path& path, std::uint64_t limit) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(limit + 1)), 0);
    ::close(fd);
}

// One reader: the file name it is given (below dir), its limit, and what it reports.
struct Reader {
    const char* kind;
    std::string file;
    std::uint64_t limit;
    // The message the load ends with, naming the file; "" when it loaded.
    std::function<std::string(const TempDir& dir, const std::string& file)> load;
};

std::string textureFailure(const TempDir& dir, const std::string& file) {
    TextureManager::setTextureRoot(dir.root());
    try {
        TextureManager::getTexture(file);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "";
}

// The exception says only "Failed to load texture!"; the log names the face.
std::string cubeFaceFailure(const TempDir& dir, const std::string& file) {
    LogCapture log({"Texture"});
    const std::string prefix = dir.file(file.substr(0, file.find("_Right")));
    try {
        CubemapTexture cube(prefix, ".png");
    } catch (const std::runtime_error& e) {
        return std::string(e.what()) + " " + log.text();
    }
    return "";
}

std::string fontFailure(const TempDir& dir, const std::string& file) {
    FontManager::init(dir.root());
    std::string message;
    try {
        FontManager::load(file.substr(0, file.size() - 4), "alias", 12);
    } catch (const std::runtime_error& e) {
        message = e.what();
    }
    FontManager::shutdown();
    return message;
}

std::string modelFailure(const TempDir& dir, const std::string& name) {
    GltfLoader::clearCache();
    GltfLoader::setBasePath(dir.root());
    try {
        GltfLoader::load(name);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "";
}

// A model whose buffer or image uri names the file.
std::string modelUriFailure(const TempDir& dir, const std::string& file, bool image) {
    nlohmann::json gltf = testing_support::quadGltf();
    if (image)
        gltf["images"] = {{{"uri", file}}};
    else
        gltf["buffers"][0]["uri"] = file;
    dir.write("uri.gltf", gltf.dump());
    return modelFailure(dir, "uri");
}

std::string shaderFailure(const TempDir& dir, const std::string& file) {
    const std::string vertex =
        dir.write("ok.vert", "#version 430 core\nvoid main() { gl_Position = vec4(0.0); }\n");
    try {
        Shader::fromFiles(vertex, dir.file(file), "hostile");
    } catch (const std::ios_base::failure& e) {
        return e.what();
    }
    return "";
}

std::string soundFailure(const TempDir& dir, const std::string& file) {
    sound::SoundFile out;
    std::string error;
    if (sound::SoundFile::load(dir.file(file), false, out, error)) return "";
    // The engine names the file in its line; the reason is the reader's.
    return dir.file(file) + ": " + error;
}

std::string scriptFailure(const TempDir& dir, const std::string& file) {
    luabind::State lua;
    std::string reported;
    lua.setErrorHandler([&](std::string_view message) { reported = std::string(message); });
    if (lua.dofile(dir.file(file))) return "";
    return reported;
}

const Reader kReaders[] = {
    {"texture", "t.png", files::kMaxImageBytes, textureFailure},
    {"cube face", "sky_Right.png", files::kMaxImageBytes, cubeFaceFailure},
    {"font", "f.ttf", files::kMaxFontBytes, fontFailure},
    {"glTF model", "m.gltf", files::kMaxModelBytes,
     [](const TempDir& dir, const std::string& file) {
         return modelFailure(dir, file.substr(0, file.size() - 5));
     }},
    {"glTF buffer", "b.bin", files::kMaxModelDataBytes,
     [](const TempDir& dir, const std::string& file) { return modelUriFailure(dir, file, false); }},
    {"glTF image", "i.png", files::kMaxModelDataBytes,
     [](const TempDir& dir, const std::string& file) { return modelUriFailure(dir, file, true); }},
    {"shader", "s.frag", files::kMaxShaderBytes, shaderFailure},
    {"sound", "a.wav", files::kMaxSoundBytes, soundFailure},
    {"script", "level.lua", files::kMaxScriptBytes, scriptFailure},
};

class RegularFileTest : public GlTest {
protected:
    void TearDown() override {
        TextureManager::clear();
        GltfLoader::clearCache();
        GlTest::TearDown();
    }
};

TEST_F(RegularFileTest, EveryReaderRefusesWhatIsNotARegularFileOrTooLarge) {
    struct Hostile {
        const char* what;
        std::function<void(const fs::path& path, std::uint64_t limit)> make;
        std::string reason;  // limit filled in below
    };
    std::unique_ptr<Fifo> fifo;
    const Hostile hostiles[] = {
        {"FIFO", [&](const fs::path& p, std::uint64_t) { fifo = std::make_unique<Fifo>(p); },
         "not a regular file (a FIFO)"},
        {"/dev/zero", [](const fs::path& p, std::uint64_t) { fs::create_symlink("/dev/zero", p); },
         "not a regular file (a character device)"},
        {"directory", [](const fs::path& p, std::uint64_t) { fs::create_directory(p); },
         "not a regular file (a directory)"},
        {"oversized", makeOversized, "beyond the limit of "},
    };
    for (const Reader& reader : kReaders) {
        for (const Hostile& hostile : hostiles) {
            SCOPED_TRACE(std::string(reader.kind) + ", " + hostile.what);
            TempDir dir("regular-file");
            hostile.make(dir.path() / reader.file, reader.limit);
            const std::string message = reader.load(dir, reader.file);
            fifo.reset();
            EXPECT_NE(message.find(dir.file(reader.file)), std::string::npos) << message;
            const std::string reason = hostile.reason == "beyond the limit of "
                                           ? std::to_string(reader.limit + 1) +
                                                 " bytes, beyond the limit of " +
                                                 std::to_string(reader.limit) + " bytes"
                                           : hostile.reason;
            EXPECT_NE(message.find(reason), std::string::npos) << message;
        }
    }
}

// The reason a file cannot be opened reaches the message, for every kind but a missing
// file, whose path says it all.
TEST_F(RegularFileTest, TheSystemsReasonIsGivenWhenAFileCannotBeOpened) {
    for (const Reader& reader : kReaders) {
        SCOPED_TRACE(reader.kind);
        TempDir dir("regular-file");
        // Opening a symbolic link to itself fails with ELOOP, also for root.
        fs::create_symlink(reader.file, dir.path() / reader.file);
        const std::string message = reader.load(dir, reader.file);
        EXPECT_NE(message.find(dir.file(reader.file)), std::string::npos) << message;
        EXPECT_NE(message.find("Too many levels of symbolic links"), std::string::npos) << message;
    }
}

// A script's own loadfile and dofile read through the same check; loadfile still takes
// an environment and gives nil and the message.
TEST(RegularFile, AScriptsOwnLoadfileAndDofileAreCheckedToo) {
    TempDir dir("regular-file");
    Fifo fifo(dir.path() / "fifo.lua");
    dir.write("env.lua", "return x");
    luabind::State lua;
    lua.setGlobal("fifo", dir.file("fifo.lua"));
    lua.setGlobal("env", dir.file("env.lua"));
    ASSERT_TRUE(lua.dostring(R"(
        local chunk, loadError = loadfile(fifo)
        loaded, loadMessage = chunk, loadError
        done, doMessage = pcall(dofile, fifo)
        fromEnv = loadfile(env, "t", { x = 7 })()
    )"));
    const std::string refused = "cannot open " + dir.file("fifo.lua") + ": not a regular file (a FIFO)";
    EXPECT_TRUE(lua["loaded"].isNil());
    EXPECT_EQ(lua["loadMessage"].getOr<std::string>(""), refused);
    EXPECT_FALSE(lua["done"].get<bool>());
    EXPECT_EQ(lua["doMessage"].getOr<std::string>(""), refused);
    EXPECT_EQ(lua["fromEnv"].getOr<int>(0), 7);
}

TEST(RegularFile, ReadsARegularFileWholeUpToItsLimit) {
    TempDir dir("regular-file");
    const std::string path = dir.write("ten.txt", "0123456789");
    std::string text, error;
    ASSERT_TRUE(files::readWhole(path, 10, text, error)) << error;
    EXPECT_EQ(text, "0123456789");
    EXPECT_FALSE(files::readWhole(path, 9, text, error));
    EXPECT_EQ(error, "10 bytes, beyond the limit of 9 bytes");
    EXPECT_FALSE(files::readWhole(dir.file("none"), 10, text, error));
    EXPECT_TRUE(files::missing(error)) << error;

    // A descriptor that is handed over stays open and reads from the start.
    files::RegularFile file;
    ASSERT_TRUE(files::RegularFile::open(path, 10, file, error)) << error;
    EXPECT_EQ(file.size(), 10u);
    const int fd = file.release();
    EXPECT_EQ(file.fd(), -1);
    char first = 0;
    EXPECT_EQ(::read(fd, &first, 1), 1);
    EXPECT_EQ(first, '0');
    ::close(fd);
}

}  // namespace
