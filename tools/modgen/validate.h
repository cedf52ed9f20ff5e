#pragma once
// Checks of everything the run-time code relies on in a generated library. Each returns the
// problems it found, as readable lines (empty: all good). The tool refuses to write a library
// that fails any of them; the tests run each on its own.
#include <string>
#include <vector>

#include "tools/modgen/library.h"

namespace Kestrow::Modules::Processing {

using Problems = std::vector<std::string>;

// Module 0 empty, profile 0 all zero, eight profile indexes everywhere, flag bits, sorted decor
// overlaps, water sides, wire meshes.
Problems CheckStructure(const GeneratedLibrary& gen);
// Packing range (positions within +-127, directions at half length), piece size, no triangle
// without area, stored winding that agrees with the vertex normals, one-hot colour corners,
// materials that have a combined mesh.
Problems CheckMeshes(const GeneratedLibrary& gen);
// Every piece's colour corner is solid in every pattern its module serves.
Problems CheckColourCorners(const GeneratedLibrary& gen);
// The waterline contract of the sand banks for every level-0 piece the gather step scans.
Problems CheckWaterline(const GeneratedLibrary& gen);
// One lookup per key, canonical and unique, whose candidates fit the key's shape and pass the
// solver's hard rules in every context the key can meet; profile groups adjacent and equal in
// cost.
Problems CheckLookups(const GeneratedLibrary& gen);
// Labels re-read from the geometry: every profile index names the profile the turned geometry
// really has, equal labels mean equal cross-sections (no seams), and faces that must stay open
// or closed do.
Problems CheckProfiles(const GeneratedLibrary& gen);
// Every two keys that can share a face have candidates that fit across it, laterally and
// vertically.
Problems CheckAdjacency(const GeneratedLibrary& gen);

Problems CheckAll(const GeneratedLibrary& gen);

}  // namespace Kestrow::Modules::Processing
