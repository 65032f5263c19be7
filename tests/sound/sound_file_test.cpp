/*
 * Tests sound::SoundFile::load against fixtures that sound_test::writeSound puts in the process's
 * scratch directory. Each load takes a path, a flag asking for mono, an output SoundFile and an
 * error string that is filled on failure. The cases check sample rate, length and per-channel
 * peaks for four formats, the error text for missing, empty, directory, garbage and truncated
 * inputs, and the refusal of a FLAC header patched to claim two hours.
 */
#include "sound/sound_file.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/sound/support/wav_fixture.h"

namespace {

// An empty name gives the scratch directory itself, which FailuresSayWhy passes in as the
// directory case.
std::filesystem::path tempFile(const std::string& name) { return sound_test::scratchDir() / name; }

TEST(SoundFile, DecodesEachFormatTheGameShips) {
    struct Case {
        const char* name;
        int format;
        double lengthTolerance;  // s; lossy coders pad
    };
    const Case cases[] = {
        {"pcm.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 0.0},
        {"float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 0.0},
        {"vorbis.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 0.05},
        {"layer3.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 0.1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = tempFile(c.name);
        // Left loud, right silent: shows whether the channels stay apart.
        sound_test::writeSound(path, {{0.5, 0.5}}, 2, c.format, 0.0);
        // The same file is loaded twice, once as stereo and once downmixed, so both results
        // describe identical input.
        sound::SoundFile stereo, mono;
        std::string error;
        ASSERT_TRUE(sound::SoundFile::load(path.string(), false, stereo, error)) << error;
        ASSERT_TRUE(sound::SoundFile::load(path.string(), true, mono, error)) << error;
        EXPECT_EQ(stereo.channels, 2);
        EXPECT_EQ(mono.channels, 1);
        EXPECT_EQ(stereo.sampleRate, sound_test::kRate);
        // 22050 frames at 44100 Hz give exactly 0.5 s; the added 1e-9 lets the zero-tolerance WAV
        // cases survive floating-point rounding.
        EXPECT_NEAR(stereo.frames() / double{sound_test::kRate}, 0.5, c.lengthTolerance + 1e-9);
        EXPECT_EQ(mono.frames(), stereo.frames());

        int leftPeak = 0, rightPeak = 0, monoPeak = 0;
        for (std::size_t f = 0; f < stereo.frames(); ++f) {
            // Stereo samples are interleaved, so frame f has its left sample at 2f and its right
            // sample at 2f+1.
            leftPeak = std::max(leftPeak, std::abs(int{stereo.samples[2 * f]}));
            rightPeak = std::max(rightPeak, std::abs(int{stereo.samples[2 * f + 1]}));
            monoPeak = std::max(monoPeak, std::abs(int{mono.samples[f]}));
        }
        // A tone of amplitude 0.5 peaks near 16384 on a full scale of 32767; the 8% slack absorbs
        // lossy coding.
        EXPECT_NEAR(leftPeak, 0.5 * 32767, 0.08 * 32767);
        EXPECT_LT(rightPeak, 0.05 * 32767);
        // The left peak of 0.5 averaged with the silent right channel gives about 0.25.
        EXPECT_NEAR(monoPeak, 0.25 * 32767, 0.05 * 32767) << "average of the channels";
    }
}

TEST(SoundFile, FailuresSayWhy) {
    const auto empty = tempFile("empty.wav");
    { std::ofstream touch(empty); }
    sound::SoundFile out;
    std::string error;
    EXPECT_FALSE(sound::SoundFile::load(tempFile("missing.wav").string(), false, out, error));
    EXPECT_EQ(error, "No such file or directory");
    EXPECT_FALSE(sound::SoundFile::load(empty.string(), false, out, error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(sound::SoundFile::load(tempFile("").string(), false, out, error));
    EXPECT_EQ(error, "not a regular file (a directory)");
}

// Files that exist but are not whole sound files say they cannot be decoded, never
// that they are missing.
TEST(SoundFile, DamagedFilesSayTheyCannotBeDecoded) {
    const auto mp3 = tempFile("cut.mp3");
    sound_test::writeSound(mp3, {{0.5, 0.5}}, 2, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 0.0);
    const auto whole = std::filesystem::file_size(mp3);
    const auto garbage = tempFile("garbage.mp3");
    std::ofstream(garbage, std::ios::binary) << std::string(4096, '\x5a');
    const std::filesystem::path cuts[] = {tempFile("cut-header.mp3"), tempFile("cut-half.mp3")};
    // 16 bytes leaves only the start of the file, while half the size keeps some whole frames.
    const std::uintmax_t sizes[] = {16, whole / 2};
    for (int i = 0; i < 2; ++i) {
        std::filesystem::copy_file(mp3, cuts[i], std::filesystem::copy_options::overwrite_existing);
        std::filesystem::resize_file(cuts[i], sizes[i]);
    }
    sound::SoundFile out;
    std::string error;
    EXPECT_FALSE(sound::SoundFile::load(garbage.string(), false, out, error));
    EXPECT_EQ(error, "cannot be decoded (not a whole WAV, OGG/Vorbis, FLAC or MP3 file)");
    for (const auto& cut : cuts) {
        SCOPED_TRACE(cut.string());
        error.clear();
        // A cut file may still decode what it holds, so only a failing load has its message
        // checked.
        if (sound::SoundFile::load(cut.string(), false, out, error)) continue;  // what was left still plays
        EXPECT_EQ(error.find("does not exist"), std::string::npos) << error;
        EXPECT_EQ(error.find("regular file"), std::string::npos) << error;
        EXPECT_FALSE(error.empty());
    }
}

}  // namespace

namespace {

// The length is decided from the header, before a sample is read: a FLAC stream whose
// header claims two hours is refused although its frames hold half a second.
TEST(SoundFile, ALengthBeyondTheLimitIsRefusedFromTheHeader) {
    const auto path = tempFile("claims-two-hours.flac");
    sound_test::writeSound(path, {{0.5, 0.5}}, 1, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 0.0);
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    char head[26];
    ASSERT_TRUE(file.read(head, sizeof head));
    ASSERT_EQ(std::string(head, 4), "fLaC");
    // STREAMINFO: its 36-bit total sample count ends the 8 bytes from file offset 18.
    const std::uint64_t claimed = std::uint64_t{2} * 3600 * sound_test::kRate;
    std::uint64_t packed = 0;
    // The 8 bytes are read big-endian into one integer.
    for (int i = 18; i < 26; ++i) packed = packed << 8 | static_cast<unsigned char>(head[i]);
    // The upper 28 bits of header fields are kept and only the low 36 bits are replaced with the
    // claimed count.
    packed = (packed & ~((std::uint64_t{1} << 36) - 1)) | claimed;
    // The bytes are written back big-endian, starting from the last one.
    for (int i = 25; i >= 18; --i, packed >>= 8) head[i] = static_cast<char>(packed & 0xff);
    // The whole 26-byte head is rewritten in place from offset 0, so the rest of the stream is
    // left untouched.
    file.seekp(0);
    ASSERT_TRUE(file.write(head, sizeof head));
    file.close();

    sound::SoundFile out;
    std::string error;
    EXPECT_FALSE(sound::SoundFile::load(path.string(), false, out, error));
    EXPECT_EQ(error, "too long to play");
}

}  // namespace
