/*
 * Builds the engine the game plays through. It opens an OpenAL device unless the silent driver is
 * asked for, falls back to a silent output, and hands whichever output opened to a new
 * OpenALSoundEngine.
 */
#include "sound/irrklang.h"

#include <memory>
#include <string>

#include "sound/openal/openal_output.h"
#include "sound/openal/openal_sound_engine.h"
#include "sound/sound_log.h"
#include "sound/stub/silent_output.h"

namespace irrklang {

ISoundEngine* createIrrKlangDevice(E_SOUND_OUTPUT_DRIVER driver, int /*options*/, const char* deviceID,
                                   const char* /*sdkVersion*/) {
    std::unique_ptr<sound::SoundOutput> output;
    // Both ESOD_AUTO_DETECT and any other value try the device first; only ESOD_NULL goes straight
    // to the silent output.
    if (driver != ESOD_NULL) {
        std::string why;
        output = sound::OpenALOutput::open(deviceID, why);
        if (!output) sound::log()->warn("No sound output ({}): sounds play silently", why);
    }
    if (!output) {
        std::string why;
        output = sound::SilentOutput::open(why);
        if (!output) {
            sound::log()->error("Unable to make a silent sound output: {}", why);
            return nullptr;
        }
    }
    return new sound::OpenALSoundEngine(std::move(output));
}

}  // namespace irrklang
