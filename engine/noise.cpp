/*
 * Sums the ridged octaves described in the header in one loop, carrying the frequency, the
 * amplitude and the previous octave's weight from each pass to the next.
 */
#include "engine/noise.h"

#include <cmath>

#include <stb_perlin.h>  // stb_perlin_noise3; the implementation lives in libstb

float ridgeNoise3(float x, float y, float z, float lacunarity, float gain, float offset, int octaves,
                  int xWrap, int yWrap, int zWrap) {
    float frequency = 1.0f;
    float amplitude = 0.5f;
    float previous = 1.0f;
    float sum = 0.0f;
    // With octaves at 0 or below the loop never runs and the sum is 0.
    for (int i = 0; i < octaves; ++i) {
        float r = std::fabs(stb_perlin_noise3(x * frequency, y * frequency, z * frequency, xWrap, yWrap, zWrap));
        r = offset - r;
        r = r * r;
        sum += r * amplitude * previous;
        previous = r;
        frequency *= lacunarity;
        amplitude *= gain;
    }
    return sum;
}
