#pragma once
#include <memory>

#include "game/script/lua_vectors.h"

namespace irrklang {
class ISound;
}

// The scripts' Sound: a playing, tracked sound. destroy drops the handle, after which
// every method is a script error; a Sound the script never destroys drops it when it is
// collected, at the latest when the level's state closes. Dropping the handle does not
// end the sound: the engine keeps what still plays until it ends, or until the engine goes.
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

    irrklang::ISound* get() const { return sound_.get(); }

private:
    irrklang::ISound& live() const;
    // Copies share the handle; the last one drops it.
    std::shared_ptr<irrklang::ISound> sound_;
};
