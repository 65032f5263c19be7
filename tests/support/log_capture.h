/*
 * Adds one shared stream sink to each named logger while the capture lives and removes it
 * afterwards, so that everything logged in between collects in one string.
 */
#pragma once
#include <algorithm>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <spdlog/sinks/ostream_sink.h>

#include "engine/logger.h"

namespace testing_support {

// Collects what the named loggers write ("name|level|message" lines) while it lives.
class LogCapture {
public:
    LogCapture(std::initializer_list<std::string> names) {
        sink_ = std::make_shared<spdlog::sinks::ostream_sink_mt>(stream_);
        sink_->set_pattern("%n|%l|%v");
        for (const auto& name : names) {
            // The logger that stdoutColor returns for this name gets the capture sink alongside
            // its other sinks.
            auto logger = logging::stdoutColor(name);
            logger->sinks().push_back(sink_);
            loggers_.push_back(logger);
        }
    }
    ~LogCapture() {
        for (auto& logger : loggers_) {
            auto& sinks = logger->sinks();
            // Removes only this capture's sink; the logger's other sinks stay.
            sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
        }
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::string text() {
        // Flushed first so that buffered messages reach the stream before it is read.
        for (auto& logger : loggers_) logger->flush();
        return stream_.str();
    }
    bool contains(const std::string& part) { return text().find(part) != std::string::npos; }

private:
    std::ostringstream stream_;
    std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink_;
    std::vector<std::shared_ptr<spdlog::logger>> loggers_;
};

}  // namespace testing_support
