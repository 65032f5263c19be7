#pragma once
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "sound/sound_output.h"

namespace sound {

// Output for machines without a sound card: an OpenAL loopback device that a
// thread of ours renders in real time and throws away, so sounds still
// advance, loop and finish as they would be heard.
class SilentOutput final : public SoundOutput {
public:
    static constexpr int kSampleRate = 44100;  // frames per second

    // Null when OpenAL has no loopback device; error then says why.
    static std::unique_ptr<SilentOutput> open(std::string& error);
    ~SilentOutput() override;
    const char* name() const override { return "none (silent)"; }

private:
    using RenderFn = void (*)(ALCdevice*, ALCvoid*, ALCsizei);

    SilentOutput() = default;
    void run();

    RenderFn render_ = nullptr;
    std::atomic<bool> running_{false};
    std::thread thread_;
};

}  // namespace sound
