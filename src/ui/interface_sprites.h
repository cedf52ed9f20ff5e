#pragma once
// The sprites every widget draws with, generated once in code: one atlas of signed-distance shapes
// (the toolkit's generator over shapes rasterised here) holding the rounded corner that every
// panel, button, pill and ring is made of, and the icons. Each sprite sits in its own slot with
// its edge texels repeated into a gutter, so bilinear sampling at a sprite's edge never reaches a
// neighbour.
#include <array>
#include <memory>

#include "engine/ui/graphic.h"

namespace engine {
class Texture2D;
}

namespace Kestrow::Ui {

enum class Icon : int {
    Close,
    Check,
    Undo,
    Redo,
    Gamepad,
    Spinner,
    ChevronLeft,
    ChevronRight,
    ChevronUp,
    ChevronDown,
    Plus,
    Minus,
    Menu,
    Play,       // open (a build)
    Duplicate,  // a second card beside the first
    Trash,
    Clipboard,  // a text copied out
    Sound,
    Muted,
    Keyboard,
    Count
};

struct InterfaceSprites {
    static constexpr int kSlot = 64;   // pixels of every sprite
    static constexpr int kGutter = 2;  // repeated edge texels around it
    static constexpr int kColumns = 8;
    // The corner: a quarter disc from the lower-left; its right and top quarter is the margin the
    // outline and the shadow fall into, so the rectangle's edge lies at three quarters.
    static constexpr float kCornerMargin = 0.25f;
    static constexpr float kCornerSpread = 14.0f;
    static constexpr float kIconSpread = 7.0f;
    static constexpr float kRingWidth = 9.0f;

    std::shared_ptr<engine::Texture2D> atlas;
    std::shared_ptr<engine::ui::Sprite> corner;
    // The same corner as a band kRingWidth pixels wide inside the edge: an outline (focus rings).
    std::shared_ptr<engine::ui::Sprite> ring;
    std::array<std::shared_ptr<engine::ui::Sprite>, static_cast<size_t>(Icon::Count)> icons;

    const std::shared_ptr<engine::ui::Sprite>& icon(Icon i) const { return icons[static_cast<size_t>(i)]; }
    // The CornerImage innerSize that gives a corner of this radius (in interface units).
    static float InnerSizeForRadius(float radius) { return radius / (1.0f - kCornerMargin); }

    // Made on first use and kept for the program's life.
    static const InterfaceSprites& Get();
    static InterfaceSprites Make();

    // The signed distance (negative inside) of an icon at p, in icon units: [-1, 1] on both axes.
    static float IconDistance(Icon icon, float x, float y);
};

}  // namespace Kestrow::Ui
