#pragma once
// The look every panel shares: soft pastel colours that sit on the town's sea and plaster,
// rounded shapes, one spacing unit and a small set of type sizes. Panels take their numbers from
// here, so the interface reads as one piece.
#include <glm/vec4.hpp>

namespace Kestrow::Ui::Style {

// Surfaces: warm paper for panels, a shade darker for what sits on them.
inline constexpr glm::vec4 paper{0.985f, 0.966f, 0.93f, 1.0f};
inline constexpr glm::vec4 paperShade{0.925f, 0.9f, 0.855f, 1.0f};
// Text: a soft ink, never pure black, and a lighter one for secondary lines.
inline constexpr glm::vec4 ink{0.22f, 0.24f, 0.3f, 1.0f};
inline constexpr glm::vec4 inkSoft{0.43f, 0.45f, 0.52f, 1.0f};
inline constexpr glm::vec4 inkOnDark{0.99f, 0.98f, 0.95f, 1.0f};
// Accents, taken from the town: the shallow sea, roof-tile coral, garden mint, sand, lilac.
inline constexpr glm::vec4 sea{0.5f, 0.76f, 0.8f, 1.0f};
inline constexpr glm::vec4 seaDeep{0.3f, 0.56f, 0.64f, 1.0f};
inline constexpr glm::vec4 coral{0.95f, 0.64f, 0.55f, 1.0f};
inline constexpr glm::vec4 mint{0.65f, 0.85f, 0.7f, 1.0f};
inline constexpr glm::vec4 sand{0.98f, 0.88f, 0.64f, 1.0f};
inline constexpr glm::vec4 lilac{0.79f, 0.75f, 0.92f, 1.0f};
// The toast colours the hub passes with its messages.
inline constexpr glm::vec4 messageInfo{0.93f, 0.96f, 0.95f, 1.0f};
inline constexpr glm::vec4 messageWarning{0.99f, 0.8f, 0.66f, 1.0f};
// The dim: a blue dusk over the blurred world, and the dark of loading.
inline constexpr glm::vec4 dimColor{0.12f, 0.17f, 0.24f, 0.42f};
inline constexpr glm::vec4 darkColor{0.07f, 0.085f, 0.11f, 1.0f};

// Spacing: everything is a multiple of one unit.
inline constexpr float unit = 8.0f;
inline constexpr float gap = unit;             // between neighbours
inline constexpr float padding = 2.0f * unit;  // inside panels
inline constexpr float margin = 3.0f * unit;   // from the screen's edges

// Corner radii and the shadow every raised shape casts (0 none, 1 the sprite's full halo).
inline constexpr float radiusSmall = 14.0f;  // buttons, toasts, list rows
inline constexpr float radiusLarge = 24.0f;  // panels and dialogs
inline constexpr float shadow = 0.8f;

// Type sizes, in interface units per em.
inline constexpr float titleSize = 30.0f;
inline constexpr float bodySize = 21.0f;
inline constexpr float buttonSize = 21.0f;
inline constexpr float smallSize = 17.0f;

// Control sizes.
inline constexpr float buttonHeight = 56.0f;
inline constexpr float buttonWidth = 184.0f;
inline constexpr float rowHeight = 60.0f;
inline constexpr float iconSize = 32.0f;

}  // namespace Kestrow::Ui::Style
