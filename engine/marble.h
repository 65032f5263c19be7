#pragma once
#include <cstdint>
#include <vector>

#include "engine/math.h"

// Greyish marble from ridged noise, for the launch screen's backdrop.
// Bytes are written sample (i, j) at (i * height + j) * channels, i over the width
// (outer) and j over the height (inner); 3 channels, 4 with alpha.
// Pure computation: safe on any thread.
std::vector<std::uint8_t> generateMarbleTexture(unsigned width, unsigned height, vec4 colour, bool alpha);

// The start-up task: 256 x 256, colour 180/255 grey, no alpha.
std::vector<std::uint8_t> marbleTextureTask();

// The low 8 bits of value truncated toward zero, so values outside 0..255 wrap
// (-105 gives 151). Values beyond the 32-bit range saturate first; NaN gives 0.
std::uint8_t marbleByte(double value);

inline constexpr unsigned kMarbleSize = 256;  // texels per side of "__gen_marble"
