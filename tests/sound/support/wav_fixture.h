#pragma once
// Small sound fixtures and recordings for the sound tests, made with libsndfile.
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace sound_test {

inline constexpr int kRate = 44100;

// A directory of this process's own (ctest runs tests in parallel processes), removed at exit.
inline const std::filesystem::path& scratchDir() {
    struct Dir {
        std::filesystem::path path;
        ~Dir() {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    };
    static const Dir dir{[] {
        auto path = std::filesystem::temp_directory_path() / ("tollvane-sound-test-" + std::to_string(getpid()));
        std::filesystem::create_directories(path);
        return path;
    }()};
    return dir.path;
}

// One stretch of a fixture: a sine tone (amplitude 0 is silence).
struct Segment {
    double seconds;
    double amplitude;
    double hertz = 440.0;
};

// Writes the segments one after another; every channel gets the same signal
// unless rightScale differs from 1.
inline void writeSound(const std::filesystem::path& file, const std::vector<Segment>& segments, int channels = 1,
                       int format = SF_FORMAT_WAV | SF_FORMAT_PCM_16, double rightScale = 1.0) {
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = channels;
    info.format = format;
    SNDFILE* out = sf_open(file.c_str(), SFM_WRITE, &info);
    if (!out) throw std::runtime_error("cannot write fixture " + file.string() + ": " + sf_strerror(nullptr));
    std::vector<float> frames;
    long long n = 0;
    for (const Segment& s : segments) {
        const long long count = std::lround(s.seconds * kRate);
        for (long long i = 0; i < count; ++i, ++n) {
            const float v = static_cast<float>(s.amplitude * std::sin(2.0 * M_PI * s.hertz * n / kRate));
            for (int c = 0; c < channels; ++c) frames.push_back(c == 1 ? static_cast<float>(v * rightScale) : v);
        }
    }
    sf_writef_float(out, frames.data(), static_cast<sf_count_t>(frames.size() / channels));
    sf_close(out);
}

struct Recording {
    std::vector<float> left, right;

    float peak() const {
        float p = 0.0f;
        for (std::size_t i = 0; i < left.size(); ++i) p = std::max({p, std::fabs(left[i]), std::fabs(right[i])});
        return p;
    }
    bool silent() const { return peak() < 1e-3f; }

    static double rms(const std::vector<float>& v) {
        double sum = 0.0;
        for (float x : v) sum += double{x} * x;
        return v.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(v.size()));
    }

    // Loudness of the sounding part: the median of the 10 ms window peaks
    // that are above the noise floor, so fades at the edges do not count.
    float level() const {
        constexpr std::size_t window = kRate / 100;
        std::vector<float> peaks;
        for (std::size_t start = 0; start + window <= left.size(); start += window) {
            float p = 0.0f;
            for (std::size_t i = start; i < start + window; ++i)
                p = std::max({p, std::fabs(left[i]), std::fabs(right[i])});
            if (p > 0.01f) peaks.push_back(p);
        }
        if (peaks.empty()) return 0.0f;
        std::nth_element(peaks.begin(), peaks.begin() + peaks.size() / 2, peaks.end());
        return peaks[peaks.size() / 2];
    }

    // How long something was heard, in seconds (to 5 ms).
    double soundingSeconds() const {
        constexpr std::size_t window = kRate / 200;
        int sounding = 0;
        for (std::size_t start = 0; start + window <= left.size(); start += window) {
            float p = 0.0f;
            for (std::size_t i = start; i < start + window; ++i)
                p = std::max({p, std::fabs(left[i]), std::fabs(right[i])});
            if (p > 0.02f) ++sounding;
        }
        return sounding * 0.005;
    }

    // How often the sound starts after at least 30 ms of silence.
    int onsets() const {
        constexpr std::size_t window = kRate / 200;  // 5 ms
        constexpr int quietWindowsBeforeOnset = 6;
        int count = 0, quiet = quietWindowsBeforeOnset;
        for (std::size_t start = 0; start + window <= left.size(); start += window) {
            float p = 0.0f;
            for (std::size_t i = start; i < start + window; ++i)
                p = std::max({p, std::fabs(left[i]), std::fabs(right[i])});
            if (p > 0.02f) {
                if (quiet >= quietWindowsBeforeOnset) ++count;
                quiet = 0;
            } else {
                ++quiet;
            }
        }
        return count;
    }

    static Recording read(const std::filesystem::path& file) {
        SF_INFO info{};
        SNDFILE* in = sf_open(file.c_str(), SFM_READ, &info);
        if (!in) throw std::runtime_error("cannot read recording " + file.string() + ": " + sf_strerror(nullptr));
        std::vector<float> frames(static_cast<std::size_t>(info.frames * info.channels));
        const sf_count_t got = sf_readf_float(in, frames.data(), info.frames);
        sf_close(in);
        Recording r;
        for (sf_count_t i = 0; i < got; ++i) {
            r.left.push_back(frames[static_cast<std::size_t>(i * info.channels)]);
            r.right.push_back(frames[static_cast<std::size_t>(i * info.channels + (info.channels > 1 ? 1 : 0))]);
        }
        return r;
    }
};

}  // namespace sound_test
