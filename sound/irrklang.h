#pragma once
// The sound engine the game talks to: one engine made by createIrrKlangDevice,
// 2D and 3D sounds, a listener and a master volume. Behind it sit an OpenAL
// back end (sound/openal/) and a silent output for machines without a sound
// card (sound/stub/). Every call comes from the main thread.

namespace irrklang {

using ik_f32 = float;
using ik_u32 = unsigned int;
using ik_s32 = int;

// A position or direction in world units; the game's right-handed axes.
struct vec3df {
    ik_f32 X = 0.0f;
    ik_f32 Y = 0.0f;
    ik_f32 Z = 0.0f;

    constexpr vec3df() = default;
    constexpr vec3df(ik_f32 x, ik_f32 y, ik_f32 z) : X(x), Y(y), Z(z) {}
};

enum E_SOUND_OUTPUT_DRIVER {
    // A sound card when there is one, the silent output otherwise.
    ESOD_AUTO_DETECT = 0,
    // Always the silent output: sounds play in real time but nothing is heard.
    ESOD_NULL = 1,
};

// Engine options are accepted for the callers' sake; the engine always mixes
// on its own thread, so they change nothing.
enum E_SOUND_ENGINE_OPTIONS {
    ESEO_DEFAULT_OPTIONS = 0x3D,
};

// Files are always decoded whole when first played (and kept for later plays),
// so the stream mode changes nothing.
enum E_STREAM_MODE {
    ESM_AUTO_DETECT = 0,
    ESM_STREAMING,
    ESM_NO_STREAMING,
};

inline constexpr const char* IRR_KLANG_VERSION = "1.6.0";

// Intrusive reference count: an object made with one reference is deleted by
// the drop that takes the count to zero.
class IRefCounted {
public:
    void grab() const { ++references_; }
    // Returns true when this drop deleted the object.
    bool drop() const {
        if (--references_ > 0) return false;
        delete this;
        return true;
    }
    int getReferenceCount() const { return references_; }

protected:
    IRefCounted() = default;
    IRefCounted(const IRefCounted&) = delete;
    IRefCounted& operator=(const IRefCounted&) = delete;
    virtual ~IRefCounted() = default;

private:
    mutable int references_ = 1;
};

// A sound that the caller asked to track. The handle stays valid until the
// caller drops it, also after the sound has finished or the engine is gone;
// a finished sound ignores further calls.
class ISound : public IRefCounted {
public:
    // Pausing keeps the place; unpausing continues from it.
    virtual void setIsPaused(bool paused = true) = 0;
    virtual bool getIsPaused() = 0;
    // Ends the sound for good: it is finished afterwards.
    virtual void stop() = 0;
    // 0 is silent, 1 is the file's own loudness.
    virtual void setVolume(ik_f32 volume) = 0;
    virtual ik_f32 getVolume() = 0;
    virtual void setIsLooped(bool looped) = 0;
    virtual bool isLooped() = 0;
    // Only 3D sounds have a position; for a 2D sound this does nothing.
    virtual void setPosition(vec3df position) = 0;
    // In milliseconds from the beginning; false when past the end or finished.
    virtual bool setPlayPosition(ik_u32 positionMs) = 0;
    // True once a non-looped sound has played to its end or was stopped.
    virtual bool isFinished() = 0;
};

class ISoundEngine : public IRefCounted {
public:
    // With track set, returns a handle (one reference, for the caller to drop),
    // or null when the file cannot be played. Without track, returns null and
    // the sound frees itself once finished.
    virtual ISound* play2D(const char* soundFileName, bool playLooped = false, bool startPaused = false,
                           bool track = false, E_STREAM_MODE streamMode = ESM_AUTO_DETECT,
                           bool enableSoundEffects = false) = 0;
    // As play2D, heard from the position relative to the listener.
    virtual ISound* play3D(const char* soundFileName, vec3df position, bool playLooped = false,
                           bool startPaused = false, bool track = false, E_STREAM_MODE streamMode = ESM_AUTO_DETECT,
                           bool enableSoundEffects = false) = 0;

    virtual void setListenerPosition(const vec3df& position, const vec3df& lookDirection,
                                     const vec3df& velocityPerSecond = vec3df(0, 0, 0),
                                     const vec3df& upVector = vec3df(0, 1, 0)) = 0;

    // Master volume, read back as set; 1 is unchanged, values up to 2 amplify.
    virtual void setSoundVolume(ik_f32 volume) = 0;
    virtual ik_f32 getSoundVolume() = 0;
};

// Returns the engine (one reference, for the caller to drop; the last drop ends
// all sound), or null when no output at all can be made.
ISoundEngine* createIrrKlangDevice(E_SOUND_OUTPUT_DRIVER driver = ESOD_AUTO_DETECT,
                                   int options = ESEO_DEFAULT_OPTIONS, const char* deviceID = nullptr,
                                   const char* sdkVersion = IRR_KLANG_VERSION);

}  // namespace irrklang
