#pragma once

// Ridged multifractal Perlin noise with wrap sizes: the form the marble texture,
// the default particle generator and the scripts' noise table share.
// Each octave samples stb_perlin_noise3 at frequency f (starting at 1, times
// lacunarity per octave) with the same wraps; r = (offset - |noise|)^2 is weighted
// by an amplitude (0.5, times gain per octave) and by the previous octave's r.
// Wraps are stb_perlin's: 0 for none; it masks with wrap - 1, so only powers of two
// up to 256 repeat exactly.
float ridgeNoise3(float x, float y, float z, float lacunarity, float gain, float offset, int octaves,
                  int xWrap, int yWrap, int zWrap);
