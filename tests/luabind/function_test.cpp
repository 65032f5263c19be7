/*
 * Tests how functions registered with setFunction turn Lua arguments into C++ parameters, how
 * mismatches are reported, how C++ exceptions become script errors and how guarded functions fail
 * once their object is gone. Before each test the FunctionTest constructor registers one function
 * per parameter type. Each test then drives chunks through the fixture's run, eval and failure
 * helpers, which wrap the code in tostring or pcall and read the results back from globals. Errors
 * raised outside pcall land in the fixture's `errors` list, and tests check its size to tell
 * reported problems from silent ones.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "lua_fixture.h"

namespace {

using luabind::Table;

struct FunctionTest : LuaTest {
    FunctionTest() {
        // Each function returns its converted argument, so tostring of the result shows exactly
        // what the binding produced.
        lua.setFunction("takeNumber", [](double v) { return v; });
        lua.setFunction("takeFloat", [](float v) { return v; });
        lua.setFunction("takeInt", [](int v) { return v; });
        lua.setFunction("takeString", [](const std::string& v) { return v; });
        lua.setFunction("takeBool", [](bool v) { return v; });
        // Returns "none" for a nil table and the raw length otherwise, so a test can tell whether
        // any table arrived.
        lua.setFunction("takeTable", [](Table t) {
            return t.isNil() ? std::string("none") : std::to_string(t.rawLength());
        });
        // Two parameters let the mismatch tests list several given types against one candidate.
        lua.setFunction("pair", [](double a, double b) { return a + b; });
    }
};

TEST_F(FunctionTest, ArgumentsConvertByTheBindingRules) {
    struct Case {
        const char* call;
        const char* expected;  // tostring of the result, or "mismatch"
    };
    const Case cases[] = {
        {"takeNumber(1.5)", "1.5"},
        {"takeNumber('1.5')", "1.5"},
        {"takeNumber(' 0x10 ')", "16.0"},
        {"takeNumber('abc')", "mismatch"},
        {"takeNumber(nil)", "mismatch"},
        {"takeNumber()", "mismatch"},
        {"takeNumber(true)", "mismatch"},
        {"takeFloat(0.1)", "0.10000000149012"},
        {"takeInt(2)", "2"},
        {"takeInt(2.0)", "2"},
        {"takeInt('3')", "3"},
        {"takeInt('3.0')", "3"},
        {"takeInt(2.5)", "mismatch"},
        {"takeInt('2.5')", "mismatch"},
        {"takeInt(2^31)", "mismatch"},
        {"takeInt(-2^31)", "-2147483648"},
        {"takeInt(1, 'extra', {})", "1"},
        {"takeString('a')", "a"},
        {"takeString(5)", "5"},
        {"takeString(1.5)", "1.5"},
        {"takeString({})", "mismatch"},
        {"takeString(nil)", "mismatch"},
        {"takeBool(0)", "true"},
        {"takeBool('')", "true"},
        {"takeBool(false)", "false"},
        {"takeBool(nil)", "false"},
        {"takeBool()", "false"},
        {"takeTable({1, 2})", "2"},
        {"takeTable(nil)", "none"},
        {"takeTable()", "none"},
    };
    // Each call is wrapped in pcall, so a mismatching case stores false and the message in the
    // globals ok and value instead of ending the loop.
    for (const Case& c : cases) {
        run(std::string("ok, value = pcall(function() return ") + c.call + " end)");
        if (std::string(c.expected) == "mismatch") {
            EXPECT_FALSE(lua["ok"].get<bool>()) << c.call;
            EXPECT_TRUE(startsWith(lua["value"].get<std::string>(), "maybe...Argument mismatch:")) << c.call;
        } else {
            // ASSERT stops at the first unexpected failure and prints its message, rather than
            // comparing the error text with the expected value.
            ASSERT_TRUE(lua["ok"].get<bool>()) << c.call << ": " << lua["value"].get<std::string>();
            // The expected text is Lua's tostring of the result; for example takeNumber(' 0x10 ')
            // yields a float, so it prints "16.0" rather than "16".
            EXPECT_EQ(eval("value"), c.expected) << c.call;
        }
    }
    // Every case, including the mismatches, is caught by pcall or converts quietly, so none of
    // them reaches the error handler.
    EXPECT_TRUE(errors.empty());
}

TEST_F(FunctionTest, TableParameterGivenAnotherValueReportsAndProceedsWithNoTable) {
    // A number given for a table is reported to the handler as "not table", yet the call still
    // runs with a nil table and returns normally.
    EXPECT_EQ(eval("takeTable(5)"), "none");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "not table");
}

TEST_F(FunctionTest, MismatchMessageListsGivenTypesAndCandidates) {
    // The message gives the argument types as "string,table", then a tab-indented line for each
    // candidate signature.
    std::string message = failure("pair('x', {})");
    EXPECT_TRUE(
        startsWith(message, "maybe...Argument mismatch:string,table\t candidate is:\n\t\tnumber,number\n"))
        << message;
    EXPECT_TRUE(contains(message, "stack traceback:")) << message;

    // Two signatures under one name: the first that accepts the arguments is the one called.
    lua.setFunction(
        "either", [](int) { return 1; }, [](const std::string&, bool) { return 2; });
    EXPECT_EQ(eval("either(4)"), "1");
    EXPECT_EQ(eval("either('4.5')"), "2");  // not integral: the second signature takes it as text
    // A table fits neither signature, so both candidates are listed in registration order, with
    // int shown as "integer".
    message = failure("either({})");
    EXPECT_TRUE(startsWith(
        message, "maybe...Argument mismatch:table\t candidate is:\n\t\tinteger\n\t\tstring,boolean\n"))
        << message;
    // A number given for a string is named as the number it was, also when a later
    // parameter fails.
    lua.setFunction("label", [](const std::string& text, int) { return text; });
    // The number 5 is accepted for the string parameter and comes back as the text "5".
    EXPECT_EQ(eval("label(5, 1)"), "5");
    message = failure("label(5, 2.5)");
    EXPECT_TRUE(
        startsWith(message, "maybe...Argument mismatch:number,number\t candidate is:\n\t\tstring,integer\n"))
        << message;
    // With no arguments the list of given types is empty, and the candidate header follows at
    // once.
    message = failure("either()");
    EXPECT_TRUE(startsWith(message, "maybe...Argument mismatch:\t candidate is:\n")) << message;
}

// After the candidates, one line per candidate that could take the call names the first
// argument that does not fit; nameParameters adds a title and the parameters' names.
TEST_F(FunctionTest, MismatchNamesTheArgumentThatDoesNotFit) {
    // These calls replace the fixture's pair and register the same either and label used above, so
    // the cases below rely only on this test.
    lua.setFunction("pair", [](double a, double b) { return a + b; });
    lua.setFunction(
        "either", [](int) { return 1; }, [](const std::string&, bool) { return 2; });
    lua.setFunction("label", [](const std::string& text, int) { return text; });
    // Each case gives the text expected after the candidate list: for either({}) there is one line
    // per candidate, each naming argument 1.
    struct Case {
        const char* call;
        const char* lines;  // what follows the candidates
    } cases[] = {
        {"pair('x', {})", "\t\tnumber,number\n\targument 1: expected number, got string (\"x\")\n\nstack traceback:"},
        {"pair(1)", "\targument 2: expected number, got nothing\n\nstack traceback:"},
        {"either({})", "\t\tstring,boolean\n\targument 1: expected integer, got table\n"
                       "\targument 1: expected string, got table\n\nstack traceback:"},
        {"label(5, 2.5)", "\targument 2: expected integer, got number (2.5)\n\nstack traceback:"},
        {"label(5, 1 << 62)", "\targument 2: expected integer, got number (4611686018427387904): out of the range "
                              "of the integer, -2147483648 to 2147483647\n"},
        {"label(5, 2^40)", "\targument 2: expected integer, got number (1099511627776.0): out of the range "
                           "of the integer, -2147483648 to 2147483647\n"},
    };
    for (const Case& c : cases) {
        const std::string message = failure(c.call);
        EXPECT_NE(message.find(c.lines), std::string::npos) << c.call << "\n" << message;
    }

    // nameParameters takes the function by stack index, so the global is pushed first and popped
    // afterwards to keep the stack balanced for TearDown.
    lua_getglobal(lua.get(), "label");
    luabind::nameParameters(lua.get(), -1, "label", {"text", "size"});
    lua_pop(lua.get(), 1);
    // With names set, the line gains the "label:" title and the parameter name "(size)".
    const std::string message = failure("label('a', 'b')");
    EXPECT_NE(message.find("\tlabel: argument 2 (size): expected integer, got string (\"b\")\n"), std::string::npos)
        << message;
}

TEST_F(FunctionTest, ExceptionsBecomeScriptErrorsWithTraceback) {
    // Counts Tracker destructions, to show that the stack unwinds through the bound function when
    // it throws.
    int destroyed = 0;
    struct Tracker {
        int* count;
        ~Tracker() { ++*count; }
    };
    lua.setFunction("fail", [&](const std::string& text) {
        Tracker tracker{&destroyed};
        throw std::runtime_error("Unable to load Sound! " + text);
    });
    // The thrown value is not a std::exception, so the message is the generic "Unknown exception".
    lua.setFunction("failOddly", [] { throw 42; });

    // A long argument lives on the heap: the sanitizer run sees it leak if a destructor is skipped.
    std::string message = failure("fail(string.rep('x', 100))");
    EXPECT_TRUE(startsWith(message, "Unable to load Sound! xxx")) << message;
    EXPECT_TRUE(contains(message, "\nstack traceback:\n")) << message;
    // Exactly one destruction: the Tracker was destroyed once during unwinding.
    EXPECT_EQ(destroyed, 1);
    EXPECT_TRUE(startsWith(failure("failOddly()"), "Unknown exception\nstack traceback:"));

    // Outside pcall the error ends the chunk and reaches the error handler; play goes on.
    EXPECT_FALSE(lua.dostring("before = 1; fail('now'); after = 1"));
    // Exactly one message reaches the handler, carrying the exception text and a traceback.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(startsWith(errors[0], "Unable to load Sound! now\nstack traceback:")) << errors[0];
    // The chunk stopped at fail, so after was never assigned.
    EXPECT_TRUE(lua["after"].isNil());
    // The state still runs calls after the error.
    EXPECT_EQ(eval("takeInt(7)"), "7");
}

TEST_F(FunctionTest, PlainTableOfFunctionsIsCalledWithADot) {
    luabind::Table noise = lua.newTable("noise");
    // Functions set on a plain table take no self, so scripts call them with a dot.
    noise.setFunction("sum3", [](float a, float b, float c, int octaves) { return (a + b + c) * octaves; });
    // (0.5 + 0.5 + 1) * 2 gives 4, a float, which tostring prints as "4.0".
    EXPECT_EQ(eval("noise.sum3(0.5, 0.5, 1, 2)"), "4.0");
    // 6.5 is not integral, so it fails the int parameter, which the candidate line shows as
    // integer.
    EXPECT_TRUE(startsWith(failure("noise.sum3(0.5, 0.5, 1, 6.5)"),
                           "maybe...Argument mismatch:number,number,number,number\t candidate "
                           "is:\n\t\tnumber,number,number,integer\n"));
}

TEST_F(FunctionTest, GuardedFunctionFailsAfterItsObjectDied) {
    struct Enemy {
        int health = 3;
        luabind::Lifeline lifeline;
    };
    run("script = {}");
    luabind::Table script = lua["script"].get<luabind::Table>();
    {
        Enemy enemy;
        // Each guarded function is tied to enemy.lifeline, whose end makes later calls fail
        // instead of reaching the destroyed enemy.
        script.setGuardedFunction("getHealth", enemy.lifeline, [&enemy] { return enemy.health; });
        script.setGuardedFunction("hurt", enemy.lifeline, [&enemy](int damage) { enemy.health -= damage; });
        // hurt(1) takes health from 3 to 2.
        run("script.hurt(1)");
        EXPECT_EQ(eval("script.getHealth()"), "2");
        EXPECT_EQ(eval("script:getHealth()"), "2");  // no arguments: the colon form works too
        // The colon form passes script as the first argument, so the given types become
        // table,number and no longer fit hurt's single int.
        EXPECT_TRUE(startsWith(failure("script:hurt(1)"), "maybe...Argument mismatch:table,number"));
    }
    // The enemy went out of scope with the block, so its lifeline is gone and the guarded call
    // fails.
    std::string message = failure("return script.getHealth()");
    EXPECT_TRUE(contains(message, "no longer exists")) << message;
    EXPECT_TRUE(contains(message, "stack traceback:")) << message;
}

}  // namespace
