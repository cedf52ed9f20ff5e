/*
 * Composes a looping piece of music from a seed and synthesises it as it is read. Compose writes
 * the whole score as a list of notes sorted by start frame; a stream then walks that list, turns
 * due notes into voices, and mixes them through a filter and a reverb into stereo frames. Score
 * and sound both derive from the seed, so a stream can be rewound and played again alike. The
 * order of random draws is part of the result: one more or one fewer changes what follows it.
 */
#include "presentation/audio/generative_music.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/audio.h"
#include "presentation/audio/beatbox.h"
#include "synth/synth.h"

namespace Kestrow::Audio {

namespace {

using namespace Kestrow::Synth;

constexpr int kRate = 48000;
constexpr float R = static_cast<float>(kRate);
// 0.6 s at 48,000 frames a second is 28,800 frames a beat, so an eighth is 14,400 and a bar
// 115,200.
constexpr int64_t kBeatFrames = static_cast<int64_t>(Beatbox::beatLength * kRate);  // 100 bpm
constexpr int64_t kStepFrames = kBeatFrames / 2;                                    // eighths
constexpr int64_t kBarFrames = kBeatFrames * 4;
constexpr int64_t kTrackFrames = kBarFrames * kMusicBars;
constexpr int kPentatonic[5] = {0, 2, 4, 7, 9};

enum class Part : uint8_t { Pad, Bass, Pluck, Mallet };

// Times are in frames from the start of the track; midi is a note number kept as a float for the
// pitch conversion.
struct Note {
    int64_t at;
    int64_t length;
    Part part;
    float midi;
    float velocity;
    float pan;  // -1 .. 1
};

// ---- Composition ---------------------------------------------------------------------------------

// Sections by bar: a pad alone to open, the tune with the bass, the arpeggio joining it, then a
// sparser close that comes back round to the opening.
enum class Section { Intro, Tune, Arpeggio, Outro };
Section SectionOf(int bar) {
    if (bar < 2) return Section::Intro;
    if (bar < 18) return Section::Tune;
    if (bar < 32) return Section::Arpeggio;
    return Section::Outro;
}

// Chord roots are semitones above the tonic, so 2, 4 and 9 are the minor chords of a major key.
bool IsMinor(int chordRoot) { return chordRoot == 2 || chordRoot == 4 || chordRoot == 9; }

// A note of the two-octave pentatonic from the tonic: degree 0..9.
float Degree(int keyRoot, int degree) {
    // Degree 7 is octave 1, step 2: 12 + 4 = 16 semitones above the key root.
    const int octave = degree / 5, step = degree % 5;
    return static_cast<float>(keyRoot + 12 * octave + kPentatonic[step]);
}

bool IsChordTone(int keyRoot, int degree, int chordRoot) {
    // The second modulo keeps the pitch class from going negative. Degree 0 over root 9 gives -9,
    // then 3, the minor third of that chord.
    const int pc = ((static_cast<int>(Degree(keyRoot, degree)) - keyRoot - chordRoot) % 12 + 12) % 12;
    return pc == 0 || pc == (IsMinor(chordRoot) ? 3 : 4) || pc == 7;
}

// Sixteen eighths: -1 a rest, else a degree (2 to 9: from the third above the tonic to the sixth an
// octave up). Strong beats are likelier to sound.
using Motif = std::array<int, 16>;
// A random walk that moves only on steps that sound, so rests never widen the leap between
// neighbouring notes. Density scales the chance of every step alike.
Motif MakeMotif(Rng& rng, float density) {
    static constexpr float weight[8] = {0.9f, 0.2f, 0.5f, 0.3f, 0.75f, 0.2f, 0.45f, 0.35f};
    static constexpr int moves[7] = {-2, -1, -1, 0, 1, 1, 2};
    Motif m{};
    int degree = rng.Int(3, 6);
    for (int s = 0; s < 16; s++) {
        if (rng.Uniform() < weight[s % 8] * density) {
            degree = std::clamp(degree + moves[rng.Int(0, 6)], 2, 9);
            m[static_cast<size_t>(s)] = degree;
        } else {
            m[static_cast<size_t>(s)] = -1;
        }
    }
    m[0] = m[0] < 0 ? degree : m[0];  // a phrase starts on its first beat
    m[15] = -1;                       // and breathes before the next
    return m;
}

// Works on a copy, so the stored motif stays intact for later phrases. Rests stay rests and the
// first and last steps are left alone, which keeps the rhythm recognisable. The same step may be
// picked twice.
Motif Vary(Motif m, Rng& rng) {
    for (int k = 0; k < 2; k++) {
        const size_t s = static_cast<size_t>(rng.Int(1, 14));
        if (m[s] >= 0) m[s] = std::clamp(m[s] + (rng.Uniform() < 0.5f ? -1 : 1), 0, 9);
    }
    return m;
}

// Goes bar by bar, with each part adding its notes under the chord of that bar. One generator
// serves the choices of all parts, so an edit to one part's draws also alters the parts after it.
std::vector<Note> Compose(const MusicTrackInfo& track) {
    Rng rng(track.seed);
    static constexpr int progressions[5][4] = {{0, 9, 5, 7}, {0, 5, 9, 7}, {9, 5, 0, 7}, {0, 7, 9, 5}, {0, 4, 5, 7}};
    const int* prog = progressions[rng.Int(0, 4)];
    const int key = track.keyRoot;
    std::vector<Note> notes;
    auto jitter = [&rng] { return static_cast<int64_t>(rng.Range(-0.004f, 0.004f) * R); };

    Motif a{}, b{};
    for (int bar = 0; bar < kMusicBars; bar++) {
        const Section section = SectionOf(bar);
        // A chord lasts two bars and the progression eight: bars 10 and 11 take entry 5 mod 4 = 1.
        const int chord = prog[(bar / 2) % 4];
        const int64_t barStart = static_cast<int64_t>(bar) * kBarFrames;
        const int third = IsMinor(chord) ? 3 : 4;

        // Pad: the chord held for two bars, voiced between E3 and G4.
        if (bar % 2 == 0) {
            std::vector<int> tones = {0, third, 7};
            if (section == Section::Arpeggio) tones.push_back(14);  // an added ninth in the middle
            for (int t : tones) {
                // Octave shifts fold the tone into 52 to 67. That range is wider than an octave,
                // so the two loops cannot undo each other. With key 60 and chord 9, the ninth
                // starts at 71 and ends at 59.
                int midi = key + chord + t - 12;
                while (midi < 52) midi += 12;
                while (midi > 67) midi -= 12;
                notes.push_back({barStart, 2 * kBarFrames, Part::Pad, static_cast<float>(midi), 1.0f, 0.0f});
            }
        }

        // Bass: the root on the first beat, often again on the third.
        if (section != Section::Intro && bar < kMusicBars - 2) {
            // 36 to 47 holds exactly twelve notes, so each root has one place in it.
            int root = key + chord - 24;
            while (root < 36) root += 12;
            while (root > 47) root -= 12;
            // The note stops an eighth, 0.3 s, before the half bar is up, which leaves room for
            // its 0.25 s release before the next one.
            notes.push_back(
                {barStart, kBeatFrames * 2 - kStepFrames, Part::Bass, static_cast<float>(root), 0.9f, 0.0f});
            if (rng.Uniform() < 0.6f) {
                notes.push_back({barStart + 2 * kBeatFrames, kBeatFrames * 2 - kStepFrames, Part::Bass,
                                 static_cast<float>(root), 0.7f, 0.0f});
            }
        }

        // Melody: two-bar phrases A A' B A'' in every eight bars, a new pair of motifs each time.
        if (section != Section::Intro && bar % 2 == 0) {
            // Tune bars count from 2: bars 2, 4, 6 and 8 are phrases 0 to 3, and bar 10 draws new
            // motifs. The first closing phrase, bar 32, is phrase 3 and still varies the motif of
            // the section before.
            const int phrase = ((bar - 2) / 2) % 4;
            if (phrase == 0) {
                a = MakeMotif(rng, section == Section::Outro ? 0.55f : 1.0f);
                b = MakeMotif(rng, section == Section::Outro ? 0.45f : 0.9f);
            }
            const Motif m = phrase == 0 ? a : phrase == 2 ? b : Vary(a, rng);
            for (int s = 0; s < 16; s++) {
                int degree = m[static_cast<size_t>(s)];
                if (degree < 0) continue;
                if (section == Section::Outro && s >= 8) continue;  // only the first bar of each phrase
                const int barChord = prog[((bar + s / 8) / 2) % 4];
                // Climbs the scale until the degree fits the chord, at most five steps and no
                // higher than 9. Over root 5, degree 2 (4 semitones) and degree 3 (7) fail, and
                // degree 4 (9) fits as the major third. The motif itself is not changed.
                if (s % 8 == 0) {
                    // The downbeats land on the chord.
                    for (int d = 0; d <= 4 && !IsChordTone(key, degree, barChord); d++)
                        degree = std::min(9, degree + 1);
                }
                int next = s + 1;
                while (next < 16 && m[static_cast<size_t>(next)] < 0) next++;
                // Jitter shifts a pluck by up to 4 ms, 192 frames, either way.
                const int64_t at = barStart + s * kStepFrames + jitter();
                notes.push_back({std::max<int64_t>(0, at), (next - s) * kStepFrames, Part::Pluck, Degree(key, degree),
                                 rng.Range(0.7f, 1.0f), -0.3f});
            }
        }

        // Arpeggio: the chord's tones up and down in eighths, with a few left out.
        if (section == Section::Arpeggio) {
            // Indexes into the tones below, where 3 is the root an octave up.
            static constexpr int order[8] = {0, 1, 2, 3, 2, 1, 0, 1};
            const int tones[4] = {0, third, 7, 12};
            for (int s = 0; s < 8; s++) {
                if (rng.Uniform() < 0.25f) continue;
                const float midi = static_cast<float>(key + chord + tones[order[s]] + 12);
                notes.push_back(
                    {barStart + s * kStepFrames, kStepFrames, Part::Mallet, midi, rng.Range(0.45f, 0.65f), 0.35f});
            }
        }
    }
    // The stream reads the list with one forward index, so start times must not go back. Parts are
    // added out of time order and jitter moves notes further. The stable sort keeps ties in the
    // order added, and so keeps the index that seeds each plucked string.
    std::stable_sort(notes.begin(), notes.end(), [](const Note& x, const Note& y) { return x.at < y.at; });
    return notes;
}

// ---- Voices --------------------------------------------------------------------------------------

// A saw with its steps smoothed over one sample (polyBLEP), so it does not alias.
float Saw(float& phase, float inc) {
    const float t = phase;
    float v = 2.0f * t - 1.0f;
    // Just after the wrap, x runs from 0 to 1 and the correction from +1 to 0; the branch below
    // mirrors it just before the wrap. Both sides thus meet at 0 instead of jumping from 1 to -1.
    if (t < inc) {
        const float x = t / inc;
        v -= x + x - x * x - 1.0f;
    } else if (t > 1.0f - inc) {
        const float x = (t - 1.0f) / inc;
        v -= x * x + x + x + 1.0f;
    }
    phase += inc;
    if (phase >= 1.0f) phase -= 1.0f;
    return v;
}

// One sounding note. Start fills the fields its part uses, Step advances them, and done only marks
// the voice for removal by Render. The bass uses the first two phasors of the mallet's arrays.
struct Voice {
    Part part;
    int64_t age = 0, length = 0;
    float gain = 0.0f, left = 1.0f, right = 1.0f;  // pan gains, equal power
    // Pad and bass.
    float phase[2] = {0.0f, 0.0f}, inc[2] = {0.0f, 0.0f}, level = 0.0f;
    // Mallet: three decaying phasors.
    float re[3] = {}, im[3] = {}, cr[3] = {}, ci[3] = {};
    PluckedString string;
    bool done = false;
};

class MusicStream : public engine::AudioStream {
public:
    explicit MusicStream(std::shared_ptr<const std::vector<Note>> notes, uint64_t seed)
        : notes(std::move(notes)), seed(seed), reverb(R, 0.82f, 0.45f) {
        padTone.LowPass(1150.0f, 0.6f, R);
    }

    // Voices, filter and reverb depend on all earlier frames, so a seek has to render its way
    // there. With the cursor at 10,000 and first at 5,000 it restarts, discards blocks of 4,096
    // and 904 frames, then fills out.
    void Read(int64_t first, std::span<float> out) override {
        if (first != cursor) {
            if (first < cursor) Restart();
            std::vector<float> skip(4096 * 2);
            while (cursor < first) {
                const int64_t n = std::min<int64_t>(4096, first - cursor);
                Render(std::span<float>(skip.data(), static_cast<size_t>(n * 2)));
            }
        }
        Render(out);
    }

private:
    // The temporary takes its own share of the note list before the assignment, so the list
    // survives. A field added to this class is reset here as well.
    void Restart() { *this = MusicStream(notes, seed); }

    void Start(const Note& n, size_t index) {
        Voice v;
        v.part = n.part;
        v.length = n.length;
        // Pan -1 to 1 becomes a quarter turn. The factor 1.41 brings the centre to about 1 on each
        // side; pan -0.3 gives about 1.20 left and 0.74 right.
        const float angle = (n.pan + 1.0f) * kPi * 0.25f;
        v.left = std::cos(angle) * 1.41f;
        v.right = std::sin(angle) * 1.41f;
        const float hz = MidiToHz(n.midi);
        switch (n.part) {
        case Part::Pad:
            v.gain = 0.05f * n.velocity;
            // The two saws lie 6 cents below and above the note, so they beat slowly, about 1.5
            // times a second at 220 Hz. The offset phase keeps their jumps from starting together.
            v.inc[0] = hz * std::pow(2.0f, -6.0f / 1200.0f) / R;
            v.inc[1] = hz * std::pow(2.0f, 6.0f / 1200.0f) / R;
            v.phase[1] = 0.37f;
            break;
        case Part::Bass: {
            // Two rotating phasors, the fundamental and its octave.
            v.gain = 0.24f * n.velocity;
            // The output is the imaginary part, which starts at 0, so the note begins without a
            // click. The rotation has length 1 and keeps its level; the envelope in Step shapes
            // it.
            for (int k = 0; k < 2; k++) {
                const float w = kTau * hz * static_cast<float>(k + 1) / R;
                v.cr[k] = std::cos(w);
                v.ci[k] = std::sin(w);
                v.re[k] = k == 0 ? 1.0f : 0.22f;
                v.im[k] = 0.0f;
            }
            break;
        }
        case Part::Pluck: {
            // Seeding from the note's index gives each string its own noise, and the same noise
            // again after a restart.
            Rng noise(seed * 31 + index);
            v.gain = 0.32f * n.velocity;
            v.string.Pluck(hz, R, noise, 0.45f, 0.9965f);
            // A string rings for three seconds whatever length the score gave it.
            v.length = static_cast<int64_t>(3.0f * R);
            break;
        }
        case Part::Mallet: {
            const float ratios[3] = {1.0f, 3.93f, 9.2f}, gains[3] = {1.0f, 0.25f, 0.05f}, t60[3] = {0.9f, 0.25f, 0.08f};
            v.gain = 0.16f * n.velocity;
            for (int k = 0; k < 3; k++) {
                const float w = kTau * hz * ratios[k] / R;
                // The per-frame factor that brings a partial to a thousandth, -60 dB, after its
                // t60: for 0.9 s, after 43,200 frames. The voice ends at 1.2 s, past the longest
                // of them.
                const float decay = std::exp(std::log(0.001f) / (t60[k] * R));
                v.cr[k] = std::cos(w) * decay;
                v.ci[k] = std::sin(w) * decay;
                v.re[k] = gains[k];
                v.im[k] = 0.0f;
            }
            v.length = static_cast<int64_t>(1.2f * R);
            break;
        }
        }
        voices.push_back(std::move(v));
    }

    // One frame of a voice: its dry sample, and whether it is still going.
    static float Step(Voice& v) {
        const float t = static_cast<float>(v.age) / R;
        float s = 0.0f;
        switch (v.part) {
        case Part::Pad: {
            // Slow swell in, hold, slow fall after the chord's two bars.
            const float len = static_cast<float>(v.length) / R;
            // A pad lasts two bars, 4.8 s, so its 1.6 s fall overlaps the swell of the next chord
            // and the two crossfade.
            const float env = t < len ? std::min(1.0f, t / 1.4f) : std::max(0.0f, 1.0f - (t - len) / 1.6f);
            s = (Saw(v.phase[0], v.inc[0]) + Saw(v.phase[1], v.inc[1])) * env;
            if (t > len + 1.6f) v.done = true;
            break;
        }
        case Part::Bass: {
            const float len = static_cast<float>(v.length) / R;
            const float attack = std::min(1.0f, t / 0.02f);
            const float body = 0.7f + 0.3f * std::exp(-t / 0.25f);
            const float release = t < len ? 1.0f : std::max(0.0f, 1.0f - (t - len) / 0.25f);
            for (int k = 0; k < 2; k++) {
                s += v.im[k];
                // Multiplies the phasor by its rotation. The new real part waits in nr because the
                // imaginary part still needs the old one.
                const float nr = v.re[k] * v.cr[k] - v.im[k] * v.ci[k];
                v.im[k] = v.re[k] * v.ci[k] + v.im[k] * v.cr[k];
                v.re[k] = nr;
            }
            s *= attack * body * release;
            if (t > len + 0.25f) v.done = true;
            break;
        }
        case Part::Pluck:
            s = v.string.Next();
            if (v.age >= v.length) v.done = true;
            break;
        case Part::Mallet:
            for (int k = 0; k < 3; k++) {
                s += v.im[k];
                const float nr = v.re[k] * v.cr[k] - v.im[k] * v.ci[k];
                v.im[k] = v.re[k] * v.ci[k] + v.im[k] * v.cr[k];
                v.re[k] = nr;
            }
            if (v.age >= v.length) v.done = true;
            break;
        }
        v.age++;
        return s * v.gain;
    }

    void Render(std::span<float> out) {
        const int64_t frames = static_cast<int64_t>(out.size() / 2);
        for (int64_t i = 0; i < frames; i++, cursor++) {
            // Starts every note that is due before the voices are stepped, so a note sounds from
            // its own frame and the list of voices does not grow while it is being walked.
            while (next < notes->size() && (*notes)[next].at <= cursor) {
                Start((*notes)[next], next);
                next++;
            }
            float pad = 0.0f, left = 0.0f, right = 0.0f, send = 0.0f;
            for (Voice& v : voices) {
                const float s = Step(v);
                switch (v.part) {
                case Part::Pad: pad += s; break;
                case Part::Bass:
                    left += s;
                    right += s;
                    break;
                default:
                    left += s * v.left;
                    right += s * v.right;
                    // Only plucks and mallets feed the reverb here; the bass stays dry to keep the
                    // low end clear, and the pad joins after its filter.
                    send += s * (v.part == Part::Mallet ? 0.7f : 0.55f);
                    break;
                }
            }
            // Runs even when no pad sounds, since the filter carries state from frame to frame.
            const float warm = padTone.Process(pad);
            float wl = 0.0f, wr = 0.0f;
            reverb.Process(send + warm * 0.35f, wl, wr);
            // In over the first bar, out over the last, so the track loops cleanly.
            const float t = static_cast<float>(cursor) / static_cast<float>(kBarFrames);
            const float ends = std::clamp(std::min(t, static_cast<float>(kMusicBars) - t), 0.0f, 1.0f);
            // Smoothstep: a quarter of a bar in gives about 0.16, half a bar 0.5, with no corner
            // at either end of the fade.
            const float fade = ends * ends * (3.0f - 2.0f * ends);
            out[static_cast<size_t>(2 * i)] = (left + warm + wl * 0.8f) * fade;
            out[static_cast<size_t>(2 * i + 1)] = (right + warm + wr * 0.8f) * fade;
            // Finished voices go once every 256 frames, about 5 ms, and outside the loop above,
            // whose iterators an erase would break.
            if ((cursor & 255) == 0) std::erase_if(voices, [](const Voice& v) { return v.done; });
        }
    }

    std::shared_ptr<const std::vector<Note>> notes;
    uint64_t seed;
    int64_t cursor = 0;
    size_t next = 0;
    std::vector<Voice> voices;
    Biquad padTone;
    Reverb reverb;
};

}  // namespace

std::shared_ptr<engine::AudioClip> MakeMusicTrack(const MusicTrackInfo& track) {
    auto notes = std::make_shared<const std::vector<Note>>(Compose(track));
    const uint64_t seed = track.seed;
    // The factory holds a share of the notes, so they outlive this call. Streams made from it read
    // one constant score, each with its own cursor and voices.
    return engine::AudioClip::Streamed(track.name, kRate, 2, kTrackFrames,
                                       [notes, seed] { return std::make_unique<MusicStream>(notes, seed); });
}

}  // namespace Kestrow::Audio
