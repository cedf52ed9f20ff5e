/*
 * Connects button and gamepad events to the Maker that the hub hands out, and shows the counts it
 * reports back. A press sets a deadline and turns per-frame updates on; Step then repeats the
 * action past that deadline and turns updates off once both buttons are up. The click handlers
 * read the flags Step leaves behind, so a press ends in either repeats or a single step. OnSetup
 * must run first, since it makes the connections and pulses.
 */
#include "panels/undo_redo_buttons.h"

#include <string>

#include "engine/game_object.h"
#include "engine/time.h"
#include "engine/ui/text.h"
#include "ui/buttons.h"
#include "ui/navigation.h"
#include "util/number_strings.h"
#include "world/orchestrator/maker.h"

namespace Kestrow::Ui {

UndoRedoButtons::UndoRedoButtons() { WantCallbacks(kUpdate); }

void UndoRedoButtons::OnStart(UiMaster& hub) {
    master = &hub;
    // Both sides start at "-" and disabled until a queue change reports real counts.
    OnQueueChange(0, 0);
}

std::function<void()> UndoRedoButtons::Pulse(BaseButton* button) {
    StandardButton* look = button ? button->GetComponent<StandardButton>() : nullptr;
    return [button, look] {
        if (!button || !look || button->disabled()) return;
        // Shrinks the current scale, not a fixed one, so quick pulses compound: 1, 0.95, 0.9025.
        look->scaleXY.SetCurrent(look->scaleXY.current() * 0.95f);
        look->scaleZ.SetCurrent(look->scaleZ.current() * 0.95f);
    };
}

void UndoRedoButtons::OnSetup(UiMaster& hub) {
    master = &hub;
    if (Maker* maker = hub.maker()) {
        connections.push_back(
            maker->onQueueChange.AddScoped([this](int32_t undo, int32_t redo) { OnQueueChange(undo, redo); }));
    }
    undoDown = Pulse(undoButton);
    redoDown = Pulse(redoButton);
    if (undoButton) {
        connections.push_back(undoButton->onButtonDownChange.AddScoped([this](bool d) { UndoDownChange(d); }));
        connections.push_back(undoButton->onClickAction.AddScoped([this] { UndoClicked(); }));
    }
    if (redoButton) {
        connections.push_back(redoButton->onButtonDownChange.AddScoped([this](bool d) { RedoDownChange(d); }));
        connections.push_back(redoButton->onClickAction.AddScoped([this] { RedoClicked(); }));
    }
    if (navigableButton) {
        connections.push_back(navigableButton->onHorizontal.AddScoped([this](int, float axis) { OnHorizontal(axis); }));
        connections.push_back(navigableButton->onSubmit.AddScoped([this] { OnSubmit(); }));
    }
    // No press is under way yet, so no frame updates are needed.
    SetEnabled(false);
}

void UndoRedoButtons::OnQueueChange(int undoCount, int redoCount) {
    auto show = [](engine::ui::Text* label, BaseButton* button, int count) {
        if (label) label->SetText(count <= 0 ? std::string("-") : Veln::Utils::NumberStrings::Get(count));
        if (button) button->SetDisabled(count <= 0);
    };
    show(undoSteps, undoButton, undoCount);
    show(redoSteps, redoButton, redoCount);
}

void UndoRedoButtons::UndoDownChange(bool down) {
    // A repeated report of the same state must not push the deadline back.
    if (down == isUndoDown) return;
    isUndoDown = down;
    // Needed on release too: the next Step finds both buttons up and switches updates off.
    SetEnabled(true);
    if (down) {
        // Cleared on press rather than release, so the click that ends a hold still sees it set.
        hasUndone = false;
        undoDownTime = engine::Time::unscaledTime() + initialDelay;
    }
}

void UndoRedoButtons::RedoDownChange(bool down) {
    if (down == isRedoDown) return;
    isRedoDown = down;
    SetEnabled(true);
    if (down) {
        hasRedone = false;
        redoDownTime = engine::Time::unscaledTime() + initialDelay;
    }
}

void UndoRedoButtons::Step(double now) {
    Maker* maker = master ? master->maker() : nullptr;
    // With both held past their deadlines, undo wins. The test is strict: a press at 12.0 first
    // repeats after 13.0.
    if (isUndoDown && now > undoDownTime) {
        // Set even if HoldUndo returns false or there is no maker, so the closing click is still
        // dropped.
        hasUndone = true;
        if (maker && maker->HoldUndo() && undoDown) undoDown();
    } else if (isRedoDown && now > redoDownTime) {
        hasRedone = true;
        if (maker && maker->HoldRedo() && redoDown) redoDown();
    } else if (!isUndoDown && !isRedoDown) {
        SetEnabled(false);
    }
}

void UndoRedoButtons::Update() { Step(engine::Time::unscaledTime()); }

void UndoRedoButtons::UndoClicked() {
    if (hasUndone) return;  // the hold already took its steps
    Maker* maker = master ? master->maker() : nullptr;
    if (maker && maker->UndoCommand() && undoDown) undoDown();
}

void UndoRedoButtons::RedoClicked() {
    if (hasRedone) return;
    Maker* maker = master ? master->maker() : nullptr;
    if (maker && maker->RedoCommand() && redoDown) redoDown();
}

void UndoRedoButtons::OnHorizontal(float axis) {
    Maker* maker = master ? master->maker() : nullptr;
    if (!maker) return;
    // An axis of exactly 0 counts as undo.
    if (axis > 0.0f) maker->HoldRedo();
    else maker->HoldUndo();
}

void UndoRedoButtons::OnSubmit() {
    if (Maker* maker = master ? master->maker() : nullptr) maker->UndoCommand();
}

}  // namespace Kestrow::Ui
