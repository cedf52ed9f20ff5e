/*
 * Keeps a tree of debug entries and shows it as side-by-side columns, one for the root and one for
 * each expanded level below it. The Add functions grow the tree from slash-separated paths. No
 * cursor is stored: the navigation calls find the selection by walking the expanded columns, then
 * move it by changing flags on the entries. Opening or selecting a navigation entry closes its
 * siblings, which keeps the walk on a single branch.
 */
#include "platform/debug/debug_menu.h"

#include "engine/log.h"

namespace CorvaneStudios::CorvaneSDK::Utils {

// With a parent, the parent's list owns the entry and the result is only a borrowed pointer.
// Without one, the caller has to take ownership, as Clear does by handing it to root.
DebugMenu::MenuNavigationEntry* DebugMenu::MenuNavigationEntry::Create(std::string name, MenuNavigationEntry* parent) {
    auto entry = std::make_unique<MenuNavigationEntry>(std::move(name), parent);
    MenuNavigationEntry* raw = entry.get();
    if (parent) {
        parent->ChildEntries.push_back(std::move(entry));
    } else {
        entry.release();  // a root without parent is owned by whoever asked for it
    }
    return raw;
}

void DebugMenu::MenuNavigationEntry::Draw(IImGui& gui) {
    if (gui.Button(Label(), false)) {
        Submit();
    }
}

// Toggles the entry's column. When a selected entry opens, the selection moves on to its first
// selectable child; if it has none, the entry stays selected.
void DebugMenu::MenuNavigationEntry::Submit() {
    const bool wasExpanded = IsExpanded;
    IsExpanded = !IsExpanded;
    if (wasExpanded) {
        return;
    }
    if (Parent) {
        Parent->CloseAllChildrenExcept(this);
    }
    if (!IsSelected) {
        return;
    }
    for (const auto& child : ChildEntries) {
        if (child->IsSelectable()) {
            // Must come before the child's Select, because Deselect also clears every descendant
            // and would wipe the new selection.
            Deselect();
            child->Select();
            return;
        }
    }
}

// Selecting also opens the entry, so its column shows as soon as the selection reaches it.
// Anything open deeper down is closed, leaving just that one further level.
void DebugMenu::MenuNavigationEntry::Select() {
    IsSelected = true;
    IsExpanded = true;
    if (Parent) {
        Parent->CloseAllChildrenExcept(this);
    }
    CloseAllChildren();
}

// IsExpanded is left alone, so the column stays open while the selection moves into it. Close is
// the call that also collapses.
void DebugMenu::MenuNavigationEntry::Deselect() {
    IsSelected = false;
    for (const auto& child : ChildEntries) {
        child->Deselect();
    }
}

void DebugMenu::MenuNavigationEntry::Close() {
    IsExpanded = false;
    IsSelected = false;
    CloseAllChildren();
}

// Passing null for keep closes every child. Only navigation entries can be expanded; the others
// just lose their selection.
void DebugMenu::MenuNavigationEntry::CloseAllChildrenExcept(const MenuEntry* keep) {
    for (const auto& child : ChildEntries) {
        if (child.get() == keep) {
            continue;
        }
        if (auto* nav = dynamic_cast<MenuNavigationEntry*>(child.get())) {
            nav->Close();
        } else {
            child->Deselect();
        }
    }
}

DebugMenu::MenuNavigationEntry* DebugMenu::MenuNavigationEntry::ExpandedChild() const {
    MenuNavigationEntry* found = nullptr;
    for (const auto& child : ChildEntries) {
        auto* nav = dynamic_cast<MenuNavigationEntry*>(child.get());
        if (nav && nav->IsExpanded) {
            found = nav;
        }
    }
    return found;
}

void DebugMenu::ButtonEntry::Draw(IImGui& gui) {
    if (gui.Button(Label(), true)) {
        Submit();
    }
}

void DebugMenu::ButtonEntry::Submit() {
    // The menu is toggled before the callback runs, so whatever the callback does to the menu
    // comes last and stands.
    if (debugMenu) {
        debugMenu->Toggle();
    }
    if (callback) {
        callback();
    }
}

DebugMenu::DebugMenu(std::string menuName) : name(std::move(menuName)) { Clear(); }

// Replacing the root destroys the whole tree, so entry pointers returned earlier by the Add
// functions must not be used afterwards.
void DebugMenu::Clear() {
    root.reset(MenuNavigationEntry::Create(name, nullptr));
    active = false;
}

// Empty parts are kept: "a//b" gives "a", "" and "b", and an empty path gives one empty part. The
// result therefore always has at least one element.
std::vector<std::string> DebugMenu::SplitPath(std::string_view path) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        const size_t slash = path.find('/', start);
        if (slash == std::string_view::npos) {
            parts.emplace_back(path.substr(start));
            return parts;
        }
        parts.emplace_back(path.substr(start, slash - start));
        start = slash + 1;
    }
}

// Walks every part but the last, creating navigation entries that are missing, and appends the
// entry to the column it reaches. The last part is not compared with existing names, so adding the
// same path twice gives two entries.
template <class E>
E* DebugMenu::Add(std::unique_ptr<E> entry, const std::vector<std::string>& path) {
    MenuNavigationEntry* current = root.get();
    for (size_t i = 0; i + 1 < path.size(); i++) {
        const std::string& part = path[i];
        MenuEntry* found = nullptr;
        for (const auto& child : current->ChildEntries) {
            if (child->Name == part) {
                found = child.get();
                break;
            }
        }
        if (!found) {
            current = MenuNavigationEntry::Create(part, current);
            continue;
        }
        auto* nav = dynamic_cast<MenuNavigationEntry*>(found);
        // The part names a label, button or the like, which cannot hold children. The new entry is
        // destroyed with its unique_ptr, and the tree is unchanged: a clash can only occur among
        // older entries, before this call has created any.
        if (!nav) {
            engine::Log::Error("Unable to add new entry at path " + part +
                               " because it's not an navigation menu entry!");
            return nullptr;
        }
        current = nav;
    }
    // Taken before the move, which empties entry.
    E* raw = entry.get();
    current->ChildEntries.push_back(std::move(entry));
    return raw;
}

DebugMenu::LabelEntry* DebugMenu::AddLabel(std::string_view path) { return AddLabel(SplitPath(path)); }

DebugMenu::LabelEntry* DebugMenu::AddLabel(const std::vector<std::string>& path) {
    if (path.empty()) {
        return nullptr;
    }
    return Add(std::make_unique<LabelEntry>(path.back()), path);
}

DebugMenu::ButtonEntry* DebugMenu::AddButton(std::function<void()> clickCallback, std::string_view path) {
    return AddButton(std::move(clickCallback), SplitPath(path));
}

DebugMenu::ButtonEntry* DebugMenu::AddButton(std::function<void()> clickCallback,
                                             const std::vector<std::string>& path) {
    if (path.empty()) {
        return nullptr;
    }
    return Add(std::make_unique<ButtonEntry>(path.back(), std::move(clickCallback), this), path);
}

DebugMenu::TextFieldEntry* DebugMenu::AddTextField(std::string defaultValue, std::string_view path) {
    return AddTextField(std::move(defaultValue), SplitPath(path));
}

DebugMenu::TextFieldEntry* DebugMenu::AddTextField(std::string defaultValue, const std::vector<std::string>& path) {
    if (path.empty()) {
        return nullptr;
    }
    return Add(std::make_unique<TextFieldEntry>(path.back(), std::move(defaultValue)), path);
}

void DebugMenu::Draw(IImGui& gui) {
    if (!active) {
        return;
    }
    const glm::vec2 screen = gui.ScreenSize();
    gui.BeginArea();
    // The expanded child is looked up after the column is drawn, so a click that opens an entry
    // shows its column in the same frame.
    for (MenuNavigationEntry* column = root.get(); column; column = column->ExpandedChild()) {
        gui.BeginColumn(screen.x / 4.0f, screen.y, column->Scroll);
        gui.Label(column->Name, false);
        // Indexed, with the size read again each time, because drawing a button can run a callback
        // that adds entries, and that growth would invalidate iterators.
        for (size_t i = 0; i < column->ChildEntries.size(); i++) {
            column->ChildEntries[i]->Draw(gui);
        }
        gui.EndColumn();
    }
    gui.EndArea();
}

DebugMenu::Selection DebugMenu::GetCurrentSelection() const {
    MenuNavigationEntry* column = root.get();
    while (column) {
        for (size_t i = 0; i < column->ChildEntries.size(); i++) {
            if (column->ChildEntries[i]->IsSelected) {
                return Selection{static_cast<int>(i), column};
            }
        }
        column = column->ExpandedChild();
    }
    // With nothing selected in the visible columns, the answer is index 0 of the root, even if the
    // root has no entries. Callers check for an empty column before using the index.
    return Selection{0, root.get()};
}

void DebugMenu::Step(int direction) {
    const Selection selection = GetCurrentSelection();
    const auto& entries = selection.column->ChildEntries;
    const int count = static_cast<int>(entries.size());
    if (count == 0) {
        return;
    }
    for (int offset = 1; offset < count; offset++) {
        // The second modulo handles negative values, since % keeps the sign in C++: from index 0
        // going up among 4 entries, -1 % 4 is -1, plus 4 is 3. Offsets stop short of count, so the
        // search ends before returning to the current entry.
        const int index = ((selection.index + direction * offset) % count + count) % count;
        if (entries[static_cast<size_t>(index)]->IsSelectable()) {
            entries[static_cast<size_t>(selection.index)]->Deselect();
            entries[static_cast<size_t>(index)]->Select();
            return;
        }
    }
}

void DebugMenu::Up() { Step(-1); }

void DebugMenu::Down() { Step(1); }

// Moves the selection into the open column next to the current one. It stays where it is if no
// column is open or the open one has nothing selectable.
void DebugMenu::Right() {
    const Selection selection = GetCurrentSelection();
    MenuNavigationEntry* expanded = nullptr;
    for (const auto& child : selection.column->ChildEntries) {
        auto* nav = dynamic_cast<MenuNavigationEntry*>(child.get());
        if (nav && nav->IsExpanded) {
            expanded = nav;
            break;
        }
    }
    if (!expanded) {
        return;
    }
    for (const auto& child : expanded->ChildEntries) {
        if (child->IsSelectable()) {
            if (!selection.column->ChildEntries.empty()) {
                // Clears the old entry first; it may be the parent of the new one, and its
                // Deselect would reach down and clear the child again.
                selection.column->ChildEntries[static_cast<size_t>(selection.index)]->Deselect();
            }
            child->Select();
            return;
        }
    }
}

void DebugMenu::Left() {
    const Selection selection = GetCurrentSelection();
    if (selection.column == root.get()) {
        return;
    }
    if (!selection.column->ChildEntries.empty()) {
        selection.column->ChildEntries[static_cast<size_t>(selection.index)]->Deselect();
    }
    // The column is itself an entry of the column to its left, so selecting it steps back one
    // level. Its own column stays open, while columns beyond it close.
    selection.column->Select();
}

void DebugMenu::Submit() {
    const Selection selection = GetCurrentSelection();
    if (selection.column->ChildEntries.empty()) {
        return;
    }
    // The entry decides what happens: a navigation entry toggles its column, a button toggles the
    // menu and runs its callback.
    selection.column->ChildEntries[static_cast<size_t>(selection.index)]->Submit();
}

}  // namespace CorvaneStudios::CorvaneSDK::Utils
