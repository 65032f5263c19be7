/*
 * Throws std::logic_error for a class not registered in the Lua state, naming its type.
 */
#include "luabind/object.h"

#include <stdexcept>

namespace luabind::detail {

void throwUnregistered(const char* typeName) {
    throw std::logic_error(std::string("class is not registered in this Lua state: ") + typeName);
}

}  // namespace luabind::detail
