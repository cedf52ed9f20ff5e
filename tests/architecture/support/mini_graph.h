#pragma once
// Hand-wired cells for focused solver tests: every relation, level and position is set by the
// test, and the library is built entry by entry.
#include <memory>
#include <vector>

#include "support/toy_world.h"

namespace KestrowTest {

struct MiniQube : QubeData {
    int level = 0;
    glm::vec3 position{0.0f};
    QubeData::Relation relations[6];
    bool live = true;
};

class MiniGraph : public Kestrow::Graphs::IQubeTopology {
public:
    std::vector<std::unique_ptr<MiniQube>> cells;

    MiniQube& Add(int level, glm::vec3 position, const ByteQube& codes, uint8_t voxelCount) {
        cells.push_back(std::make_unique<MiniQube>());
        MiniQube& qube = *cells.back();
        qube.level = level;
        qube.position = position;
        qube.cornerValues = codes;
        qube.voxelCount = voxelCount;
        return qube;
    }

    static void Link(MiniQube& a, int sideA, MiniQube& b, int sideB) {
        a.relations[sideA] = {&b, static_cast<int8_t>(sideB)};
        b.relations[sideB] = {&a, static_cast<int8_t>(sideA)};
    }

    QubeData::Relation6 GetQubeRelation6(const QubeData& qube, uint8_t mask) const override {
        QubeData::Relation6 out;
        for (int side = 0; side < 6; side++) {
            if (mask & (1u << side)) out.r[side] = static_cast<const MiniQube&>(qube).relations[side];
        }
        return out;
    }
    QubeData::Relation GetQubeRelation(const QubeData& qube, int8_t index) const override {
        return static_cast<const MiniQube&>(qube).relations[index];
    }
    int GetLevel(const QubeData& qube) const override { return static_cast<const MiniQube&>(qube).level; }
    glm::vec3 GetWorldPosition(const QubeData& qube) const override {
        return static_cast<const MiniQube&>(qube).position;
    }
    void ForEachLiveQube(const std::function<void(QubeData&)>& visit) override {
        for (auto& qube : cells)
            if (qube->live) visit(*qube);
    }
};

// A library put together entry by entry.
struct HandLibrary {
    ModuleLibrary lib;

    HandLibrary() {
        lib.sideLookups.push_back(SideProfile());
        lib.modules.emplace_back();
        lib.waterSides = {5};
    }

    uint16_t Profile(const SideProfile& p) {
        lib.sideLookups.push_back(p);
        return static_cast<uint16_t>(lib.sideLookups.size() - 1);
    }
    // A profile showing and wanting the same value on each side, given as Get0 of sides 0 to 5.
    uint16_t Symmetric(uint16_t s0, uint16_t s1, uint16_t s2, uint16_t s3, uint16_t s4, uint16_t s5) {
        SideProfile p;
        p.v00 = p.v01 = s0;
        p.v10 = p.v11 = s1;
        p.v20 = p.v21 = s2;
        p.v30 = p.v31 = s3;
        p.v4 = s4;
        p.v5 = s5;
        return Profile(p);
    }
    uint16_t Module(int16_t cost, uint16_t profile, std::vector<OrientedModule> decor = {}) {
        Kestrow::Module module;
        module.cost = cost;
        module.profileIndexes.fill(profile);
        module.decorModules = std::move(decor);
        lib.modules.push_back(module);
        return static_cast<uint16_t>(lib.modules.size() - 1);
    }
    uint16_t Decor(int16_t cost, uint16_t profile) {
        Kestrow::DecorModule decor;
        decor.cost = cost;
        decor.profileIndexes.fill(profile);
        lib.decorModules.push_back(decor);
        return static_cast<uint16_t>(lib.decorModules.size() - 1);
    }
    // Candidates for the cell codes' canonical pattern.
    void Lookup(const ByteQube& codes, std::vector<OrientedModule> candidates) {
        Kestrow::Modules::CornerLookup lookup;
        lookup.values = ToyLibrary::KeyOf(codes);
        lookup.orientedModules = std::move(candidates);
        lib.cornerLookups.push_back(lookup);
        lib.Setup();
    }
};

// Distinct patterns for hand-wired cells, by which top corners hold a voxel (mask 1 to 14): a
// level-0 cell with water below and ground on top, or a cell with ground below and colour on top.
inline ByteQube GroundCell(int topMask) {
    ByteQube q(17, 17, 17, 17, 18, 18, 18, 18);
    for (int c = 0; c < 4; c++)
        if (topMask & (1 << c)) q[4 + c] = 15;
    return q;
}
inline ByteQube UpperCell(int topMask) {
    ByteQube q(15, 15, 15, 15, 18, 18, 18, 18);
    for (int c = 0; c < 4; c++)
        if (topMask & (1 << c)) q[4 + c] = 3;
    return q;
}
inline uint8_t CountOf(int topMask) { return static_cast<uint8_t>(0x0F | (topMask << 4)); }

}  // namespace KestrowTest
