/*
 * Wraps an irrKlang sound handle for scripts. The constructor takes the handle, and every method
 * goes through live(), so any use after destroy throws. destroy, or the last copy going away,
 * drops the handle.
 */
#include "game/script/lua_sound.h"

#include <stdexcept>

#include "engine/logger.h"
#include "game/script/script_args.h"
#include "sound/irrklang.h"

LuaSound::LuaSound(irrklang::ISound* sound) {
    logging::stdoutColor("console")->info("LuaSound({})", static_cast<const void*>(sound));
    if (!sound) throw std::runtime_error("Unable to load Sound!");
    // The deleter calls drop instead of delete, releasing irrKlang's reference when the last copy
    // of sound_ goes.
    sound_.reset(sound, [](irrklang::ISound* handle) { handle->drop(); });
}

irrklang::ISound& LuaSound::live() const {
    if (!sound_) throw std::runtime_error("Sound used after destroy");
    return *sound_;
}

void LuaSound::stop() {
    live().stop();
}

void LuaSound::destroy() {
    // Called only for its check, so a second destroy throws instead of silently doing nothing.
    live();
    sound_.reset();
}

void LuaSound::setVolume(float volume) {
    script_args::finite("setVolume", "volume", volume);
    live().setVolume(volume);
}

void LuaSound::setPosition(const LuaVec3& position) {
    script_args::finite("setPosition", "position", position);
    live().setPosition({position.x, position.y, position.z});
}

void LuaSound::resume() {
    live().setIsPaused(false);
}

void LuaSound::setLoop(bool loop) {
    live().setIsLooped(loop);
}
