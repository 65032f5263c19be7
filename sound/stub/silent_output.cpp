/*
 * Builds a SoundOutput on OpenAL's ALC_SOFT_loopback extension. open checks for the extension,
 * fetches its two entry points, opens a loopback device with a 16-bit stereo context at
 * kSampleRate and then starts run on a thread. run renders samples and discards them, paced by a
 * steady clock. The destructor stops and joins that thread before destroying the context and
 * closing the device.
 */
#include "sound/stub/silent_output.h"

#include <AL/alext.h>

#include <algorithm>
#include <chrono>

namespace sound {

namespace {
constexpr auto kTick = std::chrono::milliseconds(10);
constexpr ALCsizei kMaxFramesPerRender = 1024;
}  // namespace

std::unique_ptr<SilentOutput> SilentOutput::open(std::string& error) {
    // A null device queries the extension globally, since no device exists yet.
    if (!alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback")) {
        error = "OpenAL has no loopback device";
        return nullptr;
    }
    auto openLoopback =
        reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
    auto render = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
    if (!openLoopback || !render) {
        error = "OpenAL lacks the loopback functions";
        return nullptr;
    }
    // Held in a unique_ptr, so each early return below runs the destructor, which closes only what
    // was opened.
    std::unique_ptr<SilentOutput> output(new SilentOutput);
    output->render_ = render;
    output->device_ = openLoopback(nullptr);
    if (!output->device_) {
        error = "the loopback device could not be opened";
        return nullptr;
    }
    // A loopback context needs its channels, sample type and rate given; the list ends with 0.
    const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_SHORT_SOFT,
                                 ALC_FREQUENCY, kSampleRate, 0};
    output->context_ = alcCreateContext(output->device_, attributes);
    if (!output->context_) {
        error = "the loopback device gave no context";
        return nullptr;
    }
    output->running_ = true;
    output->thread_ = std::thread(&SilentOutput::run, output.get());
    return output;
}

SilentOutput::~SilentOutput() {
    running_ = false;
    if (thread_.joinable()) thread_.join();
    if (context_) {
        if (alcGetCurrentContext() == context_) alcMakeContextCurrent(nullptr);
        alcDestroyContext(context_);
    }
    if (device_) alcCloseDevice(device_);
}

void SilentOutput::run() {
    using Clock = std::chrono::steady_clock;
    std::vector<ALshort> scratch(static_cast<std::size_t>(kMaxFramesPerRender) * 2);
    const auto start = Clock::now();
    long long rendered = 0;
    while (running_) {
        std::this_thread::sleep_for(kTick);
        // Render what the wall clock says is due, so a late wake-up catches up.
        const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
        // For example, 250000 µs elapsed gives 250000 * 44100 / 1000000 = 11025 frames due.
        const long long due = elapsed * kSampleRate / 1000000;
        while (rendered < due && running_) {
            // Capped at kMaxFramesPerRender, because scratch holds that many stereo frames (two
            // shorts each).
            const auto frames = static_cast<ALCsizei>(std::min<long long>(due - rendered, kMaxFramesPerRender));
            render_(device_, scratch.data(), frames);
            rendered += frames;
        }
    }
}

}  // namespace sound
