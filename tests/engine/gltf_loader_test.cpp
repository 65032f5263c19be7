#include "engine/gltf_loader.h"

#include <stb_image_write.h>

#include <functional>
#include <stdexcept>

#include <gtest/gtest.h>
#include <tiny_gltf.h>

#include "engine/texture_manager.h"
#include "tests/support/gltf_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

using nlohmann::json;
using testing_support::LogCapture;
using testing_support::quadGltf;
using testing_support::TempDir;

namespace {

class GltfLoaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        GltfLoader::clearCache();
        GltfLoader::setBasePath(dir.root());
    }
    void TearDown() override { GltfLoader::clearCache(); }

    void write(const std::string& name, const json& gltf) const { dir.write(name + ".gltf", gltf.dump()); }

    // The message of the exception a load raises, or "" when it loads.
    static std::string loadError(const std::string& name) {
        try {
            GltfLoader::load(name);
        } catch (const std::runtime_error& e) {
            return e.what();
        }
        return "";
    }

    static int count(const std::string& text, const std::string& part) {
        int n = 0;
        for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
        return n;
    }

    TempDir dir{"gltf"};
};

TEST_F(GltfLoaderTest, LoadsAFileAndCachesItByExactName) {
    LogCapture log({"Gltf Loader"});
    write("quad", quadGltf());
    write("Quad", quadGltf({1, 0, 0, 1}));

    const auto first = GltfLoader::load("quad");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->meshes.size(), 1u);
    EXPECT_EQ(GltfLoader::load("quad"), first);
    EXPECT_EQ(count(log.text(), "Loading quad.gltf model file"), 1);

    // Letter case makes another name: a second entry and a second read.
    const auto other = GltfLoader::load("Quad");
    EXPECT_NE(other, first);
    EXPECT_EQ(other->materials[0].pbrMetallicRoughness.baseColorFactor[1], 0.0);
    EXPECT_EQ(count(log.text(), "Loading Quad.gltf model file"), 1);

    // After clearCache the file is read again; holders keep the old model.
    GltfLoader::clearCache();
    const auto again = GltfLoader::load("quad");
    EXPECT_NE(again, first);
    EXPECT_EQ(first->meshes.size(), 1u);
    EXPECT_EQ(count(log.text(), "Loading quad.gltf model file"), 2);
    EXPECT_EQ(log.text().find("|warning|"), std::string::npos) << log.text();
}

TEST_F(GltfLoaderTest, NamesMayHoldSubdirectories) {
    std::filesystem::create_directories(dir.path() / "props");
    write("props/quad", quadGltf());
    EXPECT_TRUE(GltfLoader::load("props/quad"));
}

TEST_F(GltfLoaderTest, FailedLoadCachesNothingAndAFixedFileThenLoads) {
    dir.write("late.gltf", "{ not json");
    EXPECT_EQ(loadError("late").rfind("Unable to load model file: " + dir.root() + "late.gltf! ", 0), 0u);
    write("late", quadGltf());
    EXPECT_TRUE(GltfLoader::load("late"));
}

// What the library refuses: each logs its own error text, then the loader's line, and
// raises the loader's error followed by the first line of that text (a missing file:
// the path says it all).
TEST_F(GltfLoaderTest, RefusesWhatTheLibraryRejects) {
    auto without = [](const char* key) {
        json gltf = quadGltf();
        gltf.erase(key);
        return gltf.dump();
    };
    json externalBuffer = quadGltf();
    externalBuffer["buffers"][0]["uri"] = "missing.bin";
    struct Case {
        const char* what;
        std::string content;  // empty: no file at all
        std::string logged;  // part of the library's error text
    };
    const Case cases[] = {
        {"missing file", "", "Failed to read file: " + dir.root() + "broken.gltf: No such file or directory"},
        {"malformed JSON", "{\"asset\": {\"version\": \"2.0\"", "parse error"},
        {"no asset version", without("asset"), "\"asset\""},
        {"no scenes", without("scenes"), "\"scenes\""},
        {"no nodes", without("nodes"), "\"nodes\""},
        {"no accessors", without("accessors"), "\"accessors\""},
        {"no buffers", without("buffers"), "\"buffers\""},
        {"no bufferViews", without("bufferViews"), "\"bufferViews\""},
        {"unreadable buffer file", externalBuffer.dump(), "missing.bin"},
        // The single-file binary form under a .gltf name.
        {"glb under a .gltf name", std::string("glTF\x02\x00\x00\x00", 8) + std::string(12, '\0'),
         "parse error at line 1, column 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        GltfLoader::clearCache();
        LogCapture log({"Gltf Loader"});
        std::filesystem::remove(dir.path() / "broken.gltf");
        if (!c.content.empty()) dir.write("broken.gltf", c.content);
        const std::string message = loadError("broken");
        const std::string line = "Unable to load model file: " + dir.root() + "broken.gltf!";
        const std::string text = log.text();
        if (c.content.empty()) {
            EXPECT_EQ(message, line);
        } else {
            ASSERT_EQ(message.rfind(line + " ", 0), 0u) << message;
            const std::string reason = message.substr(line.size() + 1);
            EXPECT_EQ(reason.find('\n'), std::string::npos) << message;
            EXPECT_NE(text.find(reason), std::string::npos) << message << "\nnot in\n" << text;
        }
        EXPECT_NE(text.find(c.logged), std::string::npos) << text;
        EXPECT_NE(text.find("Gltf Loader|error|Unable to load file: broken"), std::string::npos) << text;
    }
}

// A PNG signature and header chunk alone, all the decoder looks at first: size x size
// texels, 8-bit RGB. Decoding it fails.
std::vector<unsigned char> pngHeader(std::uint32_t size) {
    std::vector<unsigned char> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    for (int repeat = 0; repeat < 2; ++repeat)
        for (int shift = 24; shift >= 0; shift -= 8) png.push_back(static_cast<unsigned char>(size >> shift));
    png.insert(png.end(), {8, 2, 0, 0, 0, 0, 0, 0, 0});
    return png;
}

json pngHeaderImage(std::uint32_t size) {
    return {{"uri", "data:image/png;base64," + testing_support::base64(pngHeader(size))}};
}

// What the library lets through but would make a reader go out of bounds.
TEST_F(GltfLoaderTest, RefusesReferencesAndRangesOutOfBounds) {
    struct Case {
        const char* what;
        std::function<void(json&)> breakIt;
        const char* logged;
    };
    const Case cases[] = {
        {"bufferView past its buffer", [](json& g) { g["bufferViews"][2]["byteLength"] = 400; },
         "bufferView 2 (bytes 96 to 496) reaches past the end of buffer 0 (142 bytes)"},
        {"accessor past its bufferView", [](json& g) { g["accessors"][0]["count"] = 5; },
         "accessor 0 (5 elements of 12 bytes from byte 0, stride 12) reaches past the end of bufferView 0 "
         "(48 bytes)"},
        {"accessor offset past its bufferView", [](json& g) { g["accessors"][1]["byteOffset"] = 40; },
         "accessor 1 (4 elements of 12 bytes from byte 40, stride 12) reaches past"},
        {"stride reaching past", [](json& g) { g["bufferViews"][0]["byteStride"] = 16; },
         "accessor 0 (4 elements of 12 bytes from byte 0, stride 16) reaches past"},
        {"accessor naming a missing bufferView", [](json& g) { g["accessors"][2]["bufferView"] = 9; },
         "accessor 2 names bufferView 9"},
        {"index beyond the vertex count",
         [](json& g) {
             // Indices 0 1 2 0 2 3 with the vertex accessors cut to 3 vertices.
             for (int a = 0; a < 3; ++a) g["accessors"][a]["count"] = 3;
         },
         "mesh 0 primitive 0: index 3 is beyond the vertex count 3"},
        {"signed indices", [](json& g) { g["accessors"][3]["componentType"] = 5122; },
         "index accessor 3 is not a scalar of unsigned byte, short or int"},
        {"node naming a missing mesh", [](json& g) { g["nodes"][0]["mesh"] = 4; }, "node 0 names mesh 4"},
        {"scene naming a missing node",
         [](json& g) {
             g["scenes"][0]["nodes"] = {0, 7};
         },
         "scene 0 names node 7"},
        {"missing default scene", [](json& g) { g["scene"] = 3; }, "the default scene 3 does not exist"},
        {"negative bufferView byteOffset", [](json& g) { g["bufferViews"][1]["byteOffset"] = -48; },
         "bufferView 1 has a negative byteOffset (-48)"},
        {"negative accessor byteOffset", [](json& g) { g["accessors"][2]["byteOffset"] = -4; },
         "accessor 2 has a negative byteOffset (-4)"},
        {"missing material", [](json& g) { g["meshes"][0]["primitives"][0]["material"] = 2; },
         "mesh 0 primitive 0 names material 2"},
        {"texture without a source", [](json& g) { g["textures"] = json::array({json::object()}); },
         "texture 0 has no source image"},
        {"image whose header claims 10000 x 10000 texels", [](json& g) { g["images"] = json::array({pngHeaderImage(10000)}); },
         "image 0: 10000x10000 texels is beyond the limit of 8192x8192"},
        {"image whose header claims 4097 x 4097 texels", [](json& g) { g["images"] = json::array({pngHeaderImage(4097)}); },
         "image 0: 4097x4097 texels is beyond the limit of 16777216 texels"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        GltfLoader::clearCache();
        json gltf = quadGltf();
        c.breakIt(gltf);
        write("bad", gltf);
        LogCapture log({"Gltf Loader"});
        // The line that ends the load gives the fault too.
        const std::string message = loadError("bad");
        EXPECT_EQ(message.rfind("Unable to load model file: " + dir.root() + "bad.gltf! ", 0), 0u) << message;
        EXPECT_NE(message.find(c.logged), std::string::npos) << message;
        const std::string text = log.text();
        EXPECT_NE(text.find(c.logged), std::string::npos) << text;
        EXPECT_NE(text.find("Unable to load file: bad"), std::string::npos) << text;
    }
}

// Nesting is counted in the text before any parser recurses into it; brackets inside
// strings do not count.
TEST_F(GltfLoaderTest, RefusesNestingBeyondTheLimitBeforeParsing) {
    // The quad's own depth is 5 (top object, meshes, primitive, attributes); extras
    // sits at depth 1 of the top-level object.
    auto nested = [](int arrays) {
        std::string text = quadGltf().dump();
        return "{\"extras\":" + std::string(arrays, '[') + std::string(arrays, ']') + "," + text.substr(1);
    };
    struct Case {
        const char* what;
        std::string content;
        bool loads;
    };
    const Case cases[] = {
        {"tens of thousands of nested arrays", nested(50000), false},
        {"one beyond the limit", nested(GltfLoader::kMaxJsonDepth), false},
        {"at the limit", nested(GltfLoader::kMaxJsonDepth - 1), true},
        {"brackets inside a string", "{\"extras\":\"" + std::string(50000, '[') + "\\\"{\"," +
                                         quadGltf().dump().substr(1), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        GltfLoader::clearCache();
        dir.write("deep.gltf", c.content);
        LogCapture log({"Gltf Loader"});
        if (c.loads) {
            EXPECT_EQ(loadError("deep"), "") << log.text();
            continue;
        }
        EXPECT_EQ(loadError("deep"), "Unable to load model file: " + dir.root() +
                                         "deep.gltf! JSON nested deeper than " +
                                         std::to_string(GltfLoader::kMaxJsonDepth) + " levels");
        const std::string text = log.text();
        EXPECT_NE(text.find(dir.root() + "deep.gltf: JSON nested deeper than " +
                            std::to_string(GltfLoader::kMaxJsonDepth) + " levels"),
                  std::string::npos)
            << text.substr(0, 2000);
        EXPECT_NE(text.find("Unable to load file: deep"), std::string::npos) << text.substr(0, 2000);
    }
}

// The quad with one texture for each image file named.
json texturedQuad(const std::vector<std::string>& images) {
    json gltf = quadGltf();
    gltf["images"] = json::array();
    gltf["textures"] = json::array();
    for (std::size_t i = 0; i < images.size(); ++i) {
        gltf["images"].push_back({{"uri", images[i]}});
        gltf["textures"].push_back({{"source", i}});
    }
    return gltf;
}

// Counted into the texture cache's bound by hand, given back however the test ends.
struct Precount {
    explicit Precount(std::uint64_t bytes) : bytes(bytes) {
        EXPECT_TRUE(TextureManager::countImageBytes(bytes));
    }
    ~Precount() { TextureManager::releaseImageBytes(bytes); }
    std::uint64_t bytes;
};

// Images a model names count toward the texture cache's bound as they are decoded: the
// one past it is refused from its header, naming its file, and a failed or cleared load
// gives its count back.
TEST_F(GltfLoaderTest, DecodedImagesCountTowardTheTextureBound) {
    constexpr std::uint64_t kImage = 64 * 64 * 4;  // four bytes a texel, as the cache counts
    const std::vector<unsigned char> pixels(64 * 64 * 3, 200);
    for (const char* name : {"a.png", "b.png", "c.png", "d.png", "e.png"})
        ASSERT_NE(stbi_write_png(dir.file(name).c_str(), 64, 64, 3, pixels.data(), 64 * 3), 0);
    const std::vector<unsigned char> header = pngHeader(4096);
    dir.write("huge.png", std::string(header.begin(), header.end()));
    auto line = [&](const std::string& model) {
        return "Unable to load model file: " + dir.root() + model + ".gltf!";
    };
    const std::uint64_t start = TextureManager::bytesLeft();

    write("one", texturedQuad({"a.png"}));
    ASSERT_EQ(loadError("one"), "");
    EXPECT_EQ(TextureManager::bytesLeft(), start - kImage);
    {
        // Room for one more image.
        Precount rest(TextureManager::bytesLeft() - kImage);
        write("two", texturedQuad({"b.png"}));
        EXPECT_EQ(loadError("two"), "");
        EXPECT_EQ(TextureManager::bytesLeft(), 0u);
        write("three", texturedQuad({"c.png"}));
        EXPECT_EQ(loadError("three"), line("three") + " image 0 (" + dir.root() +
                                          "c.png): 64x64 texels would take the textures past 512 MiB in all");
        // A load that fails at its second image gives back what its first counted.
        TextureManager::releaseImageBytes(kImage);
        write("pair", texturedQuad({"d.png", "e.png"}));
        EXPECT_EQ(loadError("pair"), line("pair") + " image 1 (" + dir.root() +
                                         "e.png): 64x64 texels would take the textures past 512 MiB in all");
        EXPECT_EQ(TextureManager::bytesLeft(), kImage);
        EXPECT_TRUE(TextureManager::countImageBytes(kImage));
    }
    {
        // Refused from the header: decoding this file would fail with another reason.
        Precount most(TextureManager::bytesLeft() - 4096ull * 4096 * 4 + 1);
        write("huge", texturedQuad({"huge.png"}));
        EXPECT_EQ(loadError("huge"),
                  line("huge") + " image 0 (" + dir.root() +
                      "huge.png): 4096x4096 texels would take the textures past 512 MiB in all");
    }
    GltfLoader::clearCache();
    EXPECT_EQ(TextureManager::bytesLeft(), start);
}

// An empty model file, and an empty or missing image file that a texture uses, end the
// load with a line that names the file and why.
TEST_F(GltfLoaderTest, AnEmptyFileOrImageIsNamedInTheLineThatEndsTheLoad) {
    dir.write("emptym.gltf", "");
    dir.write("empty.png", "");
    write("blank", texturedQuad({"empty.png"}));
    write("lost", texturedQuad({"missing.png"}));
    const std::string root = dir.root();
    EXPECT_EQ(loadError("emptym"), "Unable to load model file: " + root + "emptym.gltf! Empty file.");
    EXPECT_EQ(loadError("blank"), "Unable to load model file: " + root + "blank.gltf! image 0 (" + root +
                                      "empty.png): empty file");
    EXPECT_EQ(loadError("lost"), "Unable to load model file: " + root + "lost.gltf! image 0 (" + root +
                                     "missing.png): No such file or directory");
}

}  // namespace
