/*
 * Generates sound and shapes it in plain float buffers. Seeded random numbers feed the noise
 * colours and the plucked string. One-pole and biquad filters, decaying sine modes and a stereo
 * reverb do the shaping, and free functions level, fade, trim and loop finished buffers.
 * Generators and filters carry their state from one call to the next, so samples must go through
 * in order. Several buffer functions take interleaved channels and step through them frame by
 * frame.
 */
#include "synth/synth.h"

#include <algorithm>
#include <cmath>

namespace Kestrow::Synth {

Rng::Rng(uint64_t seed) {
    // splitmix64 spreads any seed (0 included) over the state.
    auto mix = [&seed] {
        // Each step of seed gives a different output, so s0 and s1 cannot both be zero, a state in
        // which Next would return zero for ever.
        uint64_t z = (seed += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    };
    s0 = mix();
    s1 = mix();
}

uint64_t Rng::Next() {
    uint64_t x = s0;
    const uint64_t y = s1;
    s0 = y;
    x ^= x << 23;
    s1 = x ^ y ^ (x >> 17) ^ (y >> 26);
    return s1 + y;
}

// The top 24 bits fit a float exactly, so the result lies in [0, 1) and never rounds up to 1.
float Rng::Uniform() { return static_cast<float>(Next() >> 40) * (1.0f / 16777216.0f); }

// Both ends are included: Int(3, 5) has a span of 3 and yields 3, 4 or 5. An empty or single-value
// range returns lo without drawing a number, so the sequence does not advance.
int Rng::Int(int lo, int hiInclusive) {
    if (hiInclusive <= lo) return lo;
    const uint64_t span = static_cast<uint64_t>(hiInclusive - lo) + 1;
    return lo + static_cast<int>(Next() % span);
}

float Rng::Gauss() {
    // Irwin-Hall: the sum of twelve uniforms, centred.
    float s = 0.0f;
    for (int i = 0; i < 12; i++) s += Uniform();
    // Twelve uniforms have mean 6 and variance 1, so this gives roughly unit deviation and stays
    // within 6 of zero.
    return s - 6.0f;
}

float PinkNoise::Next(Rng& rng) {
    const float w = rng.Bipolar();
    // Leaky sums with staggered decay rates add up to a spectrum that falls with frequency,
    // approximating pink noise.
    b0 = 0.99886f * b0 + w * 0.0555179f;
    b1 = 0.99332f * b1 + w * 0.0750759f;
    b2 = 0.96900f * b2 + w * 0.1538520f;
    b3 = 0.86650f * b3 + w * 0.3104856f;
    b4 = 0.55000f * b4 + w * 0.5329522f;
    b5 = -0.7616f * b5 - w * 0.0168980f;
    const float out = b0 + b1 + b2 + b3 + b4 + b5 + b6 + w * 0.5362f;
    // Set after the sum, so b6 contributes the previous call's white sample.
    b6 = w * 0.115926f;
    return out * 0.11f;
}

float BrownNoise::Next(Rng& rng) {
    // The factor just below 1 leaks the running sum, which keeps it from drifting away.
    y = 0.998f * y + 0.02f * rng.Bipolar();
    return y * 3.5f;
}

void OnePole::SetLowPass(float cutoffHz, float rate) { a = 1.0f - std::exp(-kTau * std::max(1.0f, cutoffHz) / rate); }

// Dividing by a0 here spares Process that division. The delay state z1 and z2 is left alone, so a
// filter can be retuned while it runs.
void Biquad::Set(float nb0, float nb1, float nb2, float a0, float na1, float na2) {
    b0 = nb0 / a0;
    b1 = nb1 / a0;
    b2 = nb2 / a0;
    a1 = na1 / a0;
    a2 = na2 / a0;
}

namespace {
// Shared terms of the biquad designs. The frequency is held below half the sample rate and q above
// zero, which keeps alpha positive and so the a0 of each design nonzero.
struct Omega {
    float cs, alpha;
    Omega(float hz, float q, float rate) {
        const float w = kTau * std::clamp(hz, 1.0f, rate * 0.49f) / rate;
        cs = std::cos(w);
        alpha = std::sin(w) / (2.0f * std::max(q, 0.01f));
    }
};
}  // namespace

void Biquad::LowPass(float hz, float q, float rate) {
    const Omega o(hz, q, rate);
    Set((1 - o.cs) / 2, 1 - o.cs, (1 - o.cs) / 2, 1 + o.alpha, -2 * o.cs, 1 - o.alpha);
}
void Biquad::HighPass(float hz, float q, float rate) {
    const Omega o(hz, q, rate);
    Set((1 + o.cs) / 2, -(1 + o.cs), (1 + o.cs) / 2, 1 + o.alpha, -2 * o.cs, 1 - o.alpha);
}
void Biquad::BandPass(float hz, float q, float rate) {
    const Omega o(hz, q, rate);
    Set(o.alpha, 0, -o.alpha, 1 + o.alpha, -2 * o.cs, 1 - o.alpha);
}
void Biquad::Peak(float hz, float q, float gainDb, float rate) {
    const Omega o(hz, q, rate);
    // The gain at the centre is A squared, hence 40 rather than 20: 12 dB gives A of about 2 and a
    // centre gain of about 4.
    const float A = std::pow(10.0f, gainDb / 40.0f);
    Set(1 + o.alpha * A, -2 * o.cs, 1 - o.alpha * A, 1 + o.alpha / A, -2 * o.cs, 1 - o.alpha / A);
}

float Biquad::Process(float x) {
    // Transposed direct form II.
    const float y = b0 * x + z1;
    // z1 needs the old z2, so it is updated first.
    z1 = b1 * x - a1 * y + z2;
    z2 = b2 * x - a2 * y;
    return y;
}

// Mixes the modes into what out already holds, starting at `at` seconds; a start past the end adds
// nothing.
void AddModes(std::span<float> out, float rate, std::span<const Mode> modes, float at) {
    const size_t start = static_cast<size_t>(std::max(0.0f, at * rate));
    for (const Mode& m : modes) {
        // Modes close to or above half the sample rate would alias, so they are left out.
        if (m.hz <= 0.0f || m.hz >= rate * 0.48f) continue;
        // A rotating phasor: one complex multiply per sample, decaying by -60 dB over t60.
        const float decay = std::exp(std::log(0.001f) / (std::max(m.t60, 1e-4f) * rate));
        const float w = kTau * m.hz / rate;
        const float cr = std::cos(w) * decay, ci = std::sin(w) * decay;
        float re = std::cos(m.phase) * m.gain, im = std::sin(m.phase) * m.gain;
        // With an attack, the level reaches about 63% after that many seconds. With none, rise is
        // 0 and the mode is at full level from its second sample.
        const float rise = m.attack > 0.0f ? std::exp(-1.0f / (m.attack * rate)) : 0.0f;
        float held = 1.0f;  // what is left of the attack
        for (size_t i = start; i < out.size(); i++) {
            out[i] += im * (1.0f - held);
            held *= rise;
            const float nr = re * cr - im * ci;
            im = re * ci + im * cr;
            re = nr;
            // Once the mode is inaudible, the rest of the buffer is skipped.
            if (std::fabs(re) + std::fabs(im) < 1e-7f) break;
        }
    }
}

void PluckedString::Pluck(float hz, float rate, Rng& rng, float brightness, float decay) {
    const float period = rate / std::max(hz, 20.0f);
    // At 48000 samples per second, 440 Hz has a period of 109.09 samples and gets a line of 109.
    const size_t n = static_cast<size_t>(period);
    frac = period - static_cast<float>(n);
    line.assign(std::max<size_t>(n, 2), 0.0f);
    // A pluck: noise smoothed more the duller the string, with the mean taken out.
    OnePole smooth;
    smooth.SetLowPass(200.0f + 9000.0f * brightness, rate);
    float mean = 0.0f;
    for (float& v : line) mean += (v = smooth.LowPass(rng.Bipolar()));
    mean /= static_cast<float>(line.size());
    // The averaging in Next does not smooth out a constant offset, which would fade only through
    // the loss factor.
    for (float& v : line) v -= mean;
    at = 0;
    last = 0.0f;
    loss = decay;
}

float PluckedString::Next() {
    if (line.empty()) return 0.0f;
    const size_t n = line.size();
    const size_t after = at + 1 == n ? 0 : at + 1;
    const float cur = line[at];
    const float next = line[after];
    // The averaging filter delays by half a sample; the fraction is taken up by interpolation.
    const float out = cur + (next - cur) * frac;
    // Averaging neighbours on each trip round the line wears down high partials faster than low
    // ones, and loss sets the overall decay.
    line[at] = loss * 0.5f * (cur + next);
    at = after;
    last = out;
    return out;
}

Reverb::Reverb(float rate, float roomSize, float damping) {
    static const int combLengths[8] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
    static const int passLengths[4] = {556, 441, 341, 225};
    // The lengths are in samples at 44100 Hz; scaling keeps the delay times the same at other
    // rates.
    const float k = rate / 44100.0f;
    for (int i = 0; i < 8; i++) combs[i].line.assign(static_cast<size_t>(combLengths[i] * k), 0.0f);
    for (int side = 0; side < 2; side++) {
        const int spread = side * 23;
        for (int i = 0; i < 4; i++)
            passes[side][i].line.assign(static_cast<size_t>((passLengths[i] + spread) * k), 0.0f);
    }
    // Feedback runs from 0.7 to 0.98; staying below 1 makes the tail die away.
    feedback = 0.7f + 0.28f * std::clamp(roomSize, 0.0f, 1.0f);
    damp = std::clamp(damping, 0.0f, 1.0f);
}

float Reverb::RunComb(Comb& c, float x, float fb, float d) {
    const float y = c.line[c.at];
    // A low-pass inside the feedback loop, so highs fade sooner as d grows.
    c.store = y * (1.0f - d) + c.store * d;
    c.line[c.at] = x + c.store * fb;
    if (++c.at == c.line.size()) c.at = 0;
    return y;
}

float Reverb::RunAllPass(AllPass& a, float x) {
    const float b = a.line[a.at];
    a.line[a.at] = x + b * 0.5f;
    if (++a.at == a.line.size()) a.at = 0;
    return b - x;
}

// Both sides share the comb sum and differ only in their all-pass lengths, which decorrelates
// them. The outputs hold the reverb alone, without the dry input.
void Reverb::Process(float in, float& left, float& right) {
    const float x = in * 0.015f;
    float tail = 0.0f;
    for (Comb& c : combs) tail += RunComb(c, x, feedback, damp);
    float out[2];
    for (int side = 0; side < 2; side++) {
        float s = tail;
        for (AllPass& a : passes[side]) s = RunAllPass(a, s);
        out[side] = s;
    }
    left = out[0];
    right = out[1];
}

float Peak(std::span<const float> x) {
    float p = 0.0f;
    for (float v : x) p = std::max(p, std::fabs(v));
    return p;
}

float Rms(std::span<const float> x) {
    double s = 0.0;
    for (float v : x) s += static_cast<double>(v) * v;
    return x.empty() ? 0.0f : static_cast<float>(std::sqrt(s / static_cast<double>(x.size())));
}

void Scale(std::span<float> x, float gain) {
    for (float& v : x) v *= gain;
}

void Normalize(std::span<float> x, float peak) {
    const float p = Peak(x);
    // A practically silent buffer is left as it is instead of being divided by almost zero.
    if (p > 1e-9f) Scale(x, peak / p);
}

void RemoveDc(std::span<float> x, float rate, int channels, float cutoffHz) {
    const size_t c = static_cast<size_t>(std::max(channels, 1));
    const size_t frames = x.size() / c;
    for (size_t ch = 0; ch < c; ch++) {
        OnePole f;
        f.SetLowPass(cutoffHz, rate);
        for (size_t i = 0; i < frames; i++) x[i * c + ch] = f.HighPass(x[i * c + ch]);
        f.Reset();
        // The second pass runs backwards to cancel the phase shift of the first.
        for (size_t i = frames; i-- > 0;) x[i * c + ch] = f.HighPass(x[i * c + ch]);
    }
}

void RemoveMean(std::span<float> x) {
    if (x.size() < 2) return;
    double sum = 0.0, weight = 0.0;
    const double n = static_cast<double>(x.size() - 1);
    for (size_t i = 0; i < x.size(); i++) {
        sum += x[i];
        weight += 0.5 - 0.5 * std::cos(2.0 * 3.14159265358979 * static_cast<double>(i) / n);
    }
    // Subtracting a raised-cosine bump brings the sum to zero while leaving the ends in place, so
    // no step appears there. For five samples the window is 0, 0.5, 1, 0.5, 0 with weight 2; a sum
    // of 1 gives k = 0.5.
    const double k = sum / weight;
    for (size_t i = 0; i < x.size(); i++) {
        x[i] -= static_cast<float>(k * (0.5 - 0.5 * std::cos(2.0 * 3.14159265358979 * static_cast<double>(i) / n)));
    }
}

void FadeIn(std::span<float> x, int frames) {
    const size_t n = std::min(x.size(), static_cast<size_t>(std::max(frames, 0)));
    // Four frames give gains 0, 0.25, 0.5 and 0.75. Here a frame is one sample, whatever the
    // channel count.
    for (size_t i = 0; i < n; i++) x[i] *= static_cast<float>(i) / static_cast<float>(n);
}

void FadeOut(std::span<float> x, int frames) {
    const size_t n = std::min(x.size(), static_cast<size_t>(std::max(frames, 0)));
    for (size_t i = 0; i < n; i++) x[x.size() - 1 - i] *= static_cast<float>(i) / static_cast<float>(n);
}

void TrimTail(std::vector<float>& x, int channels, float floor, int keepFrames) {
    const size_t c = static_cast<size_t>(std::max(channels, 1));
    size_t last = 0;
    for (size_t i = 0; i < x.size(); i++) {
        // One past the last frame in which some channel exceeds floor: in stereo, sample 7 belongs
        // to frame 3, so last becomes 4.
        if (std::fabs(x[i]) > floor) last = i / c + 1;
    }
    const size_t frames = std::min(x.size() / c, last + static_cast<size_t>(std::max(keepFrames, 0)));
    x.resize(frames * c);
}

// Needs at least frames + fade frames in x, and fade no longer than frames. The material after the
// loop end is faded out over the head, so playback wrapping from the last frame to the first
// carries on smoothly.
std::vector<float> LoopSeam(std::span<const float> x, int channels, int frames, int fade) {
    const size_t c = static_cast<size_t>(channels);
    std::vector<float> out(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(frames) * c));
    for (int i = 0; i < fade; i++) {
        const float t = (static_cast<float>(i) + 0.5f) / static_cast<float>(fade);
        // Sine and cosine gains keep the summed power constant for unrelated material.
        const float in = std::sin(t * kPi * 0.5f), out0 = std::cos(t * kPi * 0.5f);
        for (size_t ch = 0; ch < c; ch++) {
            const size_t head = static_cast<size_t>(i) * c + ch;
            const size_t tail = (static_cast<size_t>(frames) + static_cast<size_t>(i)) * c + ch;
            out[head] = x[head] * in + x[tail] * out0;
        }
    }
    return out;
}

// Note 69 is 440 Hz and 12 notes double it, so 81 gives 880; fractional notes work too.
float MidiToHz(float note) { return 440.0f * std::pow(2.0f, (note - 69.0f) / 12.0f); }

}  // namespace Kestrow::Synth
