#pragma once
#include <AL/al.h>

#include "sound/irrklang.h"

namespace sound {

class OpenALSoundEngine;

// One playing sound on one OpenAL source. The engine holds a reference while
// the sound is unfinished; a tracked sound's caller holds another. A finished
// sound has given its source back and ignores further calls.
class OpenALSound final : public irrklang::ISound {
public:
    struct Clip {
        ALuint buffer = 0;
        ALsizei frames = 0;
        ALsizei sampleRate = 0;
    };

    OpenALSound(OpenALSoundEngine& engine, ALuint source, Clip clip, bool is3D, bool looped, bool paused);

    void setIsPaused(bool paused) override;
    bool getIsPaused() override;
    void stop() override;
    void setVolume(irrklang::ik_f32 volume) override;
    irrklang::ik_f32 getVolume() override;
    void setIsLooped(bool looped) override;
    bool isLooped() override;
    void setPosition(irrklang::vec3df position) override;
    bool setPlayPosition(irrklang::ik_u32 positionMs) override;
    bool isFinished() override;

private:
    friend class OpenALSoundEngine;
    ~OpenALSound() override;

    // True while the sound still owns a source and an engine to act on.
    bool live() const { return engine_ != nullptr && source_ != 0; }

    OpenALSoundEngine* engine_;
    ALuint source_;
    Clip clip_;
    bool is3D_;
    bool looped_;
    bool paused_;
    irrklang::ik_f32 volume_ = 1.0f;
};

}  // namespace sound
