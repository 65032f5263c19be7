#include "engine/logger.h"

#include <atomic>

#include <spdlog/async.h>
#include <spdlog/sinks/stdout_color_sinks.h>

namespace {

std::atomic<bool> asyncMode{false};
// NOTE: async loggers keep only a weak pointer to their pool; this keeps it alive.
std::shared_ptr<spdlog::details::thread_pool> pool;

void colourWholeLines(const std::shared_ptr<spdlog::logger>& logger) {
    logger->set_pattern("%^[%Y-%m-%d %H:%M:%S.%e] [%n] [%l] %v%$");
    for (auto& sink : logger->sinks()) {
        auto* console = dynamic_cast<spdlog::sinks::stdout_color_sink_mt*>(sink.get());
        if (!console) continue;
        // Bright foreground colours; critical is white on red.
        console->set_color(spdlog::level::trace, "\033[36m");
        console->set_color(spdlog::level::debug, "\033[36m");
        console->set_color(spdlog::level::info, "\033[97m");
        console->set_color(spdlog::level::warn, "\033[93m");
        console->set_color(spdlog::level::err, "\033[91m");
        console->set_color(spdlog::level::critical, "\033[97;41m");
    }
}

}  // namespace

namespace logging {

void enableAsync() {
    if (asyncMode.exchange(true)) return;
    spdlog::init_thread_pool(8192, 1);
    pool = spdlog::thread_pool();
}

bool asyncEnabled() {
    return asyncMode.load();
}

void shutdown() {
    spdlog::shutdown();
    // The pool's destructor lets its worker write every queued line before it joins.
    pool.reset();
}

std::shared_ptr<spdlog::logger> stdoutColor(const std::string& name) {
    if (auto existing = spdlog::get(name)) return existing;
    std::shared_ptr<spdlog::logger> made;
    try {
        made = asyncEnabled() ? spdlog::stdout_color_mt<spdlog::async_factory>(name)
                              : spdlog::stdout_color_mt(name);
    } catch (const spdlog::spdlog_ex&) {
        // Another caller registered the name in between.
        return spdlog::get(name);
    }
    colourWholeLines(made);
    return made;
}

}  // namespace logging

Logger::Logger(const std::string& name) : logger(logging::stdoutColor(name)) {
    logger->flush_on(spdlog::level::err);
}
