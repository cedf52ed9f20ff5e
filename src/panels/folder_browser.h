#pragma once
// A folder picker of the interface's own: the folders in one folder as a list, a way up, a new
// folder, and the choice of the folder shown. Only the file system is asked; no program is run
// with a path. A folder the player may not write to is refused with a message, and the picker
// stays open.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/component.h"
#include "engine/event.h"
#include "world/hub/ui_master.h"
#include "world/hub/update_state.h"

namespace engine::ui {
class InputField;
class RectTransform;
class Text;
}  // namespace engine::ui

namespace Kestrow::Ui {

class BaseButton;
class BetterScrollRect;
class SimpleMessage;

// The file-system side, plain functions over paths.
struct Folders {
    static constexpr size_t kMaxNameBytes = 100;

    // The folders directly in `folder`, by name, hidden ones left out; nullopt when it cannot be
    // read (error says why).
    static std::optional<std::vector<std::string>> List(const std::string& folder, std::string* error = nullptr);
    // The folder above; the same folder at the root.
    static std::string Parent(const std::string& folder);
    static bool Exists(const std::string& folder);
    static bool IsWritable(const std::string& folder);
    // A name for a new folder, trimmed: nullopt for an empty one, one with a separator or a
    // control character, "." and "..", and one longer than kMaxNameBytes.
    static std::optional<std::string> ValidName(const std::string& name);
    // Makes `name` in `parent`; the new folder's path, or nullopt with the reason.
    static std::optional<std::string> Create(const std::string& parent, const std::string& name,
                                             std::string* error = nullptr);
    // `folder` made absolute and normal (no "." or ".." parts, no trailing separator).
    static std::string Normal(const std::string& folder);
};

class FolderBrowser : public engine::Component, public UiMaster::IUiSetup {
public:
    // (a folder was chosen, the folder)
    using Completion = std::function<void(bool, const std::string&)>;

    FolderBrowser() = default;
    FolderBrowser(const FolderBrowser&) = delete;

    UiMaster* master = nullptr;
    UpdateState openState{0.0f};
    engine::ui::Text* titleText = nullptr;
    engine::ui::Text* pathText = nullptr;
    engine::Transform* rows = nullptr;          // the list's content
    engine::GameObject* rowTemplate = nullptr;  // a button with a label, copied for every folder
    BetterScrollRect* scrollRect = nullptr;
    engine::ui::InputField* nameInput = nullptr;
    SimpleMessage* message = nullptr;

    std::string folder;                   // the folder shown
    std::vector<std::string> subfolders;  // what the list shows

    void OnStart(UiMaster& master) override;
    void OnSetup(UiMaster& master) override;

    // Shows the picker at `startFolder` (its nearest existing parent when it is gone).
    void Open(const std::string& title, const std::string& startFolder, Completion completion);
    void Show(const std::string& folder);
    void Button_Up();
    void Button_Enter(int index);
    void Button_NewFolder();
    void Button_Choose();
    void Button_Cancel();
    bool isOpen() const { return openState.targetBool(); }

private:
    void Refuse(const char* term);
    void Finish(bool chosen);
    Completion completion;
    std::vector<engine::GameObject*> rowObjects;
};

}  // namespace Kestrow::Ui
