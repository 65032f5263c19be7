/*
 * Stands in for the sound engine in tests: it plays nothing and hands back null sounds, but keeps
 * each requested file name in call order, whether every 2D play was plain, the last listener
 * placement with a count of placements, and the last volume set.
 */
#pragma once
#include <string>
#include <vector>

#include "sound/irrklang.h"

// Plays nothing; records the files asked for and the last listener placement.
class RecordingSoundEngine : public irrklang::ISoundEngine {
public:
    irrklang::ISound* play2D(const char* file, bool looped, bool paused, bool track, irrklang::E_STREAM_MODE,
                             bool) override {
        played.emplace_back(file);
        // The flag stays false for the engine's lifetime once any single play2D is looped, paused
        // or tracked.
        plainPlays = plainPlays && !looped && !paused && !track;
        return nullptr;
    }
    irrklang::ISound* play3D(const char* file, irrklang::vec3df, bool, bool, bool, irrklang::E_STREAM_MODE,
                             bool) override {
        // A 3D play records only the file; its position and flags are dropped.
        played.emplace_back(file);
        return nullptr;
    }
    void setListenerPosition(const irrklang::vec3df& position, const irrklang::vec3df& look,
                             const irrklang::vec3df& velocity, const irrklang::vec3df& up) override {
        listener = {position, look, velocity, up};
        ++listenerUpdates;
    }
    void setSoundVolume(irrklang::ik_f32 v) override { volume = v; }
    irrklang::ik_f32 getSoundVolume() override { return volume; }

    struct Listener {
        irrklang::vec3df position, look, velocity, up;
    };
    std::vector<std::string> played;
    bool plainPlays = true;  // every play2D unlooped, unpaused and untracked
    Listener listener;
    int listenerUpdates = 0;
    float volume = 1.0f;
};
