/*
 * Returns the shared "sound" logger, creating and registering it on first use. It reuses the sinks
 * of a "console" logger if one exists then, otherwise it writes coloured text to standard output,
 * and it flushes on every error.
 */
#include "sound/sound_log.h"

#include <spdlog/sinks/stdout_color_sinks.h>

namespace sound {

namespace {
constexpr const char* kLoggerName = "sound";
}

std::shared_ptr<spdlog::logger> log() {
    if (auto existing = spdlog::get(kLoggerName)) return existing;
    std::shared_ptr<spdlog::logger> made;
    if (auto console = spdlog::get("console")) {
        made = std::make_shared<spdlog::logger>(kLoggerName, console->sinks().begin(), console->sinks().end());
    } else {
        made = std::make_shared<spdlog::logger>(kLoggerName, std::make_shared<spdlog::sinks::stdout_color_sink_mt>());
    }
    made->flush_on(spdlog::level::err);
    // register_logger throws when the name is already taken, which happens if another caller
    // registered it after the lookup above.
    try {
        spdlog::register_logger(made);
    } catch (const spdlog::spdlog_ex&) {
        // Registered meanwhile under the same name: use that one.
        if (auto existing = spdlog::get(kLoggerName)) return existing;
    }
    return made;
}

}  // namespace sound
