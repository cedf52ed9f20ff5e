#pragma once
// The music, made while it plays: calm pieces at the beat's 100 bpm over a major pentatonic, a
// pad of soft saws, a sine bass, a plucked-string melody built from repeated and varied two-bar
// motifs, a marimba arpeggio in the middle section, and a reverb. Each track is a streamed clip
// from its seed: every voice that plays it makes the same piece from the start, a few hundred
// frames at a time on the mixer's call. A track fades in over its first bar and out over its
// last, so it loops without a seam.
#include <array>
#include <memory>
#include <string>

namespace engine {
class AudioClip;
}

namespace Kestrow::Audio {

struct MusicTrackInfo {
    const char* name;
    uint64_t seed;
    int keyRoot;  // MIDI note of the tonic
};
inline constexpr std::array<MusicTrackInfo, 4> kMusicTracks = {{
    {"music_harbour", 1101, 60},   // C
    {"music_morning", 2203, 65},   // F
    {"music_tide", 3307, 62},      // D
    {"music_lanterns", 4409, 67},  // G
}};
inline constexpr int kMusicBars = 40;

// The track as a streamed stereo clip at 48 kHz, kMusicBars bars long.
std::shared_ptr<engine::AudioClip> MakeMusicTrack(const MusicTrackInfo& track);

}  // namespace Kestrow::Audio
