#pragma once
#include "game/script/lua_vectors.h"

namespace irrklang {
class ISound;
}

// The scripts' Sound: a playing, tracked sound. Collecting it releases nothing; only
// destroy drops the handle, after which every method is a script error.
struct LuaSound {
    LuaSound() = default;
    // Logs the handle; a null one (the engine could not play the file) throws
    // std::runtime_error("Unable to load Sound!").
    explicit LuaSound(irrklang::ISound* sound);

    void stop();
    void destroy();
    void setVolume(float volume);
    void setPosition(const LuaVec3& position);
    void resume();
    void setLoop(bool loop);

    irrklang::ISound* sound = nullptr;

private:
    irrklang::ISound& live() const;
};
