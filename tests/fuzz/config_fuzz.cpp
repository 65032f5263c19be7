// The configuration reader over a config.lua made of the fuzzer's bytes.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>

#include "engine/config.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::quietLogs();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::SandboxedState lua;
    lua->dostring(std::string_view(reinterpret_cast<const char*>(data), size), "=config.lua");
    try {
        Config::read(*lua, "config.lua");
    } catch (const std::runtime_error&) {
        // A refused config is the reader doing its work.
    }
    return 0;
}
