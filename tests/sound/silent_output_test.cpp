// Without any usable output device the engine still starts, warns once, and
// plays in real time on the silent output.
#include "sound/stub/silent_output.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "sound/irrklang.h"
#include "sound/sound_log.h"
#include "tests/sound/support/wav_fixture.h"

using namespace std::chrono_literals;

namespace {

// NOTE: read by OpenAL Soft at its first call: a driver list naming no real
// driver leaves it without a playback device, as on a machine without a card.
const bool kNoDevice = [] {
    setenv("ALSOFT_DRIVERS", "tollvane-no-such-driver", 1);
    setenv("ALSOFT_LOGLEVEL", "0", 1);
    return true;
}();

std::filesystem::path tempFile(const std::string& name) { return sound_test::scratchDir() / name; }

TEST(SilentOutput, EngineFallsBackWithOneWarningAndPlaysInRealTime) {
    const auto file = tempFile("tone.wav").string();
    sound_test::writeSound(file, {{0.5, 0.4}});
    std::ostringstream logged;
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(logged);
    sound::log()->sinks().push_back(sink);

    irrklang::ISoundEngine* engine = irrklang::createIrrKlangDevice(irrklang::ESOD_AUTO_DETECT, 0x3D, nullptr, "1.6.0");
    ASSERT_NE(engine, nullptr);
    const std::string log = logged.str();
    EXPECT_NE(log.find("[warning]"), std::string::npos) << log;
    EXPECT_EQ(log.find("[warning]"), log.rfind("[warning]")) << "one warning only: " << log;

    const auto start = std::chrono::steady_clock::now();
    irrklang::ISound* once = engine->play2D(file.c_str(), false, false, true);
    irrklang::ISound* looped = engine->play2D(file.c_str(), true, false, true);
    irrklang::ISound* paused = engine->play3D(file.c_str(), {1, 0, 0}, false, true, true);
    ASSERT_TRUE(once && looped && paused);
    while (!once->isFinished() && std::chrono::steady_clock::now() - start < 10s) std::this_thread::sleep_for(10ms);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(once->isFinished());
    // Never sooner than the sound lasts: the output keeps time.
    EXPECT_GE(took, 450ms);
    EXPECT_FALSE(looped->isFinished());
    EXPECT_FALSE(paused->isFinished());

    for (irrklang::ISound* s : {once, looped, paused}) s->drop();
    engine->drop();
    auto& sinks = sound::log()->sinks();
    sinks.erase(std::find(sinks.begin(), sinks.end(), sink));
}

TEST(SilentOutput, NullDriverIsSilentWithoutWarning) {
    std::ostringstream logged;
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(logged);
    sound::log()->sinks().push_back(sink);
    irrklang::ISoundEngine* engine = irrklang::createIrrKlangDevice(irrklang::ESOD_NULL);
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(logged.str().find("[warning]"), std::string::npos) << logged.str();
    engine->setSoundVolume(2.0f);
    EXPECT_FLOAT_EQ(engine->getSoundVolume(), 2.0f);
    engine->drop();
    auto& sinks = sound::log()->sinks();
    sinks.erase(std::find(sinks.begin(), sinks.end(), sink));
}

}  // namespace
