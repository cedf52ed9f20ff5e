#pragma once
// A flow field over the corner levels of the built world: for every grid corner and height, an
// estimated distance through empty space to the nearest target and a direction toward it. It
// lives in the graph's per-level corner records (FlowData) and is relaxed a little every frame.
// The world runs the same without it; nothing but SampleFlow reads the distances.
#include <vector>

#include <glm/vec3.hpp>

#include "world/graph/graph_types.h"

namespace Kestrow {
class GridGenerator;
}

namespace Kestrow::Graphs {

class Graph;

class Flow {
public:
    static constexpr float spacing1 = 1.0f;
    static constexpr float spacing2 = 1.4142135f;
    static constexpr float spacing3 = 1.7320508f;
    // Distances are kept as whole numbers up to this; farther counts as this far.
    static constexpr float maxStoredDistance = 65535.0f;

    // One corner level during one relaxation pass.
    struct FlowCalcData {
        FlowData flowData;
        Corner* corner = nullptr;
        int32_t count = 0;  // length of the corner's list; 0 without a corner
        int32_t index = 0;  // the level
        bool availale = false;
        bool open = false;
        glm::vec3 pos = glm::vec3(0.0f);
    };

    struct FlowSample {
        glm::vec3 flow = glm::vec3(0.0f);
        glm::vec3 normal = glm::vec3(0.0f);
        float coverage = 0.0f;
        float weight = 0.0f;
    };

    Graph* graph = nullptr;
    GridGenerator* grid = nullptr;
    // World positions of the targets, in the order of the flow object's children.
    std::vector<glm::vec3> targets;

    // One relaxation step over the whole field; once per frame.
    void OnUpdate();
    void AddFlowTarget(glm::vec3 worldPos);
    static void SetupFlowData(FlowCalcData& flow0);
    static void FlowTwoFlows(FlowCalcData& flow0, FlowCalcData& flow1, float spaceDist);
    FlowSample SampleFlow(glm::vec3 worldPos) const;

private:
    void Age(Corner& corner) const;
    void RelaxQuad(const glm::ivec2 verts[4]);
};

}  // namespace Kestrow::Graphs
