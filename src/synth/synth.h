#pragma once
// Sound synthesis from nothing but arithmetic: a seeded random source, coloured noise, filters,
// oscillators, struck and plucked bodies and a small reverb, over plain float buffers. The clip
// tool makes every sound clip with it at build time and the game makes its music with it while
// it plays. Everything is deterministic: the same seed gives the same samples.
#include <cstdint>
#include <span>
#include <vector>

namespace Kestrow::Synth {

inline constexpr float kPi = 3.14159265358979f;
inline constexpr float kTau = 6.28318530717959f;

// xorshift128+: small, fast and the same everywhere (no standard distribution is used).
class Rng {
public:
    explicit Rng(uint64_t seed = 1);
    uint64_t Next();
    float Uniform();  // [0, 1)
    float Range(float lo, float hi) { return lo + (hi - lo) * Uniform(); }
    float Bipolar() { return Uniform() * 2.0f - 1.0f; }
    int Int(int lo, int hiInclusive);
    float Gauss();  // mean 0, deviation 1

private:
    uint64_t s0, s1;
};

// Paul Kellet's filter over white noise: -3 dB per octave.
class PinkNoise {
public:
    float Next(Rng& rng);

private:
    float b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0;
};

// Leaky integral of white noise: -6 dB per octave, kept from wandering off.
class BrownNoise {
public:
    float Next(Rng& rng);

private:
    float y = 0.0f;
};

class OnePole {
public:
    void SetLowPass(float cutoffHz, float rate);
    float LowPass(float x) { return y += a * (x - y); }
    float HighPass(float x) { return x - LowPass(x); }
    void Reset(float v = 0.0f) { y = v; }

private:
    float a = 1.0f, y = 0.0f;
};

// Two-pole sections after the audio cookbook; set the shape, then feed samples. Setting again
// between samples (a sweep) keeps the state.
class Biquad {
public:
    void LowPass(float hz, float q, float rate);
    void HighPass(float hz, float q, float rate);
    void BandPass(float hz, float q, float rate);  // 0 dB at the centre
    void Peak(float hz, float q, float gainDb, float rate);
    float Process(float x);
    void Reset() { z1 = z2 = 0.0f; }

private:
    void Set(float b0, float b1, float b2, float a0, float a1, float a2);
    float b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0, z1 = 0, z2 = 0;
};

// A struck mode: a sine at its frequency decaying to -60 dB in `t60` seconds.
struct Mode {
    float hz;
    float gain;
    float t60;
    float phase = 0.0f;
    float attack = 0.0f;  // seconds to rise, for a soft touch
};
// Adds the modes, struck at `at` seconds, into `out`.
void AddModes(std::span<float> out, float rate, std::span<const Mode> modes, float at = 0.0f);

// A plucked string (Karplus-Strong with a fractional delay and a one-zero loss filter).
class PluckedString {
public:
    // brightness 0..1 shapes the pluck's noise; decay is the loop gain (0.99..0.9999).
    void Pluck(float hz, float rate, Rng& rng, float brightness = 0.6f, float decay = 0.996f);
    float Next();
    bool active() const { return !line.empty(); }

private:
    std::vector<float> line;
    size_t at = 0;
    float frac = 0.0f, last = 0.0f, loss = 0.996f;
};

// Stereo reverb: eight damped combs in parallel, then four all-passes per side whose delays
// differ, so the two sides decorrelate.
class Reverb {
public:
    explicit Reverb(float rate = 48000.0f, float roomSize = 0.8f, float damping = 0.4f);
    void Process(float in, float& left, float& right);  // wet only

private:
    struct Comb {
        std::vector<float> line;
        size_t at = 0;
        float store = 0.0f;
    };
    struct AllPass {
        std::vector<float> line;
        size_t at = 0;
    };
    static float RunComb(Comb& c, float x, float feedback, float damp);
    static float RunAllPass(AllPass& a, float x);
    Comb combs[8];
    AllPass passes[2][4];
    float feedback, damp;
};

// Whole-buffer helpers.
float Peak(std::span<const float> x);
float Rms(std::span<const float> x);
void Scale(std::span<float> x, float gain);
void Normalize(std::span<float> x, float peak);  // to that peak; silence stays silence
// Takes out the mean of a short mono sound under a Hann window, so no step is left at its ends.
void RemoveMean(std::span<float> x);
// One pole forward and back (no phase shift), per channel of an interleaved buffer.
void RemoveDc(std::span<float> x, float rate, int channels = 1, float cutoffHz = 20.0f);
void FadeIn(std::span<float> x, int frames);
void FadeOut(std::span<float> x, int frames);
// Frames after the last one above `floor` (with a little to spare) are dropped.
void TrimTail(std::vector<float>& x, int channels, float floor, int keepFrames);
// Makes `frames` frames loop: the `fade` frames after them are cross-faded, with equal power, over
// the start. The buffer must hold frames + fade frames.
std::vector<float> LoopSeam(std::span<const float> x, int channels, int frames, int fade);

// Quantised pitch: equal temperament, A4 = 440 Hz.
float MidiToHz(float note);

}  // namespace Kestrow::Synth
