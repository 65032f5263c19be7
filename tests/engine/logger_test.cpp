#include "engine/logger.h"

#include <gtest/gtest.h>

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
