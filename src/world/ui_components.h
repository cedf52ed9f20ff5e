#pragma once
// The few interface building blocks the hub and the animated values drive: a group's opacity and
// ray blocking, a graphic's colour, a rectangle's layout numbers, a canvas's scale, the pointer
// event system. They hold state only; drawing and hit-testing belong to the interface renderer.
#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include "engine/component.h"

namespace Kestrow::ui {

class CanvasGroup : public engine::Component {
public:
    float alpha = 1.0f;
    bool interactable = true;
    bool blocksRaycasts = true;
};

class Graphic : public engine::Component {
public:
    glm::vec4 color{1.0f, 1.0f, 1.0f, 1.0f};
};

// Layout rectangle of an interface object, in its parent's rectangle. Anchors are fractions of the
// parent; the offsets are pixels from the anchored corners.
class RectTransform : public engine::Component {
public:
    glm::vec2 anchorMin{0.5f, 0.5f};
    glm::vec2 anchorMax{0.5f, 0.5f};
    glm::vec2 offsetMin{-50.0f, -50.0f};
    glm::vec2 offsetMax{50.0f, 50.0f};

    // Size beyond what the anchors give.
    glm::vec2 sizeDelta() const { return offsetMax - offsetMin; }
    void SetSizeDelta(glm::vec2 size);
    // Own width and height in pixels; a rectangle without a rectangle parent is anchored to nothing.
    glm::vec2 size() const;
    float width() const { return size().x; }
    float height() const { return size().y; }

private:
    const RectTransform* ParentRect() const;
};

class Canvas : public engine::Component {
public:
    float scaleFactor = 1.0f;
};

// The pointer event dispatcher; only its settings live here.
class EventSystem : public engine::Component {
public:
    int pixelDragThreshold = 10;
};

}  // namespace Kestrow::ui
