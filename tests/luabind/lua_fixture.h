#pragma once
// A state whose script errors are collected, with a check that every test leaves the
// Lua stack as it found it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "luabind/luabind.h"

struct LuaTest : ::testing::Test {
    LuaTest() {
        lua.setErrorHandler([this](std::string_view message) { errors.emplace_back(message); });
    }
    void TearDown() override { EXPECT_EQ(lua_gettop(lua.get()), 0) << "unbalanced Lua stack"; }

    // Runs a chunk that must succeed.
    void run(const std::string& code) {
        bool ok = lua.dostring(code, "=test");
        ASSERT_TRUE(ok) << (errors.empty() ? std::string() : errors.back());
    }
    // The value of one expression, as tostring() gives it.
    std::string eval(const std::string& expression) {
        run("result = tostring(" + expression + ")");
        return lua["result"].get<std::string>();
    }
    // The error message of a chunk that must fail inside pcall.
    std::string failure(const std::string& code) {
        run("ok, message = pcall(function() " + code + " end)");
        EXPECT_FALSE(lua["ok"].get<bool>()) << code;
        return lua["message"].get<std::string>();
    }

    luabind::State lua;
    std::vector<std::string> errors;
};

inline bool startsWith(const std::string& text, const std::string& prefix) {
    return text.rfind(prefix, 0) == 0;
}
inline bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}
