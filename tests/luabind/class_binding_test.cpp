/*
 * Checks the class binding of luabind::State: constructors, methods and properties of bound
 * classes, base classes (including a base whose address differs from the object's), argument
 * matching and its error texts, refusal of foreign or destroyed userdata, and who owns each
 * object. The fixture registers vec3, a constructor-less btCollisionShape, and BoxShape and
 * SphereShape derived from it, plus two free functions that take a Shape or a Box by reference.
 * liveShapes counts Shape instances, so tests can see when the collector or a closing state
 * destroys objects and when it does not.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "lua_fixture.h"

namespace {

struct Vec3 {
    float x = 0, y = 0, z = 0;
    Vec3() = default;
    Vec3(float x, float y, float z) : x(x), y(y), z(z) {}
    // Returns double, so the script sees a float, for example "9.0" after px is set to 9.
    double getX() const { return x; }
    double distance(const Vec3& o) const {
        return std::sqrt((x - o.x) * (x - o.x) + (y - o.y) * (y - o.y) + (z - o.z) * (z - o.z));
    }
};

// Shared by every test in this file, so tests compare against a value taken at their start, never
// against zero.
int liveShapes = 0;

struct Shape {
    double mass;
    explicit Shape(double mass) : mass(mass) { ++liveShapes; }
    // The copy constructor also counts, so any copy the binding makes is balanced by its
    // destructor.
    Shape(const Shape& other) : mass(other.mass) { ++liveShapes; }
    virtual ~Shape() { --liveShapes; }
    virtual std::string kind() const = 0;
    double getMass() const { return mass; }
};

struct Box : Shape {
    Vec3 halfExtents;
    Box(double mass, const Vec3& half) : Shape(mass), halfExtents(half) {}
    std::string kind() const override { return "box"; }
};

// A second base first, so the step from Sphere to Shape moves the pointer.
struct Tagged {
    long tag = 7;
    virtual ~Tagged() = default;
};
struct Sphere : Tagged, Shape {
    double radius;
    Sphere(double mass, double radius) : Shape(mass), radius(radius) {}
    std::string kind() const override { return "sphere"; }
};

struct ClassBindingTest : LuaTest {
    ClassBindingTest() {
        // Two constructors are registered, three floats or none; vec3('1', 2, 3) also succeeds, so
        // the string is converted to a number.
        lua.newClass<Vec3>("vec3")
            .constructors<luabind::Init<float, float, float>, luabind::Init<>>()
            .function("x", &Vec3::getX)
            .function("distance", &Vec3::distance)
            .property("px", &Vec3::x);
        // Registered without a constructor, so scripts can reach a Shape only through BoxShape or
        // SphereShape.
        lua.newClass<Shape>("btCollisionShape")
            .function("kind", &Shape::kind)
            .function("mass", &Shape::getMass)
            .property("weight", &Shape::mass);
        // Naming Shape as the base lets Box and Sphere objects pass where btCollisionShape is
        // expected and use its functions and property.
        lua.newClass<Box, Shape>("BoxShape").constructor<double, Vec3>();
        lua.newClass<Sphere, Shape>("SphereShape").constructor<double, double>();
        lua.setFunction("massOf", [](const Shape& s) { return s.mass; });
        lua.setFunction("boxVolume",
                        [](const Box& b) { return 8 * b.halfExtents.x * b.halfExtents.y * b.halfExtents.z; });
    }
};

TEST_F(ClassBindingTest, ConstructorsMethodsAndProperties) {
    // a, b and c use call syntax, .new, and a numeric string; all three give the same x.
    run("a = vec3(1, 2, 3); b = vec3.new(1, 2, 3); c = vec3('1', 2, 3); zero = vec3()");
    EXPECT_EQ(eval("a:x() == b:x() and b:x() == c:x()"), "true");
    // The distance from the origin to (3, 4, 0) is 5.
    EXPECT_EQ(eval("vec3(0, 0, 0):distance(vec3(3, 4, 0))"), "5.0");
    EXPECT_EQ(eval("zero:x()"), "0.0");
    run("a.px = 9");
    EXPECT_EQ(eval("a.px"), "9.0");
    EXPECT_EQ(eval("a:x()"), "9.0");
    // The error lists the given argument types, then one candidate per constructor: three numbers
    // for the first, and an empty line for the one that takes none.
    EXPECT_TRUE(startsWith(
        failure("vec3(1, 2)"),
        "maybe...Argument mismatch:number,number\t candidate is:\n\t\tnumber,number,number\n\t\t\n"));
    // A property write is matched like a call on the object and the value, so a string for px
    // fails as (vec3, string).
    EXPECT_TRUE(startsWith(failure("a.px = 'high'"), "maybe...Argument mismatch:vec3,string"));
    EXPECT_TRUE(contains(failure("a.nothing = 1"), "no writable property 'nothing'"));
    // With a dot instead of a colon no self is passed, so only the number 3 is matched against
    // (vec3, vec3).
    EXPECT_TRUE(startsWith(failure("a.distance(3)"),
                           "maybe...Argument mismatch:number\t candidate is:\n\t\tvec3,vec3\n"));
    // Only our own userdata pass as objects.
    EXPECT_TRUE(startsWith(failure("a:distance(io.stdout)"), "maybe...Argument mismatch:vec3,FILE*"));
}

TEST_F(ClassBindingTest, DerivedObjectsAreAcceptedForTheirBaseAndWrongClassesRejected) {
    run("box = BoxShape(2, vec3(1, 1, 1)); ball = SphereShape.new(3, 0.5)");
    // Both objects pass as Shape references: 2 + 3 = 5.
    EXPECT_EQ(eval("massOf(box) + massOf(ball)"), "5.0");
    EXPECT_EQ(eval("box:kind() .. ball:kind()"), "boxsphere");  // base functions, virtual dispatch
    EXPECT_EQ(eval("ball:mass()"), "3.0");                      // the cast moves the pointer
    EXPECT_EQ(eval("boxVolume(box)"), "8.0");
    run("ball.weight = 6");  // a property of the base, through the moved pointer
    // The weight write and the mass read both reach the same Shape inside the sphere: 6 + 6 = 12.
    EXPECT_EQ(eval("ball.weight + ball:mass()"), "12.0");
    // A SphereShape is not a BoxShape, even though both derive from btCollisionShape.
    EXPECT_TRUE(startsWith(failure("boxVolume(ball)"),
                           "maybe...Argument mismatch:SphereShape\t candidate is:\n\t\tBoxShape\n"));
    EXPECT_TRUE(startsWith(failure("massOf(vec3())"),
                           "maybe...Argument mismatch:vec3\t candidate is:\n\t\tbtCollisionShape\n"));
    // A base without a constructor cannot be made by scripts.
    EXPECT_TRUE(contains(failure("btCollisionShape(1)"), "attempt to call"));
    EXPECT_EQ(eval("btCollisionShape.new"), "nil");
}

// No script can make the binding take a foreign userdata (here a file) for one of its
// objects: not with the mark of our objects copied onto it, nor with our metatable.
TEST_F(ClassBindingTest, ForeignUserdataIsNeverTakenForOurObjects) {
    // Each case tries to make io.stdout pass as one of our objects, either by copying v's user
    // value onto it or by giving it one of our metatables; the last case tries to overwrite v's
    // own user value.
    run("v = vec3(1, 2, 3)");
    const struct {
        const char* forge;
        const char* error;  // part of the error of the forging call itself; empty for none
    } cases[] = {
        {"debug.setuservalue(io.stdout, debug.getuservalue(v))", "refused"},
        {"debug.setmetatable(io.stdout, getmetatable(v))", ""},
        {"debug.setmetatable(io.stdout, getmetatable(BoxShape(1, v)))", ""},
        // Our objects keep their mark, so they stay what they are.
        {"debug.setuservalue(v, 1)", "refused"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.forge);
        // Wrapped in pcall, so a refused forge leaves ok false and the error text in message,
        // without failing the run.
        run(std::string("ok, message = pcall(function() ") + c.forge + " end)");
        if (*c.error != '\0') {
            EXPECT_FALSE(lua["ok"].get<bool>());
            EXPECT_TRUE(contains(lua["message"].get<std::string>(), c.error))
                << lua["message"].get<std::string>();
        }
        // Whatever the forge did, io.stdout is still rejected where a vec3 or a btCollisionShape
        // is expected, and v keeps working.
        for (const char* use : {"v:distance(io.stdout)", "massOf(io.stdout)"})
            EXPECT_TRUE(contains(failure(use), "Argument mismatch:")) << use;
        failure("io.stdout:x()");  // a mismatch, or no such method: never a crash
        EXPECT_EQ(eval("v:distance(vec3(1, 2, 3))"), "0.0");
        // Gives io.stdout back the metatable of a file, so each case starts from a plain file.
        run("debug.setmetatable(io.stdout, getmetatable(io.stderr))");
    }
}

// An object whose finalizer a script called by hand is refused as destroyed.
TEST_F(ClassBindingTest, AnObjectCollectedByHandIsRefusedAsDestroyed) {
    // Calling __gc by hand runs the finalizer while box is still reachable; any later use reports
    // it as destroyed.
    run("box = BoxShape(2, vec3(1, 1, 1)); getmetatable(box).__gc(box)");
    EXPECT_TRUE(
        contains(failure("massOf(box)"),
                 "argument 1: expected btCollisionShape, got BoxShape (destroyed: its finalizer has run)"))
        << failure("massOf(box)");
}

TEST_F(ClassBindingTest, ScriptOwnedObjectsAreDestroyedByTheCollector) {
    int before = liveShapes;
    // The ten spheres are unreachable garbage; only the box stays reachable through kept. After a
    // full collection one Shape remains, and after kept is dropped none remain.
    run("local keep = BoxShape(1, vec3()); for i = 1, 10 do SphereShape(1, i) end; kept = keep");
    lua_gc(lua.get(), LUA_GCCOLLECT, 0);
    EXPECT_EQ(liveShapes, before + 1);
    run("kept = nil");
    lua_gc(lua.get(), LUA_GCCOLLECT, 0);
    EXPECT_EQ(liveShapes, before);
}

TEST_F(ClassBindingTest, NonOwningGlobalIsNeverDestroyedByTheScript) {
    Box level(4, Vec3(1, 2, 3));
    int before = liveShapes;
    // A global set from a C++ pointer is not owned by the script: dropping it and collecting
    // leaves level alive and unchanged. mass and massOf each give 4, so the sum is 8.
    lua.setGlobal("level", &level);
    EXPECT_EQ(eval("level:mass() + massOf(level)"), "8.0");
    run("level = nil; collectgarbage()");
    EXPECT_EQ(liveShapes, before);
    EXPECT_EQ(level.halfExtents.y, 2.0f);
}

// Like the game's level: neither copyable nor constructible by scripts.
struct Game {
    Game() = default;
    Game(const Game&) = delete;
    int spawned = 0;
    void spawn(const Shape& shape, int count) { spawned += count * static_cast<int>(shape.mass); }
    Vec3 origin() const { return Vec3(0, 1, 0); }
};

TEST_F(ClassBindingTest, NonCopyableObjectsBindByReference) {
    Game game;
    // Game gets no constructor and cannot be copied; the global set from a pointer lets the script
    // call it on this very object.
    lua.newClass<Game>("Game").function("spawn", &Game::spawn).function("origin", &Game::origin);
    lua.setGlobal("game", &game);
    // origin's Vec3 result becomes a vec3 object for BoxShape, and spawn adds 3 * mass 2 = 6.
    run("game:spawn(BoxShape(2, game:origin()), 3)");
    EXPECT_EQ(game.spawned, 6);
    EXPECT_EQ(eval("Game.new"), "nil");
    // A dot call passes no self, so the candidate shows the full list with Game first: Game,
    // btCollisionShape, integer.
    EXPECT_TRUE(startsWith(
        failure("game.spawn(BoxShape(2, vec3()), 3)"),
        "maybe...Argument mismatch:BoxShape,number\t candidate is:\n\t\tGame,btCollisionShape,integer\n"));
}

TEST_F(ClassBindingTest, ResultsAndArgumentsCrossAsObjects) {
    // The Vec3 returned by value reaches the script as a vec3 object; scaling (1, 2, 3) by 2 gives
    // the same distance as vec3(2, 4, 6).
    lua.setFunction("scaled", [](const Vec3& v, float s) { return Vec3(v.x * s, v.y * s, v.z * s); });
    EXPECT_EQ(eval("scaled(vec3(1, 2, 3), 2):distance(vec3())"), eval("vec3(2, 4, 6):distance(vec3())"));
    run("function make() return vec3(5, 0, 0) end");
    // call<Vec3*> gives a pointer to the object that make created in the script.
    std::optional<Vec3*> made = lua["make"].call<Vec3*>();
    ASSERT_TRUE(made.has_value());
    EXPECT_EQ((*made)->x, 5.0f);
    run("position = vec3(1, 2, 3)");
    EXPECT_EQ(lua["position"].get<Vec3>().z, 3.0f);  // a copy
    // Unlike call, get throws luabind::TypeError when the value, here a function, is not a vec3.
    EXPECT_THROW(lua["make"].get<Vec3>(), luabind::TypeError);
}

// Uses its own state without the fixture; the five boxes are still reachable from the boxes table
// when the state goes, and closing it destroys all five.
TEST(ClassBindingClose, ObjectsStillOwnedByTheScriptAreDestroyedWhenTheStateCloses) {
    int before = liveShapes;
    {
        luabind::State lua;
        lua.newClass<Vec3>("vec3").constructor<float, float, float>();
        lua.newClass<Shape>("btCollisionShape");
        lua.newClass<Box, Shape>("BoxShape").constructor<double, Vec3>();
        ASSERT_TRUE(lua.dostring("boxes = {}; for i = 1, 5 do boxes[i] = BoxShape(i, vec3(1, 1, 1)) end"));
        EXPECT_EQ(liveShapes, before + 5);
    }
    EXPECT_EQ(liveShapes, before);
}

}  // namespace
