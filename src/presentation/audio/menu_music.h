#pragma once
// A music player with a random choice of track and a linear fade in game time (so a fade lasts
// longer in real time while the dim slows the world). One each for the new-game and the loaded-game
// music, the save menu and the credits.
#include <memory>
#include <vector>

#include "engine/component.h"
#include "services/presentation/presentation_services.h"
#include "world/hub/ui_master.h"

namespace engine {
class AudioClip;
class AudioSource;
}  // namespace engine

namespace Kestrow::Ui {

class MenuMusic : public engine::Component, public IMenuMusic, public UiMaster::IUiSetup {
public:
    engine::AudioSource* audioSource = nullptr;  // its own, taken at set-up
    float targetVolume = 0.0f;
    float speed = 1.0f;                                          // volume per game second
    std::vector<std::shared_ptr<engine::AudioClip>> audioClips;  // may be empty

    MenuMusic() { WantCallbacks(kUpdate); }

    // Fades up to full volume; a player that was stopped starts a random track at full volume.
    void StartPlaying() override;
    void StartPlaying(std::shared_ptr<engine::AudioClip> clip);
    // Fades out over `timer` game seconds and stops; no time at all (0 or less) stops at once.
    void StopPlaying(float timer) override;

    void OnStart(UiMaster&) override {}
    void OnSetup(UiMaster&) override;

protected:
    void Update() override;
};

}  // namespace Kestrow::Ui
