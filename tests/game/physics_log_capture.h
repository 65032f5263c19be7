/*
 * Adds an ostream sink with the pattern "[%l] %v" to the logger that logging::stdoutColor(name)
 * returns. text() then flushes and returns every line logged since construction, and the
 * destructor removes exactly that sink again.
 */
#pragma once
#include <algorithm>
#include <memory>
#include <sstream>
#include <string>

#include <spdlog/sinks/ostream_sink.h>

#include "engine/logger.h"

// Records "[level] message" lines of one named logger while it lives.
class PhysicsLogCapture {
public:
    explicit PhysicsLogCapture(const std::string& name)
        : logger(logging::stdoutColor(name)), sink(std::make_shared<spdlog::sinks::ostream_sink_mt>(stream)) {
        sink->set_pattern("[%l] %v");
        logger->sinks().push_back(sink);
    }
    ~PhysicsLogCapture() {
        auto& sinks = logger->sinks();
        sinks.erase(std::remove(sinks.begin(), sinks.end(), sink), sinks.end());
    }
    std::string text() {
        logger->flush();
        return stream.str();
    }

private:
    // Declared first so it exists before the sink that writes to it is built.
    std::ostringstream stream;
    std::shared_ptr<spdlog::logger> logger;
    std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink;
};
