/*
 * Implements the cell and vertex values: turning a cell's corners, reading them by index, and
 * keeping the cells around a vertex sorted by angle. AddQuad ranks cells by AngleKey, which rests
 * on the mean of the four corners, and goes through GetQuad and SetQuad for the slots. Slots from
 * quadCount upward hold no cell, so readers must stop at that count.
 */
#include "world_types/quad.h"

#include <cmath>
#include <cstdio>

#include "engine/log.h"

namespace Kestrow::Quads {

namespace {

std::string Int2Text(glm::ivec2 v) {
    char text[48];
    std::snprintf(text, sizeof(text), "int2(%d, %d)", v.x, v.y);
    return text;
}

std::string Float2Text(glm::vec2 v) {
    char text[64];
    std::snprintf(text, sizeof(text), "float2(%gf, %gf)", v.x, v.y);
    return text;
}

}  // namespace

glm::vec2 Quad::planePos() const { return (((p0 + p1) + p2) + p3) * 0.25f; }

glm::ivec2 Quad::GetVert(int index) const {
    switch (index) {
    case 0: return v0;
    case 1: return v1;
    case 2: return v2;
    case 3: return v3;
    }
    engine::Log::Error("Quad.GetVert: index " + std::to_string(index) + " is outside 0 to 3");
    return glm::ivec2(0);
}

glm::vec2 Quad::GetPlanePos(int index) const {
    switch (index) {
    case 0: return p0;
    case 1: return p1;
    case 2: return p2;
    case 3: return p3;
    }
    engine::Log::Error("Quad.GetPlanePos: index " + std::to_string(index) + " is outside 0 to 3");
    return glm::vec2(0.0f);
}

// Corners and positions must turn together, since index i names the same corner in both. quadIndex
// stays, and a valid cell compares unequal to its turned self.
void Quad::Rotate() {
    const glm::ivec2 v = v0;
    v0 = v1;
    v1 = v2;
    v2 = v3;
    v3 = v;
    const glm::vec2 p = p0;
    p0 = p1;
    p1 = p2;
    p2 = p3;
    p3 = p;
}

void Quad::Rotate2() {
    Rotate();
    Rotate();
}

// Undoes one Rotate: three forward steps equal one step back.
void Quad::Rotate3() {
    const glm::ivec2 v = v3;
    v3 = v2;
    v2 = v1;
    v1 = v0;
    v0 = v;
    const glm::vec2 p = p3;
    p3 = p2;
    p2 = p1;
    p1 = p0;
    p0 = p;
}

std::string Quad::ToString() const {
    return "Quad (" + Int2Text(v0) + "," + Int2Text(v1) + "," + Int2Text(v2) + "," + Int2Text(v3) + ")\n(" +
           Float2Text(p0) + "," + Float2Text(p1) + "," + Float2Text(p2) + "," + Float2Text(p3) + ")";
}

float Vert::AngleKey(const Quad& quad) const {
    // Points from the vertex to the cell's centre: a centre straight along +y gives 0, along +x
    // gives pi/2.
    const glm::vec2 d = quad.planePos() - planePos;
    return std::atan2(d.x, d.y);
}

Quad Vert::GetQuad(int index) const {
    switch (index) {
    case 0: return q0;
    case 1: return q1;
    case 2: return q2;
    case 3: return q3;
    case 4: return q4;
    default: return q5;
    }
}

void Vert::SetQuad(int index, const Quad& quad) {
    switch (index) {
    case 0: q0 = quad; break;
    case 1: q1 = quad; break;
    case 2: q2 = quad; break;
    case 3: q3 = quad; break;
    case 4: q4 = quad; break;
    default: q5 = quad; break;
    }
}

bool Vert::AddQuad(const Quad& quad) {
    // A negative count is a failure code, not a fill level, so nothing may be stored.
    if (quadCount < 0) return false;
    if (quadCount >= maxQuads) {
        engine::Log::Warning("Grid vertex " + Int2Text(hexPos) + " already holds " + std::to_string(maxQuads) +
                             " cells; another one is left out");
        return false;
    }
    // One pass of insertion: the carried cell swaps with every held cell of larger key, so the
    // slots stay ascending and the last carried cell lands in the free slot.
    Quad carried = quad;
    float carriedKey = AngleKey(carried);
    for (int i = 0; i < quadCount; ++i) {
        const Quad held = GetQuad(i);
        const float heldKey = AngleKey(held);
        // With keys 0.5 and 2.0 held, adding 1.0 leaves slot 0, takes slot 1 and pushes 2.0 into
        // slot 2. A new cell goes after a held one of equal key.
        if (heldKey > carriedKey) {
            SetQuad(i, carried);
            carried = held;
            carriedKey = heldKey;
        }
    }
    SetQuad(quadCount, carried);
    // Only the count changes here; angle is not updated.
    ++quadCount;
    return true;
}

bool Vert::ContainsVert(glm::ivec2 v) const {
    if (quadCount < 1 || quadCount > maxQuads) return false;
    for (int i = 0; i < quadCount; ++i) {
        if (GetQuad(i).ContainsVert(v)) return true;
    }
    return false;
}

}  // namespace Kestrow::Quads
