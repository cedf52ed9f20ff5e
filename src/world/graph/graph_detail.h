#pragma once
// Internals shared by the graph's source files.
#include <cstdint>
#include <string>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

namespace Kestrow::Graphs::detail {

inline constexpr uint8_t groundCode = 15;
inline constexpr uint8_t anyCode = 16;
inline constexpr uint8_t waterCode = 17;
inline constexpr uint8_t emptyCode = 18;

// A cell's mask with nothing of its own: level 0 keeps its four bottom bits.
inline uint8_t EmptyMask(int level) { return level == 0 ? 15 : 0; }

// "int2(3, -2)", "int3(1, 2, -3)"
std::string Int2Text(glm::ivec2 v);
std::string Int3Text(glm::ivec3 v);

}  // namespace Kestrow::Graphs::detail
