// The level index over an index.lua made of the fuzzer's bytes, read as the level
// selection reads it on every frame: the buttons' texts in order, each entry's script
// file, and the problems it reports.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "tests/fuzz/fuzz_support.h"
#include "ui/level_select_menu.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::quietLogs();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::SandboxedState lua;
    lua->dostring(std::string_view(reinterpret_cast<const char*>(data), size), "=index.lua");
    // Twice, as frames follow each other: a metamethod may change the index between them.
    for (int frame = 0; frame < 2; ++frame) {
        std::vector<std::string> problems;
        try {
            const auto entries = levelEntries(*lua, &problems);
            for (const auto& [text, entry] : entries) {
                try {
                    (void)levelFile(entry);
                } catch (const std::exception&) {
                    // That button is left out, with the reason (a raising or stopped
                    // __index as well as a mistyped file).
                }
            }
        } catch (const std::exception&) {
            // No buttons, with the reason.
        }
        for (const std::string& problem : problems)
            if (problem.empty()) std::abort();
    }
    return 0;
}
