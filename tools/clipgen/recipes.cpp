/*
 * Turns a clip's recipe word, seed and parameters into finished samples. Synthesise seeds one Rng,
 * finds the recipe in the mono or the loop table, runs it, and then cleans up and levels the
 * result in a different way for each table. Recipes mostly start from a silent buffer and add
 * layers to it: decaying modes, noise bursts, glides or filtered noise. They share the one Rng, so
 * adding, removing or moving a draw changes the sound of what is drawn after it. Parameters are
 * read through Params, and a key the recipe did not ask for fails the clip at the end.
 */
#include "tools/clipgen/recipes.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

#include "synth/synth.h"

namespace Kestrow::ClipGen {

using namespace Kestrow::Synth;

namespace {

constexpr float R = static_cast<float>(kRate);

// A negative length gives an empty buffer. The frame count is truncated before it is multiplied by
// channels, so the result holds whole frames; the zeros matter because the layers are added with
// +=.
std::vector<float> Buffer(float seconds, int channels = 1) {
    return std::vector<float>(static_cast<size_t>(std::max(0.0f, seconds) * R) * static_cast<size_t>(channels), 0.0f);
}

float Seconds(size_t i) { return static_cast<float>(i) / R; }

// A rise and fall over x in 0..1: sin(pi x) to a power, never below zero.
float Arch(float x, float power) { return std::pow(std::max(0.0f, std::sin(kPi * std::clamp(x, 0.0f, 1.0f))), power); }

// A short burst of filtered noise: the contact of a strike.
void AddNoiseBurst(std::vector<float>& out, Rng& rng, float at, float tau, float gain, float lowHz, float highHz) {
    // The filters are local, so a burst starts from rest and carries nothing over from an earlier
    // one. High pass and low pass in series leave the band between lowHz and highHz.
    Biquad hp, lp;
    hp.HighPass(lowHz, 0.7f, R);
    lp.LowPass(highHz, 0.7f, R);
    const size_t start = static_cast<size_t>(at * R);
    // Eight time constants are enough: exp(-8) is about 0.0003, or -70 dB. A tau of 0.0012 s thus
    // runs for 9.6 ms. A start beyond the buffer leaves the loop below with nothing to do.
    const size_t n = std::min(out.size(), start + static_cast<size_t>(tau * 8.0f * R));
    for (size_t i = start; i < n; i++) {
        const float t = Seconds(i - start);
        // Takes one random number per sample written, so a burst cut short by the end of the
        // buffer also shifts the draws that follow.
        out[i] += lp.Process(hp.Process(rng.Bipolar())) * gain * std::exp(-t / tau);
    }
}

// A sine whose frequency moves along f(t), shaped by env(t), from `at` for `len` seconds; its
// last 3 ms taper to nothing, so an envelope that has not died away does not end in a click.
void AddGlide(std::vector<float>& out, float at, float len, const std::function<float(float)>& hz,
              const std::function<float(float)>& env, float gain) {
    const size_t start = static_cast<size_t>(std::max(0.0f, at) * R);
    const size_t n = std::min(out.size(), start + static_cast<size_t>(len * R));
    // The phase is summed step by step because sin(kTau * hz(t) * t) would give the wrong pitch
    // for a moving frequency: with a linear rise it would climb twice as fast as hz says.
    float phase = 0.0f;
    for (size_t i = start; i < n; i++) {
        const float t = Seconds(i - start);
        // The last factor is 1 until 3 ms before the end, 0.5 at 1.5 ms and near 0 at the last
        // sample.
        out[i] += std::sin(phase) * env(t) * gain * std::min(1.0f, (len - t) / 0.003f);
        phase += kTau * hz(t) / R;
        // Keeps the phase small so that float precision holds over long glides. One subtraction is
        // enough as long as hz stays below the sample rate.
        if (phase > kTau) phase -= kTau;
    }
}

// An air bubble's chirp: a sine rising as the bubble shrinks, gone in `len`.
void AddBubble(std::vector<float>& out, float at, float hz, float rise, float len, float gain) {
    // The pitch moves in a straight line from hz to hz * rise: 1000 Hz with a rise of 1.5 is at
    // 1250 Hz halfway through.
    AddGlide(
        out, at, len, [=](float t) { return hz * (1.0f + (rise - 1.0f) * t / len); },
        [=](float t) {
            // The squared sine reaches 1 at a third of the length and the min holds it there,
            // while the exponential falls to exp(-4), about 0.018, at the end. AddGlide's taper
            // removes that remainder.
            const float x = t / len;
            return std::pow(std::sin(kPi * std::min(x * 3.0f, 1.0f) * 0.5f), 2.0f) * std::exp(-4.0f * x);
        },
        gain);
}

// ---- Struck things ----------------------------------------------------------------------------

// Wood: a few modes between 300 and 900 Hz, a low thump and the contact's noise; hollow is a
// box that rings lower and longer, with a cavity mode under it and a duller contact.
std::vector<float> Knock(const Params& p, Rng& rng) {
    // Switches arrive as floats, so anything above 0.5 counts as on. This one is read first
    // because the defaults for f and len depend on it.
    const bool hollow = p.Get("hollow", 0.0f) > 0.5f;
    const float f = p.Get("f", hollow ? 320.0f : 430.0f) * rng.Range(0.97f, 1.03f);
    std::vector<float> out = Buffer(p.Get("len", hollow ? 0.16f : 0.1f));
    std::vector<Mode> modes;
    if (!hollow) {
        // A mode here is frequency, gain and decay time, with the higher ones dying sooner. The
        // random ratios sit in braces, which C++ evaluates left to right, so a seed always gives
        // the same set.
        modes = {{f, 1.0f, 0.075f},
                 {f * rng.Range(1.49f, 1.56f), 0.5f, 0.05f},
                 {f * rng.Range(2.1f, 2.3f), 0.28f, 0.035f},
                 {f * 0.36f, 0.3f, 0.04f}};
    } else {
        modes = {{f, 1.0f, 0.12f},
                 {f * rng.Range(1.3f, 1.36f), 0.55f, 0.09f},
                 {f * 0.52f, 0.55f, 0.15f},
                 {f * rng.Range(1.95f, 2.05f), 0.18f, 0.045f}};
    }
    AddModes(out, R, modes);
    AddNoiseBurst(out, rng, 0.0f, hollow ? 0.0012f : 0.0008f, hollow ? 0.5f : 0.7f, hollow ? 300.0f : 900.0f,
                  hollow ? 1600.0f : 4200.0f);
    if (hollow) {
        // The box's air: the contact's noise through a narrow band at the cavity.
        Biquad cavity;
        // Tuned below the main mode: 320 Hz puts the cavity at 240 Hz.
        cavity.BandPass(f * 0.75f, 6.0f, R);
        // The burst gets its own buffer so that the cavity filter hears the contact noise and not
        // the modes already in out. The noise lasts 32 ms; the zeros after it let the filter ring
        // on.
        std::vector<float> air = Buffer(0.15f);
        AddNoiseBurst(air, rng, 0.0f, 0.004f, 1.0f, 80.0f, 4000.0f);
        // Both sizes are tested because len can make out shorter or longer than the 0.15 s of air.
        for (size_t i = 0; i < air.size() && i < out.size(); i++) out[i] += cavity.Process(air[i]) * 0.9f;
    }
    return out;
}

// The crisp second layer of a click: a small high mode and a click of noise.
std::vector<float> Tick(const Params& p, Rng& rng) {
    const float f = p.Get("f", 3000.0f) * rng.Range(0.95f, 1.05f);
    const bool dull = p.Get("dull", 0.0f) > 0.5f;
    std::vector<float> out = Buffer(p.Get("len", 0.045f));
    // Dull lets the main mode ring a little longer, while the burst below becomes weaker and moves
    // to a lower band, which takes the edge off.
    const Mode modes[] = {{f, 1.0f, dull ? 0.03f : 0.02f}, {f * rng.Range(1.42f, 1.52f), 0.35f, 0.012f}};
    AddModes(out, R, modes);
    AddNoiseBurst(out, rng, 0.0f, 0.0005f, dull ? 0.35f : 0.6f, dull ? 1200.0f : 3500.0f, dull ? 5000.0f : 12000.0f);
    return out;
}

// A clay roof tile set down: a short muffled "tok".
std::vector<float> Tile(const Params& p, Rng& rng) {
    const float f = p.Get("f", 760.0f) * rng.Range(0.96f, 1.04f);
    std::vector<float> out = Buffer(p.Get("len", 0.09f));
    // The third mode lies under the main one, at about 464 Hz for 760 Hz, and gives the tile its
    // body.
    const Mode modes[] = {{f, 1.0f, 0.04f}, {f * rng.Range(2.2f, 2.45f), 0.35f, 0.02f}, {f * 0.61f, 0.3f, 0.035f}};
    AddModes(out, R, modes);
    AddNoiseBurst(out, rng, 0.0f, 0.0012f, 0.45f, 200.0f, 2800.0f);
    return out;
}

// Metal bar partials 1 : 2.76 : 5.40 : 8.93, a bright ping that rings out.
std::vector<float> Bell(const Params& p, Rng& rng) {
    // Unlike in Knock or Tile, f gets no random shift, so bells given different notes stay in tune
    // with each other; the seed only changes the noise of the strike.
    const float f = p.Get("f", 1046.5f);
    const float ring = p.Get("ring", 0.9f);
    std::vector<float> out = Buffer(p.Get("len", 1.3f));
    // The decays scale with ring, 0.9 giving 0.9, 0.405, 0.198 and 0.09 s, but len does not follow
    // it. A much longer ring needs a longer len too, or the end of the buffer cuts it off.
    const Mode modes[] = {{f, 1.0f, ring},
                          {f * 2.76f, 0.45f, ring * 0.45f},
                          {f * 5.40f, 0.2f, ring * 0.22f},
                          {f * 8.93f, 0.08f, ring * 0.1f}};
    AddModes(out, R, modes);
    AddNoiseBurst(out, rng, 0.0f, 0.0006f, 0.25f, 3000.0f, 12000.0f);
    return out;
}

// A cast bell: hum, prime, minor-third tierce, quint, nominal and the upper partials, each one a
// slowly beating pair.
std::vector<float> Church(const Params& p, Rng& rng) {
    const float f = p.Get("f", 392.0f);
    const float ring = p.Get("ring", 1.0f);
    std::vector<float> out = Buffer(p.Get("len", 3.2f));
    struct Partial {
        float ratio, gain, t60;
    };
    // Ratios are relative to f, which is the prime: 392 Hz puts the hum at 196 Hz and the tierce
    // at about 466 Hz. The low partials last longest, so the bell darkens as it fades.
    const Partial partials[] = {{0.5f, 0.45f, 3.6f},  {1.0f, 0.75f, 2.8f}, {1.19f, 0.55f, 2.3f}, {1.5f, 0.25f, 1.8f},
                                {2.0f, 0.6f, 1.6f},   {2.52f, 0.2f, 1.1f}, {2.66f, 0.28f, 1.0f}, {3.01f, 0.16f, 0.9f},
                                {4.16f, 0.12f, 0.6f}, {5.43f, 0.07f, 0.4f}};
    std::vector<Mode> modes;
    for (const Partial& q : partials) {
        const float hz = f * q.ratio * rng.Range(0.998f, 1.002f);
        // The two halves of a pair lie beat Hz apart and so swell together once every 1 / beat
        // seconds, 4 s for 0.25 Hz. Each carries half the gain, so together they reach the
        // partial's own gain.
        const float beat = rng.Range(0.15f, 0.5f);
        modes.push_back({hz - beat * 0.5f, q.gain * 0.5f, q.t60 * ring, 0.0f});
        modes.push_back({hz + beat * 0.5f, q.gain * 0.5f, q.t60 * ring, rng.Range(0.0f, 0.6f)});
    }
    AddModes(out, R, modes);
    AddNoiseBurst(out, rng, 0.0f, 0.002f, 0.3f, 800.0f, 5000.0f);
    return out;
}

// A wooden bar: marimba partials 1 : 3.93 : 9.2 and a soft mallet.
std::vector<float> Mallet(const Params& p, Rng& rng) {
    const float f = p.Get("f", 523.25f);
    const float t60 = p.Get("ring", 0.35f);
    // The default length follows the ring, 0.35 s giving 0.45 s, so a longer ring is not cut off
    // unless len is set by hand.
    std::vector<float> out = Buffer(p.Get("len", t60 + 0.1f));
    const Mode modes[] = {{f, 1.0f, t60}, {f * 3.93f, 0.3f, t60 * 0.3f}, {f * 9.2f, 0.06f, t60 * 0.1f}};
    AddModes(out, R, modes);
    AddNoiseBurst(out, rng, 0.0f, 0.0007f, 0.15f, 500.0f, 4000.0f);
    return out;
}

// ---- Water -------------------------------------------------------------------------------------

// Into the sea: a falling band of noise, the low plunge, spray, and bubbles rising after.
std::vector<float> Splash(const Params& p, Rng& rng) {
    const float len = p.Get("len", 0.75f);
    // Size lengthens the body's decay and strengthens the plunge, and lowers the bubbles by its
    // square root: size 4 halves their pitch. It has to be above zero, since it is a divisor.
    const float size = p.Get("size", 1.0f);
    std::vector<float> out = Buffer(len);
    Biquad body, plunge, spray;
    plunge.LowPass(380.0f, 0.7f, R);
    spray.HighPass(4000.0f, 0.7f, R);
    for (size_t i = 0; i < out.size(); i++) {
        const float t = Seconds(i);
        // The centre falls from 3700 Hz towards 500 Hz and is near 1680 Hz after 0.16 s. Setting
        // the filter every 16 samples saves work on a band that moves slowly; i = 0 is among them,
        // so the filter is set before its first use.
        if (i % 16 == 0) body.BandPass(500.0f + 3200.0f * std::exp(-t / 0.16f), 0.75f, R);
        const float attack = 1.0f - std::exp(-t / 0.004f);
        // Body, plunge and spray draw their own noise, so the layers do not rise and fall in step.
        const float w = rng.Bipolar();
        out[i] += body.Process(w) * attack * std::exp(-t / (0.13f * size)) * 1.2f;
        out[i] += plunge.Process(rng.Bipolar()) * attack * std::exp(-t / 0.05f) * 0.9f * size;
        // Two stages of spray: a burst that dies with a 50 ms time constant, then from 80 ms a
        // fainter fall of droplets that fades more slowly.
        const float trickle =
            0.25f * std::exp(-t / 0.05f) + (t > 0.08f ? 0.06f * std::exp(-(t - 0.08f) / 0.18f) : 0.0f);
        out[i] += spray.Process(rng.Bipolar()) * trickle;
    }
    const int bubbles = rng.Int(5, 9);
    for (int b = 0; b < bubbles; b++) {
        // The power pushes bubbles towards the start: a draw of 0.5 becomes 0.38. With len at 0.75
        // the latest starts at 0.48 s, where the factor 1 - at / len leaves 0.36 of its gain.
        const float at = 0.03f + std::pow(rng.Uniform(), 1.4f) * (len * 0.6f);
        AddBubble(out, at, rng.Range(420.0f, 1300.0f) / std::sqrt(size), rng.Range(1.3f, 2.2f), rng.Range(0.03f, 0.07f),
                  rng.Range(0.1f, 0.3f) * (1.0f - at / len));
    }
    return out;
}

// Small things dropping into water: a scatter of drops, each a tiny splash and a bubble.
std::vector<float> Drops(const Params& p, Rng& rng) {
    const float len = p.Get("len", 0.4f);
    std::vector<float> out = Buffer(len);
    const int count = rng.Int(static_cast<int>(p.Get("min", 5.0f)), static_cast<int>(p.Get("max", 9.0f)));
    for (int k = 0; k < count; k++) {
        // Stopping 80 ms short of the end leaves room for the last drop, whose bubble is over
        // within 30 ms. Len has to be above 0.08 s so that at is not negative, as AddNoiseBurst,
        // unlike AddGlide, does not clamp it.
        const float at = std::pow(rng.Uniform(), 1.3f) * (len - 0.08f);
        const float g = rng.Range(0.4f, 1.0f) * (1.0f - 0.6f * at / len);
        AddNoiseBurst(out, rng, at, 0.0015f, 0.25f * g, 2500.0f, 11000.0f);
        // Starts 2 ms after the noise, so the surface is heard to break before the bubble sounds.
        AddBubble(out, at + 0.002f, rng.Range(900.0f, 2400.0f), rng.Range(1.4f, 1.9f), rng.Range(0.012f, 0.028f), g);
    }
    return out;
}

// ---- Props -------------------------------------------------------------------------------------

// A cork-like pop: a sine that drops in pitch under a click.
std::vector<float> Pop(const Params& p, Rng& rng) {
    const float f = p.Get("f", 700.0f) * rng.Range(0.93f, 1.07f);
    std::vector<float> out = Buffer(p.Get("len", 0.13f));
    // The factor falls from 1.45 to 0.55 with a 12 ms time constant, so 700 Hz starts at 1015 Hz
    // and settles at 385 Hz.
    AddGlide(
        out, 0.0f, 0.13f, [=](float t) { return f * (0.55f + 0.9f * std::exp(-t / 0.012f)); },
        [](float t) { return (1.0f - std::exp(-t / 0.0015f)) * std::exp(-t / 0.03f); }, 1.0f);
    // The same curve an octave up, quiet and much shorter, so it colours the start and leaves the
    // tail a plain sine.
    AddGlide(
        out, 0.0f, 0.06f, [=](float t) { return 2.0f * f * (0.55f + 0.9f * std::exp(-t / 0.012f)); },
        [](float t) { return (1.0f - std::exp(-t / 0.0015f)) * std::exp(-t / 0.012f); }, 0.15f);
    AddNoiseBurst(out, rng, 0.0f, 0.0006f, 0.3f, 1800.0f, 9000.0f);
    return out;
}

// Leaves: a swell of tiny bright grains over a breath of noise.
std::vector<float> Rustle(const Params& p, Rng& rng) {
    const float len = p.Get("len", 0.45f);
    std::vector<float> out = Buffer(len);
    Biquad bed;
    bed.BandPass(3800.0f, 0.6f, R);
    for (size_t i = 0; i < out.size(); i++) {
        const float x = Seconds(i) / len;
        out[i] += bed.Process(rng.Bipolar()) * Arch(x, 1.5f) * 0.12f;
    }
    const int grains = rng.Int(150, 240);
    for (int g = 0; g < grains; g++) {
        // The mean of three draws bunches around 0.5, so the grains are densest in the middle,
        // where the bed of noise is loudest too.
        const float u = (rng.Uniform() + rng.Uniform() + rng.Uniform()) / 3.0f;
        // The latest grain starts 20 ms before the end and lasts 10 ms at most, so no grain is cut
        // off.
        const float at = 0.01f + u * (len - 0.03f);
        const float dur = rng.Range(0.003f, 0.01f);
        Biquad bp;
        bp.BandPass(rng.Range(2400.0f, 7000.0f), 2.0f, R);
        const float gain = rng.Range(0.15f, 0.45f);
        const size_t start = static_cast<size_t>(at * R), n = static_cast<size_t>(dur * R);
        for (size_t i = 0; i < n && start + i < out.size(); i++) {
            // Squared below, this window starts and ends at zero with no slope, which keeps a
            // grain a few milliseconds long from clicking.
            const float w = std::sin(kPi * static_cast<float>(i) / static_cast<float>(n));
            out[start + i] += bp.Process(rng.Bipolar()) * w * w * gain;
        }
    }
    return out;
}

// Glass: a small pane tapped, thin inharmonic modes high up and a hard click.
std::vector<float> Glass(const Params& p, Rng& rng) {
    const float f = p.Get("f", 2600.0f) * rng.Range(0.95f, 1.05f);
    std::vector<float> out = Buffer(p.Get("len", 0.45f));
    const Mode modes[] = {{f, 1.0f, 0.35f},
                          {f * rng.Range(1.57f, 1.62f), 0.55f, 0.25f},
                          {f * rng.Range(2.3f, 2.42f), 0.35f, 0.16f},
                          {f * rng.Range(3.5f, 3.7f), 0.18f, 0.08f}};
    AddModes(out, R, modes);
    AddNoiseBurst(out, rng, 0.0f, 0.0004f, 0.35f, 4000.0f, 14000.0f);
    // A second, lighter touch as the pane settles.
    const Mode again[] = {{f * 1.01f, 0.3f, 0.2f}, {f * 1.6f, 0.2f, 0.12f}};
    // The last argument delays these modes by 50 to 80 ms. They are slightly sharp of the first
    // touch, weaker and shorter, and have no noise of their own.
    AddModes(out, R, again, rng.Range(0.05f, 0.08f));
    return out;
}

// A propeller spinning up: blade passes modulating a band of air and a soft buzz.
std::vector<float> Whirr(const Params& p, Rng& rng) {
    const float len = p.Get("len", 1.0f);
    const float top = p.Get("rate", 20.0f) * rng.Range(0.92f, 1.08f);
    const float blades = 3.0f;
    std::vector<float> out = Buffer(len);
    Biquad air;
    air.BandPass(p.Get("f", 650.0f), 0.9f, R);
    OnePole buzzSmooth;
    buzzSmooth.SetLowPass(900.0f, R);
    float spin = 0.0f, tone = 0.0f;
    for (size_t i = 0; i < out.size(); i++) {
        const float t = Seconds(i);
        // The speed climbs from 45 % of top to nearly all of it: 20 turns per second starts at 9,
        // so with three blades the passes go from 27 to 60 per second.
        const float rate = top * (0.45f + 0.55f * (1.0f - std::exp(-t / 0.18f)));
        spin += kTau * rate * blades / R;
        // The buzz runs at twice the pass rate and from the same speed, so the two stay locked
        // while the propeller spins up.
        tone += kTau * rate * blades * 2.0f / R;
        if (spin > kTau) spin -= kTau;
        // Taking off a whole turn is inaudible even in the harmonics below, because they multiply
        // tone by whole numbers.
        if (tone > kTau) tone -= kTau;
        // Cubing narrows the raised cosine into a pulse: 1 at the pass, 0.125 a quarter turn of
        // phase away and 0 opposite.
        const float pass = std::pow(0.5f + 0.5f * std::cos(spin), 3.0f);
        float buzz = 0.0f;
        for (int k = 1; k <= 5; k++) buzz += std::sin(tone * static_cast<float>(k)) / static_cast<float>(k);
        // Fades in over 120 ms and out over the last 450 ms. If len is under 0.57 s the two
        // overlap and multiply, so full level is never reached.
        const float env = std::min(1.0f, t / 0.12f) * (t > len - 0.45f ? std::max(0.0f, (len - t) / 0.45f) : 1.0f);
        // The air keeps 0.3 of its level between passes, while the buzz drops out there.
        out[i] =
            (air.Process(rng.Bipolar()) * (0.3f + 0.7f * pass) * 1.1f + buzzSmooth.LowPass(buzz) * 0.12f * pass) * env;
    }
    return out;
}

// A taut wire with flags creaking: slow, uneven stick-slip pulses through the wire's resonances,
// with a soft twang of the wire under them.
std::vector<float> Creak(const Params& p, Rng& rng) {
    const float len = p.Get("len", 0.75f);
    const float r0 = p.Get("rate", 32.0f) * rng.Range(0.9f, 1.1f);
    std::vector<float> out = Buffer(len);
    const float base = p.Get("f", 640.0f) * rng.Range(0.95f, 1.05f);
    Biquad res[4];
    const float ratios[4] = {1.0f, 1.93f, 2.87f, 4.4f};
    const float gains[4] = {1.0f, 0.6f, 0.3f, 0.15f};
    // Narrow bands ring on after a single pulse, so these four filters make the creak's tone and
    // the pulses only set them off.
    for (int k = 0; k < 4; k++) res[k].BandPass(base * ratios[k], 22.0f, R);
    float next = 0.01f;
    for (size_t i = 0; i < out.size(); i++) {
        const float t = Seconds(i);
        float x = 0.0f;
        // A slip is one non-zero sample. At the default rate of 32 the pulses come 19 to 48 times
        // a second before the random spread, fastest in the middle.
        if (t >= next) {
            // The rate rises and falls with the pull on the wire, each slip a little off.
            const float rate = r0 * (0.6f + 0.9f * Arch(t / len, 1.0f)) * rng.Range(0.75f, 1.25f);
            next = t + 1.0f / rate;
            x = rng.Range(0.4f, 1.0f);
        }
        float y = 0.0f;
        // The filters have to run on the silent samples too, since the ringing between pulses is
        // their output for x = 0.
        for (int k = 0; k < 4; k++) y += res[k].Process(x) * gains[k];
        out[i] = y * Arch(t / len, 0.5f) * 4.0f;
    }
    PluckedString wire;
    wire.Pluck(p.Get("twang", 230.0f) * rng.Range(0.95f, 1.05f), R, rng, 0.12f, 0.998f);
    OnePole dull;
    dull.SetLowPass(1800.0f, R);
    for (size_t i = 0; i < out.size(); i++) {
        const float t = Seconds(i);
        // The string enters over about 10 ms, so its pluck is not heard as a separate attack, and
        // fades well before a default-length creak is over.
        out[i] += dull.LowPass(wire.Next()) * 0.18f * (1.0f - std::exp(-t / 0.01f)) * std::exp(-t / 0.3f);
    }
    return out;
}

// ---- Birds -------------------------------------------------------------------------------------

// A small bird: syllables gliding up and down with a fast vibrato.
std::vector<float> Chirp(const Params& p, Rng& rng) {
    const int syllables = rng.Int(static_cast<int>(p.Get("min", 2.0f)), static_cast<int>(p.Get("max", 3.0f)));
    const float pitch = p.Get("pitch", 1.0f);
    // Sized for the default of up to three syllables, the last of which ends by 0.415 s. With a
    // higher max, whatever runs past 0.5 s is dropped by AddGlide.
    std::vector<float> out = Buffer(0.5f);
    float at = 0.005f;
    for (int s = 0; s < syllables; s++) {
        const float dur = rng.Range(0.05f, 0.09f);
        const float f0 = rng.Range(2800.0f, 3600.0f) * pitch, f1 = rng.Range(4300.0f, 5600.0f) * pitch,
                    f2 = rng.Range(2600.0f, 3400.0f) * pitch;
        const float vib = rng.Range(45.0f, 70.0f), depth = rng.Range(100.0f, 220.0f);
        const float gain = rng.Range(0.7f, 1.0f);
        auto hz = [=](float t) {
            const float x = t / dur;
            // A quadratic curve that starts at f0, ends at f2 and is pulled towards f1 without
            // reaching it: 3200, 5000 and 3000 Hz give 4050 Hz in the middle.
            const float glide = (1 - x) * (1 - x) * f0 + 2 * x * (1 - x) * f1 + x * x * f2;
            return glide + depth * std::sin(kTau * vib * t);
        };
        auto env = [=](float t) {
            const float s2 = std::sin(kPi * t / dur);
            return s2 * s2;
        };
        // The second glide doubles hz(t) as a whole, vibrato included, so the overtone stays an
        // exact octave above.
        AddGlide(out, at, dur, hz, env, gain);
        AddGlide(
            out, at, dur, [=](float t) { return 2.0f * hz(t); }, env, gain * 0.07f);
        at += dur + rng.Range(0.035f, 0.07f);
    }
    // Cuts the unused end, leaving 20 ms after the last gap. The min is needed because at can pass
    // the buffer's end, and resize would then lengthen it.
    out.resize(std::min(out.size(), static_cast<size_t>((at + 0.02f) * R)));
    return out;
}

// An alarm call as a bird takes off: quick falling "tsip"s.
std::vector<float> Call(const Params& p, Rng& rng) {
    // Nothing is read from p, so beside the seed this recipe takes only peak, which Synthesise
    // reads itself.
    const int notes = rng.Int(3, 4);
    std::vector<float> out = Buffer(0.45f);
    float at = 0.004f, gain = 1.0f;
    for (int n = 0; n < notes; n++) {
        const float dur = rng.Range(0.03f, 0.042f);
        const float hi = rng.Range(6200.0f, 7200.0f), lo = rng.Range(3900.0f, 4600.0f);
        auto env = [=](float t) {
            const float s = std::sin(kPi * t / dur);
            return s * s;
        };
        AddGlide(
            out, at, dur, [=](float t) { return hi + (lo - hi) * t / dur; }, env, gain);
        at += dur + rng.Range(0.035f, 0.05f);
        // The drop builds up from note to note: a fourth one has 0.37 to 0.61 of the first one's
        // gain.
        gain *= rng.Range(0.72f, 0.85f);
    }
    AddNoiseBurst(out, rng, 0.0f, 0.02f, 0.04f, 5000.0f, 12000.0f);
    out.resize(std::min(out.size(), static_cast<size_t>((at + 0.02f) * R)));
    return out;
}

// Wings: bursts of air at about 12 per second, slowing and fading as the bird leaves.
std::vector<float> Flap(const Params& p, Rng& rng) {
    const int flaps = rng.Int(4, 6);
    std::vector<float> out = Buffer(0.6f);
    float at = 0.0f, period = 1.0f / p.Get("rate", 12.0f), gain = 1.0f;
    for (int f = 0; f < flaps; f++) {
        // Declared inside the loop, so a wing beat starts with filters at rest and a band of its
        // own.
        Biquad air, whump, soft;
        air.BandPass(rng.Range(700.0f, 1300.0f), 0.6f, R);
        whump.LowPass(280.0f, 0.7f, R);
        soft.LowPass(2600.0f, 0.7f, R);  // feathers, not hiss
        const size_t start = static_cast<size_t>(at * R);
        // A beat lasts 90 ms but the first period is about 83 ms, so neighbours overlap and have
        // to be added, not assigned.
        for (size_t i = start; i < out.size() && i < start + static_cast<size_t>(0.09f * R); i++) {
            const float t = Seconds(i - start);
            const float env = (1.0f - std::exp(-t / 0.004f)) * std::exp(-t / 0.026f);
            out[i] +=
                soft.Process(air.Process(rng.Bipolar()) * 1.3f + whump.Process(rng.Bipolar()) * 0.9f) * env * gain;
        }
        // The gap grows by 5 % a beat and the gain falls to 0.85 of the last, 0.44 by the sixth.
        // At 12 per second six beats end within the 0.6 s buffer; at slower rates the last ones
        // may be cut.
        at += period * rng.Range(0.95f, 1.05f);
        period *= 1.05f;
        gain *= 0.85f;
    }
    return out;
}

// ---- Debris ------------------------------------------------------------------------------------

// Bits of building bouncing: a few streams of small stony clicks, faster and quieter each bounce.
std::vector<float> Grains(const Params& p, Rng& rng) {
    const float len = p.Get("len", 0.4f);
    std::vector<float> out = Buffer(len);
    const int stones = rng.Int(2, 3);
    for (int s = 0; s < stones; s++) {
        float at = rng.Range(0.0f, 0.04f), gap = rng.Range(0.05f, 0.08f), gain = rng.Range(0.6f, 1.0f);
        // The pitch is chosen once per stone and varied by 5 % at a bounce, so the clicks of one
        // stone are heard as belonging together.
        const float f = rng.Range(2200.0f, 5500.0f);
        // The gain test is needed to end the loop: the gaps shrink and add up to about gap / 0.22,
        // only 0.23 s for a gap of 0.05, so the time limit may never be reached. From a gain of 1
        // a stone clicks ten times at most.
        while (at < len - 0.03f && gain > 0.05f) {
            const Mode modes[] = {{f * rng.Range(0.95f, 1.05f), gain, rng.Range(0.006f, 0.012f)},
                                  {f * rng.Range(1.6f, 1.9f), gain * 0.4f, 0.006f}};
            AddModes(out, R, modes, at);
            AddNoiseBurst(out, rng, at, 0.0004f, gain * 0.5f, 2000.0f, 12000.0f);
            at += gap * rng.Range(0.8f, 1.15f);
            gap *= 0.78f;
            gain *= 0.72f;
        }
    }
    return out;
}

// ---- Ambience loops ----------------------------------------------------------------------------

// The sea at the shore: pink noise breathing in 7 s swells, each building quickly and washing
// back slowly, brighter and foamier as it breaks, over a low rumble.
std::vector<float> Sea(const Params& p, Rng& rng, int& channels) {
    channels = 2;
    const float len = p.Get("len", 21.0f), fade = p.Get("fade", 2.0f), period = p.Get("swell", 7.0f);
    // The fade seconds beyond len are material for LoopSeam. At the defaults the loop itself is 21
    // s, three whole swells of 7 s, so both sides of the seam are at the same point of a swell.
    const size_t frames = static_cast<size_t>((len + fade) * R);
    std::vector<float> out(frames * 2);
    // Both channels hear common and each has its own source as well, which gives width without
    // pulling the two sides apart.
    PinkNoise common, own[2];
    BrownNoise rumble;
    Biquad body[2], foam[2], low;
    low.LowPass(120.0f, 0.7f, R);
    for (auto& f : foam) f.HighPass(2600.0f, 0.7f, R);
    // Enough heights for the whole render plus the second channel's head start: 23 s of 7 s swells
    // gives 5.
    const int swells = static_cast<int>(std::ceil((len + fade) / period)) + 1;
    std::vector<float> height(static_cast<size_t>(swells));
    for (float& h : height) h = rng.Range(0.8f, 1.1f);
    for (size_t i = 0; i < frames; i++) {
        const float t = Seconds(i);
        const float shared = common.Next(rng);
        // Drawn once per frame and used in both channels, so the low end stays centred.
        const float r = low.Process(rumble.Next(rng));
        for (int c = 0; c < 2; c++) {
            // The second channel runs 0.06 of a swell ahead, 0.42 s at 7 s, so a wave seems to
            // move across.
            const float s = t / period + 0.06f * static_cast<float>(c);
            const int k = static_cast<int>(s) % swells;
            // A wave builds over the first third of its swell and washes back over the rest.
            const float phase = s - std::floor(s);
            // The power moves the crest to a phase of 0.34. The squared sine is zero at both ends
            // of a swell, so going on to the next height makes no jump.
            const float w = std::pow(std::sin(kPi * std::pow(phase, 0.65f)), 2.0f) * height[static_cast<size_t>(k)];
            if (i % 32 == 0) body[c].LowPass(380.0f + 1500.0f * w, 0.6f, R);
            const float noise = shared * 0.6f + own[c].Next(rng) * 0.8f;
            float v = body[c].Process(noise) * (0.3f + 0.7f * w);
            // Cubing w keeps the foam to the crest: at half strength only an eighth of it is left.
            v += foam[c].Process(rng.Bipolar()) * w * w * w * 0.12f;
            v += r * 0.3f;
            out[i * 2 + static_cast<size_t>(c)] = v;
        }
    }
    return out;
}

// Wind: brown noise through a band that gusts, with a faint whistle on the strongest gusts.
std::vector<float> Wind(const Params& p, Rng& rng, int& channels) {
    channels = 2;
    const float len = p.Get("len", 24.0f), fade = p.Get("fade", 3.0f);
    const size_t frames = static_cast<size_t>((len + fade) * R);
    std::vector<float> out(frames * 2);
    BrownNoise common, own[2];
    Biquad body[2], whistle[2];
    // Random starting phases give a different run of gusts for another seed, though the periods
    // below are fixed.
    const float a = rng.Range(0.0f, kTau), b = rng.Range(0.0f, kTau), c2 = rng.Range(0.0f, kTau);
    for (size_t i = 0; i < frames; i++) {
        const float t = Seconds(i);
        const float shared = common.Next(rng);
        for (int c = 0; c < 2; c++) {
            // Both channels follow the same gusts, the second one 0.35 s later.
            const float lag = 0.35f * static_cast<float>(c);
            // The three swings add up to 0.5 around a centre of 0.5, so g just spans 0 to 1 and
            // the clamp only catches rounding. The unequal periods keep the gusts from repeating
            // in an obvious pattern.
            const float g = std::clamp(0.5f + 0.25f * std::sin(kTau * (t - lag) / 9.7f + a) +
                                           0.15f * std::sin(kTau * (t - lag) / 4.3f + b) +
                                           0.1f * std::sin(kTau * (t - lag) / 2.1f + c2),
                                       0.0f, 1.0f);
            if (i % 32 == 0) {
                // The body's band moves between 260 and 910 Hz and the whistle's between 720 and
                // 1240 Hz, 40 Hz higher in the second channel.
                body[c].BandPass(260.0f + 650.0f * g, 0.8f, R);
                whistle[c].BandPass(720.0f + 520.0f * g + 40.0f * static_cast<float>(c), 28.0f, R);
            }
            const float noise = shared * 0.5f + own[c].Next(rng) * 0.85f;
            float v = body[c].Process(noise) * (0.3f + 0.7f * std::pow(g, 1.5f));
            v += whistle[c].Process(rng.Bipolar()) * 0.35f * g * g * g;
            out[i * 2 + static_cast<size_t>(c)] = v;
        }
    }
    return out;
}

// ---- Interface ---------------------------------------------------------------------------------

// A soft tone, or two in a row; `dull` makes it a muted low pair.
std::vector<float> Blip(const Params& p, Rng& rng) {
    // An f2 of 0 means a single note. Gap is read in either case, so a list line that gives it
    // without f2 is still accepted.
    const float f = p.Get("f", 1000.0f), f2 = p.Get("f2", 0.0f);
    const float len = p.Get("len", 0.07f), gap = p.Get("gap", 0.06f);
    const bool dull = p.Get("dull", 0.0f) > 0.5f;
    // Room for the last note plus 20 ms: 0.15 s for a pair at the defaults, 0.09 s for one note.
    std::vector<float> out = Buffer((f2 > 0.0f ? gap : 0.0f) + len + 0.02f);
    auto note = [&](float at, float hz, float gain) {
        // A third of the length leaves exp(-3), about 5 %, at the end of the note for AddGlide to
        // taper off.
        const float tau = len / 3.0f;
        auto env = [=](float t) { return (1.0f - std::exp(-t / 0.0012f)) * std::exp(-t / tau); };
        AddGlide(
            out, at, len, [=](float) { return hz; }, env, gain);
        // The overtones multiply the note's envelope by a faster decay, so the attack is bright
        // and the rest close to a pure sine.
        AddGlide(
            out, at, len, [=](float) { return hz * 2.0f; },
            [=](float t) { return env(t) * std::exp(-t / (tau * 0.3f)); }, gain * (dull ? 0.05f : 0.18f));
        if (!dull)
            AddGlide(
                out, at, len, [=](float) { return hz * 3.0f; },
                [=](float t) { return env(t) * std::exp(-t / (tau * 0.2f)); }, gain * 0.08f);
    };
    note(0.0f, f, 1.0f);
    if (f2 > 0.0f) note(gap, f2, 0.9f);
    if (dull) {
        OnePole lp;
        lp.SetLowPass(900.0f, R);
        // Filters the finished notes in one pass over time, so it comes after both have been
        // added.
        for (float& v : out) v = lp.LowPass(v);
    }
    AddNoiseBurst(out, rng, 0.0f, 0.0003f, dull ? 0.0f : 0.08f, 3000.0f, 10000.0f);
    return out;
}

// A tone gliding from f to f2 with a breath of noise at twice its pitch (undo, redo).
std::vector<float> Sweep(const Params& p, Rng& rng) {
    const float f0 = p.Get("f", 800.0f), f1 = p.Get("f2", 500.0f), len = p.Get("len", 0.11f);
    std::vector<float> out = Buffer(len + 0.01f);
    // Moves by equal ratios in equal times, which is heard as an even glide: from 800 to 500 Hz
    // the middle is 632 Hz, not 650. Both ends have to be above zero.
    auto hz = [=](float t) { return f0 * std::pow(f1 / f0, t / len); };
    auto env = [=](float t) { return Arch(t / len, 1.2f); };
    AddGlide(out, 0.0f, len, hz, env, 1.0f);
    AddGlide(
        out, 0.0f, len, [=](float t) { return 2.0f * hz(t); }, env, 0.12f);
    Biquad bp;
    for (size_t i = 0; i < out.size(); i++) {
        const float t = Seconds(i);
        // The buffer is 10 ms longer than the sweep, so time is held at len; otherwise the band
        // would move on past f2.
        if (i % 16 == 0) bp.BandPass(2.0f * hz(std::min(t, len)), 2.0f, R);
        out[i] += bp.Process(rng.Bipolar()) * env(std::min(t, len)) * 0.25f;
    }
    return out;
}

// Air moved by a panel: noise through a band that sweeps from f to f2, swelling then falling.
std::vector<float> Whoosh(const Params& p, Rng& rng) {
    const float f0 = p.Get("f", 400.0f), f1 = p.Get("f2", 2400.0f), len = p.Get("len", 0.26f);
    std::vector<float> out = Buffer(len);
    Biquad bp, bp2;
    for (size_t i = 0; i < out.size(); i++) {
        const float x = Seconds(i) / len;
        if (i % 16 == 0) {
            // An even glide in pitch as in Sweep: from 400 to 2400 Hz the middle is 980 Hz.
            const float hz = f0 * std::pow(f1 / f0, x);
            bp.BandPass(hz, 1.3f, R);
            bp2.BandPass(hz * 1.5f, 2.5f, R);
        }
        // The power brings the loudest point forward, from the middle to 0.42 of the length.
        const float env = Arch(std::pow(x, 0.8f), 2.0f);
        const float w = rng.Bipolar();
        out[i] = (bp.Process(w) + bp2.Process(w) * 0.4f) * env;
    }
    return out;
}

// A sprinkle of tiny high pings, the loading blip's glitter.
std::vector<float> Sparkle(const Params& p, Rng& rng) {
    std::vector<float> out = Buffer(p.Get("len", 0.18f));
    const int pings = rng.Int(3, 5);
    for (int k = 0; k < pings; k++) {
        const float f = rng.Range(2400.0f, 4200.0f);
        const Mode modes[] = {{f, rng.Range(0.5f, 1.0f), 0.06f, 0.0f, 0.0008f},
                              {f * 2.76f, 0.2f, 0.03f, 0.0f, 0.0008f}};
        // Pings start within the first 80 ms, which at the default length leaves them at least 100
        // ms to die away.
        AddModes(out, R, modes, rng.Range(0.0f, 0.08f));
    }
    return out;
}

// Held to remove: a wind-up that rises in pitch and strength, with a shiver of tension.
std::vector<float> Press(const Params& p, Rng& rng) {
    const float len = p.Get("len", 1.2f);
    std::vector<float> out = Buffer(len);
    Biquad lp, bp;
    lp.LowPass(900.0f, 0.8f, R);
    float phase = 0.0f;
    for (size_t i = 0; i < out.size(); i++) {
        const float t = Seconds(i), x = t / len;
        // Rises by exactly one octave, 110 to 220 Hz, however long the press lasts.
        const float hz = 110.0f * std::pow(2.0f, x);
        phase += kTau * hz / R;
        if (phase > kTau) phase -= kTau;
        float tone = 0.0f;
        // Eight harmonics at 1/k approximate a sawtooth; the low pass takes the edge off it below.
        for (int k = 1; k <= 8; k++) tone += std::sin(phase * static_cast<float>(k)) / static_cast<float>(k);
        if (i % 16 == 0) bp.BandPass(600.0f * std::pow(3.0f, x), 2.5f, R);
        const float shiver = 1.0f + 0.25f * std::sin(kTau * (7.0f + 7.0f * x) * t);
        // The strength grows right up to the last 50 ms, which fall to zero so that the peak does
        // not end in a click.
        const float env = std::pow(x, 1.2f) * std::min(1.0f, (len - t) / 0.05f);
        out[i] = (lp.Process(tone) * 0.5f + bp.Process(rng.Bipolar()) * 0.5f) * env * shiver;
    }
    return out;
}

using Mono = std::vector<float> (*)(const Params&, Rng&);
using Multi = std::vector<float> (*)(const Params&, Rng&, int&);

// Maps the recipe word of a list line to its function. The table is built on the first call and
// shared after that; a new mono recipe has to be entered here to be found.
const std::map<std::string, Mono>& MonoRecipes() {
    static const std::map<std::string, Mono> recipes = {
        {"knock", Knock},     {"tick", Tick},     {"tile", Tile},   {"bell", Bell},   {"church", Church},
        {"mallet", Mallet},   {"splash", Splash}, {"drops", Drops}, {"pop", Pop},     {"rustle", Rustle},
        {"glass", Glass},     {"whirr", Whirr},   {"creak", Creak}, {"chirp", Chirp}, {"call", Call},
        {"flap", Flap},       {"grains", Grains}, {"blip", Blip},   {"sweep", Sweep}, {"whoosh", Whoosh},
        {"sparkle", Sparkle}, {"press", Press},
    };
    return recipes;
}

// Kept apart because these functions also set the channel count and Synthesise finishes them as
// loops. A word in both tables would run as mono, since that table is searched first.
const std::map<std::string, Multi>& LoopRecipes() {
    static const std::map<std::string, Multi> recipes = {{"sea", Sea}, {"wind", Wind}};
    return recipes;
}

}  // namespace

std::vector<std::string> RecipeNames() {
    std::vector<std::string> names;
    for (const auto& [name, fn] : MonoRecipes()) names.push_back(name);
    for (const auto& [name, fn] : LoopRecipes()) names.push_back(name);
    // Each map is in order by itself, but the two joined are not.
    std::sort(names.begin(), names.end());
    return names;
}

bool Synthesise(const ClipSpec& clipSpec, Clip& out, std::string& error) {
    Params params(clipSpec);
    // The generator is made anew from the clip's own seed, so a clip sounds the same wherever it
    // stands in the list.
    Rng rng(clipSpec.seed * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull);
    out = Clip{};
    // Read before the recipe is looked up, so peak is accepted for every recipe.
    const float peak = params.Get("peak", 0.8f);
    if (const auto it = MonoRecipes().find(clipSpec.recipe); it != MonoRecipes().end()) {
        out.samples = it->second(params, rng);
        out.channels = 1;
        // The offset goes first, since a constant level could keep the tail above the trim
        // threshold. That threshold is relative, about -70 dB below the peak, because the level is
        // not set until the end.
        RemoveDc(out.samples, R);
        TrimTail(out.samples, 1, 0.0003f * Peak(out.samples), static_cast<int>(0.01f * R));
        // Half a millisecond keeps the attack sharp while the 6 ms at the end smooth the cut left
        // by the trim.
        FadeIn(out.samples, static_cast<int>(0.0005f * R));
        FadeOut(out.samples, static_cast<int>(0.006f * R));
        RemoveMean(out.samples);  // last: its window is zero at both ends, so the fades hold
        // Comes after the steps that alter the samples, so the peak it sets is the one written.
        Normalize(out.samples, peak);
    } else if (const auto loop = LoopRecipes().find(clipSpec.recipe); loop != LoopRecipes().end()) {
        // These keys and defaults repeat those in Sea and Wind and have to match them; otherwise
        // LoopSeam is told a length different from the one rendered.
        const float len = params.Get("len", clipSpec.recipe == "sea" ? 21.0f : 24.0f);
        const float fade = params.Get("fade", clipSpec.recipe == "sea" ? 2.0f : 3.0f);
        std::vector<float> raw = loop->second(params, rng, out.channels);
        RemoveDc(raw, R, out.channels);
        out.samples = LoopSeam(raw, out.channels, static_cast<int>(len * R), static_cast<int>(fade * R));
        // Loops are set by loudness, with the peak kept under the ceiling.
        const float rms = params.Get("rms", 0.12f);
        const float current = Rms(out.samples);
        // A silent loop has an rms of 0 and is left as it is, which avoids dividing by zero.
        if (current > 0.0f) Scale(out.samples, rms / current);
        // Only ever turns the loop down: if an rms of 0.12 brings a peak of 0.95, scaling to 0.8
        // leaves an rms of about 0.10.
        if (Peak(out.samples) > peak) Normalize(out.samples, peak);
    } else {
        error = clipSpec.name + ": no recipe \"" + clipSpec.recipe + "\"";
        return false;
    }
    // Tested on the finished samples, so it also catches a bad value that arose in the levelling.
    for (float v : out.samples) {
        if (!std::isfinite(v)) {
            error = clipSpec.name + ": the " + clipSpec.recipe + " recipe made a sample that is not a number";
            return false;
        }
    }
    // Has to wait until the recipe has run, because only then have its lookups been recorded. The
    // first unread key in alphabetical order is reported.
    if (const auto unread = params.Unread(); !unread.empty()) {
        error = clipSpec.name + ": the " + clipSpec.recipe + " recipe has no parameter \"" + unread.front() + "\"";
        return false;
    }
    return true;
}

}  // namespace Kestrow::ClipGen
