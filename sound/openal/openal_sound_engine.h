#pragma once
#include <AL/al.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "sound/irrklang.h"
#include "sound/openal/openal_sound.h"
#include "sound/sound_output.h"

namespace sound {

// The engine on top of an OpenAL output (a device, or the silent output).
// Decoded files are kept per path for later plays; sources are reused.
class OpenALSoundEngine final : public irrklang::ISoundEngine {
public:
    explicit OpenALSoundEngine(std::unique_ptr<SoundOutput> output);

    irrklang::ISound* play2D(const char* soundFileName, bool playLooped, bool startPaused, bool track,
                             irrklang::E_STREAM_MODE streamMode, bool enableSoundEffects) override;
    irrklang::ISound* play3D(const char* soundFileName, irrklang::vec3df position, bool playLooped, bool startPaused,
                             bool track, irrklang::E_STREAM_MODE streamMode, bool enableSoundEffects) override;
    void setListenerPosition(const irrklang::vec3df& position, const irrklang::vec3df& lookDirection,
                             const irrklang::vec3df& velocityPerSecond, const irrklang::vec3df& upVector) override;
    void setSoundVolume(irrklang::ik_f32 volume) override;
    irrklang::ik_f32 getSoundVolume() override;
    // Stops every sound; tracked handles stay valid but finished.
    void stopAllSounds();

    // Sources handed out to unfinished sounds; after housekeeping.
    std::size_t activeSoundCount();

private:
    friend class OpenALSound;
    ~OpenALSoundEngine() override;

    irrklang::ISound* play(const char* file, bool is3D, irrklang::vec3df position, bool looped, bool paused,
                           bool track);
    bool clipFor(const std::string& path, bool mono, OpenALSound::Clip& clip);
    ALuint acquireSource();
    // Finishes every sound whose source has played to its end.
    void reclaimFinished();
    // Checks one sound's source; finishes it when it has played to its end.
    bool checkFinished(OpenALSound& sound);
    // Stops the sound, gives its source back and drops the engine's reference.
    void finish(OpenALSound& sound);
    void forget(OpenALSound& sound) { live_.erase(&sound); }
    void makeCurrent() const;

    std::unique_ptr<SoundOutput> output_;
    std::unordered_map<std::string, OpenALSound::Clip> clips_;
    std::vector<ALuint> freeSources_;
    std::vector<ALuint> allSources_;
    // Unfinished sounds, each holding one reference for the engine.
    std::vector<OpenALSound*> active_;
    // Every sound object alive, finished or not, so the engine can cut them
    // loose when it goes first.
    std::unordered_set<OpenALSound*> live_;
    irrklang::ik_f32 masterVolume_ = 1.0f;
};

}  // namespace sound
