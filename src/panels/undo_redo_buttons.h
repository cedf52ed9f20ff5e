#pragma once
// The undo and redo buttons: each shows how many steps it can take ("-" when none) and is disabled
// at none. A click takes one step; a button held for more than a second repeats steps at the edit
// history's own pace until it is let go, and the click that ends such a hold adds none. To the
// gamepad's menu navigation the pair is one entry: sideways repeats redo (right) or undo (left),
// submit undoes once.
#include <functional>

#include "engine/component.h"
#include "engine/event.h"
#include "world/hub/ui_master.h"

namespace engine::ui {
class Text;
}

namespace Kestrow::Ui {

class BaseButton;
class NavigableButton;
class StandardButton;

class UndoRedoButtons : public engine::Component, public UiMaster::IUiSetup {
public:
    // Seconds a press must last before it repeats.
    static constexpr double initialDelay = 1.0;

    UndoRedoButtons();
    UndoRedoButtons(const UndoRedoButtons&) = delete;

    BaseButton* undoButton = nullptr;
    BaseButton* redoButton = nullptr;
    engine::ui::Text* undoSteps = nullptr;
    engine::ui::Text* redoSteps = nullptr;
    NavigableButton* navigableButton = nullptr;

    UiMaster* master = nullptr;
    bool isUndoDown = false;
    bool isRedoDown = false;
    double undoDownTime = 0.0;  // unscaled time from which the hold repeats
    double redoDownTime = 0.0;
    bool hasUndone = false;  // the hold repeated during the current press
    bool hasRedone = false;
    std::function<void()> undoDown;  // the press pulses
    std::function<void()> redoDown;

    void OnStart(UiMaster& master) override;
    void OnSetup(UiMaster& master) override;
    void OnQueueChange(int undoCount, int redoCount);
    void Button_Undo() {}
    void Button_Redo() {}

    void UndoDownChange(bool down);
    void RedoDownChange(bool down);
    void UndoClicked();
    void RedoClicked();
    // The gamepad's sideways push on the entry (axis above 0: redo).
    void OnHorizontal(float axis);
    void OnSubmit();
    // One frame of the hold repeat at the unscaled time now.
    void Step(double now);

protected:
    void Update() override;

private:
    static std::function<void()> Pulse(BaseButton* button);
    std::vector<engine::ScopedConnection> connections;
};

}  // namespace Kestrow::Ui
