#pragma once
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace resgen {

// Writes its files below the resource root (the folder the game reads as ../resources/).
using Generator = std::function<void(const std::filesystem::path& root)>;

struct Entry {
    std::string name;
    Generator run;
};

std::vector<Entry>& registry();

// Static registration: `static resgen::Register r("textures", &generateTextures);`
struct Register {
    Register(std::string name, Generator run) { registry().push_back({std::move(name), std::move(run)}); }
};

// Writes bytes only when they differ, so file times stay put when nothing changed.
void writeIfChanged(const std::filesystem::path& file, const std::vector<unsigned char>& bytes);

}  // namespace resgen
