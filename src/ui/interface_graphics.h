#pragma once
// The interface's own graphic and its two mesh effects. CornerImage draws a rounded rectangle from
// one sprite holding a single rounded corner: each corner cell shows the whole sprite mirrored into
// its corner, the edges and the centre stretch the sprite's inner texel column and row, any of the
// nine cells can be switched off, and a progress value clips the mesh from the left.
// DistanceFieldSettings writes the four shaping offsets of the distance-field material into the
// extra vertex channels (uv2 = (outline - 1, shadow - 1), uv3 = (cutoff - 0.5, fill - 1)), so one
// sprite draws thin, thick, outlined or filled; DistanceFieldMask only squares the normals.
#include <memory>

#include <glm/vec4.hpp>

#include "engine/component.h"
#include "engine/ui/graphic.h"

namespace Kestrow::Ui {

class CornerImage : public engine::ui::Graphic {
public:
    // One column of cells: x the top, y the middle, z the bottom.
    struct Column {
        bool x = true;
        bool y = true;
        bool z = true;
        bool any() const { return x || y || z; }
    };
    struct Quadrants {
        Column c0;  // left
        Column c1;  // middle
        Column c2;  // right
    };

    CornerImage();
    CornerImage(const CornerImage& other) = default;

    // Interface units across each corner cell.
    float innerSize = 10.0f;
    Quadrants quadrants;
    // Whole texture widths added to every u: the palette shader reads the colour column from it.
    int uOffset = 0;

    const std::shared_ptr<engine::ui::Sprite>& sprite() const { return spr; }
    void SetSprite(std::shared_ptr<engine::ui::Sprite> sprite);
    float progress() const { return prog; }
    // The filled fraction from the left edge; 0 draws nothing.
    void SetProgress(float progress);

    engine::Texture* mainTexture() const override;

protected:
    void OnPopulateMesh(engine::Mesh& mesh) override;

private:
    std::shared_ptr<engine::ui::Sprite> spr;
    float prog = 1.0f;
};

class DistanceFieldSettings : public engine::Component, public engine::ui::IMeshModifier {
public:
    float cutoff() const { return _cutoff; }
    float outline() const { return _outline; }
    float shadow() const { return _shadow; }
    float fill() const { return _fill; }
    void SetCutoff(float v);
    void SetOutline(float v);
    void SetShadow(float v);
    void SetFill(float v);
    // The graphic's vertices again, whatever changed.
    void SetDirty();

    void ModifyMesh(engine::Mesh& mesh) override;

private:
    void Set(float& field, float v);
    float _cutoff = 0.5f;
    float _outline = 1.0f;
    float _shadow = 1.0f;
    float _fill = 1.0f;
};

class DistanceFieldMask : public engine::Component, public engine::ui::IMeshModifier {
public:
    glm::vec4 offset{0.0f};
    glm::vec4 anchor{-1.0f, -1.0f, 2.0f, 2.0f};

    void SetDirty();
    void ModifyMesh(engine::Mesh& mesh) override;
};

}  // namespace Kestrow::Ui
