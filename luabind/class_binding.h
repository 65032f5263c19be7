#pragma once
// Binds a C++ class as a script class: a global class table under its name with the
// constructor `new` (calling the class table does the same), member functions called
// with a colon, properties read and written as fields, and single inheritance (a
// derived object is accepted for its base and has the base's functions).
//
//   lua.newClass<Vec3>("vec3").constructors<Init<>, Init<float, float, float>>()
//       .function("distance", &Vec3::distance).property("x", &Vec3::x);
//   lua.newClass<BoxShape, CollisionShape>("BoxShape").constructor<Vec3, Vec4, double, Vec3>();
//
// Register a base (with its properties) before the classes derived from it.

#include <lua.hpp>

#include <type_traits>

#include "luabind/function.h"
#include "luabind/object.h"

namespace luabind {

// One constructor signature for ClassBinding::constructors.
template <class... P>
struct Init {};

namespace detail {

// Registry layout: registry[&classInfo<T>()] is the objects' metatable; it keeps the
// class table and the property getter and setter tables under these keys.
inline char classTableKey;
inline char gettersKey;
inline char settersKey;

// Creates the class table, the metatable and the global `name` for `info`; leaves the
// metatable (-2) and the class table (-1) on the stack.
void registerClass(lua_State* L, ClassInfo& info, const ClassInfo* base);
// Switches __index and __newindex of the metatable at `mt` to the property lookups.
void enableProperties(lua_State* L, int mt);

}  // namespace detail

template <class T, class Base = void>
class ClassBinding {
public:
    ClassBinding(lua_State* L, const char* name) : L_(L) {
        static_assert(std::is_void_v<Base> || std::is_base_of_v<Base, T>, "Base must be a base class of T");
        ClassInfo& info = classInfo<T>();
        info.name = name;
        const ClassInfo* base = nullptr;
        if constexpr (!std::is_void_v<Base>) {
            info.base = base = &classInfo<Base>();
            info.toBase = [](void* object) -> void* { return static_cast<Base*>(static_cast<T*>(object)); };
        }
        StackRestore restore(L_);
        detail::registerClass(L_, info, base);
    }

    // One constructor: `new` takes P... (and so does calling the class table).
    template <class... P>
    ClassBinding& constructor() {
        return constructors<Init<P...>>();
    }

    // Several constructor signatures, tried in order.
    template <class... Inits>
    ClassBinding& constructors() {
        StackRestore restore(L_);
        pushTables();
        lua_pushstring(L_, "new");
        pushCandidates<0>(L_, [] { return constructorOf(Inits{}); }...);
        lua_rawset(L_, -3);
        // __call receives the class table first.
        lua_getmetatable(L_, -1);
        lua_pushstring(L_, "__call");
        pushCandidates<1>(L_, [] { return constructorOf(Inits{}); }...);
        lua_rawset(L_, -3);
        return *this;
    }

    // A member function (or any callable whose first parameter is the object); several
    // callables make overloads.
    template <class... F>
    ClassBinding& function(const char* name, F&&... callables) {
        StackRestore restore(L_);
        pushTables();
        lua_pushstring(L_, name);
        pushFunction(L_, std::forward<F>(callables)...);
        lua_rawset(L_, -3);
        return *this;
    }

    // A data member, read and written as a field: obj.x, obj.x = 2.
    template <class M>
    ClassBinding& property(const char* name, M T::*member) {
        return addProperty(
            name, [member](const T& self) -> const M& { return self.*member; },
            [member](T& self, const M& value) { self.*member = value; });
    }

    // A read-only field from a getter (a member function or a callable taking the object).
    template <class G>
    ClassBinding& property(const char* name, G&& getter) {
        StackRestore restore(L_);
        pushTables();
        addAccessor(-2, &detail::gettersKey, name, std::forward<G>(getter));
        enable(-2);
        return *this;
    }

private:
    template <class... P>
    static detail::Constructor<T, P...> constructorOf(Init<P...>) {
        return {};
    }

    // Pushes the metatable and the class table.
    void pushTables() {
        lua_rawgetp(L_, LUA_REGISTRYINDEX, &classInfo<T>());
        lua_rawgetp(L_, -1, &detail::classTableKey);
    }

    template <class G, class S>
    ClassBinding& addProperty(const char* name, G&& getter, S&& setter) {
        StackRestore restore(L_);
        pushTables();
        addAccessor(-2, &detail::gettersKey, name, std::forward<G>(getter));
        addAccessor(-2, &detail::settersKey, name, std::forward<S>(setter));
        enable(-2);
        return *this;
    }

    template <class F>
    void addAccessor(int mt, const void* key, const char* name, F&& accessor) {
        int absolute = lua_absindex(L_, mt);
        lua_rawgetp(L_, absolute, key);
        lua_pushstring(L_, name);
        pushFunction(L_, std::forward<F>(accessor));
        lua_rawset(L_, -3);
        lua_pop(L_, 1);
    }

    void enable(int mt) {
        classInfo<T>().hasProperties = true;
        detail::enableProperties(L_, lua_absindex(L_, mt));
    }

    lua_State* L_;
};

}  // namespace luabind
