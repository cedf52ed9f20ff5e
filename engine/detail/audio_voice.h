#pragma once
// One sounding clip inside the mixer: where it is, how loud it is now and where its gains are
// ramping to. Sources own theirs; the mixer owns the ones fading out after their source let go.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/audio.h"

namespace engine::detail {

struct AudioVoice {
    static constexpr double kOne = 4294967296.0;  // positions are frames in 32.32 fixed point

    static std::unique_ptr<AudioVoice> Start(std::shared_ptr<AudioClip> clip, float volumeScale = 1.0f) {
        auto v = std::make_unique<AudioVoice>();
        v->stream = clip ? clip->OpenStream() : nullptr;
        v->clip = std::move(clip);
        v->volumeScale = volumeScale;
        return v;
    }

    std::shared_ptr<AudioClip> clip;
    std::unique_ptr<AudioStream> stream;
    std::vector<float> window;  // streamed frames [windowStart, windowStart + windowFrames)
    int64_t windowStart = 0;
    int64_t windowFrames = 0;

    uint64_t pos = 0;
    uint64_t step = 0;  // per output frame
    float gain[2] = {0.0f, 0.0f};
    float target[2] = {0.0f, 0.0f};
    float delta[2] = {0.0f, 0.0f};
    int rampLeft = 0;
    float volumeScale = 1.0f;
    bool loop = false;
    bool fresh = true;      // takes its first gains at once
    bool stopping = false;  // fading out, then gone
    bool ended = false;

    double Frame() const { return static_cast<double>(pos) / kOne; }
    bool Audible() const { return !ended && (gain[0] != 0.0f || gain[1] != 0.0f || rampLeft > 0); }
};

}  // namespace engine::detail
