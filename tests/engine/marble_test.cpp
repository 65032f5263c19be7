/*
 * Checks the byte buffers that generateMarbleTexture and marbleTextureTask produce: buffer size
 * for given dimensions and alpha, the grey and varied task output, the order in which samples are
 * laid out, per-channel colour with a constant alpha, and how marbleByte turns a double into a
 * byte. Each test calls the generators directly and compares bytes, so no state is shared between
 * tests.
 */
#include "engine/marble.h"

#include <algorithm>
#include <set>

#include <gtest/gtest.h>

namespace {

// A mid grey with equal red, green and blue and full alpha, so every colour channel is scaled the
// same way.
constexpr vec4 kGrey{180.0f / 255.0f, 180.0f / 255.0f, 180.0f / 255.0f, 1.0f};

TEST(Marble, OutputSizeFollowsDimensionsAndAlpha) {
    // The task's output is 65536 three-byte pixels; the cases below are width x height x 4 with
    // alpha and x 3 without, so 5 x 3 x 3 = 45.
    EXPECT_EQ(marbleTextureTask().size(), 196608u);
    EXPECT_EQ(generateMarbleTexture(256, 256, kGrey, true).size(), 262144u);
    EXPECT_EQ(generateMarbleTexture(5, 3, kGrey, false).size(), 45u);
    EXPECT_TRUE(generateMarbleTexture(0, 16, kGrey, true).empty());
    EXPECT_TRUE(generateMarbleTexture(16, 0, kGrey, false).empty());
}

TEST(Marble, TaskIsDeterministicGreyAndVaried) {
    const auto first = marbleTextureTask();
    EXPECT_EQ(first, marbleTextureTask());
    std::set<unsigned> tones;
    for (std::size_t p = 0; p < first.size(); p += 3) {
        ASSERT_EQ(first[p], first[p + 1]) << "pixel " << p / 3;
        ASSERT_EQ(first[p], first[p + 2]) << "pixel " << p / 3;
        tones.insert(first[p]);
    }
    // More than 32 distinct tones rules out a flat fill, even though every pixel is grey.
    EXPECT_GT(tones.size(), 32u) << "marble should show veins, not a flat colour";
}

// Sample (i, j) sits at (i * height + j) * channels and depends on i / width and
// j / height only, so a narrower image holds every second column of a wider one.
TEST(Marble, SamplesRunOverTheHeightInsideTheWidth) {
    // Narrow column i matches wide column 2i because i / 2 equals 2i / 4, so only the layout index
    // can make them differ.
    const auto narrow = generateMarbleTexture(2, 4, kGrey, true);
    const auto wide = generateMarbleTexture(4, 4, kGrey, true);
    for (unsigned i = 0; i < 2; ++i)
        for (unsigned j = 0; j < 4; ++j)
            for (unsigned c = 0; c < 4; ++c)
                EXPECT_EQ(narrow[(i * 4 + j) * 4 + c], wide[(2 * i * 4 + j) * 4 + c]) << i << "," << j;
}

TEST(Marble, ChannelsUseTheirOwnColourAndAlphaIsConstant) {
    // Red is given 0 while green and blue keep the grey, so the red byte shows how a zero colour
    // is mapped.
    const auto bytes = generateMarbleTexture(8, 8, {0.0f, kGrey.y, kGrey.z, 0.5f}, true);
    for (std::size_t p = 0; p < bytes.size(); p += 4) {
        EXPECT_EQ(bytes[p], 255) << "red with colour 0 stays white";
        EXPECT_EQ(bytes[p + 3], 127) << "(int)(0.5 * 255)";
    }
}

TEST(Marble, ByteConversionTruncatesAndWraps) {
    struct Case {
        double value;
        int byte;
    } cases[] = {
        {255.0, 255}, {0.0, 0}, {127.9, 127}, {-0.7, 0},      // toward zero
        {-105.0, 151}, {-105.5, 151}, {300.0, 44}, {256.0, 0},  // wrap, not clamp
        {1e12, 255}, {-1e12, 0},                              // saturate to 32 bits first
    };
    for (const Case& c : cases) EXPECT_EQ(marbleByte(c.value), c.byte) << c.value;
}

}  // namespace
