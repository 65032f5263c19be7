/*
 * Each change to a sound first checks that it still owns a source and an engine, then makes the
 * engine's context current before any AL call. Calls that depend on the playing state ask the
 * engine whether the sound has finished. Volume, loop and pause are kept in fields, so the getters
 * answer without OpenAL.
 */
#include "sound/openal/openal_sound.h"

#include <cmath>
#include <cstdint>

#include "sound/openal/openal_sound_engine.h"

namespace sound {

namespace {
// NaN, infinite, zero and negative volumes give gain 0; values above 1 pass unchanged.
ALfloat gainOf(irrklang::ik_f32 volume) { return std::isfinite(volume) && volume > 0.0f ? volume : 0.0f; }
}  // namespace

OpenALSound::OpenALSound(OpenALSoundEngine& engine, ALuint source, Clip clip, bool is3D, bool looped, bool paused)
    : engine_(&engine), source_(source), clip_(clip), is3D_(is3D), looped_(looped), paused_(paused) {}

OpenALSound::~OpenALSound() {
    if (engine_) engine_->forget(*this);
}

void OpenALSound::setIsPaused(bool paused) {
    if (!live()) return;
    engine_->makeCurrent();
    // A sound found finished is left alone, so unpausing cannot start it again.
    if (engine_->checkFinished(*this)) return;
    paused_ = paused;
    ALint state = AL_INITIAL;
    alGetSourcei(source_, AL_SOURCE_STATE, &state);
    if (paused) {
        if (state == AL_PLAYING) alSourcePause(source_);
    } else if (state != AL_PLAYING) {
        // NOTE: alSourcePlay on a playing source starts it over; only (re)start it when it is not playing.
        alSourcePlay(source_);
    }
}

bool OpenALSound::getIsPaused() { return paused_; }

void OpenALSound::stop() {
    if (!live()) return;
    engine_->makeCurrent();
    engine_->finish(*this);
}

void OpenALSound::setVolume(irrklang::ik_f32 volume) {
    // Stored before the live check, so getVolume returns the last value set even on a finished
    // sound.
    volume_ = volume;
    if (!live()) return;
    engine_->makeCurrent();
    alSourcef(source_, AL_GAIN, gainOf(volume));
}

irrklang::ik_f32 OpenALSound::getVolume() { return volume_; }

void OpenALSound::setIsLooped(bool looped) {
    // Unlike the volume, looped_ keeps its value once the sound is finished.
    if (!live()) return;
    looped_ = looped;
    engine_->makeCurrent();
    alSourcei(source_, AL_LOOPING, looped ? AL_TRUE : AL_FALSE);
}

bool OpenALSound::isLooped() { return looped_; }

void OpenALSound::setPosition(irrklang::vec3df position) {
    if (!live() || !is3D_) return;
    engine_->makeCurrent();
    alSource3f(source_, AL_POSITION, position.X, position.Y, position.Z);
}

bool OpenALSound::setPlayPosition(irrklang::ik_u32 positionMs) {
    if (!live()) return false;
    engine_->makeCurrent();
    if (engine_->checkFinished(*this)) return false;
    // 64-bit arithmetic keeps the product from overflowing: 1500 ms at 44100 Hz gives 1500 * 44100
    // / 1000 = 66150.
    const std::uint64_t frame = std::uint64_t{positionMs} * static_cast<std::uint64_t>(clip_.sampleRate) / 1000;
    if (frame >= static_cast<std::uint64_t>(clip_.frames)) return false;
    // Clears any pending error, so the check below sees only this call's result.
    alGetError();
    // Applies at once when playing or paused, at the next start otherwise.
    alSourcei(source_, AL_SAMPLE_OFFSET, static_cast<ALint>(frame));
    return alGetError() == AL_NO_ERROR;
}

bool OpenALSound::isFinished() {
    // A sound without a source or an engine counts as finished.
    if (!live()) return true;
    engine_->makeCurrent();
    return engine_->checkFinished(*this);
}

}  // namespace sound
