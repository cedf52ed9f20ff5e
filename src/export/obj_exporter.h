#pragma once
// The OBJ export of the built world: the OBJ file, "Hamlo.mtl" (one material, drawn from the
// colour image) and "HamloColor.png" (the baked colour image) side by side, for a modelling
// program. The exporter gathers what the world shows (the combined building meshes per material
// group, the props drawn on their own, the sand banks, the shore water and the birds) and hands it
// to the OBJ text writer (persistence/obj_writer.h), centred on the middle of the build.
//
// The side menu's export button calls Export(), then Action(ChooseObjPath()). Nothing here throws:
// a file that cannot be written is logged and reported, and the export stops there.
#include <ctime>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <glm/mat4x4.hpp>

#include "engine/component.h"
#include "engine/image/image.h"
#include "persistence/obj_writer.h"
#include "presentation/life/bird_flock.h"

namespace engine {
class Material;
class Mesh;
class MeshFilter;
class Transform;
}  // namespace engine

namespace Kestrow {
class BigMeshMaster;
class ModuleBuilder;
class Sandbanker;
class TexturePngMaster;
class WorldMaster;
}  // namespace Kestrow

namespace Kestrow::Ui {

class ObjExporter : public engine::Component {
public:
    // One OBJ group: the materials whose geometry it gathers, from the combined meshes, from the
    // prop parts drawn on their own, or both. When the first material is the fence material, a
    // prop part's repeated second half of triangles is written once.
    struct MaterialToExport {
        std::string exportName;
        bool canBeProp = false;
        bool canBeModule = false;
        std::vector<const engine::Material*> materials;
    };

    // One bird as it is drawn: the pose mesh it shows and its body's placement.
    using BirdPose = Life::BirdFlock::ShownPose;

    static constexpr std::string_view defaultFolderName = "ObjExports";
    static constexpr std::string_view mtlFileName = "Hamlo.mtl";
    static constexpr std::string_view textureFileName = "HamloColor.png";

    ObjExporter() { materialsToExport.reserve(4); }
    ObjExporter(const ObjExporter&) = delete;

    // --- References (set where the world is put together) ---------------------------------

    WorldMaster* master = nullptr;  // the graph's bounds, the settings, the default folder
    std::vector<MaterialToExport> materialsToExport;
    const BigMeshMaster* bigMeshMaster = nullptr;
    const Sandbanker* sandbanker = nullptr;
    // Its module containers hold the built cells' props.
    const ModuleBuilder* moduleBuilder = nullptr;
    const engine::Material* fenceMaterial = nullptr;
    const TexturePngMaster* texturePngMaster = nullptr;
    // The flock's birds as they are shown, last first (BirdFlock::ShownPoses); none while unset.
    std::function<void(std::vector<BirdPose>&)> shownBirds;

    // --- Export -------------------------------------------------------------------------------

    // Settles the export folder: the remembered one when it is an absolute path to a folder that
    // exists, else the default folder, created when missing. Writes no file; a folder that cannot be made is logged.
    void Export();
    // Writes the OBJ file at objPath and the material file and colour image beside it,
    // overwriting them. Remembers the folder in the settings as an absolute path (the empty text
    // for the default folder). An empty path does nothing. False, with the reason logged and in *error, when a
    // file could not be written.
    bool Action(const std::string& objPath, std::string* error = nullptr);
    // Builds the OBJ file's whole text, its final line break included, naming mtlName as its
    // material library. Action writes the text to the file as it is made and keeps none of it.
    void Do(std::string_view mtlName);
    std::string outputString() const { return writer.Text(); }
    // Threads the text is made on (ObjWriter::SetThreads); the text is the same for any count.
    void SetThreads(int count, size_t trianglesPerThread = ObjWriter::kTrianglesPerThread) {
        writer.SetThreads(count, trianglesPerThread);
    }
    int threadCount() const { return writer.threadCount(); }
    // "newmtl Hamlo", the colour image and an empty line, once Action has run.
    std::string mtlString;
    // The colour image as last read back.
    engine::Image textureToExport;

    // --- Where it goes --------------------------------------------------------------------------

    // The platform's default folder for exports, or "ObjExports" in the persistent data folder
    // where the platform names none; empty when there is neither.
    std::string DefaultFolder() const;
    // A new file in the remembered folder (as Export takes it) or the default one, created when
    // missing: "Vorlenby " and the local date and time, with " 2", " 3"... when taken. Empty, with
    // the reason logged and in *error, when there is no folder to export into.
    std::string ChooseObjPath(std::string* error = nullptr);
    // "Vorlenby 2026-12-27 21-46-29.obj" for that local time; count 1 gives no suffix.
    static std::string GeneratedName(const std::tm& local, int count);

private:
    struct PropPart {
        const engine::MeshFilter* mf = nullptr;
        const engine::Material* material = nullptr;
    };
    void CollectPropParts();
    // The text, into the writer's sink if it has one.
    void Build(std::string_view mtlName);
    bool WriteColourImage(const std::string& path, std::string& error);

    ObjWriter writer;
    std::vector<BirdPose> birdScratch;
    std::vector<PropPart> propParts;
    // The combined meshes' normals of the group being written, as floats: they are kept packed.
    std::vector<std::vector<glm::vec3>> groupNormals;
};

}  // namespace Kestrow::Ui
