#pragma once
// Builds the whole module library: every shape's module (and its prop-set variants), the ledge
// decor, the side profiles read off the packed geometry, one corner lookup per key, the water
// sides and the laundry meshes of the wire props.
#include <string>
#include <vector>

#include "architecture/module_library.h"
#include "tools/modgen/patterns.h"

namespace Kestrow::Modules::Processing {

struct GeneratedLibrary {
    ModuleLibrary library;
    MiscReferences misc;
    PatternSpace space;
    // What each module was made for (module 0: the empty Upper shape).
    std::vector<Shape> moduleShapes;
    // Figures for the report.
    int representativeShapes = 0;
    int candidates = 0;
    size_t vertices = 0;
    size_t triangles = 0;
};

GeneratedLibrary GenerateLibrary();

// The laundry-line meshes, in wire space: z from -0.5 to 0.5 along the wire, hanging below y = 0,
// texture coordinates in cell 0 of the colour atlas.
std::vector<ModuleMesh> LaundryMeshes();

}  // namespace Kestrow::Modules::Processing
