#pragma once
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

namespace testing_support {

// For ASSERT_TRUE in a fixture's SetUp: a missing resource fails the test with its
// name instead of crashing it later.
inline ::testing::AssertionResult fixtureFileExists(const std::string& path) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(path, ec)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "fixture file " << path << " is missing (cwd "
                                         << std::filesystem::current_path(ec).string() << ")";
}

}  // namespace testing_support
