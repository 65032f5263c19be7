// A sound file through the decoding the sound engine does before it plays one
// (libsndfile, then the game's conversion to 16-bit samples), in stereo and in mono as
// 3D sounds take it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "sound/sound_file.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

volatile std::int32_t sink;

void check(const sound::SoundFile& decoded, bool mono) {
    if (decoded.samples.empty() || decoded.sampleRate <= 0) std::abort();
    if (decoded.channels != 1 && (mono || decoded.channels != 2)) std::abort();
    if (decoded.samples.size() % static_cast<std::size_t>(decoded.channels) != 0) std::abort();
    sink = sink + decoded.samples.front() + decoded.samples.back();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::quietLogs();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = fuzz::writeScratch("sound", data, size);
    for (bool mono : {false, true}) {
        sound::SoundFile decoded;
        std::string error;
        if (sound::SoundFile::load(path, mono, decoded, error))
            check(decoded, mono);
        else if (error.empty())
            std::abort();  // a refusal says why
    }
    return 0;
}
