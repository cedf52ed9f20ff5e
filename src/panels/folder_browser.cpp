/*
 * Reads, checks and makes folders on disk, and drives the picker window that shows them. The path
 * functions keep no state. The window keeps the shown folder, its subfolder names, their row
 * objects and one pending completion. Opening, going up, entering a row and making a folder all
 * end in Show, which replaces folder, names and rows together. Choosing, cancelling or an outside
 * close ends in Finish, which hands the result over once.
 */
#include "panels/folder_browser.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "engine/game_object.h"
#include "engine/ui/canvas.h"
#include "engine/ui/input_field.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/text.h"
#include "ui/buttons.h"
#include "ui/screen_services.h"
#include "ui/slider_scroll.h"

namespace Kestrow::Ui {

namespace fs = std::filesystem;

// ---- Folders ----

std::string Folders::Normal(const std::string& folder) {
    // When the absolute path cannot be worked out, the path goes on as given, so the result may
    // then be relative.
    std::error_code error;
    fs::path p = fs::absolute(fs::path(folder), error);
    if (error) p = fs::path(folder);
    // This works on the text alone, so links are not resolved: "/a/./b/../c/" becomes "/a/c/", and
    // the loop then strips the last slash. The size test keeps the root's own "/".
    std::string s = p.lexically_normal().string();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

std::optional<std::vector<std::string>> Folders::List(const std::string& folder, std::string* error) {
    std::error_code ec;
    fs::directory_iterator it(fs::path(folder), fs::directory_options::skip_permission_denied, ec);
    if (ec) {
        if (error) *error = ec.message();
        return std::nullopt;
    }
    std::vector<std::string> names;
    // An error on the way ends the walk, and the names gathered so far are still returned.
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        // Each entry has its own error code, so one whose type cannot be read is skipped without
        // ending the walk. Links to folders count as folders.
        std::error_code typeError;
        if (!it->is_directory(typeError) || typeError) continue;
        std::string name = it->path().filename().string();
        if (name.empty() || name[0] == '.') continue;
        names.push_back(std::move(name));
    }
    // The order is by bytes, so "Zoo" comes before "apple".
    std::sort(names.begin(), names.end());
    return names;
}

std::string Folders::Parent(const std::string& folder) {
    const fs::path p = fs::path(Normal(folder));
    // The parent of "/" is "/" itself, so the root returns itself. The climb in Open relies on
    // that to stop.
    return p.has_parent_path() && p.parent_path() != p ? p.parent_path().string() : p.string();
}

bool Folders::Exists(const std::string& folder) {
    std::error_code error;
    return !folder.empty() && fs::is_directory(fs::path(folder), error);
}

bool Folders::IsWritable(const std::string& folder) {
    // Making an entry in a folder takes both write and search permission on it.
    return Exists(folder) && ::access(folder.c_str(), W_OK | X_OK) == 0;
}

std::optional<std::string> Folders::ValidName(const std::string& name) {
    const size_t a = name.find_first_not_of(" \t");
    if (a == std::string::npos) return std::nullopt;
    // For "  a b " the first kept character is at 2 and the last at 4, so three characters are
    // taken: "a b". Inner spaces stay.
    const std::string trimmed = name.substr(a, name.find_last_not_of(" \t") - a + 1);
    if (trimmed.size() > kMaxNameBytes || trimmed == "." || trimmed == "..") return std::nullopt;
    for (const char c : trimmed) {
        // Where char is signed, the bytes of accented letters are negative and would pass as
        // control characters without this cast.
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || u < 0x20 || u == 0x7F) return std::nullopt;
    }
    return trimmed;
}

std::optional<std::string> Folders::Create(const std::string& parent, const std::string& name, std::string* error) {
    const std::optional<std::string> valid = ValidName(name);
    if (!valid) {
        if (error) *error = "not a folder name";
        return std::nullopt;
    }
    if (!IsWritable(parent)) {
        if (error) *error = "the folder cannot be written to";
        return std::nullopt;
    }
    const fs::path path = fs::path(parent) / *valid;
    std::error_code ec;
    // create_directory also returns false when the folder is already there. The second test lets
    // that count as made, so the existing folder's path is returned.
    if (!fs::create_directory(path, ec) && !fs::is_directory(path)) {
        if (error) *error = ec ? ec.message() : "a file of that name is there";
        return std::nullopt;
    }
    return path.string();
}

// ---- FolderBrowser ----

void FolderBrowser::OnStart(UiMaster& hub) {
    master = &hub;
    if (rowTemplate) rowTemplate->SetActive(false);
}

void FolderBrowser::OnSetup(UiMaster& hub) {
    master = &hub;
    if (engine::ui::CanvasGroup* group = GetComponent<engine::ui::CanvasGroup>()) openState.Subscribe(*group);
    openState.SubscribeScale(transform(), UpdateState::Axis::XY, 0.94f, 1.0f);
    // Typing a name must not move the camera: the picker blocks the keys as a dialog does.
    hub.AddMenuStateState(openState, MenuState::DialogWindow);
    UiMaster::AddState(openState);
    // If something else closes the window while a completion is pending, the caller is told
    // nothing was chosen.
    openState.onTargetChange.Add([this](float t) {
        if (t < 1.0f && completion) Finish(false);
    });
}

void FolderBrowser::Open(const std::string& title, const std::string& startFolder, Completion done) {
    completion = std::move(done);
    if (titleText) titleText->SetText(title);
    if (nameInput) nameInput->SetTextWithoutNotify(std::string());
    // An empty start means the working directory. If only "/a" exists of "/a/b/c", the loop tries
    // "/a/b" and settles on "/a".
    std::string start = Folders::Normal(startFolder.empty() ? "." : startFolder);
    while (!Folders::Exists(start) && Folders::Parent(start) != start) start = Folders::Parent(start);
    Show(start);
    openState.SetTarget(1.0f);
}

void FolderBrowser::Show(const std::string& path) {
    std::string error;
    std::optional<std::vector<std::string>> listed = Folders::List(path, &error);
    // A failed listing leaves the former folder and rows in place. Only when nothing has been
    // shown yet does it go on with an empty list, so that Up has a folder to start from.
    if (!listed) {
        Refuse("Menu/Folders/NotReadable");
        if (!folder.empty()) return;
        listed.emplace();
    }
    folder = Folders::Normal(path);
    subfolders = std::move(*listed);
    if (pathText) pathText->SetText(folder);
    for (engine::GameObject* o : rowObjects) o->DestroyImmediate();
    rowObjects.clear();
    if (!rowTemplate || !rows) return;
    for (size_t i = 0; i < subfolders.size(); i++) {
        engine::GameObject& row = engine::Instantiate(*rowTemplate, rows);
        row.SetActive(true);
        if (engine::ui::Text* label = row.GetComponentInChildren<engine::ui::Text>(true)) label->SetText(subfolders[i]);
        if (BaseButton* button = row.GetComponent<BaseButton>()) {
            // The row holds an index into subfolders, not a name, so rows and names must be
            // replaced together, as here.
            const int index = static_cast<int>(i);
            button->onClick.Add([this, index] { Button_Enter(index); });
        }
        rowObjects.push_back(&row);
    }
    if (scrollRect) scrollRect->normPosTarget.y = scrollRect->normPosCurrent.y = 1.0f;
}

void FolderBrowser::Button_Up() { Show(Folders::Parent(folder)); }

void FolderBrowser::Button_Enter(int index) {
    if (index < 0 || index >= static_cast<int>(subfolders.size())) return;
    Show((fs::path(folder) / subfolders[static_cast<size_t>(index)]).string());
}

// Name and permission are tested before Create, which tests them again, so that each refusal gets
// its own message. The typed name is cleared only after success, and the new folder is entered,
// ready to be chosen.
void FolderBrowser::Button_NewFolder() {
    const std::string name = nameInput ? nameInput->text() : std::string();
    if (!Folders::ValidName(name)) {
        Refuse("Menu/Folders/BadName");
        return;
    }
    if (!Folders::IsWritable(folder)) {
        Refuse("Menu/Folders/NotWritable");
        return;
    }
    const std::optional<std::string> made = Folders::Create(folder, name);
    if (!made) {
        Refuse("Menu/Folders/NotMade");
        return;
    }
    if (nameInput) nameInput->SetTextWithoutNotify(std::string());
    Show(*made);
}

void FolderBrowser::Button_Choose() {
    if (!Folders::IsWritable(folder)) {
        Refuse("Menu/Folders/NotWritable");
        return;
    }
    Finish(true);
}

void FolderBrowser::Button_Cancel() { Finish(false); }

void FolderBrowser::Refuse(const char* term) {
    if (message) message->ShowTerm(term, master ? master->messageColorWarning : glm::vec4(1.0f), 2.5f);
}

// The completion is taken out before the target changes, because that change calls the listener
// from OnSetup, which would otherwise finish a second time. It runs last, so it may open the
// picker again without its new completion being lost. A cancel also passes the folder, with false.
void FolderBrowser::Finish(bool chosen) {
    Completion done = std::move(completion);
    completion = nullptr;
    openState.SetTarget(0.0f);
    if (done) done(chosen, folder);
}

}  // namespace Kestrow::Ui
