// modgen: generates the module library and the house and type textures.
//
//   modgen --library <file.kmlb> --textures <folder> [--check-only]
//
// The output depends on nothing but this program: two runs write the same bytes.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "architecture/module_library_file.h"
#include "tools/modgen/library.h"
#include "tools/modgen/textures.h"
#include "tools/modgen/validate.h"

using namespace Kestrow::Modules::Processing;

namespace {

// Exit code 2 marks a bad command line; failed checks and failed writes return 1.
int Usage() {
    std::fprintf(stderr, "usage: modgen --library <file.kmlb> --textures <folder> [--check-only]\n");
    return 2;
}

}  // namespace

// Nothing is written until the generated library has passed CheckAll, so a run with problems
// leaves existing files as they were.
int main(int argc, char** argv) {
    std::string libraryPath;
    std::string textureDir;
    bool checkOnly = false;
    for (int i = 1; i < argc; i++) {
        const std::string arg = argv[i];
        // A flag given last without a value fails this test, falls through the chain and ends in
        // the usage text.
        if (arg == "--library" && i + 1 < argc) {
            libraryPath = argv[++i];
        } else if (arg == "--textures" && i + 1 < argc) {
            textureDir = argv[++i];
        } else if (arg == "--check-only") {
            checkOnly = true;
        } else {
            return Usage();
        }
    }
    if (!checkOnly && (libraryPath.empty() || textureDir.empty())) return Usage();

    const auto start = std::chrono::steady_clock::now();
    const GeneratedLibrary gen = GenerateLibrary();
    const Problems problems = CheckAll(gen);
    // At most 40 problems are listed; the count printed afterwards covers all of them.
    for (size_t i = 0; i < problems.size() && i < 40; i++) std::fprintf(stderr, "modgen: %s\n", problems[i].c_str());
    if (!problems.empty()) {
        std::fprintf(stderr, "modgen: %zu problems; nothing written\n", problems.size());
        return 1;
    }
    const auto& lib = gen.library;
    // The time covers generation and checking, not the writing below.
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf(
        "modgen: %zu modules (%d shapes), %zu decor, %zu lookups, %d candidates, %zu profiles, %zu mesh pieces, "
        "%zu vertices, %zu triangles, %.0f ms\n",
        lib.modules.size(), gen.representativeShapes, lib.decorModules.size(), lib.cornerLookups.size(), gen.candidates,
        lib.sideLookups.size(), lib.moduleMeshes.size(), gen.vertices, gen.triangles, ms);
    if (checkOnly) return 0;

    std::string error;
    std::error_code ec;
    // A bare file name has an empty parent_path. Passing ec keeps these calls from throwing, so a
    // folder that could not be made shows up as a failed write instead.
    std::filesystem::create_directories(std::filesystem::path(libraryPath).parent_path(), ec);
    std::filesystem::create_directories(textureDir, ec);
    if (!Kestrow::Modules::ModuleLibraryFile::Save(libraryPath, lib, gen.misc, error)) {
        std::fprintf(stderr, "modgen: %s\n", error.c_str());
        return 1;
    }
    const std::filesystem::path dir(textureDir);
    // The second texture is painted only if the first was written. The library is already saved by
    // now, so a failure here leaves it in place.
    if (!WritePng((dir / "HouseTex.png").string(), PaintHouseTexture(), error) ||
        !WritePng((dir / "TypeTex.png").string(), PaintTypeTexture(), error)) {
        std::fprintf(stderr, "modgen: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
