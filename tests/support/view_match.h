#pragma once
// Whether two screenshots of a 1280 x 720 game show the same view: the pictures in grey,
// shrunk, and the shift that best lays one on the other. A turn shows as a shift, enemies
// and particles as what is left over.
#include <cmath>
#include <cstddef>
#include <vector>

#include "tests/support/game_process.h"

namespace testing_support {

struct ViewMatch {
    static constexpr int kWidth = 1280, kHeight = 720;
    static constexpr int kShrink = 4;
    // The rows that show the world: below the target bar, above the text box and bars.
    static constexpr int kTop = 80 / kShrink, kBottom = 500 / kShrink;
    static constexpr int kSearch = 24;  // shrunk pixels, about 9 degrees
    // A vertical field of view of 60 degrees over 720 rows: one degree is about 10.9
    // pixels near the middle of the screen.
    static constexpr double kPixelsPerDegree = (kHeight / 2.0) / 0.57735026919 * 0.01745329252;
};

// The screen in grey, shrunk by ViewMatch::kShrink each way.
struct Grey {
    int width = ViewMatch::kWidth / ViewMatch::kShrink, height = ViewMatch::kHeight / ViewMatch::kShrink;
    std::vector<float> v;
    float at(int x, int y) const { return v[static_cast<std::size_t>(y * width + x)]; }
};

inline Grey grey(const Screenshot& s) {
    constexpr int k = ViewMatch::kShrink;
    Grey g;
    g.v.assign(static_cast<std::size_t>(g.width * g.height), 0);
    for (int y = 0; y < ViewMatch::kHeight; ++y)
        for (int x = 0; x < ViewMatch::kWidth; ++x) {
            const auto p = s.at(x, y);
            g.v[static_cast<std::size_t>((y / k) * g.width + x / k)] +=
                static_cast<float>(p[0] + p[1] + p[2]) / (3.0f * k * k);
        }
    return g;
}

// The shift of the picture (shrunk pixels) that best lays the view on the reference,
// and the mean grey difference left at that shift.
struct Offset {
    int dx = 0, dy = 0;
    double difference = 1e9;
};

inline Offset bestOffset(const Grey& reference, const Grey& view) {
    constexpr int s = ViewMatch::kSearch;
    Offset best;
    for (int dy = -s; dy <= s; ++dy)
        for (int dx = -s; dx <= s; ++dx) {
            double sum = 0;
            int n = 0;
            for (int y = ViewMatch::kTop + s; y < ViewMatch::kBottom - s; ++y)
                for (int x = s; x < reference.width - s; ++x) {
                    sum += std::fabs(reference.at(x, y) - view.at(x + dx, y + dy));
                    ++n;
                }
            const double mean = sum / n;
            if (mean < best.difference) best = {dx, dy, mean};
        }
    return best;
}

}  // namespace testing_support
