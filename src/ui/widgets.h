#pragma once
// Builders of the kit's widgets in the shared look (style.h): rounded shapes, labels, icons,
// buttons with their focus ring, a list row, the dialog template, the toast, the dim and the
// notice panels. The interface scene and the panels are put together from these.
#include <string>

#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include "engine/ui/layout.h"
#include "ui/interface_sprites.h"

namespace engine {
class GameObject;
namespace ui {
class Image;
class RectTransform;
class Text;
}  // namespace ui
}  // namespace engine

namespace Kestrow::Ui {

class BaseButton;
class CornerImage;
class DialogWindow;
class Dim;
class DistanceFieldSettings;
class GamepadXboxDialog;
class NavigableButton;
class ProgressBarButton;
class SimpleMessage;
class Slider;

namespace Widgets {

// A child with a rectangle: stretched over the parent, or anchored at a point with a size.
engine::GameObject& Stretched(engine::GameObject& parent, const char* name, glm::vec2 insetMin = glm::vec2(0.0f),
                              glm::vec2 insetMax = glm::vec2(0.0f));
engine::GameObject& Anchored(engine::GameObject& parent, const char* name, glm::vec2 anchor, glm::vec2 size,
                             glm::vec2 position = glm::vec2(0.0f));

// A rounded shape of the given corner radius on the object, with its distance-field settings.
CornerImage& Rounded(engine::GameObject& object, const glm::vec4& color, float radius, float shadow);
// A label; with a term it follows the language (Localize), else it shows the text as it is.
engine::ui::Text& Label(engine::GameObject& parent, const char* name, const std::string& text, float size,
                        const glm::vec4& color, engine::ui::TextAnchor alignment, bool isTerm = false);
engine::ui::Image& IconImage(engine::GameObject& parent, const char* name, Icon icon, float size,
                             const glm::vec4& color);

struct Button {
    engine::GameObject* object = nullptr;
    BaseButton* base = nullptr;
    CornerImage* background = nullptr;
    engine::ui::Text* label = nullptr;
    NavigableButton* navigable = nullptr;
    engine::ui::Image* icon = nullptr;  // icon buttons only
    ProgressBarButton* hold = nullptr;  // hold-to-confirm buttons only
};
// A pill with a label that presses in, swells on hover, greys when disabled and shows a focus ring
// while the gamepad selects it.
Button MakeButton(engine::GameObject& parent, const char* name, const std::string& text, const glm::vec4& color,
                  glm::vec2 size, bool isTerm = false);
// The same pill with an icon before its label, both on the left: a column of these reads as a list
// of commands.
Button MakeIconButton(engine::GameObject& parent, const char* name, Icon icon, const std::string& text,
                      const glm::vec4& color, glm::vec2 size, bool isTerm = false);
// An icon button that only acts when held: a bar of the accent colour fills it over holdTime
// seconds and the ProgressBarButton's onFull fires once it is full.
Button MakeHoldButton(engine::GameObject& parent, const char* name, Icon icon, const std::string& text,
                      const glm::vec4& color, const glm::vec4& accent, glm::vec2 size, float holdTime,
                      bool isTerm = false);
// The ring that shows a button is the gamepad's selection: it follows the button's selected value,
// in gamepad mode only (SelectionHighlight).
CornerImage& FocusRing(engine::GameObject& button, NavigableButton& navigable, float radius);

struct SliderParts {
    Slider* slider = nullptr;
    CornerImage* filled = nullptr;  // the part left of the handle
    CornerImage* handle = nullptr;
};
// A horizontal slider: a track, the filled half in an accent colour and a round handle.
SliderParts MakeSlider(engine::GameObject& parent, const char* name, glm::vec2 size, const glm::vec4& accent);

// The template the dialog system copies: a card with title, description and two buttons over a
// full-screen cancel area.
DialogWindow& MakeDialogTemplate(engine::GameObject& parent);
// A toast: a pill with one line of text near the bottom of the screen.
SimpleMessage& MakeToast(engine::GameObject& parent, const char* name, glm::vec2 position);
// The dim layer over the whole screen.
Dim& MakeDim(engine::GameObject& parent);
// A notice panel with an icon, a title and a description (terms).
GamepadXboxDialog& MakeNotice(engine::GameObject& parent, const char* name, Icon icon, const char* titleTerm,
                              const char* descriptionTerm, bool closeable);

}  // namespace Widgets
}  // namespace Kestrow::Ui
