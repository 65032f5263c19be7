#include "luabind/state.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

// A state whose errors are collected instead of written to standard error.
struct StateTest : ::testing::Test {
    StateTest() {
        lua.setErrorHandler([this](std::string_view m) { errors.emplace_back(m); });
    }
    ~StateTest() override { EXPECT_EQ(lua_gettop(lua.get()), 0) << "unbalanced stack"; }

    luabind::State lua;
    std::vector<std::string> errors;
};

TEST_F(StateTest, StandardLibrariesAreOpen) {
    ASSERT_TRUE(
        lua.dostring("ok = type(io.write) == 'function' and type(os.time) == 'function' and "
                     "type(utf8.char) == 'function' and type(debug.traceback) == 'function' and "
                     "type(coroutine.wrap) == 'function' and type(package.path) == 'string'"));
    EXPECT_TRUE(lua["ok"].get<bool>());
}

TEST_F(StateTest, BooleansAreFalseOnlyForNilAndFalse) {
    ASSERT_TRUE(lua.dostring("debug.opengl = 0; debug.bullet = false; debug.empty = ''"));
    EXPECT_TRUE(lua["debug"]["opengl"].get<bool>());
    EXPECT_FALSE(lua["debug"]["bullet"].get<bool>());
    EXPECT_TRUE(lua["debug"]["empty"].get<bool>());
    EXPECT_FALSE(lua["debug"]["missing"].get<bool>());
    EXPECT_FALSE(lua["nothing"]["at"]["all"].get<bool>());
}

TEST_F(StateTest, NumbersIntegersAndStringsFollowTheReadRules) {
    ASSERT_TRUE(lua.dostring(R"(window = { width = 800.0, height = "600", fov = "45.5", name = 7, big = 2^40,
                                         half = 800.5, title = "Tollvane" })"));
    EXPECT_EQ(lua["window"]["width"].get<int>(), 800);
    EXPECT_EQ(lua["window"]["height"].get<int>(), 600);
    EXPECT_DOUBLE_EQ(lua["window"]["fov"].get<double>(), 45.5);
    EXPECT_DOUBLE_EQ(lua["window"]["half"].get<double>(), 800.5);
    EXPECT_EQ(lua["window"]["name"].get<std::string>(), "7");
    EXPECT_EQ(lua.path("window.title").get<std::string>(), "Tollvane");
    EXPECT_EQ(lua["window"]["big"].get<long long>(), 1LL << 40);
    EXPECT_THROW(lua["window"]["big"].get<int>(), luabind::TypeError);  // outside 32 bits
    // The integer read must not have turned the number into a string in place.
    EXPECT_EQ(lua["window"]["name"].typeName(), "number");
}

TEST_F(StateTest, DefaultsApplyOnlyToNil) {
    ASSERT_TRUE(lua.dostring("script = { kind = 5, sticky = 'no' }"));
    EXPECT_EQ(lua["script"]["kind"].getOr(3), 5);
    EXPECT_EQ(lua["script"]["missing"].getOr(3), 3);
    EXPECT_TRUE(lua["script"]["mustBeKilled"].getOr(true));
    EXPECT_THROW(lua["script"]["sticky"].getOr(1), luabind::TypeError);
}

TEST_F(StateTest, MismatchNamesPathAndTypes) {
    ASSERT_TRUE(lua.dostring("window = { width = 800.5, title = {} }; camera = 3"));
    auto message = [](auto read) {
        try {
            read();
        } catch (const luabind::TypeError& e) {
            return std::string(e.what());
        }
        return std::string("no error");
    };
    EXPECT_EQ(message([&] { lua["window"]["width"].get<int>(); }),
              "type mismatch at window.width: expected integer, got number (800.5)");
    EXPECT_EQ(message([&] { lua["window"]["title"].get<std::string>(); }),
              "type mismatch at window.title: expected string, got table");
    EXPECT_EQ(message([&] { lua["camera"]["fov"].get<double>(); }),
              "type mismatch at camera.fov: expected number, got nil");
    EXPECT_EQ(message([&] { lua["missing"]["height"].get<double>(); }),
              "type mismatch at missing.height: expected number, got nil");
}

TEST_F(StateTest, MetamethodErrorsInReadsThrowInsteadOfAborting) {
    ASSERT_TRUE(lua.dostring("t = setmetatable({}, { __index = function() error('boom') end })"));
    EXPECT_THROW(lua["t"]["x"].get<int>(), std::runtime_error);
}

TEST_F(StateTest, LoadAndRunErrorsAreReportedAndPlayGoesOn) {
    EXPECT_FALSE(lua.dofile("no/such/config.lua"));
    EXPECT_FALSE(lua.dostring("x = ", "=broken"));
    EXPECT_FALSE(lua.dostring("before = 1; error('stop here'); after = 2", "=run"));
    EXPECT_FALSE(lua.dostring("error({})"));
    ASSERT_EQ(errors.size(), 4u);
    EXPECT_NE(errors[0].find("no/such/config.lua"), std::string::npos) << errors[0];
    EXPECT_NE(errors[1].find("broken"), std::string::npos) << errors[1];
    EXPECT_NE(errors[2].find("stop here"), std::string::npos) << errors[2];
    EXPECT_NE(errors[3].find("unknown error"), std::string::npos) << errors[3];
    EXPECT_EQ(lua["before"].get<int>(), 1);
    EXPECT_TRUE(lua["after"].isNil());
}

TEST_F(StateTest, DofileRunsAFile) {
    std::string file = ::testing::TempDir() + "luabind_state_test_config.lua";
    std::ofstream(file) << "window = { width = 1280 }\n";
    EXPECT_TRUE(lua.dofile(file));
    std::remove(file.c_str());
    EXPECT_EQ(lua["window"]["width"].get<int>(), 1280);
    EXPECT_TRUE(errors.empty());
}

TEST(StateDefaultHandler, WritesMessageAndLineBreakToStderr) {
    luabind::State lua;
    ::testing::internal::CaptureStderr();
    lua.dostring("error('config broke', 0)");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "config broke\n");
}

}  // namespace
