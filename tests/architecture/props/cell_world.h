/*
 * Builds small worlds of cells by hand and answers what placement code and the module builder ask
 * about them. A test adds squares first, then cells standing on them, and links neighbouring cells
 * side by side. The container, relation and world position queries find the cell by its qube's
 * address in the one shared list, while the level and frame queries read the qube and its square
 * directly. The scene objects belong to the parent transform the test passes in, so that parent
 * has to stay alive while the world is used.
 */
#pragma once
// A hand-wired cell world for prop placement, shared by the tests and the benchmark.
#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

#include "architecture/builder_graph.h"
#include "architecture/module_container.h"
#include "architecture/props/prop_cells.h"
#include "engine/game_object.h"
#include "world/graph/graph_types.h"

namespace KestrowTest {

using Kestrow::ByteQube;
using Kestrow::Graphs::ModuleContainer;
using Kestrow::Graphs::QubeData;
using Kestrow::Props::IPropCellSource;

// Cells of unit squares laid out by the test; each cell has a scene object whose children are its
// containers, and squares whose frames map the unit cube onto [-0.5, 0.5] x [0, 1] x [-0.5, 0.5]
// around the square's centre.
class CellWorld : public IPropCellSource, public Kestrow::Graphs::IQubeTopology, public Kestrow::Graphs::IBuilderGraph {
public:
    // The qube is owned here, but object and containers only point at scene objects created under
    // the parent given to AddCell.
    struct Cell {
        std::unique_ptr<Kestrow::Graphs::Qube> qube;
        engine::GameObject* object = nullptr;
        std::vector<ModuleContainer*> containers;
        glm::vec3 position{0.0f};
        // Indexed by side, 0 to 5. A side that was not linked keeps the default relation.
        QubeData::Relation relations[6];
    };
    // Held by pointer so that growing a vector moves no element: returned references, qube->square
    // and the relations all keep raw addresses.
    std::vector<std::unique_ptr<Cell>> cells;
    std::vector<std::unique_ptr<Kestrow::Graphs::Square>> squares;
    std::vector<std::unique_ptr<Kestrow::Graphs::Corner>> corners;

    // A square centred at (x, 0, z) with its corners (moved by the given x offsets).
    Kestrow::Graphs::Square& AddSquare(glm::vec2 centre, std::array<float, 4> cornerShiftX = {}) {
        squares.push_back(std::make_unique<Kestrow::Graphs::Square>());
        Kestrow::Graphs::Square& s = *squares.back();
        s.position = glm::vec3(centre.x, 0.0f, centre.y);
        // The corners go round the square, so corners i and i + 1 share an edge.
        const glm::vec2 offsets[4] = {{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, 0.5f}};
        for (int i = 0; i < 4; i++) {
            corners.push_back(std::make_unique<Kestrow::Graphs::Corner>());
            Kestrow::Graphs::Corner& c = *corners.back();
            // With centre (2, 0) and a shift of 0.25 for corner 1, o is (0.75, -0.5), the corner
            // stands at (2.75, 0, -0.5) and its hexPos is (5, -1).
            const glm::vec2 o = offsets[i] + glm::vec2(cornerShiftX[static_cast<size_t>(i)], 0.0f);
            c.position = glm::vec3(centre.x + o.x, 0.0f, centre.y + o.y);
            // Floor, not a plain cast, so that negative positions round down too: x = -0.25 gives
            // -1 and not 0.
            c.hexPos = glm::ivec2(static_cast<int>(std::floor(c.position.x * 2.0f)),
                                  static_cast<int>(std::floor(c.position.z * 2.0f)));
            s.SetCorner(static_cast<int8_t>(i), &c);
            glm::mat4 m(1.0f);
            // Column 3 is the translation. The frame is relative to the square's centre, so
            // neither the square's position nor a level is in it.
            m[3] = glm::vec4(o.x, 0.0f, o.y, 1.0f);
            (i == 0 ? s.m0 : i == 1 ? s.m1 : i == 2 ? s.m2 : s.m3) = m;
        }
        return s;
    }

    Cell& AddCell(Kestrow::Graphs::Square& square, int level, engine::Transform& parent, int containerCount = 1) {
        cells.push_back(std::make_unique<Cell>());
        Cell& c = *cells.back();
        c.qube = std::make_unique<Kestrow::Graphs::Qube>();
        c.qube->square = &square;
        c.qube->level = level;
        c.qube->cornerValues = ByteQube(0);
        // One unit of height per level: level 3 on a square at (1, 0, 2) stands at (1, 3, 2).
        c.position = square.position + glm::vec3(0.0f, static_cast<float>(level), 0.0f);
        c.object = &engine::GameObject::Create("cell", &parent);
        c.object->transform().SetPosition(c.position);
        for (int k = 0; k < containerCount; k++) {
            ModuleContainer& mc =
                engine::GameObject::Create("container", &c.object->transform()).AddComponent<ModuleContainer>();
            c.containers.push_back(&mc);
        }
        return c;
    }
    // Compares addresses, not contents, so a copy of a cell's qube data is not found and throws.
    Cell& Of(const QubeData& q) const {
        for (const auto& c : cells) {
            if (c->qube.get() == &q) return *c;
        }
        throw std::out_of_range("not a cell of this world");
    }
    // Writes both directions: Link(a, 0, b, 2) gives a side 0 = {b, 2} and b side 2 = {a, 0}.
    // Sides must be 0 to 5.
    static void Link(Cell& a, int sideA, Cell& b, int sideB) {
        a.relations[sideA] = {b.qube.get(), static_cast<int8_t>(sideB)};
        b.relations[sideB] = {a.qube.get(), static_cast<int8_t>(sideA)};
    }

    // IPropCellSource
    int GetModuleContainerCount(const QubeData& q) const override { return static_cast<int>(Of(q).containers.size()); }
    ModuleContainer* GetModuleContainer(QubeData& q, int position) const override {
        Cell& c = Of(q);
        return position >= 0 && position < static_cast<int>(c.containers.size())
                   ? c.containers[static_cast<size_t>(position)]
                   : nullptr;
    }
    const Kestrow::Graphs::Square* GetSquare(const QubeData& q) const override {
        // The downcast holds because AddCell makes each cell's data as a full Qube.
        return static_cast<const Kestrow::Graphs::Qube&>(q).square;
    }
    const Kestrow::Graphs::IQubeTopology& topology() const override { return *this; }

    // IBuilderGraph, for the module builder (level and world position are shared with the
    // topology below).
    Kestrow::Graphs::SquareFrames GetSquareFrames(const QubeData& q) const override {
        const Kestrow::Graphs::Square& s = *static_cast<const Kestrow::Graphs::Qube&>(q).square;
        Kestrow::Graphs::SquareFrames f;
        f.m0 = s.m0;
        f.m1 = s.m1;
        f.m2 = s.m2;
        f.m3 = s.m3;
        return f;
    }
    glm::vec3 GetQubeNormal(const QubeData&) const override { return glm::vec3(0.0f, 1.0f, 0.0f); }
    // Reports none even when squares were added, so a loop over the count visits nothing.
    int GetSquareCount() const override { return 0; }
    bool GetShoreSquare(int, Kestrow::Graphs::ShoreSquare&) const override { return false; }

    // IQubeTopology
    QubeData::Relation6 GetQubeRelation6(const QubeData& q, uint8_t mask) const override {
        QubeData::Relation6 out;
        for (int s = 0; s < 6; s++) {
            // Only sides whose bit is set are filled: mask 5 copies sides 0 and 2.
            if (mask & (1u << s)) out.r[s] = Of(q).relations[s];
        }
        return out;
    }
    QubeData::Relation GetQubeRelation(const QubeData& q, int8_t index) const override {
        return Of(q).relations[index];
    }
    int GetLevel(const QubeData& q) const override { return static_cast<const Kestrow::Graphs::Qube&>(q).level; }
    glm::vec3 GetWorldPosition(const QubeData& q) const override { return Of(q).position; }
    void ForEachLiveQube(const std::function<void(QubeData&)>& visit) override {
        // The visitor must not add cells, as that could invalidate this loop's iterator.
        for (auto& c : cells) visit(*c->qube);
    }
};

}  // namespace KestrowTest
