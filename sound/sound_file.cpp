#include "sound/sound_file.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "files/regular_file.h"

namespace sound {

namespace {
// Whole-file decoding: refuse anything longer than about 25 min of 44.1 kHz
// stereo (256 MiB of samples) rather than exhaust memory on a bad header.
constexpr std::size_t kMaxSamples = std::size_t{1} << 27;
constexpr int kMaxChannels = 16;
constexpr int kMaxSampleRate = 384000;
constexpr sf_count_t kChunkFrames = 4096;
constexpr std::size_t kMaxReservedFrames = 60 * 48000;

std::int16_t toPcm16(float v) {
    if (!(v == v)) return 0;  // NaN
    v = v < -1.0f ? -1.0f : (v > 1.0f ? 1.0f : v);
    return static_cast<std::int16_t>(std::lround(v * 32767.0f));
}

struct SndfileCloser {
    void operator()(SNDFILE* f) const { sf_close(f); }
};
}  // namespace

bool SoundFile::load(const std::string& path, bool mono, SoundFile& out, std::string& error) {
    files::RegularFile checked;
    if (!files::RegularFile::open(path, files::kMaxSoundBytes, checked, error)) return false;
    SF_INFO info{};
    // The descriptor stays ours and is closed after the SNDFILE, declared after it.
    std::unique_ptr<SNDFILE, SndfileCloser> file(sf_open_fd(checked.fd(), SFM_READ, &info, SF_FALSE));
    if (!file) {
        // The file is there (checked above); libsndfile's own text may say otherwise.
        error = "cannot be decoded (not a whole WAV, OGG/Vorbis, FLAC or MP3 file)";
        return false;
    }
    if (info.channels < 1 || info.channels > kMaxChannels) {
        error = "unsupported channel count " + std::to_string(info.channels);
        return false;
    }
    if (info.samplerate < 1 || info.samplerate > kMaxSampleRate) {
        error = "unsupported sample rate " + std::to_string(info.samplerate);
        return false;
    }
    const int inChannels = info.channels;
    const int outChannels = (mono || inChannels > 2) ? 1 : inChannels;
    const std::size_t maxFrames = kMaxSamples / static_cast<std::size_t>(inChannels);
    // Decided from the header before a sample is read; SF_COUNT_MAX means the length is
    // not known, and the reading below still stops at the limit.
    if (info.frames != SF_COUNT_MAX && info.frames > static_cast<sf_count_t>(maxFrames)) {
        error = "too long to play";
        return false;
    }

    SoundFile decoded;
    decoded.channels = outChannels;
    decoded.sampleRate = info.samplerate;
    // A header may claim any length: reserve no more than a minute ahead of the data.
    if (info.frames > 0) {
        const auto frames = std::min(static_cast<std::size_t>(info.frames), kMaxReservedFrames);
        decoded.samples.reserve(frames * static_cast<std::size_t>(outChannels));
    }
    std::vector<float> chunk(static_cast<std::size_t>(kChunkFrames * inChannels));
    std::size_t totalFrames = 0;
    // The header's frame count is not trusted (MP3 gives an estimate): read to the end.
    for (;;) {
        const sf_count_t got = sf_readf_float(file.get(), chunk.data(), kChunkFrames);
        if (got <= 0) break;
        totalFrames += static_cast<std::size_t>(got);
        if (totalFrames > maxFrames) {
            error = "too long to play";
            return false;
        }
        // Written through a pointer into room made once per chunk: the unoptimised,
        // instrumented build spent most of a long sound's time in per-sample appends.
        const std::size_t at = decoded.samples.size();
        decoded.samples.resize(at + static_cast<std::size_t>(got) * static_cast<std::size_t>(outChannels));
        std::int16_t* out = decoded.samples.data() + at;
        const float* in = chunk.data();
        const std::size_t values = static_cast<std::size_t>(got) * static_cast<std::size_t>(inChannels);
        if (outChannels == inChannels) {
            for (std::size_t i = 0; i < values; ++i) out[i] = toPcm16(in[i]);
        } else {
            for (std::size_t i = 0; i < values; i += static_cast<std::size_t>(inChannels)) {
                float sum = 0.0f;
                for (int c = 0; c < inChannels; ++c) sum += in[i + static_cast<std::size_t>(c)];
                *out++ = toPcm16(sum / static_cast<float>(inChannels));
            }
        }
    }
    if (sf_error(file.get()) != SF_ERR_NO_ERROR) {
        error = sf_strerror(file.get());
        return false;
    }
    if (decoded.samples.empty()) {
        error = "no samples";
        return false;
    }
    out = std::move(decoded);
    return true;
}

}  // namespace sound
