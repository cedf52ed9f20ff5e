#pragma once
// Smooth deterministic 2-D gradient noise. Values lie about 0..1 (0.5 on every integer lattice point);
// the same inputs give the same result on every run and machine.
namespace engine {

float PerlinNoise(float x, float y);

}  // namespace engine
