// The engine heard through OpenAL Soft's wave writer: every device this
// process opens records its mix into one file, read back after the engine is
// dropped.
#include "sound/openal/openal_sound_engine.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "sound/irrklang.h"
#include "sound/sound_log.h"
#include "tests/sound/support/wav_fixture.h"

using namespace std::chrono_literals;
using irrklang::ISound;
using irrklang::ISoundEngine;
using irrklang::vec3df;
using sound_test::Recording;
using sound_test::Segment;
using sound_test::writeSound;

namespace {

// NOTE: OpenAL Soft reads its configuration once, at the first call, so the
// wave writer is chosen before main runs.
const std::filesystem::path& workDir() {
    static const std::filesystem::path dir = [] {
        const auto d = sound_test::scratchDir();
        std::ofstream conf(d / "alsoft.conf");
        conf << "[general]\nchannels = stereo\nsample-type = int16\nfrequency = 44100\nhrtf = false\n"
             << "[wave]\nfile = " << (d / "out.wav").string() << "\n";
        conf.close();
        setenv("ALSOFT_CONF", (d / "alsoft.conf").c_str(), 1);
        setenv("ALSOFT_DRIVERS", "wave", 1);
        setenv("ALSOFT_LOGLEVEL", "0", 1);
        return d;
    }();
    return dir;
}
const bool kWaveChosen = !workDir().empty();

std::string fixture(const std::string& name, const std::vector<Segment>& segments, int channels = 1) {
    const auto path = workDir() / name;
    if (!std::filesystem::exists(path)) writeSound(path, segments, channels);
    return path.string();
}

std::string tone(double seconds = 0.3) { return fixture("tone" + std::to_string(seconds) + ".wav", {{seconds, 0.4}}); }

// Runs the script on a fresh engine, drops it (closing the recording) and reads what was heard.
Recording record(const std::function<void(ISoundEngine&)>& script) {
    ISoundEngine* engine = irrklang::createIrrKlangDevice();
    if (!engine) throw std::runtime_error("no sound engine");
    script(*engine);
    engine->drop();
    return Recording::read(workDir() / "out.wav");
}

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// The recording while the engine still writes it: the wave writer appends 16-bit
// stereo frames after its header as it mixes, paced by the clock.
class Output {
public:
    // Frames mixed so far; 0 before the header is written.
    static std::size_t frames() {
        std::uintmax_t start = dataStart(), size = fileSize();
        return start == 0 || size < start ? 0 : static_cast<std::size_t>((size - start) / kFrameBytes);
    }
    // Frames after the first `from` that are not silence.
    static std::size_t soundingFrames(std::size_t from) {
        const std::uintmax_t start = dataStart();
        if (start == 0) return 0;
        std::ifstream in(workDir() / "out.wav", std::ios::binary);
        in.seekg(static_cast<std::streamoff>(start + from * kFrameBytes));
        std::size_t sounding = 0;
        std::int16_t frame[2];
        while (in.read(reinterpret_cast<char*>(frame), sizeof frame))
            sounding += std::abs(frame[0]) > kSilence || std::abs(frame[1]) > kSilence;
        return sounding;
    }

private:
    static constexpr std::size_t kFrameBytes = 4;
    static constexpr int kSilence = 330;  // 1 % of full scale
    static std::uintmax_t fileSize() {
        std::error_code ignored;
        const auto size = std::filesystem::file_size(workDir() / "out.wav", ignored);
        return ignored ? 0 : size;
    }
    // Just past the "data" chunk's tag and size.
    static std::uintmax_t dataStart() {
        std::ifstream in(workDir() / "out.wav", std::ios::binary);
        std::string head(256, '\0');
        in.read(head.data(), static_cast<std::streamsize>(head.size()));
        head.resize(static_cast<std::size_t>(in.gcount()));
        const auto at = head.find("data");
        return at == std::string::npos || at + 8 > head.size() ? 0 : at + 8;
    }
};

std::size_t framesOf(std::chrono::milliseconds time) {
    return static_cast<std::size_t>(time.count()) * sound_test::kRate / 1000;
}

// Until the engine has mixed this much more output after the mark: what a paused or
// stopped sound must stay silent through, whatever the machine's load.
bool waitForMixed(std::size_t mark, std::chrono::milliseconds time) {
    return waitUntil([&] { return Output::frames() >= mark + framesOf(time); });
}

// Until this much of a sound has been heard in the output after the mark.
bool waitForHeard(std::size_t mark, std::chrono::milliseconds time) {
    return waitUntil([&] { return Output::soundingFrames(mark) >= framesOf(time); });
}

TEST(OpenALSoundEngine, PlayedSoundIsHeardAndFinishes) {
    const std::string file = tone(0.3);
    ISound* sound = nullptr;
    const Recording heard = record([&](ISoundEngine& engine) {
        sound = engine.play2D(file.c_str(), false, false, true);
        ASSERT_NE(sound, nullptr);
        EXPECT_FALSE(sound->isFinished());
        EXPECT_TRUE(waitUntil([&] { return sound->isFinished(); }));
    });
    EXPECT_GT(heard.peak(), 0.1f);
    EXPECT_EQ(heard.onsets(), 1);
    // The handle outlives the engine as a finished sound.
    EXPECT_TRUE(sound->isFinished());
    sound->setIsPaused(false);
    EXPECT_FALSE(sound->setPlayPosition(0));
    sound->drop();
}

TEST(OpenALSoundEngine, PausedStartIsSilentUntilUnpaused) {
    const std::string file = tone(0.3);
    const Recording stillPaused = record([&](ISoundEngine& engine) {
        const std::size_t mark = Output::frames();
        ISound* sound = engine.play2D(file.c_str(), false, true, true);
        ASSERT_NE(sound, nullptr);
        EXPECT_TRUE(sound->getIsPaused());
        EXPECT_TRUE(waitForMixed(mark, 400ms));
        EXPECT_FALSE(sound->isFinished());
        sound->drop();
    });
    EXPECT_TRUE(stillPaused.silent());

    const Recording unpaused = record([&](ISoundEngine& engine) {
        const std::size_t mark = Output::frames();
        ISound* sound = engine.play2D(file.c_str(), false, true, true);
        EXPECT_TRUE(waitForMixed(mark, 200ms));
        sound->setIsPaused(false);
        EXPECT_TRUE(waitUntil([&] { return sound->isFinished(); }));
        sound->drop();
    });
    EXPECT_GT(unpaused.peak(), 0.1f);

    const Recording stoppedFirst = record([&](ISoundEngine& engine) {
        ISound* sound = engine.play2D(file.c_str(), false, true, true);
        sound->stop();
        EXPECT_TRUE(sound->isFinished());
        const std::size_t mark = Output::frames();
        sound->setIsPaused(false);
        EXPECT_TRUE(waitForMixed(mark, 400ms));
        sound->drop();
    });
    EXPECT_TRUE(stoppedFirst.silent());
}

TEST(OpenALSoundEngine, PauseKeepsThePlaceAndUnpausingPlayingSoundDoesNotRestart) {
    // 0.4 s tone, 0.3 s rest, 0.15 s tone: a restart or a lost place plays the 100 ms before
    // the pause again, longer than 0.55 s by that much or more. The first tone outlasts those
    // 100 ms by far, so a late wake-up still pauses in it.
    const std::string file = fixture("long-then-short.wav", {{0.4, 0.4}, {0.3, 0.0}, {0.15, 0.4}});
    const Recording heard = record([&](ISoundEngine& engine) {
        const std::size_t start = Output::frames();
        ISound* sound = engine.play2D(file.c_str(), false, false, true);
        EXPECT_TRUE(waitForHeard(start, 100ms));
        sound->setIsPaused(false);
        sound->setIsPaused(true);
        EXPECT_TRUE(waitForMixed(Output::frames(), 300ms));
        EXPECT_FALSE(sound->isFinished());
        sound->setIsPaused(false);
        EXPECT_TRUE(waitUntil([&] { return sound->isFinished(); }));
        sound->drop();
    });
    EXPECT_EQ(heard.onsets(), 3) << "start, resume, second tone";
    // OpenAL Soft fades a paused source out over the rest of its mixing period (1024 frames,
    // 23 ms) and then goes on from where the pause came: up to that much is heard twice.
    EXPECT_NEAR(heard.soundingSeconds(), 0.55, 0.045);
}

TEST(OpenALSoundEngine, LoopingRepeatsAndRewindStartsOver) {
    const std::string beep = fixture("beep.wav", {{0.06, 0.4}, {0.14, 0.0}});
    const Recording looped = record([&](ISoundEngine& engine) {
        const std::size_t start = Output::frames();
        ISound* sound = engine.play2D(beep.c_str(), true, false, true);
        EXPECT_TRUE(waitForMixed(start, 1200ms));
        EXPECT_FALSE(sound->isFinished());
        EXPECT_TRUE(sound->isLooped());
        // Ending the loop lets the sound finish at the end of its pass.
        sound->setIsLooped(false);
        EXPECT_TRUE(waitUntil([&] { return sound->isFinished(); }));
        sound->drop();
    });
    EXPECT_GE(looped.onsets(), 4);

    // A beep followed by a long rest: rewinding during the rest plays the beep again.
    const std::string late = fixture("beep-then-rest.wav", {{0.1, 0.4}, {3.0, 0.0}});
    const Recording rewound = record([&](ISoundEngine& engine) {
        const std::size_t start = Output::frames();
        ISound* sound = engine.play2D(late.c_str(), false, false, true);
        // In the rest after the beep: all of it heard, and more mixed since.
        EXPECT_TRUE(waitForHeard(start, 90ms));
        EXPECT_TRUE(waitForMixed(start, 500ms));
        EXPECT_TRUE(sound->setPlayPosition(0));
        const std::size_t rewound = Output::frames();
        EXPECT_TRUE(waitForHeard(rewound, 90ms));
        EXPECT_TRUE(waitForMixed(rewound, 500ms));
        EXPECT_FALSE(sound->setPlayPosition(60000)) << "past the end";
        sound->stop();
        sound->drop();
    });
    EXPECT_EQ(rewound.onsets(), 2);
}

TEST(OpenALSoundEngine, SoundAndMasterVolumeScaleTheSamples) {
    const std::string file = fixture("quiet-tone.wav", {{0.4, 0.2}});
    // Starts paused, so the volume is in place before the first sample is mixed.
    auto levelAt = [&](float soundVolume, float masterVolume) {
        return record([&](ISoundEngine& engine) {
                   engine.setSoundVolume(masterVolume);
                   EXPECT_FLOAT_EQ(engine.getSoundVolume(), masterVolume);
                   ISound* sound = engine.play2D(file.c_str(), false, true, true);
                   sound->setVolume(soundVolume);
                   EXPECT_FLOAT_EQ(sound->getVolume(), soundVolume);
                   sound->setIsPaused(false);
                   EXPECT_TRUE(waitUntil([&] { return sound->isFinished(); }));
                   sound->drop();
               })
            .level();
    };
    const float full = levelAt(1.0f, 1.0f);
    ASSERT_GT(full, 0.05f);
    struct Case {
        float sound, master, ratio;
    };
    for (const Case c : {Case{0.5f, 1.0f, 0.5f}, Case{1.0f, 0.5f, 0.5f}, Case{1.0f, 2.0f, 2.0f},
                         Case{0.5f, 2.0f, 1.0f}, Case{0.0f, 1.0f, 0.0f}, Case{1.0f, 0.0f, 0.0f}}) {
        SCOPED_TRACE(testing::Message() << "sound " << c.sound << " master " << c.master);
        EXPECT_NEAR(levelAt(c.sound, c.master) / full, c.ratio, 0.08);
    }
}

TEST(OpenALSoundEngine, ThreeDimensionalSoundsPanWithTheListener) {
    const std::string mono = fixture("hum-mono.wav", {{0.4, 0.4}});
    const std::string stereo = fixture("hum-stereo.wav", {{0.4, 0.4}}, 2);
    struct Case {
        const char* what;
        const std::string& file;
        vec3df listener, look, source;
        bool leftLouder;
    };
    const Case cases[] = {
        {"source to the left", mono, {0, 0, 0}, {0, 0, -1}, {-2, 0, 0}, true},
        {"listener turned round", mono, {0, 0, 0}, {0, 0, 1}, {-2, 0, 0}, false},
        {"listener moved past the source", mono, {-4, 0, 0}, {0, 0, -1}, {-2, 0, 0}, false},
        {"stereo file mixed down", stereo, {0, 0, 0}, {0, 0, -1}, {-2, 0, 0}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Recording heard = record([&](ISoundEngine& engine) {
            engine.setListenerPosition(c.listener, c.look);
            ISound* sound = engine.play3D(c.file.c_str(), c.source, false, false, true);
            ASSERT_NE(sound, nullptr);
            EXPECT_TRUE(waitUntil([&] { return sound->isFinished(); }));
            sound->drop();
        });
        const double left = Recording::rms(heard.left), right = Recording::rms(heard.right);
        ASSERT_GT(left + right, 0.01);
        if (c.leftLouder) {
            EXPECT_GT(left, 1.5 * right);
        } else {
            EXPECT_GT(right, 1.5 * left);
        }
    }
}

TEST(OpenALSoundEngine, ManyOneShotSoundsDoNotExhaustTheSources) {
    const std::string file = tone(0.03);
    record([&](ISoundEngine& engine) {
        auto& openal = dynamic_cast<sound::OpenALSoundEngine&>(engine);
        constexpr int kBatches = 6, kPerBatch = 50;
        // Tracked handles that are never dropped, as level scripts keep them.
        std::vector<ISound*> kept;
        for (int batch = 0; batch < kBatches; ++batch) {
            for (int i = 0; i < kPerBatch; ++i) {
                ISound* sound = engine.play2D(file.c_str(), false, false, true);
                ASSERT_NE(sound, nullptr) << "sound " << kept.size();
                kept.push_back(sound);
                // Fire-and-forget sounds free themselves.
                EXPECT_EQ(engine.play3D(file.c_str(), {1, 0, 0}), nullptr);
            }
            ASSERT_TRUE(waitUntil([&] { return openal.activeSoundCount() == 0; }));
        }
        EXPECT_EQ(kept.size(), std::size_t{kBatches * kPerBatch});
        for (ISound* sound : kept) {
            EXPECT_TRUE(sound->isFinished());
            sound->drop();
        }
    });
}

TEST(OpenALSoundEngine, MoreOneShotsThanSourcesCutTheOldestShort) {
    const std::string file = tone(2.0);
    record([&](ISoundEngine& engine) {
        // More at once than OpenAL Soft's 256 sources.
        for (int i = 0; i < 400; ++i) engine.play2D(file.c_str());
        ISound* tracked = engine.play2D(file.c_str(), false, false, true);
        ASSERT_NE(tracked, nullptr);
        EXPECT_FALSE(tracked->isFinished());
        tracked->drop();
    });
}

TEST(OpenALSoundEngine, UnplayableFilesGiveNullAndNameTheFile) {
    const auto dir = workDir() / "bad";
    std::filesystem::create_directories(dir);
    const std::string good = tone(0.3);
    std::ifstream goodIn(good, std::ios::binary);
    const std::string goodBytes((std::istreambuf_iterator<char>(goodIn)), std::istreambuf_iterator<char>());
    struct Case {
        const char* name;
        std::string bytes;  // "-" writes no file
    };
    const Case cases[] = {
        {"missing.wav", "-"},
        {"empty.wav", ""},
        {"garbage.ogg", std::string(4096, '\x5a')},
        {"header-only.wav", goodBytes.substr(0, 44)},
        {"truncated-header.mp3", goodBytes.substr(0, 20)},
        {"subdir.wav", "dir"},
    };
    std::ostringstream logged;
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(logged);
    sound::log()->sinks().push_back(sink);
    record([&](ISoundEngine& engine) {
        for (const Case& c : cases) {
            const auto path = (dir / c.name).string();
            if (c.bytes == "dir") {
                std::filesystem::create_directories(path);
            } else if (c.bytes != "-") {
                std::ofstream(path, std::ios::binary) << c.bytes;
            }
            logged.str("");
            EXPECT_EQ(engine.play2D(path.c_str(), false, false, true), nullptr) << c.name;
            EXPECT_NE(logged.str().find("Unable to play sound file " + path), std::string::npos)
                << c.name << " logged: " << logged.str();
            EXPECT_EQ(engine.play3D(path.c_str(), {0, 0, 0}, true, false, true), nullptr) << c.name;
            EXPECT_EQ(engine.play2D(path.c_str()), nullptr) << c.name;
        }
        EXPECT_EQ(engine.play2D(nullptr, false, false, true), nullptr);
        EXPECT_EQ(engine.play2D("", false, false, true), nullptr);
        // A good file still plays after the failures.
        ISound* sound = engine.play2D(good.c_str(), false, false, true);
        EXPECT_NE(sound, nullptr);
        if (sound) sound->drop();
    });
    auto& sinks = sound::log()->sinks();
    sinks.erase(std::find(sinks.begin(), sinks.end(), sink));
}

TEST(OpenALSoundEngine, DroppedTrackedSoundPlaysOnUntilTheEngineGoes) {
    const std::string file = fixture("long-hum.wav", {{5.0, 0.4}});
    const Recording heard = record([&](ISoundEngine& engine) {
        const std::size_t start = Output::frames();
        ISound* music = engine.play2D(file.c_str(), true, false, true);
        music->drop();
        EXPECT_TRUE(waitForHeard(start, 300ms));
        EXPECT_EQ(dynamic_cast<sound::OpenALSoundEngine&>(engine).activeSoundCount(), 1u);
    });
    EXPECT_GT(heard.peak(), 0.1f);
}

}  // namespace
