#pragma once
#include <memory>
#include <string>

#include "sound/sound_output.h"

namespace sound {

// A playback device of the system.
class OpenALOutput final : public SoundOutput {
public:
    // Null when no device can be opened; error then says why.
    // deviceName null is the default device.
    static std::unique_ptr<OpenALOutput> open(const char* deviceName, std::string& error);
    ~OpenALOutput() override;
    const char* name() const override;

private:
    OpenALOutput() = default;
};

}  // namespace sound
