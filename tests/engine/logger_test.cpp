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
