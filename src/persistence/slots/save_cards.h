#pragma once
// A second save layer that stands beside the save system: the storage utilities and the save card
// loader built on them. Nothing in the program starts any of their work; only the loader's set-up
// runs (it empties its card lists, rests both of its state machines and hides the card template),
// and its per-frame step finds nothing to do.
#include <string>
#include <vector>

#include "engine/component.h"
#include "persistence/settings_data.h"
#include "world/hub/ui_master.h"

namespace engine {
class GameObject;
class Transform;
}  // namespace engine

namespace Kestrow {

class SaveCardsHandler;

class StorageUtils : public engine::Component {
public:
    static constexpr const char* saveFileExtension = ".bin";
    static constexpr const char* settingsFileName = "Sett.ings";
    static constexpr const char* saveFilePrefix = "Hamlo";
    static constexpr const char* saveFileDirectoryName = "Saves";
    static constexpr const char* containerID = "storage";

    SettingsData settingsData;
    bool settingsDataIsSet = false;
    SaveCardsHandler* saveCardsHandler = nullptr;

    const std::vector<std::string>& files() const { return loadedFiles; }

private:
    std::vector<std::string> loadedFiles;
    int fileInfoFrame = -2;
};

class SaveCardsHandler : public engine::Component, public UiMaster::IUiSetup {
public:
    enum class LoadingAllSaveCardsState : int32_t { Begin = 0, GetPath = 1, LoadSave = 2, LastStep = 3, Done = 4 };
    enum class LoadSingleSaveDataState : int32_t { Begin = 0, Work = 1, Done = 2 };

    UiMaster* master = nullptr;
    engine::GameObject* srcSaveCard = nullptr;  // the card template
    engine::Transform* cardsRoot = nullptr;
    std::vector<engine::GameObject*> cardPool;
    std::vector<engine::GameObject*> activeCards;
    LoadingAllSaveCardsState loadingAllSaveCardsState = LoadingAllSaveCardsState::Begin;
    LoadSingleSaveDataState loadSingleSaveDataState = LoadSingleSaveDataState::Begin;
    int storageFilesIndex = 0;
    int currentCardIndex = 0;
    std::string currentFilePath;
    StorageUtils* storage = nullptr;

    SaveCardsHandler() { WantCallbacks(kUpdate); }
    SaveCardsHandler(const SaveCardsHandler&) = default;

    void OnStart(UiMaster& hub) override {}
    void OnSetup(UiMaster& hub) override;
    // One step of loading every card; at rest in Done.
    void LoadingAllSaveCards();

protected:
    void Update() override { LoadingAllSaveCards(); }
};

}  // namespace Kestrow
