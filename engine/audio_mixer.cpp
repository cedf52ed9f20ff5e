#include "engine/audio_mixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <glm/glm.hpp>

#include "engine/detail/audio_voice.h"
#include "engine/game_object.h"
#include "engine/transform.h"

namespace engine {

namespace detail {
struct AudioTail {
    std::unique_ptr<AudioVoice> voice;
    AudioBus bus;
};
}  // namespace detail

using detail::AudioVoice;

namespace {
constexpr int kChunk = 256;  // bus gains and transitions move once per chunk, ramped inside it
constexpr float kInvOne = 1.0f / 4294967296.0f;
constexpr float kInvHalf = 1.0f / 2147483648.0f;  // the fraction's top 31 bits
constexpr int64_t kStreamWindow = 4096;
constexpr float kLimit = 0.95f;  // the limiter's ceiling

// Equal power: a mono voice keeps its loudness across the field (-3 dB each side in the middle);
// a stereo voice is balanced, full on both sides in the middle.
void PanGains(float pan, int channels, float& left, float& right) {
    const float angle = (std::clamp(pan, -1.0f, 1.0f) + 1.0f) * std::numbers::pi_v<float> * 0.25f;
    left = std::cos(angle);
    right = std::sin(angle);
    if (channels > 1) {
        left = std::min(1.0f, left * std::numbers::sqrt2_v<float>);
        right = std::min(1.0f, right * std::numbers::sqrt2_v<float>);
    }
}

void SetTargets(AudioVoice& v, float left, float right, int rampFrames) {
    if (v.fresh) {
        v.gain[0] = v.target[0] = left;
        v.gain[1] = v.target[1] = right;
        v.rampLeft = 0;
        v.fresh = false;
        return;
    }
    if (left == v.target[0] && right == v.target[1]) return;
    v.target[0] = left;
    v.target[1] = right;
    v.rampLeft = rampFrames;
    v.delta[0] = (left - v.gain[0]) / static_cast<float>(rampFrames);
    v.delta[1] = (right - v.gain[1]) / static_cast<float>(rampFrames);
}

uint64_t StepFor(const AudioClip& clip, float pitch, int rate) {
    if (clip.frequency <= 0 || rate <= 0 || !(pitch > 0.0f)) return 0;
    const double step = static_cast<double>(clip.frequency) * std::min(pitch, 16.0f) / rate * AudioVoice::kOne;
    return static_cast<uint64_t>(std::nearbyint(step));
}

// Streamed frames around idx: carries the window's last frame over when playing on, so the
// stream is read in order.
void FillWindow(AudioVoice& v, int64_t idx) {
    const AudioClip& clip = *v.clip;
    const int c = clip.channels;
    const int64_t total = clip.frameCount();
    const int64_t last = v.windowStart + v.windowFrames - 1;
    const bool carry = v.windowFrames > 0 && idx >= last && idx < last + kStreamWindow;
    const int64_t start = carry ? last : idx;
    const int64_t n = std::min<int64_t>(kStreamWindow, total - start);
    if (carry) std::copy_n(v.window.begin() + (v.windowFrames - 1) * c, c, v.window.begin());
    v.window.resize(static_cast<size_t>(n * c));
    const int64_t kept = carry ? 1 : 0;
    if (n > kept) {
        std::span<float> fresh(v.window.data() + kept * c, static_cast<size_t>((n - kept) * c));
        std::fill(fresh.begin(), fresh.end(), 0.0f);
        if (v.stream) v.stream->Read(start + kept, fresh);
    }
    v.windowStart = start;
    v.windowFrames = n;
}

// One run of m frames (m <= kChunk) of a voice whose frame and right neighbour are both in d
// (frames from `base` on, `stride` floats apart), added into L and R with its gains, which move by
// delta while ramping.
//
// Within a run the position is taken in float from the run's first whole frame: a run spans at
// most kChunk x 16 frames, so it is off by far less than a frame (the caller leaves a frame of
// margin), and every run ends at the exact fixed-point position. Eight frames go at a time (four
// without AVX2): their positions, fractions and gains in vectors, each frame read with its
// neighbour in one load (8 bytes mono, 16 stereo) and the loads sorted into frames and neighbours
// by shuffles. The frames left over take the same arithmetic one at a time, so every frame sums
// exactly as any other.
using F4 = float __attribute__((vector_size(16)));
using I4 = int32_t __attribute__((vector_size(16)));
using F8 = float __attribute__((vector_size(32)));
using I8 = int32_t __attribute__((vector_size(32)));

// {a[0], a[1], b[0], b[1]}: a frame and its neighbour sit side by side, one 8-byte read each. A
// frame is only 4-byte aligned, so the low half is read as unaligned bytes rather than as a double.
inline F4 LoadPairs(const float* a, const float* b) {
#if defined(__SSE2__)
    return reinterpret_cast<F4>(_mm_loadh_pi(_mm_castsi128_ps(_mm_loadu_si64(a)), reinterpret_cast<const __m64*>(b)));
#else
    return F4{a[0], a[1], b[0], b[1]};
#endif
}

inline F4 Load4(const float* p) {
    F4 q;
    std::memcpy(&q, p, sizeof q);
    return q;
}

// Four lanes without AVX2, eight with it.
template <bool kWide>
struct Lanes {
    using F = F4;
    using I = I4;
};
template <>
struct Lanes<true> {
    using F = F8;
    using I = I8;
};

template <bool kStereo, bool kRamping, bool kWide>
inline __attribute__((always_inline)) void Run(const float* d, int64_t base, int64_t avail, int stride, AudioVoice& v,
                                               float* L, float* R, int m) {
    using F = typename Lanes<kWide>::F;
    using I = typename Lanes<kWide>::I;
    constexpr int W = kWide ? 8 : 4;
    const uint64_t step = v.step;
    const uint64_t rel = v.pos - (static_cast<uint64_t>(base) << 32);
    const int32_t whole = static_cast<int32_t>(rel >> 32);
    const float f0 = static_cast<float>(static_cast<int32_t>(static_cast<uint32_t>(rel) >> 1)) * kInvHalf;
    const float sf = static_cast<float>(static_cast<double>(step) / AudioVoice::kOne);
    const float gl = v.gain[0], gr = v.gain[1];
    const float dl = kRamping ? v.delta[0] : 0.0f, dr = kRamping ? v.delta[1] : 0.0f;
    F lane;
    for (int n = 0; n < W; n++) lane[n] = static_cast<float>(n);
    struct Block {
        F k;   // frames from the run's start
        I i;   // whole frames from the run's first
        F fr;  // toward the neighbour
    };
    // k counts on by W (exact in float), the same as lane + j.
    auto place = [&](const F& k) {
        Block q;
        q.k = k;
        const F x = f0 + sf * k;
        q.i = __builtin_convertvector(x, I);
        q.fr = x - __builtin_convertvector(q.i, F);
        return q;
    };
    auto add = [&](int j, const Block& q, const F& a, const F& b) {
        F l, r;
        std::memcpy(&l, L + j, sizeof l);
        std::memcpy(&r, R + j, sizeof r);
        if constexpr (kRamping) {
            l += a * (gl + dl * q.k);
            r += b * (gr + dr * q.k);
        } else {
            l += a * gl;
            r += b * gr;
        }
        std::memcpy(L + j, &l, sizeof l);
        std::memcpy(R + j, &r, sizeof r);
    };
    int j = 0;
    if constexpr (kWide && !kStereo) {
        if (sf <= 1.75f) {
            // Up to 1.75 frames a step, eight frames lie within 14 floats of the first: the
            // frames are picked out of two plain loads from it by permutes, their neighbours out
            // of two from one further on.
            for (F k = lane; j + W <= m; j += W, k += static_cast<float>(W)) {
                const Block q = place(k);
                const int32_t first = whole + q.i[0];
                if (first + 17 > avail) break;
                F lo, hi, lo1, hi1;
                std::memcpy(&lo, d + first, sizeof lo);
                std::memcpy(&hi, d + first + 8, sizeof hi);
                std::memcpy(&lo1, d + first + 1, sizeof lo1);
                std::memcpy(&hi1, d + first + 9, sizeof hi1);
                const I o = q.i - q.i[0];
                const I upper = o > 7;
                const F x0 = upper ? __builtin_shuffle(hi, o) : __builtin_shuffle(lo, o);
                const F x1 = upper ? __builtin_shuffle(hi1, o) : __builtin_shuffle(lo1, o);
                const F s = x0 + (x1 - x0) * q.fr;
                add(j, q, s, s);
            }
        }
    }
    if (!kStereo || stride == 2) {
        for (F k = lane + static_cast<float>(j); j + W <= m; j += W, k += static_cast<float>(W)) {
            const Block q = place(k);
            alignas(32) int32_t at[W];
            const I first = (whole + q.i) * (kStereo ? 2 : 1);
            std::memcpy(at, &first, sizeof at);
            if constexpr (kStereo && kWide) {
                // Each load is a frame's two channels and its neighbour's: transpose four at a time.
                const F8 r04 = __builtin_shufflevector(Load4(d + at[0]), Load4(d + at[4]), 0, 1, 2, 3, 4, 5, 6, 7);
                const F8 r15 = __builtin_shufflevector(Load4(d + at[1]), Load4(d + at[5]), 0, 1, 2, 3, 4, 5, 6, 7);
                const F8 r26 = __builtin_shufflevector(Load4(d + at[2]), Load4(d + at[6]), 0, 1, 2, 3, 4, 5, 6, 7);
                const F8 r37 = __builtin_shufflevector(Load4(d + at[3]), Load4(d + at[7]), 0, 1, 2, 3, 4, 5, 6, 7);
                const F8 t0 = __builtin_shufflevector(r04, r15, 0, 8, 1, 9, 4, 12, 5, 13);
                const F8 t1 = __builtin_shufflevector(r04, r15, 2, 10, 3, 11, 6, 14, 7, 15);
                const F8 t2 = __builtin_shufflevector(r26, r37, 0, 8, 1, 9, 4, 12, 5, 13);
                const F8 t3 = __builtin_shufflevector(r26, r37, 2, 10, 3, 11, 6, 14, 7, 15);
                const F8 a0 = __builtin_shufflevector(t0, t2, 0, 1, 8, 9, 4, 5, 12, 13);
                const F8 a1 = __builtin_shufflevector(t0, t2, 2, 3, 10, 11, 6, 7, 14, 15);
                const F8 b0 = __builtin_shufflevector(t1, t3, 0, 1, 8, 9, 4, 5, 12, 13);
                const F8 b1 = __builtin_shufflevector(t1, t3, 2, 3, 10, 11, 6, 7, 14, 15);
                add(j, q, a0 + (b0 - a0) * q.fr, a1 + (b1 - a1) * q.fr);
            } else if constexpr (kStereo) {
                const F4 r0 = Load4(d + at[0]), r1 = Load4(d + at[1]), r2 = Load4(d + at[2]), r3 = Load4(d + at[3]);
                const F4 t0 = __builtin_shufflevector(r0, r1, 0, 4, 1, 5);
                const F4 t1 = __builtin_shufflevector(r0, r1, 2, 6, 3, 7);
                const F4 t2 = __builtin_shufflevector(r2, r3, 0, 4, 1, 5);
                const F4 t3 = __builtin_shufflevector(r2, r3, 2, 6, 3, 7);
                const F4 a0 = __builtin_shufflevector(t0, t2, 0, 1, 4, 5);
                const F4 a1 = __builtin_shufflevector(t0, t2, 2, 3, 6, 7);
                const F4 b0 = __builtin_shufflevector(t1, t3, 0, 1, 4, 5);
                const F4 b1 = __builtin_shufflevector(t1, t3, 2, 3, 6, 7);
                add(j, q, a0 + (b0 - a0) * q.fr, a1 + (b1 - a1) * q.fr);
            } else if constexpr (kWide) {
                const F8 lo = __builtin_shufflevector(LoadPairs(d + at[0], d + at[1]), LoadPairs(d + at[4], d + at[5]),
                                                      0, 1, 2, 3, 4, 5, 6, 7);
                const F8 hi = __builtin_shufflevector(LoadPairs(d + at[2], d + at[3]), LoadPairs(d + at[6], d + at[7]),
                                                      0, 1, 2, 3, 4, 5, 6, 7);
                const F8 x0 = __builtin_shufflevector(lo, hi, 0, 2, 8, 10, 4, 6, 12, 14);
                const F8 x1 = __builtin_shufflevector(lo, hi, 1, 3, 9, 11, 5, 7, 13, 15);
                const F8 s = x0 + (x1 - x0) * q.fr;
                add(j, q, s, s);
            } else {
                const F4 lo = LoadPairs(d + at[0], d + at[1]), hi = LoadPairs(d + at[2], d + at[3]);
                const F4 x0 = __builtin_shufflevector(lo, hi, 0, 2, 4, 6);
                const F4 x1 = __builtin_shufflevector(lo, hi, 1, 3, 5, 7);
                const F4 s = x0 + (x1 - x0) * q.fr;
                add(j, q, s, s);
            }
        }
    }
    for (; j < m; j++) {
        const float x = f0 + sf * static_cast<float>(j);
        const int32_t i = static_cast<int32_t>(x);
        const float fr = x - static_cast<float>(i);
        const float* p = d + (whole + i) * stride;
        const float a = p[0] + (p[stride] - p[0]) * fr;
        const float b = kStereo ? p[1] + (p[stride + 1] - p[1]) * fr : a;
        if constexpr (kRamping) {
            const float k = static_cast<float>(j);
            L[j] += a * (gl + dl * k);
            R[j] += b * (gr + dr * k);
        } else {
            L[j] += a * gl;
            R[j] += b * gr;
        }
    }
    v.pos += step * static_cast<uint64_t>(m);
    if constexpr (kRamping) {
        v.rampLeft -= m;
        if (v.rampLeft <= 0) {
            v.rampLeft = 0;
            v.gain[0] = v.target[0];
            v.gain[1] = v.target[1];
        } else {
            v.gain[0] = gl + dl * static_cast<float>(m);
            v.gain[1] = gr + dr * static_cast<float>(m);
        }
    }
}

// Asks for the clip's frames the voice reads next chunk, [from, from + span) in fixed point. By the
// time the other voices are done they are in the cache: a voice's reads would otherwise wait on
// memory at the start of every chunk, as the clips together are far larger than the cache.
void Prefetch(const float* mem, uint64_t from, uint64_t span, int64_t total, int c) {
    constexpr int64_t kLine = 64 / sizeof(float);
    const int64_t first = static_cast<int64_t>(from >> 32) * c;
    const int64_t last = std::min(total, static_cast<int64_t>((from + span) >> 32) + 2) * c;
    for (int64_t f = first; f < last; f += kLine) __builtin_prefetch(mem + f);
}

// Adds n frames of the voice; false once a clip that does not loop has run out.
template <bool kWide>
inline __attribute__((always_inline)) bool RenderVoiceWith(AudioVoice& v, bool loop, float* L, float* R, int n) {
    const AudioClip& clip = *v.clip;
    const int64_t total = clip.frameCount();
    const int c = clip.channels;
    if (total <= 0 || c <= 0 || v.step == 0) return total > 0 && c > 0;
    const bool stereo = c > 1;
    const float* mem = clip.streamed() ? nullptr : clip.samples.data();
    const uint64_t length = static_cast<uint64_t>(total) << 32;
    int i = 0;
    while (i < n) {
        if (v.pos >= length) {
            if (!loop) return false;
            v.pos %= length;
        }
        const int64_t idx = static_cast<int64_t>(v.pos >> 32);
        const float* d = mem;
        int64_t base = 0, end = total;
        if (!mem) {
            if (idx < v.windowStart || idx >= v.windowStart + v.windowFrames ||
                (idx + 1 >= v.windowStart + v.windowFrames && idx + 1 < total)) {
                FillWindow(v, idx);
            }
            d = v.window.data();
            base = v.windowStart;
            end = v.windowStart + v.windowFrames;
        }
        // Runs take the frames whose right neighbour is readable with a frame to spare:
        // pos < (end - 2) << 32.
        const uint64_t limit = end >= 2 ? static_cast<uint64_t>(end - 2) << 32 : 0;
        int64_t k = 0;
        if (v.pos < limit) k = std::min<int64_t>(n - i, static_cast<int64_t>((limit - 1 - v.pos) / v.step) + 1);
        if (k == 0) {
            // One frame at a time near the end of what is readable; the clip's last frame leans
            // toward the loop's first frame, or toward silence.
            const float fr = static_cast<float>(static_cast<uint32_t>(v.pos)) * kInvOne;
            const float* p = d + (idx - base) * c;
            const bool inside = idx + 1 < end;
            const bool wrap = loop && mem;
            const float a0 = p[0], a1 = stereo ? p[1] : a0;
            float b0 = 0.0f, b1 = 0.0f;
            if (inside) {
                b0 = p[c];
                b1 = stereo ? p[c + 1] : b0;
            } else if (wrap) {
                b0 = mem[0];
                b1 = stereo ? mem[1] : b0;
            }
            L[i] += (a0 + (b0 - a0) * fr) * v.gain[0];
            R[i] += (a1 + (b1 - a1) * fr) * v.gain[1];
            if (v.rampLeft > 0) {
                v.gain[0] += v.delta[0];
                v.gain[1] += v.delta[1];
                if (--v.rampLeft == 0) {
                    v.gain[0] = v.target[0];
                    v.gain[1] = v.target[1];
                }
            }
            v.pos += v.step;
            i++;
            continue;
        }
        while (k > 0) {
            const bool ramping = v.rampLeft > 0;
            const int m = static_cast<int>(ramping ? std::min<int64_t>(k, v.rampLeft) : k);
            if (stereo) {
                if (ramping) Run<true, true, kWide>(d, base, end - base, c, v, L + i, R + i, m);
                else Run<true, false, kWide>(d, base, end - base, c, v, L + i, R + i, m);
            } else {
                if (ramping) Run<false, true, kWide>(d, base, end - base, 1, v, L + i, R + i, m);
                else Run<false, false, kWide>(d, base, end - base, 1, v, L + i, R + i, m);
            }
            i += m;
            k -= m;
        }
    }
    if (v.pos >= length && !loop) return false;
    if (mem) Prefetch(mem, v.pos % length, v.step * static_cast<uint64_t>(n), total, c);
    return true;
}

// Built twice, and the wider vectors and the permutes chosen when the processor has them.
#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("avx2"))) bool RenderVoiceAvx2(AudioVoice& v, bool loop, float* L, float* R, int n) {
    return RenderVoiceWith<true>(v, loop, L, R, n);
}
bool RenderVoicePlain(AudioVoice& v, bool loop, float* L, float* R, int n) {
    return RenderVoiceWith<false>(v, loop, L, R, n);
}
bool RenderVoice(AudioVoice& v, bool loop, float* L, float* R, int n) {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2 ? RenderVoiceAvx2(v, loop, L, R, n) : RenderVoicePlain(v, loop, L, R, n);
}
#else
bool RenderVoice(AudioVoice& v, bool loop, float* L, float* R, int n) {
    return RenderVoiceWith<false>(v, loop, L, R, n);
}
#endif

// A bus's gain over a chunk: from g, moving by dg a frame. One that holds still is a plain multiply,
// which vectorises; a moving one adds up frame by frame as it always has.
void Scale(float* left, float* right, int m, float g, float dg) {
    if (dg == 0.0f) {
        for (int j = 0; j < m; j++) {
            left[j] *= g;
            right[j] *= g;
        }
        return;
    }
    for (int j = 0; j < m; j++) {
        left[j] *= g;
        right[j] *= g;
        g += dg;
    }
}

struct LowPassJob {
    float* left;
    float* right;
    float* lowLeft;
    float* lowRight;
    float a, g, dg;
};

// The one-pole low-pass, then the gain. Its recursion waits on the frame before, so N buses go
// side by side to keep 2N of them in flight.
template <int N>
void LowPass(const LowPassJob* jobs, int m) {
    float *left[N], *right[N], yl[N], yr[N], a[N], g[N], dg[N];
    for (int n = 0; n < N; n++) {
        left[n] = jobs[n].left;
        right[n] = jobs[n].right;
        yl[n] = *jobs[n].lowLeft;
        yr[n] = *jobs[n].lowRight;
        a[n] = jobs[n].a;
        g[n] = jobs[n].g;
        dg[n] = jobs[n].dg;
    }
    for (int j = 0; j < m; j++) {
        for (int n = 0; n < N; n++) {
            yl[n] += a[n] * (left[n][j] - yl[n]);
            yr[n] += a[n] * (right[n][j] - yr[n]);
            left[n][j] = yl[n] * g[n];
            right[n][j] = yr[n] * g[n];
            g[n] += dg[n];
        }
    }
    for (int n = 0; n < N; n++) {
        *jobs[n].lowLeft = yl[n];
        *jobs[n].lowRight = yr[n];
    }
}

// The larger of |left| and |right| over the chunk. NaN never counts, as it never trips the
// limiter's comparison either.
float Peak(const float* left, const float* right, int m) {
    const I4 magnitude = {0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff};
    F4 top = {0.0f, 0.0f, 0.0f, 0.0f};
    int j = 0;
    for (; j + 4 <= m; j += 4) {
        F4 l = Load4(left + j), r = Load4(right + j);
        l = reinterpret_cast<F4>(reinterpret_cast<I4>(l) & magnitude);
        r = reinterpret_cast<F4>(reinterpret_cast<I4>(r) & magnitude);
        top = top > l ? top : l;
        top = top > r ? top : r;
    }
    float peak = std::max(std::max(top[0], top[1]), std::max(top[2], top[3]));
    for (; j < m; j++) peak = std::max(peak, std::max(std::fabs(left[j]), std::fabs(right[j])));
    return peak;
}
}  // namespace

float DecibelsToGain(float db) {
    if (!(db > -80.0f)) return 0.0f;
    return std::pow(10.0f, db / 20.0f);
}

float GainToDecibels(float gain) {
    if (!(gain > 0.0001f)) return -80.0f;
    return 20.0f * std::log10(gain);
}

void AudioMixerSnapshot::TransitionTo(float seconds) {
    if (mixer) mixer->TransitionTo(*this, seconds);
}

struct AudioMixer::BusState {
    float left[kChunk];
    float right[kChunk];
    float lowLeft = 0.0f, lowRight = 0.0f;  // the low-pass's memory
    float gain = 1.0f;
    // The setting last seen and what it worked out to, kept until the setting moves.
    float gainDb = 0.0f, dbGain = 1.0f;
    float cutoffHz = -1.0f, coefficient = 0.0f;
};

AudioMixer::AudioMixer(int sampleRate)
    : rate(std::max(1, sampleRate)), busState(std::make_unique<BusState[]>(kAudioBusCount)) {
    RateChanged();
}

void AudioMixer::RateChanged() {
    ramp = std::max(1, static_cast<int>(std::nearbyint(kRampSeconds * rate)));
    limiterRelease = 1.0f - std::exp(-1.0f / (0.1f * static_cast<float>(rate)));
    for (int b = 0; b < kAudioBusCount; b++) busState[b].cutoffHz = -1.0f;  // its coefficient follows the rate
}
AudioMixer::~AudioMixer() = default;

void AudioMixer::SetSampleRate(int sampleRate) {
    sampleRate = std::max(1, sampleRate);
    if (sampleRate == rate) return;
    rendered = static_cast<int64_t>(static_cast<double>(rendered) * sampleRate / rate);
    transitionFrames = static_cast<int64_t>(static_cast<double>(transitionFrames) * sampleRate / rate);
    transitionLeft = static_cast<int64_t>(static_cast<double>(transitionLeft) * sampleRate / rate);
    rate = sampleRate;
    RateChanged();
}

int AudioMixer::AddTap(Tap tap) {
    taps.emplace_back(nextTap, std::move(tap));
    return nextTap++;
}

void AudioMixer::RemoveTap(int id) {
    std::erase_if(taps, [id](const auto& t) { return t.first == id; });
}

AudioBusSettings AudioMixer::bus(AudioBus b) const { return now[static_cast<size_t>(b)]; }

void AudioMixer::SetBus(AudioBus b, AudioBusSettings settings) {
    const size_t i = static_cast<size_t>(b);
    now[i] = from[i] = to[i] = settings;
}

AudioMixerSnapshot& AudioMixer::AddSnapshot(std::string name) {
    auto s = std::make_unique<AudioMixerSnapshot>();
    s->name = std::move(name);
    s->mixer = this;
    snapshots.push_back(std::move(s));
    return *snapshots.back();
}

AudioMixerSnapshot* AudioMixer::FindSnapshot(std::string_view name) {
    for (auto& s : snapshots) {
        if (s->name == name) return s.get();
    }
    return nullptr;
}

void AudioMixer::TransitionTo(const AudioMixerSnapshot& snapshot, float seconds) {
    from = now;
    to = snapshot.buses;
    transitionFrames = seconds > 0.0f ? static_cast<int64_t>(std::nearbyint(static_cast<double>(seconds) * rate)) : 0;
    transitionLeft = transitionFrames;
    if (transitionFrames <= 0) now = to;
}

void AudioMixer::StepTransition(int frames) {
    if (transitionLeft <= 0) return;
    transitionLeft = std::max<int64_t>(0, transitionLeft - frames);
    const float t =
        1.0f - static_cast<float>(static_cast<double>(transitionLeft) / static_cast<double>(transitionFrames));
    for (size_t b = 0; b < now.size(); b++) {
        now[b].gainDb = from[b].gainDb + (to[b].gainDb - from[b].gainDb) * t;
        const float la = std::log(std::max(1.0f, from[b].cutoffHz)), lb = std::log(std::max(1.0f, to[b].cutoffHz));
        now[b].cutoffHz = std::exp(la + (lb - la) * t);
    }
    if (transitionLeft == 0) now = to;
}

bool AudioMixer::SetFloat(std::string_view name, float value) {
    if (name != kMasterVolume || !std::isfinite(value)) return false;
    masterOverride = true;
    masterVolumeDb = std::clamp(value, -80.0f, 20.0f);
    return true;
}

bool AudioMixer::GetFloat(std::string_view name, float& value) const {
    if (name != kMasterVolume) return false;
    value = masterOverride ? masterVolumeDb : now[0].gainDb;
    return true;
}

bool AudioMixer::ClearFloat(std::string_view name) {
    if (name != kMasterVolume) return false;
    masterOverride = false;
    return true;
}

void AudioMixer::Adopt(std::unique_ptr<AudioVoice> voice, AudioBus b) {
    if (!voice || !voice->clip || !voice->Audible()) return;
    voice->stopping = true;
    SetTargets(*voice, 0.0f, 0.0f, ramp);
    tails.push_back(std::make_unique<detail::AudioTail>(detail::AudioTail{std::move(voice), b}));
}

void AudioMixer::ApplySource(AudioSource& s, const AudioListener* listener) {
    if (s.restart) {
        Adopt(std::move(s.voice), s.bus);
        s.voice = AudioVoice::Start(s.clip);
        s.restart = false;
    }
    if (!s.playing && s.voice) Adopt(std::move(s.voice), s.bus);
    if (s.voice && !s.voice->clip) s.voice.reset();
    if (!s.voice && s.shots.empty()) return;

    float volume = s.mute ? 0.0f : std::clamp(s.volume, 0.0f, 1.0f);
    float pan = std::clamp(s.panStereo, -1.0f, 1.0f);
    const float blend = std::clamp(s.spatialBlend, 0.0f, 1.0f);
    if (blend > 0.0f && listener) {
        const glm::vec3 offset = s.transform().position() - listener->transform().position();
        const float distance = glm::length(offset);
        float gain = 1.0f;
        if (s.minDistance > 0.0f && distance > s.minDistance) {
            gain = s.minDistance / std::min(distance, std::max(s.maxDistance, s.minDistance));
        }
        const float side = distance > 1e-4f ? glm::dot(offset, listener->transform().right()) / distance : 0.0f;
        volume *= 1.0f - blend + blend * gain;
        pan = pan * (1.0f - blend) + std::clamp(side, -1.0f, 1.0f) * blend;
    }

    auto aim = [&](AudioVoice& v, float scale, bool loop) {
        float l = 0.0f, r = 0.0f;
        PanGains(pan, v.clip->channels, l, r);
        const float g = s.paused || v.stopping ? 0.0f : volume * scale;
        SetTargets(v, l * g, r * g, ramp);
        v.step = StepFor(*v.clip, s.pitch, rate);
        v.loop = loop;
    };
    if (s.voice) aim(*s.voice, 1.0f, s.loop);
    for (auto& shot : s.shots) aim(*shot, shot->volumeScale, false);
}

void AudioMixer::Render(std::span<float> out) {
    const int frames = static_cast<int>(out.size() / 2);
    if (frames <= 0) return;
    if (AudioListener::pause) {
        std::fill(out.begin(), out.end(), 0.0f);
        rendered += frames;
        return;
    }
    const AudioListener* listener = AudioListener::current();
    for (AudioSource* s : AudioSource::allEnabled()) ApplySource(*s, listener);
    for (int done = 0; done < frames;) {
        const int m = std::min(kChunk, frames - done);
        RenderChunk(m);
        const BusState& master = busState[0];
        for (int j = 0; j < m; j++) {
            out[2 * (done + j)] = master.left[j];
            out[2 * (done + j) + 1] = master.right[j];
        }
        done += m;
    }
    rendered += frames;
}

void AudioMixer::RenderChunk(int m) {
    for (int b = 0; b < kAudioBusCount; b++) {
        std::fill_n(busState[b].left, m, 0.0f);
        std::fill_n(busState[b].right, m, 0.0f);
    }
    // A voice that is paused (or held at pitch 0) and has faded out keeps its place, unheard.
    auto sound = [&](AudioVoice& v, BusState& out, bool held) {
        if ((held || v.step == 0) && !v.Audible()) return true;
        if (!RenderVoice(v, v.loop, out.left, out.right, m)) return false;
        return !(v.stopping && v.rampLeft == 0);
    };
    for (AudioSource* s : AudioSource::allEnabled()) {
        BusState& out = busState[static_cast<size_t>(s->bus)];
        if (s->voice && !sound(*s->voice, out, s->paused)) {
            s->voice.reset();
            s->playing = false;
            s->paused = false;
        }
        std::erase_if(s->shots, [&](std::unique_ptr<AudioVoice>& shot) { return !sound(*shot, out, s->paused); });
    }
    std::erase_if(tails, [&](std::unique_ptr<detail::AudioTail>& t) {
        return t->voice->step == 0 || !sound(*t->voice, busState[static_cast<size_t>(t->bus)], false);
    });

    StepTransition(m);
    const float inv = 1.0f / static_cast<float>(m);
    // Each bus's gain moves linearly over the chunk to its new target; the low-passes run after,
    // side by side.
    LowPassJob closed[kAudioBusCount];
    int closedCount = 0;
    auto process = [&](int b, float gainDb, float extra) {
        BusState& st = busState[b];
        const AudioBusSettings& set = now[static_cast<size_t>(b)];
        if (gainDb != st.gainDb) {
            st.gainDb = gainDb;
            st.dbGain = DecibelsToGain(gainDb);
        }
        const float target = st.dbGain * extra;
        const float dg = (target - st.gain) * inv;
        if (set.cutoffHz >= AudioBusSettings::kOpenCutoff) {
            // The filter's memory follows the input, so closing it later starts from there.
            st.lowLeft = st.left[m - 1];
            st.lowRight = st.right[m - 1];
            Scale(st.left, st.right, m, st.gain, dg);
        } else {
            if (set.cutoffHz != st.cutoffHz) {
                st.cutoffHz = set.cutoffHz;
                st.coefficient = 1.0f - std::exp(-2.0f * std::numbers::pi_v<float> * std::max(1.0f, set.cutoffHz) /
                                                 static_cast<float>(rate));
            }
            closed[closedCount++] = {st.left, st.right, &st.lowLeft, &st.lowRight, st.coefficient, st.gain, dg};
        }
        st.gain = target;
    };
    auto filter = [&] {
        int n = 0;
        for (; n + 2 <= closedCount; n += 2) LowPass<2>(closed + n, m);
        if (n < closedCount) LowPass<1>(closed + n, m);
        closedCount = 0;
    };
    for (int b = 1; b < kAudioBusCount; b++) process(b, now[static_cast<size_t>(b)].gainDb, 1.0f);
    filter();
    BusState& master = busState[0];
    for (int j = 0; j < m; j++) {
        float l = master.left[j], r = master.right[j];
        for (int b = 1; b < kAudioBusCount; b++) {
            l += busState[b].left[j];
            r += busState[b].right[j];
        }
        master.left[j] = l;
        master.right[j] = r;
    }
    process(0, masterOverride ? masterVolumeDb : now[0].gainDb, std::max(0.0f, AudioListener::volume));
    filter();

    // A peak limiter: the gain drops at once to keep a peak under the ceiling and comes back
    // over about 0.1 s, so a pile of sounds gets quieter instead of clipping. Once it has come
    // back as far as float goes and nothing reaches the ceiling, it only scales (or not at all).
    const float release = limiterRelease;
    float lim = limiterGain;
    if (lim + (1.0f - lim) * release == lim && Peak(master.left, master.right, m) * lim <= kLimit) {
        if (lim != 1.0f) Scale(master.left, master.right, m, lim, 0.0f);
        return;
    }
    for (int j = 0; j < m; j++) {
        const float peak = std::max(std::fabs(master.left[j]), std::fabs(master.right[j]));
        lim += (1.0f - lim) * release;
        if (peak * lim > kLimit) lim = kLimit / peak;
        master.left[j] *= lim;
        master.right[j] *= lim;
    }
    limiterGain = lim;
}

void AudioMixer::RenderUntil(double seconds) {
    const int64_t target = static_cast<int64_t>(std::nearbyint(seconds * rate));
    while (rendered < target) {
        const int64_t n = std::min<int64_t>(target - rendered, rate);  // at most a second per block
        scratch.resize(static_cast<size_t>(n) * 2);
        Render(scratch);
        for (auto& [id, tap] : taps) tap(scratch, rate);
    }
}

}  // namespace engine
