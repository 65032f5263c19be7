#pragma once

#include <stdexcept>

namespace luabind {

// A value read by the game is missing or of the wrong type; the message names
// the key path and the expected and actual types.
class TypeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace luabind
