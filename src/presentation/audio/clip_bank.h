#pragma once
// The clip bank as the game reads it: <folder>/<name>.wav for every name of clip_names.h, loaded
// the first time it is asked for and kept. A clip that is missing or broken is reported once and
// plays as nothing, so a bad asset folder leaves the game silent, not stopped.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/audio.h"
#include "presentation/audio/clip_names.h"

namespace Kestrow::Audio {

class ClipBank {
public:
    // The folder of the clips: <asset folder>/sound.
    explicit ClipBank(std::string folder);

    std::shared_ptr<engine::AudioClip> Get(Clips::Name name);
    // A group's clips that loaded, in order.
    template <size_t N>
    std::vector<std::shared_ptr<engine::AudioClip>> Group(const std::array<Clips::Name, N>& names) {
        std::vector<std::shared_ptr<engine::AudioClip>> out;
        for (Clips::Name n : names) {
            if (auto clip = Get(n)) out.push_back(std::move(clip));
        }
        return out;
    }
    const std::string& folder() const { return dir; }

private:
    std::string dir;
    std::map<std::string, std::shared_ptr<engine::AudioClip>, std::less<>> loaded;
};

}  // namespace Kestrow::Audio
