/*
 * Keeps the registry of named generators and the shared file writer, and runs each registered
 * generator on the resource root given as the single argument. It exits with 2 on bad usage, 1 on
 * the first exception (later generators are skipped), and 0 otherwise.
 */
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <iterator>

#include "tools/resgen/registry.h"

namespace resgen {

// A function-local static exists before any registration made during another file's static
// initialisation appends to it.
std::vector<Entry>& registry() {
    static std::vector<Entry> entries;
    return entries;
}

// Identical content leaves the existing file, and its modification time, untouched; missing parent
// directories are created first.
void writeIfChanged(const std::filesystem::path& file, const std::vector<unsigned char>& bytes) {
    std::filesystem::create_directories(file.parent_path());
    {
        // The inner scope closes the reader before the file is reopened with truncation.
        std::ifstream in(file, std::ios::binary);
        if (in) {
            std::vector<unsigned char> old((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            if (old == bytes) return;
        }
    }
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + file.string());
}

}  // namespace resgen

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: resgen <resource root>\n");
        return 2;
    }
    std::filesystem::path root = argv[1];
    auto& entries = resgen::registry();
    // Registration order across files is unspecified; run by name for stable output.
    std::sort(entries.begin(), entries.end(), [](auto& a, auto& b) { return a.name < b.name; });
    try {
        for (auto& e : entries) e.run(root);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "resgen: %s\n", e.what());
        return 1;
    }
    return 0;
}
