#pragma once
// Tells functions stored in script tables whether the object they are bound to still
// lives: an object keeps a Lifeline member, its functions hold a watch on it. A call
// after the object died is then a script error instead of a use of freed memory.

#include <memory>

namespace luabind {

class Lifeline {
public:
    using Watch = std::weak_ptr<const void>;

    Lifeline() : token_(std::make_shared<char>()) {}
    // A copy is another object, with a life of its own.
    Lifeline(const Lifeline&) : Lifeline() {}
    Lifeline& operator=(const Lifeline&) { return *this; }

    Watch watch() const { return token_; }

private:
    std::shared_ptr<const char> token_;
};

}  // namespace luabind
