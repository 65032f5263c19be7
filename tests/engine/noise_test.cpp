#include "engine/noise.h"

#include <cmath>

#include <gtest/gtest.h>
#include <stb_perlin.h>

namespace {

constexpr float kLacunarity = 2.0f;
constexpr float kGain = 0.5f;

TEST(RidgeNoise, NoOctavesGiveZero) {
    EXPECT_EQ(ridgeNoise3(0.3f, 0.7f, 1.1f, kLacunarity, kGain, 1.0f, 0, 4, 4, 64), 0.0f);
}

TEST(RidgeNoise, FirstOctaveIsHalfTheSquaredRidgeOfPerlinNoise) {
    for (float x : {-0.4f, 0.13f, 0.77f}) {
        const float n = stb_perlin_noise3(x, 0.25f, 15.296f, 4, 4, 64);
        const float ridge = 0.9f - std::fabs(n);
        EXPECT_FLOAT_EQ(ridgeNoise3(x, 0.25f, 15.296f, kLacunarity, kGain, 0.9f, 1, 4, 4, 64), 0.5f * ridge * ridge);
    }
}

// The installed stb form has no wrap sizes; ours must repeat with the wrap at every
// octave, since each frequency is a power of two times the base.
TEST(RidgeNoise, RepeatsWithItsWrapSizes) {
    for (float x : {-0.45f, 0.1f, 0.33f}) {
        for (float y : {-0.2f, 0.4f}) {
            const float base = ridgeNoise3(x, y, 15.296f, kLacunarity, kGain, 1.0f, 6, 4, 8, 64);
            EXPECT_NEAR(ridgeNoise3(x + 4, y, 15.296f, kLacunarity, kGain, 1.0f, 6, 4, 8, 64), base, 1e-4f);
            EXPECT_NEAR(ridgeNoise3(x, y + 8, 15.296f, kLacunarity, kGain, 1.0f, 6, 4, 8, 64), base, 1e-4f);
        }
    }
}

TEST(RidgeNoise, OctavesAddDetailWithinTheWeightedBound) {
    // Each octave adds at most amplitude * previous <= 0.5^k (offset 1): the sum stays below 1.
    const float one = ridgeNoise3(0.31f, -0.17f, 2.0f, kLacunarity, kGain, 1.0f, 1, 0, 0, 0);
    const float many = ridgeNoise3(0.31f, -0.17f, 2.0f, kLacunarity, kGain, 1.0f, 24, 0, 0, 0);
    EXPECT_GT(many, one);
    EXPECT_LT(many, 1.0f);
}

}  // namespace
