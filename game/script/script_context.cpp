/*
 * Keeps one file-wide Caller. Each Scope overwrites it when built and restores it when destroyed,
 * so nested scopes unwind in reverse order. describe reads it to lead a script error with the
 * script file, the item and the callback.
 */
#include "game/script/script_context.h"

namespace script_context {
namespace {

Caller active;
const std::string kNoItem;
constexpr std::string_view kNotCallable = " is not function or thread";

}  // namespace

// Copies the enclosing caller before overriding only what this scope knows, so an inner callback
// scope keeps the outer item.
Scope::Scope(const std::string& item, const char* callback) : previous(active) {
    if (!item.empty()) active.item = &item;
    if (callback != nullptr) active.callback = callback;
}

Scope::~Scope() { active = previous; }

const Caller& current() { return active; }

std::string describe(const std::string& file, std::string_view message) {
    if (active.callback == nullptr) return std::string(message);
    const std::string& item = active.item ? *active.item : kNoItem;
    std::string out = file + ": ";
    if (!item.empty()) out += item + ": ";
    const std::string_view callback = active.callback;
    // A message that starts with the not-callable text is joined straight to the name, giving
    // "think is not function or thread". A message that already reads "think is not ..." gets no
    // second name.
    if (message.substr(0, kNotCallable.size()) == kNotCallable) {
        out += callback;
    } else if (!(message.substr(0, callback.size()) == callback &&
                 message.substr(callback.size(), kNotCallable.size()) == kNotCallable)) {
        // An empty script table already names the callback.
        out += std::string(callback) + ": ";
    }
    out += message;
    return out;
}

}  // namespace script_context
