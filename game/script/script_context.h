#pragma once
// Who is calling into a level's script right now, so that an error names the callback,
// the level item it belongs to and the script: a missing think is reported as
// "level.lua: entities[2] \"Roamer\": think: attempt to call a nil value" on every call.
// Main thread only; scopes nest (a load step around an object's init).
#include <string>
#include <string_view>

namespace script_context {

// The item whose script runs ("entities[2] \"Roamer\"", "triggers[1]"; empty for the
// level's own globals) and the function called (null while only an item is known).
struct Caller {
    const std::string* item = nullptr;
    const char* callback = nullptr;
};

// Marks a call for as long as it lives. An empty `item` keeps the enclosing scope's
// item; a null `callback` keeps its callback. Both must outlive the scope.
class Scope {
public:
    Scope(const std::string& item, const char* callback);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

private:
    Caller previous;
};

const Caller& current();

// The message as a level reports it: "<file>: <item>: <callback>: <message>", with
// " is not function or thread" joined to the callback's name; a message from outside
// any callback (the main chunk, a load step) is left as it is.
std::string describe(const std::string& file, std::string_view message);

}  // namespace script_context
