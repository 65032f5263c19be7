// The game's sounds, synthesized: menu click, sword swing, body hit, shield
// clang, an enemy shot, a wind loop for 3D and the launch-screen music.
// Every sound comes from fixed formulas and a seeded noise source, and the
// Ogg stream serial number is fixed, so the bytes are the same on every run.
#include <sndfile.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/resgen/registry.h"

namespace {

constexpr int kRate = 44100;  // frames per second
constexpr double kTau = 6.283185307179586;
// Ogg streams carry a random serial number; ours is fixed for reproducible bytes.
constexpr std::uint32_t kOggSerial = 0x546f6c6cu;

// Mono or interleaved stereo samples in [-1, 1].
struct Sound {
    int channels = 1;
    std::vector<float> samples;

    explicit Sound(double seconds, int channels = 1)
        : channels(channels), samples(static_cast<std::size_t>(std::lround(seconds * kRate)) * channels, 0.0f) {}
    std::size_t frames() const { return samples.size() / channels; }
};

// Deterministic white noise in [-1, 1].
class Noise {
public:
    explicit Noise(std::uint32_t seed) : state_(seed ? seed : 1u) {}
    float next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return static_cast<float>(state_) / 2147483648.0f - 1.0f;
    }

private:
    std::uint32_t state_;
};

// Chamberlin state-variable filter; cutoff in Hz may change every sample.
class StateVariableFilter {
public:
    explicit StateVariableFilter(double resonance) : damping_(1.0 / resonance) {}
    void step(double input, double cutoffHz) {
        const double f = 2.0 * std::sin(M_PI * std::min(cutoffHz, kRate / 6.0) / kRate);
        low_ += f * band_;
        const double high = input - low_ - damping_ * band_;
        band_ += f * high;
    }
    double low() const { return low_; }
    double band() const { return band_; }

private:
    double damping_;
    double low_ = 0.0, band_ = 0.0;
};

void normalize(Sound& sound, float peak) {
    float max = 0.0f;
    for (float s : sound.samples) max = std::max(max, std::fabs(s));
    if (max > 0.0f)
        for (float& s : sound.samples) s *= peak / max;
}

// Short fades so no sound starts or ends on a click.
void fadeEdges(Sound& sound, double fadeInSeconds, double fadeOutSeconds) {
    const std::size_t frames = sound.frames();
    const auto in = static_cast<std::size_t>(fadeInSeconds * kRate);
    const auto out = static_cast<std::size_t>(fadeOutSeconds * kRate);
    for (std::size_t f = 0; f < frames; ++f) {
        double g = 1.0;
        if (f < in) g = static_cast<double>(f) / in;
        if (f + out > frames) g = std::min(g, static_cast<double>(frames - f) / out);
        for (int c = 0; c < sound.channels; ++c) sound.samples[f * sound.channels + c] *= static_cast<float>(g);
    }
}

// Menu button: a bright tick with a short wooden body.
Sound click() {
    Sound s(0.08);
    Noise noise(11);
    StateVariableFilter body(4.0);
    for (std::size_t i = 0; i < s.frames(); ++i) {
        const double t = static_cast<double>(i) / kRate;
        body.step(noise.next() * std::exp(-t / 0.002), 2400.0);
        const double tick = std::sin(kTau * 1750.0 * t) * std::exp(-t / 0.010);
        const double knock = std::sin(kTau * 420.0 * t) * std::exp(-t / 0.018);
        s.samples[i] = static_cast<float>(0.6 * tick + 0.35 * knock + 0.5 * body.band());
    }
    normalize(s, 0.8f);
    fadeEdges(s, 0.0005, 0.01);
    return s;
}

// Sword swing: band-passed noise whose pitch and loudness rise and fall.
Sound whoosh() {
    constexpr double length = 0.42;
    Sound s(length);
    Noise noise(23);
    StateVariableFilter filter(2.5);
    for (std::size_t i = 0; i < s.frames(); ++i) {
        const double x = static_cast<double>(i) / kRate / length;  // 0..1
        const double swell = std::pow(std::sin(M_PI * std::pow(x, 0.7)), 2.0);
        filter.step(noise.next(), 350.0 + 2600.0 * swell);
        s.samples[i] = static_cast<float>(filter.band() * swell);
    }
    normalize(s, 0.75f);
    fadeEdges(s, 0.005, 0.02);
    return s;
}

// Projectile hits the player: a low, falling thump with a dull slap.
Sound thud() {
    Sound s(0.35);
    Noise noise(37);
    StateVariableFilter slap(1.2);
    double phase = 0.0;
    for (std::size_t i = 0; i < s.frames(); ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double hz = 45.0 + 70.0 * std::exp(-t / 0.04);
        phase += kTau * hz / kRate;
        slap.step(noise.next() * std::exp(-t / 0.012), 900.0);
        const double boom = std::sin(phase) * std::exp(-t / 0.09);
        s.samples[i] = static_cast<float>(0.9 * boom + 0.6 * slap.low());
    }
    normalize(s, 0.85f);
    fadeEdges(s, 0.0005, 0.03);
    return s;
}

// Projectile hits the shield: inharmonic metal partials, crushed to 6 bits for a retro edge.
Sound clang() {
    Sound s(0.7);
    struct Partial {
        double hz, amplitude, decaySeconds;
    };
    constexpr std::array<Partial, 6> partials{{{523.0, 1.0, 0.25},
                                               {1187.0, 0.7, 0.18},
                                               {1665.0, 0.5, 0.14},
                                               {2389.0, 0.35, 0.09},
                                               {3111.0, 0.25, 0.06},
                                               {4530.0, 0.2, 0.03}}};
    Noise noise(41);
    for (std::size_t i = 0; i < s.frames(); ++i) {
        const double t = static_cast<double>(i) / kRate;
        double v = 0.4 * noise.next() * std::exp(-t / 0.004);
        for (const Partial& p : partials) v += p.amplitude * std::sin(kTau * p.hz * t) * std::exp(-t / p.decaySeconds);
        s.samples[i] = static_cast<float>(v);
    }
    normalize(s, 1.0f);
    for (float& v : s.samples) v = std::round(v * 32.0f) / 32.0f;
    normalize(s, 0.8f);
    fadeEdges(s, 0.0005, 0.05);
    return s;
}

// An enemy fires: a falling square-wave zap.
Sound zap() {
    constexpr double length = 0.28;
    Sound s(length);
    StateVariableFilter soften(0.8);
    double phase = 0.0;
    for (std::size_t i = 0; i < s.frames(); ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double hz = 180.0 + 1300.0 * std::exp(-t / 0.05);
        phase += hz / kRate;
        const double square = (phase - std::floor(phase)) < 0.5 ? 1.0 : -1.0;
        soften.step(square, 3500.0);
        s.samples[i] = static_cast<float>(soften.low() * std::exp(-t / 0.09));
    }
    normalize(s, 0.7f);
    fadeEdges(s, 0.001, 0.03);
    return s;
}

// Makes a rendering of (length + fade) seconds loop seamlessly over length:
// its tail is cross-faded (equal power) into its head.
Sound loopFromOverhang(const Sound& longer, double length) {
    Sound loop(length, longer.channels);
    const std::size_t frames = loop.frames();
    const std::size_t fade = longer.frames() - frames;
    for (std::size_t f = 0; f < frames; ++f) {
        for (int c = 0; c < loop.channels; ++c) {
            const std::size_t k = f * loop.channels + c;
            float v = longer.samples[k];
            if (f < fade) {
                const double w = static_cast<double>(f) / fade;
                v = static_cast<float>(std::sqrt(w) * v +
                                       std::sqrt(1.0 - w) * longer.samples[(frames + f) * loop.channels + c]);
            }
            loop.samples[k] = v;
        }
    }
    return loop;
}

// Mono wind loop for 3D sources: filtered noise with slow gusts, whose
// modulation repeats exactly over the loop.
Sound wind() {
    constexpr double length = 8.0, fade = 1.0;
    Sound longer(length + fade);
    Noise noise(53);
    StateVariableFilter filter(3.0);
    for (std::size_t i = 0; i < longer.frames(); ++i) {
        const double x = static_cast<double>(i) / kRate / length;  // loops when x passes 1
        const double gust = 0.55 + 0.3 * std::sin(kTau * x) + 0.15 * std::sin(kTau * 3.0 * x + 1.3);
        filter.step(noise.next(), 250.0 + 700.0 * gust);
        longer.samples[i] = static_cast<float>(filter.band() * (0.4 + 0.6 * gust));
    }
    Sound loop = loopFromOverhang(longer, length);
    normalize(loop, 0.6f);
    return loop;
}

// --- Launch-screen music -----------------------------------------------------

constexpr double kBeatSeconds = 60.0 / 92.0;
constexpr int kBeatsPerChord = 8;  // two bars of 4/4

double midiHz(int note) { return 440.0 * std::pow(2.0, (note - 69) / 12.0); }

// The music buffer wraps: a note or echo running past the end continues at
// the start, so the track loops without a seam.
struct LoopBuffer {
    Sound sound;
    explicit LoopBuffer(double seconds) : sound(seconds, 2) {}
    void add(std::size_t frame, float left, float right) {
        const std::size_t f = frame % sound.frames();
        sound.samples[2 * f] += left;
        sound.samples[2 * f + 1] += right;
    }
};

// A plucked string (Karplus-Strong) starting at `start` seconds; pan -1 left .. 1 right.
void pluck(LoopBuffer& out, double start, int note, double amplitude, double pan, std::uint32_t seed) {
    const auto period = static_cast<std::size_t>(std::lround(kRate / midiHz(note)));
    std::vector<double> ring(period);
    Noise noise(seed);
    // Softened excitation: averaged noise gives a rounder, harp-like tone.
    double previous = 0.0;
    for (double& r : ring) {
        const double n = noise.next();
        r = 0.5 * (n + previous);
        previous = n;
    }
    const auto first = static_cast<std::size_t>(std::lround(start * kRate));
    const std::size_t length = static_cast<std::size_t>(2.2 * kRate);
    const float left = static_cast<float>(amplitude * std::sqrt(0.5 * (1.0 - pan)));
    const float right = static_cast<float>(amplitude * std::sqrt(0.5 * (1.0 + pan)));
    for (std::size_t i = 0; i < length; ++i) {
        const std::size_t k = i % period;
        const double v = ring[k];
        ring[k] = 0.996 * 0.5 * (v + ring[(k + 1) % period]);
        const double release = i > length - 2000 ? static_cast<double>(length - i) / 2000.0 : 1.0;
        out.add(first + i, static_cast<float>(left * v * release), static_cast<float>(right * v * release));
    }
}

// A soft pad tone: two slightly detuned voices, one per side, with slow swells.
void pad(LoopBuffer& out, double start, double seconds, int note, double amplitude) {
    constexpr double attack = 0.9, release = 1.2;
    const double hz = midiHz(note);
    const auto first = static_cast<std::size_t>(std::lround(start * kRate));
    const auto count = static_cast<std::size_t>((seconds + release) * kRate);
    for (std::size_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(i) / kRate;
        double env = std::min(1.0, t / attack);
        if (t > seconds) env *= std::max(0.0, 1.0 - (t - seconds) / release);
        const double l = std::sin(kTau * hz * 0.998 * t) + 0.25 * std::sin(kTau * hz * 2.0 * t);
        const double r = std::sin(kTau * hz * 1.002 * t) + 0.25 * std::sin(kTau * hz * 2.0 * t + 0.7);
        out.add(first + i, static_cast<float>(amplitude * env * l), static_cast<float>(amplitude * env * r));
    }
}

// A round bass note: sine and a little octave, struck and decaying.
void bass(LoopBuffer& out, double start, double seconds, int note, double amplitude) {
    const double hz = midiHz(note);
    const auto first = static_cast<std::size_t>(std::lround(start * kRate));
    const auto count = static_cast<std::size_t>(seconds * kRate);
    for (std::size_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double env = std::min(1.0, t / 0.01) * std::exp(-t / 0.9) * std::min(1.0, (seconds - t) / 0.05);
        const double v = std::sin(kTau * hz * t) + 0.3 * std::sin(kTau * 2.0 * hz * t);
        out.add(first + i, static_cast<float>(amplitude * env * v), static_cast<float>(amplitude * env * v));
    }
}

// A ping-pong echo over the whole loop (wrapping, like the notes).
void echo(Sound& music, double delaySeconds, float feedback, int repeats) {
    const Sound dry = music;
    const std::size_t frames = music.frames();
    const auto delay = static_cast<std::size_t>(delaySeconds * kRate);
    float gain = feedback;
    for (int r = 1; r <= repeats; ++r, gain *= feedback) {
        const std::size_t shift = (delay * r) % frames;
        const bool toRight = r % 2 == 1;
        for (std::size_t f = 0; f < frames; ++f) {
            const std::size_t d = (f + shift) % frames;
            const float mono = 0.5f * (dry.samples[2 * f] + dry.samples[2 * f + 1]);
            music.samples[2 * d + (toRight ? 1 : 0)] += gain * mono;
        }
    }
}

// A mellow minor progression, arpeggiated over pads and a bass line: 40 s at 92 bpm.
Sound menuTheme() {
    struct Chord {
        int root;                 // MIDI note of the bass
        std::array<int, 4> tones; // MIDI notes of the arpeggio, low to high
    };
    constexpr std::array<Chord, 8> chords{{
        {45, {57, 60, 64, 69}},  // A minor
        {41, {57, 60, 65, 69}},  // F major
        {48, {55, 60, 64, 67}},  // C major
        {43, {55, 59, 62, 67}},  // G major
        {45, {57, 60, 64, 69}},  // A minor
        {41, {57, 60, 65, 69}},  // F major
        {38, {57, 62, 65, 69}},  // D minor
        {40, {56, 59, 64, 68}},  // E major, leading back to A minor
    }};
    // Arpeggio order over eight eighth notes of a bar (indices into tones, 4 = top octave).
    constexpr std::array<int, 8> pattern{0, 1, 2, 3, 4, 3, 2, 1};
    const double chordSeconds = kBeatsPerChord * kBeatSeconds;
    LoopBuffer out(chords.size() * chordSeconds);

    std::uint32_t seed = 1000;
    for (std::size_t c = 0; c < chords.size(); ++c) {
        const Chord& chord = chords[c];
        const double start = c * chordSeconds;
        for (int t = 1; t < 4; ++t) pad(out, start, chordSeconds, chord.tones[t] - 12, 0.05);
        for (int half = 0; half < kBeatsPerChord / 2; ++half)
            bass(out, start + half * 2 * kBeatSeconds, 2 * kBeatSeconds, chord.root, 0.22);
        for (int eighth = 0; eighth < 2 * kBeatsPerChord; ++eighth) {
            const int step = pattern[eighth % pattern.size()];
            const int note = step == 4 ? chord.tones[0] + 12 : chord.tones[step];
            // The second bar of a chord goes up an octave on its last beat for movement.
            const int lift = (eighth >= 14) ? 12 : 0;
            const double accent = eighth % 4 == 0 ? 0.34 : 0.24;
            const double pan = (eighth % 2 == 0) ? -0.35 : 0.35;
            pluck(out, start + eighth * kBeatSeconds / 2, note + lift, accent, pan, ++seed);
        }
    }
    echo(out.sound, 3 * kBeatSeconds / 2, 0.32f, 3);
    normalize(out.sound, 0.8f);
    return std::move(out.sound);
}

// --- Encoding ------------------------------------------------------------------

// libsndfile writes into memory through its virtual I/O.
struct MemoryFile {
    std::vector<unsigned char> bytes;
    sf_count_t position = 0;

    static sf_count_t length(void* self) { return static_cast<sf_count_t>(as(self).bytes.size()); }
    static sf_count_t seek(sf_count_t offset, int whence, void* self) {
        MemoryFile& m = as(self);
        const sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? m.position : length(self);
        m.position = std::max<sf_count_t>(0, base + offset);
        return m.position;
    }
    static sf_count_t read(void* out, sf_count_t count, void* self) {
        MemoryFile& m = as(self);
        const sf_count_t available = std::max<sf_count_t>(0, length(self) - m.position);
        const sf_count_t n = std::min(count, available);
        if (n > 0) std::memcpy(out, m.bytes.data() + m.position, static_cast<std::size_t>(n));
        m.position += n;
        return n;
    }
    static sf_count_t write(const void* in, sf_count_t count, void* self) {
        MemoryFile& m = as(self);
        const auto end = static_cast<std::size_t>(m.position + count);
        if (end > m.bytes.size()) m.bytes.resize(end);
        std::memcpy(m.bytes.data() + m.position, in, static_cast<std::size_t>(count));
        m.position += count;
        return count;
    }
    static sf_count_t tell(void* self) { return as(self).position; }
    static MemoryFile& as(void* self) { return *static_cast<MemoryFile*>(self); }
};

std::uint32_t oggCrc(const unsigned char* data, std::size_t size) {
    std::uint32_t crc = 0;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= static_cast<std::uint32_t>(data[i]) << 24;
        for (int b = 0; b < 8; ++b) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

// Gives every Ogg page the fixed serial number and its matching checksum.
void fixOggSerial(std::vector<unsigned char>& bytes) {
    std::size_t at = 0;
    while (at + 27 <= bytes.size()) {
        if (std::memcmp(&bytes[at], "OggS", 4) != 0) throw std::runtime_error("Ogg page expected");
        const std::size_t segments = bytes[at + 26];
        std::size_t size = 27 + segments;
        if (at + size > bytes.size()) throw std::runtime_error("truncated Ogg page");
        for (std::size_t s = 0; s < segments; ++s) size += bytes[at + 27 + s];
        if (at + size > bytes.size()) throw std::runtime_error("truncated Ogg page");
        for (int b = 0; b < 4; ++b) {
            bytes[at + 14 + b] = static_cast<unsigned char>(kOggSerial >> (8 * b));
            bytes[at + 22 + b] = 0;
        }
        const std::uint32_t crc = oggCrc(&bytes[at], size);
        for (int b = 0; b < 4; ++b) bytes[at + 22 + b] = static_cast<unsigned char>(crc >> (8 * b));
        at += size;
    }
}

void write(const std::filesystem::path& file, const Sound& sound, int format) {
    MemoryFile memory;
    SF_VIRTUAL_IO io{&MemoryFile::length, &MemoryFile::seek, &MemoryFile::read, &MemoryFile::write, &MemoryFile::tell};
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = sound.channels;
    info.format = format;
    SNDFILE* out = sf_open_virtual(&io, SFM_WRITE, &info, &memory);
    if (!out) throw std::runtime_error("cannot encode " + file.string() + ": " + sf_strerror(nullptr));
    const auto frames = static_cast<sf_count_t>(sound.frames());
    const sf_count_t written = sf_writef_float(out, sound.samples.data(), frames);
    const std::string error = sf_strerror(out);
    sf_close(out);
    if (written != frames) throw std::runtime_error("cannot encode " + file.string() + ": " + error);
    if ((format & SF_FORMAT_TYPEMASK) == SF_FORMAT_OGG) fixOggSerial(memory.bytes);
    resgen::writeIfChanged(file, memory.bytes);
}

constexpr int kWav = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
constexpr int kOgg = SF_FORMAT_OGG | SF_FORMAT_VORBIS;
constexpr int kMp3 = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;

void generateAudio(const std::filesystem::path& root) {
    const auto audio = root / "audio";
    write(audio / "button-50.mp3", click(), kMp3);
    write(audio / "whoosh_weapon_knife_swing.wav", whoosh(), kWav);
    write(audio / "body_hit.wav", thud(), kWav);
    write(audio / "retro_impact_hit_13.wav", clang(), kWav);
    write(audio / "enemy_shot.wav", zap(), kWav);
    write(audio / "ambient_wind.ogg", wind(), kOgg);
    write(audio / "menu_theme.ogg", menuTheme(), kOgg);
}

const resgen::Register kAudio("audio", &generateAudio);

}  // namespace
