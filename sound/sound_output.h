#pragma once
#include <AL/alc.h>

namespace sound {

// Where the mixed sound goes: an OpenAL device with its context. The engine
// works the same on every output.
class SoundOutput {
public:
    virtual ~SoundOutput() = default;
    ALCdevice* device() const { return device_; }
    ALCcontext* context() const { return context_; }
    // For the log: the device's own name, or what stands in for one.
    virtual const char* name() const = 0;

protected:
    SoundOutput() = default;
    SoundOutput(const SoundOutput&) = delete;
    SoundOutput& operator=(const SoundOutput&) = delete;

    ALCdevice* device_ = nullptr;
    ALCcontext* context_ = nullptr;
};

}  // namespace sound
