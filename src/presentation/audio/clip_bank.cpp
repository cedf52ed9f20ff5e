/*
 * Loads sound clips by name on first request and answers later requests from a map.
 */
#include "presentation/audio/clip_bank.h"

#include "engine/audio_wav.h"
#include "engine/log.h"

namespace Kestrow::Audio {

ClipBank::ClipBank(std::string folder) : dir(std::move(folder)) {}

std::shared_ptr<engine::AudioClip> ClipBank::Get(Clips::Name name) {
    if (const auto it = loaded.find(name); it != loaded.end()) return it->second;
    std::string error;
    std::shared_ptr<engine::AudioClip> clip = engine::ReadWav(dir + "/" + std::string(name) + ".wav", &error);
    if (!clip) engine::Log::Warning("No sound clip " + std::string(name) + ": " + error);
    // A failed load is stored as null too, so later requests neither read the file nor warn again.
    loaded.emplace(std::string(name), clip);
    return clip;
}

}  // namespace Kestrow::Audio
