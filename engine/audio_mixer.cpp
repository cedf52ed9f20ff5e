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
// Frames and fractions come first, in a pass that vectorises. Within a run the position is taken
// in float from the run's first whole frame: a run spans at most kChunk x 16 frames, so it is off
// by far less than a frame (the caller leaves a frame of margin), and every run ends at the exact
// fixed-point position. The reads cannot vectorise; a mono voice packs four of them into a vector
// and weights them there.
using F4 = float __attribute__((vector_size(16)));
template <bool kStereo>
inline __attribute__((always_inline)) void Run(const float* d, int64_t base, int stride, AudioVoice& v, float* L,
                                               float* R, int m, bool ramping) {
    alignas(16) float fr[kChunk];
    alignas(16) int32_t at[kChunk];
    const uint64_t step = v.step;
    const uint64_t rel = v.pos - (static_cast<uint64_t>(base) << 32);
    const int32_t whole = static_cast<int32_t>(rel >> 32);
    const float f0 = static_cast<float>(static_cast<int32_t>(static_cast<uint32_t>(rel) >> 1)) * kInvHalf;
    const float sf = static_cast<float>(static_cast<double>(step) / AudioVoice::kOne);
    for (int j = 0; j < m; j++) {
        const float x = f0 + sf * static_cast<float>(j);
        const int32_t i = static_cast<int32_t>(x);
        at[j] = (whole + i) * stride;
        fr[j] = x - static_cast<float>(i);
    }
    const float gl = v.gain[0], gr = v.gain[1];
    const float dl = ramping ? v.delta[0] : 0.0f, dr = ramping ? v.delta[1] : 0.0f;
    int j = 0;
    if constexpr (!kStereo) {
        const F4 ramp = {0.0f, 1.0f, 2.0f, 3.0f};
        for (; j + 4 <= m; j += 4) {
            const float *p0 = d + at[j], *p1 = d + at[j + 1], *p2 = d + at[j + 2], *p3 = d + at[j + 3];
#if defined(__SSE2__)
            // A frame and its neighbour sit side by side: one 8-byte read each, then two shuffles
            // sort the four pairs into the frames and the neighbours. A frame is only 4-byte
            // aligned, so the low half is read as unaligned bytes rather than as a double.
            const __m128 q01 =
                _mm_loadh_pi(_mm_castsi128_ps(_mm_loadu_si64(p0)), reinterpret_cast<const __m64*>(p1));
            const __m128 q23 =
                _mm_loadh_pi(_mm_castsi128_ps(_mm_loadu_si64(p2)), reinterpret_cast<const __m64*>(p3));
            const F4 x = reinterpret_cast<F4>(_mm_shuffle_ps(q01, q23, _MM_SHUFFLE(2, 0, 2, 0)));
            const F4 y = reinterpret_cast<F4>(_mm_shuffle_ps(q01, q23, _MM_SHUFFLE(3, 1, 3, 1)));
#else
            const F4 x = {p0[0], p1[0], p2[0], p3[0]};
            const F4 y = {p0[1], p1[1], p2[1], p3[1]};
#endif
            F4 f, l, r;
            std::memcpy(&f, fr + j, sizeof f);
            std::memcpy(&l, L + j, sizeof l);
            std::memcpy(&r, R + j, sizeof r);
            const F4 s = x + (y - x) * f;
            const F4 k = ramp + static_cast<float>(j);
            l += s * (gl + dl * k);
            r += s * (gr + dr * k);
            std::memcpy(L + j, &l, sizeof l);
            std::memcpy(R + j, &r, sizeof r);
        }
    }
    for (; j < m; j++) {
        const float* p = d + at[j];
        const float k = static_cast<float>(j);
        const float a = p[0] + (p[stride] - p[0]) * fr[j];
        const float b = kStereo ? p[1] + (p[stride + 1] - p[1]) * fr[j] : a;
        L[j] += a * (gl + dl * k);
        R[j] += b * (gr + dr * k);
    }
    v.pos += step * static_cast<uint64_t>(m);
    if (ramping) {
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

// Adds n frames of the voice; false once a clip that does not loop has run out. Built twice, and
// the wider vectors chosen when the processor has them.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target_clones("avx2", "default")))
#endif
bool RenderVoice(AudioVoice& v, bool loop, float* L, float* R, int n) {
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
            if (stereo) Run<true>(d, base, c, v, L + i, R + i, m, ramping);
            else Run<false>(d, base, 1, v, L + i, R + i, m, ramping);
            i += m;
            k -= m;
        }
    }
    if (v.pos >= length && !loop) return false;
    return true;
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
};

AudioMixer::AudioMixer(int sampleRate)
    : rate(std::max(1, sampleRate)), busState(std::make_unique<BusState[]>(kAudioBusCount)) {}
AudioMixer::~AudioMixer() = default;

void AudioMixer::SetSampleRate(int sampleRate) {
    sampleRate = std::max(1, sampleRate);
    if (sampleRate == rate) return;
    rendered = static_cast<int64_t>(static_cast<double>(rendered) * sampleRate / rate);
    transitionFrames = static_cast<int64_t>(static_cast<double>(transitionFrames) * sampleRate / rate);
    transitionLeft = static_cast<int64_t>(static_cast<double>(transitionLeft) * sampleRate / rate);
    rate = sampleRate;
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
    const float t = 1.0f - static_cast<float>(static_cast<double>(transitionLeft) / static_cast<double>(transitionFrames));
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

int AudioMixer::rampFrames() const { return std::max(1, static_cast<int>(std::lround(kRampSeconds * rate))); }

void AudioMixer::Adopt(std::unique_ptr<AudioVoice> voice, AudioBus b) {
    if (!voice || !voice->clip || !voice->Audible()) return;
    voice->stopping = true;
    SetTargets(*voice, 0.0f, 0.0f, rampFrames());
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

    const int ramp = rampFrames();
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
    auto process = [&](int b, float gainDb, float extra) {
        BusState& st = busState[b];
        const AudioBusSettings& set = now[static_cast<size_t>(b)];
        const float target = DecibelsToGain(gainDb) * extra;
        const float dg = (target - st.gain) * inv;
        float g = st.gain;
        if (set.cutoffHz >= AudioBusSettings::kOpenCutoff) {
            // The filter's memory follows the input, so closing it later starts from there.
            st.lowLeft = st.left[m - 1];
            st.lowRight = st.right[m - 1];
            for (int j = 0; j < m; j++) {
                st.left[j] *= g;
                st.right[j] *= g;
                g += dg;
            }
        } else {
            const float a = 1.0f - std::exp(-2.0f * std::numbers::pi_v<float> * std::max(1.0f, set.cutoffHz) /
                                            static_cast<float>(rate));
            float yl = st.lowLeft, yr = st.lowRight;
            for (int j = 0; j < m; j++) {
                yl += a * (st.left[j] - yl);
                yr += a * (st.right[j] - yr);
                st.left[j] = yl * g;
                st.right[j] = yr * g;
                g += dg;
            }
            st.lowLeft = yl;
            st.lowRight = yr;
        }
        st.gain = target;
    };
    BusState& master = busState[0];
    for (int b = 1; b < kAudioBusCount; b++) {
        process(b, now[static_cast<size_t>(b)].gainDb, 1.0f);
        for (int j = 0; j < m; j++) {
            master.left[j] += busState[b].left[j];
            master.right[j] += busState[b].right[j];
        }
    }
    process(0, masterOverride ? masterVolumeDb : now[0].gainDb, std::max(0.0f, AudioListener::volume));

    // A peak limiter: the gain drops at once to keep a peak under the ceiling and comes back
    // over about 0.1 s, so a pile of sounds gets quieter instead of clipping.
    const float release = 1.0f - std::exp(-1.0f / (0.1f * static_cast<float>(rate)));
    float lim = limiterGain;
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
