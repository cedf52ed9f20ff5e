#pragma once
// The recipes the clip list names: each makes one kind of sound from its seed and parameters.
#include <string>
#include <vector>

#include "tools/clipgen/clip_list.h"

namespace Kestrow::ClipGen {

inline constexpr int kRate = 48000;

struct Clip {
    int channels = 1;
    std::vector<float> samples;  // interleaved, finished: no DC, faded in and out, at its level
};

// False, with the reason, for an unknown recipe or a parameter the recipe does not read.
bool Synthesise(const ClipSpec& clipSpec, Clip& out, std::string& error);
std::vector<std::string> RecipeNames();

}  // namespace Kestrow::ClipGen
