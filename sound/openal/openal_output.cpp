/*
 * Opens a system playback device through OpenAL's ALC layer, gives it one context, and releases
 * both when the output is destroyed.
 */
#include "sound/openal/openal_output.h"

namespace sound {

std::unique_ptr<OpenALOutput> OpenALOutput::open(const char* deviceName, std::string& error) {
    std::unique_ptr<OpenALOutput> output(new OpenALOutput);
    output->device_ = alcOpenDevice(deviceName);
    if (!output->device_) {
        error = "no playback device could be opened";
        return nullptr;
    }
    // If this fails, the early return destroys the output, whose destructor closes the device
    // opened just above.
    output->context_ = alcCreateContext(output->device_, nullptr);
    if (!output->context_) {
        error = "the playback device gave no context";
        return nullptr;
    }
    return output;
}

const char* OpenALOutput::name() const {
    const ALCchar* specifier = alcGetString(device_, ALC_DEVICE_SPECIFIER);
    return specifier ? specifier : "an unnamed device";
}

OpenALOutput::~OpenALOutput() {
    if (context_) {
        // A context that is still current is released before it is destroyed.
        if (alcGetCurrentContext() == context_) alcMakeContextCurrent(nullptr);
        alcDestroyContext(context_);
    }
    if (device_) alcCloseDevice(device_);
}

}  // namespace sound
