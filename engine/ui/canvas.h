#pragma once
// The screen-space canvas, canvas groups and rectangular masks, and the canvas update that runs
// after the frame's updates: the root rectangle follows the screen and the scale factor, marked
// layouts are rebuilt, dirty graphics rebuild their meshes, and the tree is walked in pre-order
// (sibling order is draw order) into batches: runs of consecutive graphics with one texture, one
// material and one clip rectangle, their vertices in screen pixels. An unchanged tree keeps its
// batches, so an idle frame builds nothing.
#include <cstdint>
#include <memory>
#include <vector>

#include <glm/glm.hpp>

#include "engine/component.h"
#include "engine/render/render_types.h"
#include "engine/ui/rect_transform.h"

namespace engine {
class Material;
class Mesh;
class Texture;
}  // namespace engine

namespace engine::ui {

class Graphic;

// Opacity multiplied down the tree, and whether what is under it takes pointer hits.
class CanvasGroup : public Component {
public:
    float alpha = 1.0f;
    bool interactable = true;
    bool blocksRaycasts = true;
    // The group starts afresh instead of multiplying into the groups above it.
    bool ignoreParentGroups = false;

    // Whether every enabled group from the object up allows interaction.
    static bool IsInteractable(const GameObject& object);
};

// Clips everything under it to its rectangle (the rectangle's screen bounding box, intersected
// with the masks above it); what lies outside is neither drawn nor hit.
class RectMask2D : public Component {
public:
    Rect ClipRect() const;

protected:
    void OnEnable() override;
    void OnDisable() override;
};

struct UiBatch {
    Texture* texture = nullptr;
    const Material* material = nullptr;
    bool clipped = false;
    RectInt clip;
    std::shared_ptr<Mesh> mesh;  // screen-pixel positions
};

struct UiRaycastEntry {
    Graphic* graphic = nullptr;
    bool clipped = false;
    Rect clip;
};

class Canvas : public Component {
public:
    Canvas();
    Canvas(const Canvas& other);
    ~Canvas() override;

    // Interface units to pixels; the canvas covers the screen, so it measures screen / scaleFactor.
    float scaleFactor = 1.0f;
    int sortingOrder = 0;  // canvases draw in ascending order

    // The screen pixels the canvas covers.
    RectInt pixelRect() const;
    const std::vector<UiBatch>& batches() const { return drawBatches; }
    // Hit candidates in draw order (the ray caster walks it from the end).
    const std::vector<UiRaycastEntry>& raycastOrder() const { return raycastEntries; }

    // Enabled canvases on active objects, in drawing order.
    static std::vector<Canvas*> allCanvases();
    // The whole canvas update now (the frame's late update calls it once).
    static void UpdateAll();
    // Only the root rectangles to the screen size and scale factor, now: for whoever lays out on a
    // screen change before the late update.
    static void FitAllToScreen();
    // Something the batches read but the tree walk cannot see changed (a material or texture).
    static void MarkBatchesDirty();
    // A graphic going away leaves every canvas's lists.
    static void ForgetGraphic(const Graphic* graphic);
    static uint64_t batchBuildCount();
    static void ResetForTests();

protected:
    void LateUpdate() override;
    int ExecutionOrder() const override { return 1 << 30; }
    void OnEnable() override;
    void OnDisable() override;

private:
    struct DrawEntry {
        Graphic* graphic;
        glm::mat4 world;
        float alpha;
        bool clipped;
        Rect clip;
        uint64_t revision;
        Texture* texture;
        const Material* material;
        bool operator==(const DrawEntry&) const = default;
    };
    void FitToScreen();
    void BuildBatches();
    void Walk(GameObject& o, float alpha, bool blocks, bool clipped, Rect clip, std::vector<DrawEntry>& out);

    glm::vec3 applied{0.0f};  // screen width, height and scale last applied
    std::vector<DrawEntry> entries;
    std::vector<UiBatch> drawBatches;
    std::vector<UiRaycastEntry> raycastEntries;
    std::vector<std::shared_ptr<Mesh>> meshPool;
    uint64_t seenBatchEpoch = 0;
};

}  // namespace engine::ui
