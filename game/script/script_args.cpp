/*
 * Runs the level loader's field checks on the arguments a script passes during play, and rethrows
 * each failure as std::invalid_argument led by the calling function's name. count does its own
 * range check, with no loader check behind it.
 */
#include "game/script/script_args.h"

#include <stdexcept>
#include <string>

#include <fmt/format.h>

#include "game/script/level_reader.h"

namespace script_args {
namespace {

// The load's own checks, with the function in front.
template <class Check>
void named(std::string_view function, Check&& check) {
    // Only level_reader::FieldError is translated, and any other exception passes through
    // unchanged. A check that passes returns with no effect.
    try {
        check();
    } catch (const level_reader::FieldError& e) {
        throw std::invalid_argument(fmt::format("{}: {}", function, e.what()));
    }
}

}  // namespace

void finite(std::string_view function, std::string_view argument, double value) {
    named(function, [&] { level_reader::requireFinite(std::string(argument), value); });
}

void finite(std::string_view function, std::string_view argument, const LuaVec3& value) {
    named(function, [&] { level_reader::requireFinite(std::string(argument), value); });
}

void notNegative(std::string_view function, std::string_view argument, double value) {
    named(function, [&] { level_reader::requireNotNegative(std::string(argument), value); });
}

void rotation(std::string_view function, std::string_view argument, const LuaVec4& value) {
    named(function, [&] { level_reader::requireRotation(std::string(argument), value); });
}

void count(std::string_view function, std::string_view argument, long long value, long long maximum,
           std::string_view unit) {
    if (value < 0)
        throw std::invalid_argument(fmt::format("{}: {}: expected a count of at least 0, got {}", function, argument, value));
    // A negative value throws invalid_argument, but a value above the maximum throws
    // std::length_error. For example, value 300 with maximum 256 and unit "enemies" gives "f: a:
    // 300 is above the maximum of 256 enemies".
    if (value > maximum)
        throw std::length_error(
            fmt::format("{}: {}: {} is above the maximum of {} {}", function, argument, value, maximum, unit));
}

}  // namespace script_args
