/*
 * Tests luabind's reference types Table and Ref: converting tables into std::map, the raw length,
 * copying and moving, and how empty references and references that outlive their State behave.
 * Most tests use the LuaTest fixture. The RefClose tests make and close their own State, so they
 * can check references after the state ends. Descriptor is bound as a class holding a Table into
 * the same state, which shows how conversion of nil or wrong arguments and garbage collection at
 * close treat such objects.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "lua_fixture.h"

namespace {

using luabind::Ref;
using luabind::Table;

// A script-owned object that holds a reference into its own state, as descriptors do.
struct Descriptor {
    // The reference stays valid only while the state is open; the RefClose tests cover what
    // happens after it closes.
    Table script;
    explicit Descriptor(Table s) : script(std::move(s)) {}
};

TEST_F(LuaTest, MapsComeInAscendingKeyOrder) {
    run("a = { [3] = 'c', [1] = 'a', [2] = 'b' }; b = { [10] = 'ten', [1] = 'one', [2] = 'two' }");
    std::map<int, std::string> a = lua["a"].get<Table>().toMap<int, std::string>();
    EXPECT_EQ(a, (std::map<int, std::string>{{1, "a"}, {2, "b"}, {3, "c"}}));
    std::map<int, std::string> b = lua["b"].get<Table>().toMap<int, std::string>();
    ASSERT_EQ(b.size(), 3u);
    EXPECT_EQ(b.begin()->first, 1);
    // Key 10 comes last although the script wrote it first: the order comes from std::map, not
    // from the table traversal.
    EXPECT_EQ(b.rbegin()->first, 10);
}

TEST_F(LuaTest, MapKeysConvertWithoutBreakingTheTraversal) {
    // Reading number keys as strings must not convert them in place (lua_next would fail).
    run("numbers = { 10, 20, 30, [2.0^40] = 1 }; mixed = { ['5'] = 'five', [4.0] = 'four' }");
    // The three array slots and the 2^40 key all become string keys, giving four entries.
    std::map<std::string, int> byText = lua["numbers"].get<Table>().toMap<std::string, int>();
    EXPECT_EQ(byText.size(), 4u);
    EXPECT_EQ(byText["1"], 10);
    EXPECT_EQ(byText["3"], 30);
    // The string key '5' and the float key 4.0 both convert to the ints 5 and 4.
    std::map<int, std::string> byNumber = lua["mixed"].get<Table>().toMap<int, std::string>();
    EXPECT_EQ(byNumber, (std::map<int, std::string>{{4, "four"}, {5, "five"}}));
    EXPECT_EQ(lua["mixed"][5].typeName(), "nil");  // the string key stayed a string
    run("named = { b = 2, a = 1, [3] = 3 }");
    std::map<std::string, int> named = lua["named"].get<Table>().toMap<std::string, int>();
    // String keys sort as text, so "3" comes before "a" and "b".
    EXPECT_EQ(named, (std::map<std::string, int>{{"3", 3}, {"a", 1}, {"b", 2}}));
}

TEST_F(LuaTest, MapMismatchesThrowTypeErrors) {
    run("named = { a = 1 }; fractional = { [1.5] = 1 }; bad = { 'x' }");
    // The key "a" is not an int, the key 1.5 is not integral, and the value 'x' is not an int:
    // each of these throws.
    EXPECT_THROW((lua["named"].get<Table>().toMap<int, int>()), luabind::TypeError);
    EXPECT_THROW((lua["fractional"].get<Table>().toMap<int, int>()), luabind::TypeError);
    EXPECT_THROW((lua["bad"].get<Table>().toMap<int, int>()), luabind::TypeError);
    // A number value read as a Table throws rather than giving an empty table.
    EXPECT_THROW(lua["named"]["a"].get<Table>(), luabind::TypeError);
    EXPECT_TRUE((Table().toMap<int, int>().empty()));  // an empty reference is an empty map
}

TEST_F(LuaTest, RawLengthIgnoresMetamethods) {
    run("list = setmetatable({ 1, 2, 3 }, { __len = function() return 99 end })");
    // The __len metamethod would give 99; rawLength counts the three elements.
    EXPECT_EQ(lua["list"].get<Table>().rawLength(), 3u);
    EXPECT_EQ(Table().rawLength(), 0u);
}

TEST_F(LuaTest, CopiesHoldReferencesOfTheirOwn) {
    run("t = { value = 42 }");
    auto original = std::make_unique<Table>(lua["t"].get<Table>());
    Table copy = *original;
    Table assigned;
    assigned = copy;
    original.reset();
    // The global and the first reference are gone and a collection runs, so the table stays alive
    // only through the references that copy and assigned hold.
    run("t = nil; collectgarbage()");
    EXPECT_EQ(copy["value"].get<int>(), 42);
    EXPECT_EQ(assigned["value"].get<int>(), 42);
    Table moved = std::move(copy);
    // Moving leaves the source empty, which reads as nil.
    EXPECT_TRUE(copy.isNil());
    EXPECT_EQ(moved["value"].get<int>(), 42);
}

TEST_F(LuaTest, EmptyReferencesAreSafe) {
    Table empty = lua["missing"].get<Table>();
    EXPECT_TRUE(empty.isNil());
    EXPECT_EQ(empty.type(), LUA_TNIL);
    // Indexing an empty reference reads nil: as a bool that is false, but as an int it throws.
    EXPECT_FALSE(empty["think"].get<bool>());
    EXPECT_THROW(empty["kind"].get<int>(), luabind::TypeError);
    empty.set("kind", 3);  // no table: nothing happens
    empty.setFunction("f", [] {});
    // The failed callMethod is reported once through the state's handler.
    EXPECT_FALSE(empty.callMethod("init"));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "init is not function or thread");
    // A default Table has no state, so the call fails without a report and the error count stays
    // at one.
    EXPECT_FALSE(Table().callMethod("init"));  // knows no state at all: nothing to report to
    EXPECT_FALSE(Table()["sticky"].get<bool>());
    EXPECT_EQ(errors.size(), 1u);
}

TEST(RefClose, ReferencesBecomeInertWhenTheStateCloses) {
    Table table;
    Ref function;
    {
        luabind::State lua;
        ASSERT_TRUE(lua.dostring("t = { 1, 2 }; function f() return 1 end"));
        table = lua["t"].get<Table>();
        function = lua["f"].get<Ref>();
        EXPECT_EQ(table.rawLength(), 2u);
    }
    // Once the state has closed, the references read as nil and have zero length.
    EXPECT_TRUE(table.isNil());
    EXPECT_EQ(table.rawLength(), 0u);
    EXPECT_FALSE(function.call());
    EXPECT_TRUE((table.toMap<int, int>().empty()));
    Table copy = table;  // copying and destroying after the close touch no freed state
    EXPECT_TRUE(copy.isNil());
}

TEST_F(LuaTest, NilTableArgumentsStaySafeToUse) {
    lua.newClass<Descriptor>("Descriptor").constructor<Table>();
    // Both calls construct a Descriptor, whether the argument is nil or a number.
    run("fromNil = Descriptor(nil); fromNumber = Descriptor(5)");
    for (const char* name : {"fromNil", "fromNumber"}) {
        const Table& script = lua[name].get<Descriptor*>()->script;
        EXPECT_TRUE(script.isNil());
        EXPECT_TRUE((script.toMap<int, std::string>().empty()));
        // getOr gives the default 8 because the nil table has no field.
        EXPECT_TRUE(script["particles"].getOr(8) == 8);
        script.setFunction("push", [] {});
        EXPECT_FALSE(script.callMethod("think", 1.0));
    }
    // Only the number 5 reports "not table", since nil passes quietly; each of the two think calls
    // then reports once.
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_EQ(errors[0], "not table");
    EXPECT_EQ(errors[1], "think is not function or thread");
    EXPECT_EQ(errors[2], "think is not function or thread");
}

TEST(RefClose, ObjectsHoldingReferencesAreCollectedAtCloseSafely) {
    luabind::State lua;
    lua.newClass<Descriptor>("Descriptor").constructor<Table>();
    // The second and third descriptors have no reference left, so the collection below frees them.
    ASSERT_TRUE(lua.dostring("keep = Descriptor({ name = 'a' }); Descriptor({}); Descriptor(nil)"));
    lua_gc(lua.get(), LUA_GCCOLLECT, 0);  // unreferences inside __gc
    // keep survived the collection, and its table still holds the name "a".
    EXPECT_EQ(lua["keep"].get<Descriptor*>()->script["name"].get<std::string>(), "a");
    // The state closes with `keep` alive: its reference is released as inert.
}

}  // namespace
