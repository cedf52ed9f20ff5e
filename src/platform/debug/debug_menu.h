#pragma once
// A developer menu of columns over the whole screen, built from "/"-separated paths and driven by
// four directions, submit and toggle. Nothing in the game calls it.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <glm/glm.hpp>

#include "platform/debug/immediate_gui.h"

namespace CorvaneStudios::CorvaneSDK::Utils {

class DebugMenu {
public:
    class MenuEntry {
    public:
        explicit MenuEntry(std::string name) : Name(std::move(name)) {}
        virtual ~MenuEntry() = default;
        MenuEntry(const MenuEntry&) = delete;
        MenuEntry& operator=(const MenuEntry&) = delete;

        // The name, marked while selected.
        std::string Label() const { return IsSelected ? Name + " <-" : Name; }

        virtual bool IsSelectable() const = 0;
        virtual void Draw(IImGui& gui) = 0;
        virtual void Submit() {}
        virtual void Select() {
            if (IsSelectable()) IsSelected = true;
        }
        virtual void Deselect() {
            if (IsSelectable()) IsSelected = false;
        }

        std::string Name;
        bool IsSelected = false;
    };

    class MenuNavigationEntry : public MenuEntry {
    public:
        // Appended to the parent's children when there is a parent.
        static MenuNavigationEntry* Create(std::string name, MenuNavigationEntry* parent);
        MenuNavigationEntry(std::string name, MenuNavigationEntry* parent)
            : MenuEntry(std::move(name)), Parent(parent) {}

        bool IsSelectable() const override { return true; }
        void Draw(IImGui& gui) override;
        void Submit() override;
        void Select() override;
        void Deselect() override;
        void Close();
        void CloseAllChildren() { CloseAllChildrenExcept(nullptr); }
        // Closes every other navigation child and deselects every other child.
        void CloseAllChildrenExcept(const MenuEntry* keep);
        // The expanded navigation child (the last one when several are), or nullptr.
        MenuNavigationEntry* ExpandedChild() const;

        MenuNavigationEntry* Parent = nullptr;
        std::vector<std::unique_ptr<MenuEntry>> ChildEntries;
        bool IsExpanded = false;
        glm::vec2 Scroll{0.0f, 0.0f};
    };

    class LabelEntry : public MenuEntry {
    public:
        using MenuEntry::MenuEntry;
        bool IsSelectable() const override { return false; }
        void Draw(IImGui& gui) override { gui.Label(Label(), true); }
    };

    class ButtonEntry : public MenuEntry {
    public:
        ButtonEntry(std::string name, std::function<void()> callback, DebugMenu* debugMenu)
            : MenuEntry(std::move(name)), callback(std::move(callback)), debugMenu(debugMenu) {}
        bool IsSelectable() const override { return true; }
        void Draw(IImGui& gui) override;
        // Closes the menu, then runs the callback.
        void Submit() override;

    private:
        std::function<void()> callback;
        DebugMenu* debugMenu;
    };

    class TextFieldEntry : public MenuEntry {
    public:
        TextFieldEntry(std::string name, std::string defaultValue)
            : MenuEntry(std::move(name)), Value(std::move(defaultValue)) {}
        bool IsSelectable() const override { return false; }
        void Draw(IImGui& gui) override { gui.TextField(Name, Value); }

        std::string Value;
    };

    struct Selection {
        int index = 0;
        MenuNavigationEntry* column = nullptr;
    };

    explicit DebugMenu(std::string name);
    DebugMenu(const DebugMenu&) = delete;
    DebugMenu& operator=(const DebugMenu&) = delete;

    // A fresh root titled by the menu's name; the menu is closed.
    void Clear();

    // The last part names the entry, the others the navigation entries above it; the text form is
    // split at every "/". nullptr when the path runs through an entry that is not a navigation
    // entry (the conflict is logged and nothing is added).
    LabelEntry* AddLabel(std::string_view path);
    LabelEntry* AddLabel(const std::vector<std::string>& path);
    ButtonEntry* AddButton(std::function<void()> clickCallback, std::string_view path);
    ButtonEntry* AddButton(std::function<void()> clickCallback, const std::vector<std::string>& path);
    TextFieldEntry* AddTextField(std::string defaultValue, std::string_view path);
    TextFieldEntry* AddTextField(std::string defaultValue, const std::vector<std::string>& path);

    bool Active() const { return active; }
    void SetActive(bool value) { active = value; }
    void Toggle() { active = !active; }

    // Draws the columns while the menu is active.
    void Draw(IImGui& gui);

    void Up();
    void Down();
    void Left();
    void Right();
    void Submit();

    Selection GetCurrentSelection() const;
    MenuNavigationEntry& Root() { return *root; }
    const MenuNavigationEntry& Root() const { return *root; }

    static std::vector<std::string> SplitPath(std::string_view path);

private:
    template <class E>
    E* Add(std::unique_ptr<E> entry, const std::vector<std::string>& path);
    void Step(int direction);

    bool active = false;
    std::string name;
    std::unique_ptr<MenuNavigationEntry> root;
};

}  // namespace CorvaneStudios::CorvaneSDK::Utils
