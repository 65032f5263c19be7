/*
 * Implements the irrklang-style engine interface on OpenAL. play2D and play3D both go through
 * play, which gets a decoded buffer from clipFor (cached per path and channel layout), takes a
 * source from acquireSource and sets it up as either placed in the world or fixed at the listener.
 * Each sound in active_ holds one engine reference. finish drops that reference and returns the
 * source to freeSources_. reclaimFinished runs at the start of most public calls, so stopped
 * one-shot sounds are released lazily rather than by a callback. Every method that touches OpenAL
 * first calls makeCurrent, because AL calls act on whichever context is current.
 */
#include "sound/openal/openal_sound_engine.h"

#include <algorithm>
#include <cmath>

#include "sound/sound_file.h"
#include "sound/sound_log.h"

namespace sound {

namespace {
// Distance (world units) within which a 3D sound is heard at full volume;
// beyond it the volume falls off as kMinDistance / distance.
constexpr ALfloat kMinDistance = 1.0f;
// With a rolloff of 1, the clamped inverse model reduces to kMinDistance / distance; at distance 4
// the gain is 1 / (1 + 1 * (4 - 1)) = 0.25.
constexpr ALfloat kRolloff = 1.0f;

// Maps a requested volume to a gain OpenAL accepts: NaN, infinities, zero and negatives all become
// 0, so -0.5 gives 0 and 0.7 stays 0.7; there is no upper clamp.
ALfloat gainOf(irrklang::ik_f32 volume) { return std::isfinite(volume) && volume > 0.0f ? volume : 0.0f; }

bool finite(const irrklang::vec3df& v) { return std::isfinite(v.X) && std::isfinite(v.Y) && std::isfinite(v.Z); }

// Refuses vectors with a squared length at or below 1e-12 (a length of about 1e-6), and ones whose
// square overflows: (1e20, 0, 0) squares to infinity in float and is refused.
bool usableDirection(const irrklang::vec3df& v) {
    const float lengthSquared = v.X * v.X + v.Y * v.Y + v.Z * v.Z;
    return std::isfinite(lengthSquared) && lengthSquared > 1e-12f;
}
}  // namespace

OpenALSoundEngine::OpenALSoundEngine(std::unique_ptr<SoundOutput> output) : output_(std::move(output)) {
    makeCurrent();
    log()->info("Sound output: {}", output_->name());
    alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
    // Looking down -Z with +Y up; the listener's position, velocity, orientation and gain are all
    // set explicitly rather than left to the context.
    const ALfloat orientation[] = {0.0f, 0.0f, -1.0f, 0.0f, 1.0f, 0.0f};
    alListener3f(AL_POSITION, 0.0f, 0.0f, 0.0f);
    alListener3f(AL_VELOCITY, 0.0f, 0.0f, 0.0f);
    alListenerfv(AL_ORIENTATION, orientation);
    alListenerf(AL_GAIN, 1.0f);
}

OpenALSoundEngine::~OpenALSoundEngine() {
    makeCurrent();
    stopAllSounds();
    // Handles that callers still hold outlive the engine as finished sounds.
    for (OpenALSound* sound : live_) sound->engine_ = nullptr;
    live_.clear();
    // finish has already detached every buffer from its source, and sources are deleted before
    // buffers, because OpenAL will not delete a buffer still attached to a source.
    if (!allSources_.empty()) alDeleteSources(static_cast<ALsizei>(allSources_.size()), allSources_.data());
    for (const auto& [path, clip] : clips_) alDeleteBuffers(1, &clip.buffer);
    // Reset last, so the context goes only after every source and buffer in it has been deleted.
    output_.reset();
}

// The stream mode and the effects flag are accepted for the interface and ignored; files are
// always decoded whole by clipFor.
irrklang::ISound* OpenALSoundEngine::play2D(const char* soundFileName, bool playLooped, bool startPaused, bool track,
                                            irrklang::E_STREAM_MODE, bool) {
    return play(soundFileName, false, {}, playLooped, startPaused, track);
}

irrklang::ISound* OpenALSoundEngine::play3D(const char* soundFileName, irrklang::vec3df position, bool playLooped,
                                            bool startPaused, bool track, irrklang::E_STREAM_MODE, bool) {
    return play(soundFileName, true, position, playLooped, startPaused, track);
}

irrklang::ISound* OpenALSoundEngine::play(const char* file, bool is3D, irrklang::vec3df position, bool looped,
                                          bool paused, bool track) {
    makeCurrent();
    // Runs before acquireSource, so sources that have stopped since the last call are back in
    // freeSources_ before a new one is generated.
    reclaimFinished();
    if (file == nullptr || *file == '\0') {
        log()->error("Unable to play a sound: no file name given");
        return nullptr;
    }
    OpenALSound::Clip clip;
    // OpenAL places only mono sources in space: 3D sounds play a mono mix.
    if (!clipFor(file, is3D, clip)) return nullptr;
    const ALuint source = acquireSource();
    // acquireSource returns 0 when it has no source to give.
    if (source == 0) {
        log()->error("Unable to play sound file {}: no free sound source ({} in use)", file, active_.size());
        return nullptr;
    }
    // Every property is set because a reused source keeps whatever the previous sound left, such
    // as looping, gain, relativity or position.
    alSourcei(source, AL_BUFFER, static_cast<ALint>(clip.buffer));
    alSourcei(source, AL_LOOPING, looped ? AL_TRUE : AL_FALSE);
    alSourcef(source, AL_GAIN, 1.0f);
    alSourcef(source, AL_PITCH, 1.0f);
    alSource3f(source, AL_VELOCITY, 0.0f, 0.0f, 0.0f);
    if (is3D) {
        alSourcei(source, AL_SOURCE_RELATIVE, AL_FALSE);
        // OpenAL ignores a non-finite position, which would leave the source's last one.
        if (!finite(position)) position = {};
        alSource3f(source, AL_POSITION, position.X, position.Y, position.Z);
        alSourcef(source, AL_REFERENCE_DISTANCE, kMinDistance);
        alSourcef(source, AL_ROLLOFF_FACTOR, kRolloff);
    } else {
        // At the listener, whatever it does.
        alSourcei(source, AL_SOURCE_RELATIVE, AL_TRUE);
        alSource3f(source, AL_POSITION, 0.0f, 0.0f, 0.0f);
        // A rolloff of 0 turns off distance attenuation, so the gain stays 1 under the clamped
        // inverse model.
        alSourcef(source, AL_ROLLOFF_FACTOR, 0.0f);
    }
    auto* sound = new OpenALSound(*this, source, clip, is3D, looped, paused);
    // active_ owns the reference the sound starts with; finish drops it.
    active_.push_back(sound);
    live_.insert(sound);
    // A sound started paused stays in the initial state, which reclaimFinished does not treat as
    // done, so it keeps its source until it is played or stopped.
    if (!paused) alSourcePlay(source);
    // An untracked sound gets no handle; the engine's reference keeps it alive until its source
    // stops.
    if (!track) return nullptr;
    // Adds the caller's reference, which the caller must drop.
    sound->grab();
    return sound;
}

bool OpenALSoundEngine::clipFor(const std::string& path, bool mono, OpenALSound::Clip& clip) {
    // The suffix keeps stereo and mono decodes of one file apart, e.g. "a.wav" and
    // "a.wav\n(mono)". Failed loads are not cached and are retried on every play.
    const std::string key = mono ? path + "\n(mono)" : path;
    if (auto found = clips_.find(key); found != clips_.end()) {
        clip = found->second;
        return true;
    }
    SoundFile file;
    std::string error;
    if (!SoundFile::load(path, mono, file, error)) {
        log()->error("Unable to play sound file {}: {}", path, error);
        return false;
    }
    // Clears any pending error, so the check below sees only failures from generating and filling
    // this buffer.
    alGetError();
    ALuint buffer = 0;
    alGenBuffers(1, &buffer);
    // SoundFile::load yields only one or two channels, so these two formats cover every result.
    const ALenum format = file.channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16;
    alBufferData(buffer, format, file.samples.data(),
                 static_cast<ALsizei>(file.samples.size() * sizeof(file.samples[0])), file.sampleRate);
    if (const ALenum failure = alGetError(); failure != AL_NO_ERROR) {
        if (buffer != 0) alDeleteBuffers(1, &buffer);
        log()->error("Unable to play sound file {}: OpenAL refused its samples (error 0x{:x})", path, failure);
        return false;
    }
    clip = {buffer, static_cast<ALsizei>(file.frames()), file.sampleRate};
    // Cached buffers stay until the destructor; nothing evicts them.
    clips_.emplace(key, clip);
    return true;
}

ALuint OpenALSoundEngine::acquireSource() {
    if (!freeSources_.empty()) {
        const ALuint source = freeSources_.back();
        freeSources_.pop_back();
        return source;
    }
    alGetError();
    ALuint source = 0;
    alGenSources(1, &source);
    // Newly generated sources are recorded in allSources_ so the destructor can delete them;
    // freeSources_ only receives sources that have been given back.
    if (alGetError() == AL_NO_ERROR) {
        allSources_.push_back(source);
        return source;
    }
    // OpenAL has no more: cut short the oldest one-shot sound that nobody holds
    // a handle to, since a new sound matters more to the player than the tail of an old one.
    for (OpenALSound* sound : active_) {
        // A count of 1 means only the engine holds the sound. active_ is in start order, so the
        // first match is the oldest. finish pushes its source onto freeSources_, so back() is that
        // source, and the loop returns before iterating further.
        if (sound->getReferenceCount() == 1 && !sound->looped_) {
            finish(*sound);
            source = freeSources_.back();
            freeSources_.pop_back();
            return source;
        }
    }
    // Every active sound is either held by a caller or looping.
    return 0;
}

void OpenALSoundEngine::reclaimFinished() {
    // Sounds are collected first because finish erases from active_, which the loop walks.
    std::vector<OpenALSound*> done;
    for (OpenALSound* sound : active_) {
        // If the query fails, the default AL_PLAYING leaves the sound active.
        ALint state = AL_PLAYING;
        alGetSourcei(sound->source_, AL_SOURCE_STATE, &state);
        if (state == AL_STOPPED) done.push_back(sound);
    }
    for (OpenALSound* sound : done) finish(*sound);
}

bool OpenALSoundEngine::checkFinished(OpenALSound& sound) {
    // A zero source marks a sound already finished.
    if (sound.source_ == 0) return true;
    ALint state = AL_PLAYING;
    alGetSourcei(sound.source_, AL_SOURCE_STATE, &state);
    if (state != AL_STOPPED) return false;
    finish(sound);
    return true;
}

void OpenALSoundEngine::finish(OpenALSound& sound) {
    if (sound.source_ != 0) {
        // Stopped before the buffer is detached, since OpenAL rejects changing the buffer of a
        // playing source.
        alSourceStop(sound.source_);
        alSourcei(sound.source_, AL_BUFFER, 0);
        freeSources_.push_back(sound.source_);
        // Zero marks the sound finished, so a later finish or checkFinished skips the source part.
        sound.source_ = 0;
    }
    // The search makes a second finish drop nothing more.
    if (auto it = std::find(active_.begin(), active_.end(), &sound); it != active_.end()) {
        active_.erase(it);
        sound.drop();  // the engine's reference; deletes a fire-and-forget sound
    }
}

void OpenALSoundEngine::setListenerPosition(const irrklang::vec3df& position, const irrklang::vec3df& lookDirection,
                                            const irrklang::vec3df& velocityPerSecond,
                                            const irrklang::vec3df& upVector) {
    makeCurrent();
    reclaimFinished();
    // Both are right-handed: the game's vectors go in unchanged.
    alListener3f(AL_POSITION, position.X, position.Y, position.Z);
    alListener3f(AL_VELOCITY, velocityPerSecond.X, velocityPerSecond.Y, velocityPerSecond.Z);
    // A zero look or up vector has no orientation: keep the last one.
    if (usableDirection(lookDirection) && usableDirection(upVector)) {
        const ALfloat orientation[] = {lookDirection.X, lookDirection.Y, lookDirection.Z,
                                       upVector.X,      upVector.Y,      upVector.Z};
        alListenerfv(AL_ORIENTATION, orientation);
    }
}

void OpenALSoundEngine::setSoundVolume(irrklang::ik_f32 volume) {
    makeCurrent();
    reclaimFinished();
    // The raw value is kept, so getSoundVolume returns exactly what was set: -1 reads back as -1
    // while the listener gain is 0.
    masterVolume_ = volume;
    alListenerf(AL_GAIN, gainOf(volume));
}

irrklang::ik_f32 OpenALSoundEngine::getSoundVolume() { return masterVolume_; }

void OpenALSoundEngine::stopAllSounds() {
    makeCurrent();
    // A copy, because finish erases each sound from active_.
    const std::vector<OpenALSound*> playing = active_;
    for (OpenALSound* sound : playing) finish(*sound);
}

std::size_t OpenALSoundEngine::activeSoundCount() {
    makeCurrent();
    reclaimFinished();
    return active_.size();
}

void OpenALSoundEngine::makeCurrent() const {
    // The context is switched only when another one is current.
    if (alcGetCurrentContext() != output_->context()) alcMakeContextCurrent(output_->context());
}

}  // namespace sound
