#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace sound {

// A sound file decoded whole into 16-bit samples, one or two channels interleaved.
struct SoundFile {
    std::vector<std::int16_t> samples;
    int channels = 0;
    int sampleRate = 0;  // frames per second

    std::size_t frames() const { return channels > 0 ? samples.size() / static_cast<std::size_t>(channels) : 0; }

    // Decodes any format libsndfile reads (WAV, OGG/Vorbis, FLAC, MP3). With
    // mono set, or for more than two channels, the channels are averaged into
    // one. On failure returns false and says why in error.
    static bool load(const std::string& path, bool mono, SoundFile& out, std::string& error);
};

}  // namespace sound
