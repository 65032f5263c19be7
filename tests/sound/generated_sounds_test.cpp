// The sounds that resgen writes into the resource tree play as the game expects.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "sound/sound_file.h"

namespace {

// Loudness figures are fractions of full 16-bit scale, so a peak of 1.0 is a full-scale sample.
struct Measured {
    double seconds = 0, peak = 0, rms = 0;
};

// Peak and RMS run over every interleaved sample of all channels together; seconds comes from
// frames over the rate, so 22050 frames at 44100 Hz give 0.5 s.
Measured measure(const sound::SoundFile& f) {
    Measured m;
    double sum = 0;
    for (std::int16_t s : f.samples) {
        // Dividing by 32767 maps a sample of 16384 to about 0.5.
        m.peak = std::max(m.peak, std::abs(s) / 32767.0);
        sum += (s / 32767.0) * (s / 32767.0);
    }
    m.seconds = static_cast<double>(f.frames()) / f.sampleRate;
    m.rms = std::sqrt(sum / static_cast<double>(f.samples.size()));
    return m;
}

TEST(GeneratedSounds, EveryNamedSoundDecodesAndIsHeard) {
    struct Case {
        const char* file;
        double minSeconds, maxSeconds;
        int channels;  // 0: either
    };
    const Case cases[] = {
        {"button-50.mp3", 0.02, 0.3, 0},
        {"whoosh_weapon_knife_swing.wav", 0.2, 1.0, 0},
        {"body_hit.wav", 0.1, 1.0, 0},
        {"retro_impact_hit_13.wav", 0.1, 1.5, 0},
        {"enemy_shot.wav", 0.1, 1.0, 0},
        {"ambient_wind.ogg", 2.0, 30.0, 1},  // mono, so 3D sources place it
        {"menu_theme.ogg", 30.0, 300.0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        sound::SoundFile f;
        std::string error;
        // The path is relative, so the test must run from a directory next to the one holding
        // resources/audio.
        ASSERT_TRUE(sound::SoundFile::load(std::string("../resources/audio/") + c.file, false, f, error)) << error;
        if (c.channels) {
            EXPECT_EQ(f.channels, c.channels);
        }
        const Measured m = measure(f);
        EXPECT_GE(m.seconds, c.minSeconds);
        EXPECT_LE(m.seconds, c.maxSeconds);
        // An RMS above 0.03 rules out a file that decodes to near silence; a peak under 0.99 rules
        // out clipping.
        EXPECT_GT(m.rms, 0.03);
        EXPECT_LT(m.peak, 0.99) << "clipped";
    }
}

}  // namespace
