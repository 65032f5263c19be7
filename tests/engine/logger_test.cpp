#include "engine/logger.h"

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <spdlog/async.h>
#include <spdlog/async_logger.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>

TEST(Logger, SameNameSharesOneLoggerAndFlushesOnError) {
    Logger a("SharedName");
    Logger b("SharedName");
    EXPECT_EQ(a.logger.get(), b.logger.get());
    EXPECT_EQ(a.logger->sinks().size(), 1u);
    EXPECT_EQ(a.logger->flush_level(), spdlog::level::err);
    EXPECT_EQ(a.logger->level(), spdlog::level::info);
}

TEST(Logger, FlushLevelIsSetOnEveryConstruction) {
    auto made = logging::stdoutColor("MadeDirectly");
    EXPECT_EQ(made->flush_level(), spdlog::level::off);
    Logger later("MadeDirectly");
    EXPECT_EQ(later.logger.get(), made.get());
    EXPECT_EQ(made->flush_level(), spdlog::level::err);
}

// On a terminal the whole line takes its level's colour and the terminal's own comes back after it.
TEST(Logger, ColoursWholeLinesByLevel) {
    Logger colours("Colours");
    ASSERT_EQ(colours.logger->sinks().size(), 1u);
    auto* console = dynamic_cast<spdlog::sinks::stdout_color_sink_mt*>(colours.logger->sinks()[0].get());
    ASSERT_NE(console, nullptr);
    console->set_color_mode(spdlog::color_mode::always);  // stdout is a pipe here
    struct Case {
        spdlog::level::level_enum level;
        const char* name;
        const char* colour;
    };
    const Case cases[] = {
        {spdlog::level::info, "info", "\033[97m"},
        {spdlog::level::warn, "warning", "\033[93m"},
        {spdlog::level::err, "error", "\033[91m"},
        {spdlog::level::critical, "critical", "\033[97;41m"},  // white on red
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::internal::CaptureStdout();
        colours.logger->log(c.level, "message");
        colours.logger->flush();
        std::string line = testing::internal::GetCapturedStdout();
        const std::string start = std::string(c.colour) + "[";
        EXPECT_EQ(line.rfind(start, 0), 0u) << line;
        EXPECT_NE(line.find(std::string("] [Colours] [") + c.name + "] message\033[m\n"), std::string::npos)
            << line;
    }
}

namespace {

// Keeps the text of every message; safe to read while a worker writes.
class CollectingSink : public spdlog::sinks::base_sink<std::mutex> {
public:
    std::vector<std::string> lines() {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        lines_.emplace_back(msg.payload.data(), msg.payload.size());
    }
    void flush_() override {}

private:
    std::vector<std::string> lines_;
};

}  // namespace

// Async mode is process-wide and cannot be switched back: keep this test last.
TEST(Logger, AsyncModeAppliesOnlyToLoggersMadeAfterIt) {
    auto before = logging::stdoutColor("BeforeAsync");
    logging::enableAsync();
    logging::enableAsync();  // a second call keeps the one pool
    auto after = logging::stdoutColor("AfterAsync");
    EXPECT_EQ(dynamic_cast<spdlog::async_logger*>(before.get()), nullptr);
    EXPECT_NE(dynamic_cast<spdlog::async_logger*>(after.get()), nullptr);
    EXPECT_EQ(logging::stdoutColor("BeforeAsync").get(), before.get());

    // Queued lines reach the sink from the worker, in order.
    auto sink = std::make_shared<CollectingSink>();
    after->sinks().push_back(sink);
    for (int i = 0; i < 100; ++i) after->info("line {}", i);
    std::vector<std::string> lines;
    for (int i = 0; i < 3000 && lines.size() < 100; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        lines = sink->lines();
    }
    ASSERT_EQ(lines.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(lines[i], "line " + std::to_string(i));
}
