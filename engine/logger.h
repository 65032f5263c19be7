#pragma once
#include <memory>
#include <string>

#include <spdlog/spdlog.h>

// Holds a named logger from spdlog's registry; objects with the same name share one.
class Logger {
public:
    explicit Logger(const std::string& name);

    std::shared_ptr<spdlog::logger> logger;
};

namespace logging {

// Every logger made after this call queues its messages (8192, block when full)
// for a worker thread. Loggers made before it stay synchronous.
void enableAsync();
bool asyncEnabled();

// Writes every queued line, then drops all loggers and the worker. Call before the
// process ends: lines still queued at exit are lost.
void shutdown();

// A logger with the coloured console sink, made through the factory the mode asks for.
// Returns the registered logger when one of that name exists.
std::shared_ptr<spdlog::logger> stdoutColor(const std::string& name);

}  // namespace logging
