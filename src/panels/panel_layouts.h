#pragma once
// The panels' layouts, made in code from the widget kit in the shared look: each builder puts its
// panel's objects under the given one and wires the panel's references to them.
#include <memory>

#include <glm/vec2.hpp>

namespace engine {
class AudioClip;
class GameObject;
class Material;
}  // namespace engine

namespace Kestrow::Ui {

class PaletteMenu;
class SaveMenu;
class UndoRedoButtons;

namespace Panels {

// Sizes the layouts share, in interface units.
inline constexpr float kPickerSize = 34.0f;
inline constexpr glm::vec2 kCardCell{240.0f, 240.0f};
inline constexpr glm::vec2 kTallFocus{448.0f, 784.0f};
inline constexpr glm::vec2 kWideFocus{848.0f, 448.0f};
inline constexpr float kThumbnail = 400.0f;
inline constexpr glm::vec2 kFocusButton{376.0f, 56.0f};
inline constexpr glm::vec2 kUndoRedoButton{120.0f, 56.0f};
// Seconds the delete button must be held.
inline constexpr float kDeleteHold = 1.5f;

// The interface material the swatches draw with: the rounded shape in the colour of the palette
// column their texture coordinates name.
std::shared_ptr<engine::Material> PaletteSwatchMaterial();

// The strip on the object (stretched over the screen): its anchors, the picker template and the
// note every picker plays at its own pitch.
PaletteMenu& MakePaletteMenu(engine::GameObject& object, std::shared_ptr<engine::AudioClip> note);
// The pair in the upper left corner, under parent.
UndoRedoButtons& MakeUndoRedoButtons(engine::GameObject& parent);
// The menu on the object (stretched over the screen): a header over a sheet of cards, the focus
// view over them, the card template and the gamepad cursors.
SaveMenu& MakeSaveMenu(engine::GameObject& object);

}  // namespace Panels
}  // namespace Kestrow::Ui
