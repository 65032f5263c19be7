#include "sound/irrklang.h"

#include <filesystem>

namespace irrklang {
namespace {

// Placeholder until the OpenAL back end lands: accepts every call, plays nothing.
class QuietSound final : public ISound {
public:
    void setIsPaused(bool paused) override { paused_ = paused; }
    bool getIsPaused() override { return paused_; }
    void stop() override { finished_ = true; }
    void setVolume(ik_f32 volume) override { volume_ = volume; }
    ik_f32 getVolume() override { return volume_; }
    void setIsLooped(bool looped) override { looped_ = looped; }
    bool isLooped() override { return looped_; }
    void setPosition(vec3df) override {}
    bool setPlayPosition(ik_u32) override { return !finished_; }
    bool isFinished() override { return finished_; }

private:
    bool paused_ = false, looped_ = false, finished_ = false;
    ik_f32 volume_ = 1.0f;
};

class QuietEngine final : public ISoundEngine {
public:
    ISound* play2D(const char* file, bool, bool, bool track, E_STREAM_MODE, bool) override { return make(file, track); }
    ISound* play3D(const char* file, vec3df, bool, bool, bool track, E_STREAM_MODE, bool) override {
        return make(file, track);
    }
    void setListenerPosition(const vec3df&, const vec3df&, const vec3df&, const vec3df&) override {}
    void setSoundVolume(ik_f32 volume) override { volume_ = volume; }
    ik_f32 getSoundVolume() override { return volume_; }
    void stopAllSounds() override {}

private:
    static ISound* make(const char* file, bool track) {
        std::error_code ec;
        if (!track || file == nullptr || !std::filesystem::is_regular_file(file, ec)) return nullptr;
        return new QuietSound;
    }
    ik_f32 volume_ = 1.0f;
};

}  // namespace

ISoundEngine* createIrrKlangDevice(E_SOUND_OUTPUT_DRIVER, int, const char*, const char*) { return new QuietEngine; }

}  // namespace irrklang
