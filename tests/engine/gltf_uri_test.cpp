// A buffer or image uri that names a directory is refused before anything is read: the
// library's own reader takes a directory for a file of absurd size.
#include <filesystem>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "engine/gltf_loader.h"
#include "tests/support/gltf_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(GltfUri, ADirectoryIsRefusedNamingTheModelAndTheDirectory) {
    testing_support::TempDir dir{"gltf-uri"};
    std::filesystem::create_directories(dir.path() / "data");
    GltfLoader::clearCache();
    GltfLoader::setBasePath(dir.root());
    nlohmann::json buffer = testing_support::quadGltf();
    buffer["buffers"][0]["uri"] = "data";
    nlohmann::json image = testing_support::quadGltf();
    image["images"] = {{{"uri", "data"}}};
    struct Case {
        const char* name;
        nlohmann::json gltf;
    } cases[] = {{"buffer", buffer}, {"image", image}};
    for (const Case& c : cases) {
        dir.write(std::string(c.name) + ".gltf", c.gltf.dump());
        testing_support::LogCapture log({"Gltf Loader"});
        std::string message;
        try {
            GltfLoader::load(c.name);
        } catch (const std::runtime_error& e) {
            message = e.what();
        }
        EXPECT_EQ(message, "Unable to load model file: " + dir.root() + c.name + ".gltf! A uri names " + dir.root() +
                               "data: not a regular file (a directory)")
            << c.name;
    }
    GltfLoader::clearCache();
}

}  // namespace
