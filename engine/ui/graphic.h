#pragma once
// Interface graphics. A graphic keeps a mesh in its rectangle's own space (positions relative to
// the pivot, the graphic's colour in every vertex, texture coordinates in uv, the three extra
// channels uv2..uv4 free for effects) and builds it only when marked dirty: the canvas update
// rebuilds the dirty ones, then lets the mesh modifiers on the same object change the result in
// component order. Drawing and hit tests use the cached mesh and rectangle.
#include <cstdint>
#include <memory>

#include <glm/glm.hpp>

#include "engine/component.h"
#include "engine/mesh.h"
#include "engine/ui/layout.h"
#include "engine/ui/rect_transform.h"

namespace engine {
class Material;
class Texture;
class Texture2D;
}  // namespace engine

namespace engine::ui {

class Canvas;

// Changes a graphic's mesh after it was built (extra vertex channels, effects).
class IMeshModifier {
public:
    virtual ~IMeshModifier() = default;
    virtual void ModifyMesh(Mesh& mesh) = 0;
};

// A region of a texture with optional borders for nine-slicing, in texture pixels.
struct Sprite {
    std::shared_ptr<Texture2D> texture;
    Rect rect;                   // pixels from the texture's bottom left
    glm::vec4 border{0.0f};      // left, bottom, right, top, in pixels
    float pixelsPerUnit = 1.0f;  // interface units per texture pixel is 1 / pixelsPerUnit

    static std::shared_ptr<Sprite> Create(std::shared_ptr<Texture2D> texture, glm::vec4 border = glm::vec4(0.0f));
    // The region's corners in 0..1 texture coordinates.
    glm::vec4 uvRect() const;  // u0, v0, u1, v1
};

class Graphic : public Component, public ILayoutElement {
public:
    Graphic();
    Graphic(const Graphic& other);
    ~Graphic() override;

    glm::vec4 color() const { return col; }
    void SetColor(const glm::vec4& c);
    void SetAlpha(float a) { SetColor(glm::vec4(glm::vec3(col), a)); }
    bool raycastTarget = true;
    // The shared interface materials: plain textured, and signed-distance (alpha holds a distance
    // field with the edge at 0.5; uv2 carries outline and shadow, uv3 cutoff and fill offsets).
    static const std::shared_ptr<Material>& DefaultMaterial();
    static const std::shared_ptr<Material>& DistanceFieldMaterial();
    const std::shared_ptr<Material>& material() const { return mat ? mat : DefaultMaterial(); }
    void SetMaterial(std::shared_ptr<Material> m);
    // What the batch samples; nullptr draws untextured (white).
    virtual Texture* mainTexture() const { return nullptr; }

    RectTransform& rectTransform() const;
    Canvas* canvas() const;

    void SetVerticesDirty();
    void SetMaterialDirty();
    void SetLayoutDirty();
    void SetAllDirty();
    bool verticesDirty() const { return dirty; }

    // Builds the mesh now if it is dirty (the canvas update does this for every dirty graphic).
    void Rebuild();
    const Mesh& mesh() const { return cachedMesh; }
    // Rebuilds of any graphic since start (an idle frame adds none).
    static uint64_t rebuildCount();
    // The canvas update: every dirty graphic on a live object. Returns how many were built.
    static int RebuildDirty();
    static void ResetForTests();

    // Hit test in screen pixels: inside the rectangle. Masks and groups are the ray caster's.
    virtual bool Raycast(glm::vec2 screenPoint) const;

protected:
    // Fills the empty mesh; the default is one quad over the rectangle in the graphic's colour.
    virtual void OnPopulateMesh(Mesh& mesh);
    static void AddQuad(Mesh& mesh, glm::vec2 lo, glm::vec2 hi, glm::vec2 uvLo, glm::vec2 uvHi, const glm::vec4& color);

    void OnEnable() override;
    void OnDisable() override;
    void OnTransformParentChanged(bool) override { SetAllDirty(); }

private:
    void Queue();
    glm::vec4 col{1.0f};
    std::shared_ptr<Material> mat;
    Mesh cachedMesh{"UiGraphic"};
    bool dirty = true;
    bool queued = false;
    ScopedConnection dimensionsHook;
};

// A sprite (or plain colour), stretched over the rectangle or nine-sliced by the sprite's borders.
class Image : public Graphic {
public:
    enum class Type { Simple, Sliced };

    std::shared_ptr<Sprite> sprite() const { return spr; }
    void SetSprite(std::shared_ptr<Sprite> s);
    Type type = Type::Simple;
    // Borders in interface units are border pixels / (pixelsPerUnit * this).
    float pixelsPerUnitMultiplier = 1.0f;

    Texture* mainTexture() const override;
    float preferredWidth() const override;
    float preferredHeight() const override;

protected:
    void OnPopulateMesh(Mesh& mesh) override;

private:
    std::shared_ptr<Sprite> spr;
};

// A whole texture (or a part of it by uvRect), stretched over the rectangle.
class RawImage : public Graphic {
public:
    std::shared_ptr<Texture> texture() const { return tex; }
    void SetTexture(std::shared_ptr<Texture> t);
    glm::vec4 uvRect() const { return uv; }  // u0, v0, u1, v1
    void SetUvRect(const glm::vec4& r);

    Texture* mainTexture() const override { return tex.get(); }

protected:
    void OnPopulateMesh(Mesh& mesh) override;

private:
    std::shared_ptr<Texture> tex;
    glm::vec4 uv{0.0f, 0.0f, 1.0f, 1.0f};
};

}  // namespace engine::ui
