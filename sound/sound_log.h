#pragma once
#include <memory>

#include <spdlog/spdlog.h>

namespace sound {

// The sound layer's logger "sound"; it writes where "console" writes when that
// logger exists at first use, to standard output otherwise.
std::shared_ptr<spdlog::logger> log();

}  // namespace sound
